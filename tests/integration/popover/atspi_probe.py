#!/usr/bin/python3
"""Reads the screen-reader tree of one process through AT-SPI, as a screen reader would, and presses one control.

    atspi_probe.py PID NAME

Prints one JSON object: {"nodes": [{"name", "role", "states"}...], "pressed": bool}. Waits up to 20 s for the
process to show up on the accessibility bus.
"""
import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find_app(pid):
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == pid:
                return app
        time.sleep(0.2)
    return None


def walk(node, depth, out):
    if node is None or depth > 60:
        return
    states = node.get_state_set()
    out.append((node, {
        "name": node.get_name() or "",
        "role": node.get_role_name(),
        "states": [s.value_nick for s in states.get_states()],
    }))
    for i in range(node.get_child_count()):
        walk(node.get_child_at_index(i), depth + 1, out)


def press(node):
    action = node.get_action_iface()
    if action is None:
        return False
    for i in range(action.get_n_actions()):
        if action.get_action_name(i).lower() in ("press", "toggle"):
            return bool(action.do_action(i))
    return False


def main():
    pid, target = int(sys.argv[1]), sys.argv[2]
    app = find_app(pid)
    if app is None:
        print(json.dumps({"error": "process %d is not on the accessibility bus" % pid}))
        return 1
    found = []
    walk(app, 0, found)
    match = [node for node, info in found if info["name"] == target and "showing" in info["states"]]
    pressed = press(match[0]) if match else False
    actions = []
    if match and match[0].get_action_iface() is not None:
        iface = match[0].get_action_iface()
        actions = [iface.get_action_name(i) for i in range(iface.get_n_actions())]
    print(json.dumps({"nodes": [info for _, info in found], "pressed": pressed, "matches": len(match),
                      "actions": actions}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
