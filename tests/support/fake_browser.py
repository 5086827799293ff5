#!/usr/bin/env python3
"""A browser for tests of the sign-in: given the stand-in's sign-in page (as `BROWSER` or through xdg-open), it
submits the page's form with an e-mail address and opens the address the answer redirects to (a kelvora:// link)
with xdg-open, as a real browser hands it to the desktop.

Environment: FAKE_BROWSER_EMAIL (default tester@example.org), FAKE_BROWSER_ACTION ("logout" presses the page's
second button), FAKE_BROWSER_LOG (a file that gets one line per step, for the test to read).
"""
import os
import subprocess
import sys
import urllib.error
import urllib.parse
import urllib.request


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def note(text):
    path = os.environ.get("FAKE_BROWSER_LOG")
    if path:
        with open(path, "a", encoding="utf-8") as log:
            log.write(text + "\n")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: fake_browser.py URL")
    page = urllib.parse.urlsplit(sys.argv[1])
    query = dict(urllib.parse.parse_qsl(page.query, keep_blank_values=True))
    form = {
        "email": os.environ.get("FAKE_BROWSER_EMAIL", "tester@example.org"),
        "nonce": query.get("nonce", ""),
        "redirect": query.get("redirect", ""),
    }
    if os.environ.get("FAKE_BROWSER_ACTION"):
        form["action"] = os.environ["FAKE_BROWSER_ACTION"]
    target = urllib.parse.urlunsplit((page.scheme, page.netloc, page.path, "", ""))
    note(f"opened {target}")
    request = urllib.request.Request(target, data=urllib.parse.urlencode(form).encode(), method="POST")
    try:
        urllib.request.build_opener(NoRedirect).open(request)
        sys.exit("the sign-in form did not redirect")
    except urllib.error.HTTPError as answer:
        if answer.code not in (301, 302, 303, 307, 308) or not answer.headers.get("Location"):
            sys.exit(f"the sign-in form answered {answer.code}")
        location = answer.headers["Location"]
    note("redirected to " + urllib.parse.urlsplit(location).scheme + "://" + urllib.parse.urlsplit(location).netloc)
    sys.exit(subprocess.run(["xdg-open", location]).returncode)


if __name__ == "__main__":
    main()
