/*
 * Checks title masking in two layers. redactSensitive swaps URLs, e-mail addresses, eyJ tokens, sk
 * keys, home-folder user names, long hex runs and key=value secrets for fixed markers.
 * PrivateTitles wraps a window system and applies a privacy.conf file of extra mask patterns and
 * apps whose titles are hidden. PrivacyRules::parse turns that file into masks and hidden apps, or
 * into an error that empties both. The last two tests put a ProcessTracker over the wrapper and
 * check what reaches the history, once by polling and once by window events.
 */
#include "title_redaction.h"

#include "fake_window_system.h"
#include "capture_rig.h"
#include "window_poller.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TitleRedactionTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void masks_data();
    void masks();
    void sameTitleAfterMasking();
    void personalRules_data();
    void personalRules();
    void invalidRulesAreErrors_data();
    void invalidRulesAreErrors();
    void rulesApplyBeforeAnythingIsWritten();
    void desktopEventsPassThroughTheRules();
};

void TitleRedactionTest::masks_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    // Thirty-nine hex characters, one short of the forty the "40 hex masked" row needs to produce
    // [TOKEN].
    const QString hex39 = QString(39, QLatin1Char('a'));
    // Exactly forty hex digits in mixed case, so upper and lower case both count as hex.
    const QString hex40 = QStringLiteral("0123456789abcdefABCDEF0123456789abcdef01");
    // Three dot-separated parts starting with eyJ, used whole by the jwt row; the row with a short
    // first part shows that part lengths decide the match.
    const QString jwt = QStringLiteral("eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0xx."
                                       "SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c");

    QTest::addRow("plain title stays") << QStringLiteral("main.cpp — Editor") << QStringLiteral("main.cpp — Editor");
    // A URL runs from its scheme to the next white space, so the text after the space is kept.
    QTest::addRow("url up to white space")
        << QStringLiteral("Docs https://example.org/a?b=c#d - Browser") << QStringLiteral("Docs [URL] - Browser");
    QTest::addRow("http too, several urls")
        << QStringLiteral("http://a.b x https://c.d") << QStringLiteral("[URL] x [URL]");
    // A no-break space ends the URL just as an ordinary space does.
    QTest::addRow("url ends at a no-break space")
        << QStringLiteral("https://example.org/x\u00a0Tab") << QStringLiteral("[URL]\u00a0Tab");
    // Only lower-case http and https start a URL, so this title passes unchanged.
    QTest::addRow("scheme is case-sensitive")
        << QStringLiteral("HTTPS://example.org") << QStringLiteral("HTTPS://example.org");
    QTest::addRow("email, rest kept")
        << QStringLiteral("Inbox - jane.doe+work@mail.example.com - Mail") << QStringLiteral("Inbox - [EMAIL] - Mail");
    // The URL is masked as a whole, so the address inside it never gets its own [EMAIL] marker.
    QTest::addRow("email inside url is the url")
        << QStringLiteral("https://x.org/?to=jane@example.com done") << QStringLiteral("[URL] done");
    // Only the /Users/jane/ inside the URL is swallowed with it; the separate /Users/bob/ path
    // after the space is still masked.
    QTest::addRow("home folder inside url is the url")
        << QStringLiteral("https://x.org/Users/jane/ /Users/bob/notes.txt")
        << QStringLiteral("[URL] /Users/[REDACTED]/notes.txt");
    QTest::addRow("jwt") << (QStringLiteral("token ") + jwt) << QStringLiteral("token [REDACTED_JWT]");
    // Same eyJ shape, but with a first part as short as eyJabc the whole string stays unmasked.
    QTest::addRow("jwt with a short part stays")
        << QStringLiteral("eyJabc.defghijklmnopqrstuvwxyz.abcdefghijklmnopqrstu")
        << QStringLiteral("eyJabc.defghijklmnopqrstuvwxyz.abcdefghijklmnopqrstu");
    // sk- followed by twenty letters is long enough to become one key marker.
    QTest::addRow("sk- key")
        << QStringLiteral("key sk-abcdefghijklmnopqrst end") << QStringLiteral("key [REDACTED_KEY] end");
    // The key pattern is not tied to a word start: sk_ inside mask_ starts the match, so the
    // leading "ma" survives.
    QTest::addRow("sk_ key unanchored, prefix kept")
        << QStringLiteral("mask_abcdefghij_klmnopqrstu") << QStringLiteral("ma[REDACTED_KEY]");
    // Nineteen characters after sk- is one short of the twenty in the sk- row above, so nothing is
    // masked.
    QTest::addRow("sk- with 19 stays")
        << QStringLiteral("sk-abcdefghijklmnopqrs") << QStringLiteral("sk-abcdefghijklmnopqrs");
    // The key rule wins over the hex rule, giving one key marker rather than sk- followed by
    // [TOKEN].
    QTest::addRow("key beats hex") << (QStringLiteral("sk-") + hex40) << QStringLiteral("[REDACTED_KEY]");
    QTest::addRow("users folder") << QStringLiteral("/Users/jane/Projects/a.txt")
                                  << QStringLiteral("/Users/[REDACTED]/Projects/a.txt");
    QTest::addRow("home folder") << QStringLiteral("~ /home/jane/src/kelvora - Terminal")
                                 << QStringLiteral("~ /home/[REDACTED]/src/kelvora - Terminal");
    // A user name under /home/ is masked only when a slash follows it.
    QTest::addRow("home without trailing slash stays") << QStringLiteral("/home/jane") << QStringLiteral("/home/jane");
    QTest::addRow("39 hex stays") << (QStringLiteral("commit ") + hex39) << (QStringLiteral("commit ") + hex39);
    QTest::addRow("40 hex masked") << (QStringLiteral("commit ") + hex40) << QStringLiteral("commit [TOKEN]");
    // Eighty hex digits in a row become a single [TOKEN], not two.
    QTest::addRow("longer hex run is one token") << (hex40 + hex40) << QStringLiteral("[TOKEN]");
    // Secrets written as key=value or key: value; the key stays, so the title still says what was there.
    QTest::addRow("token=") << QStringLiteral("deploy token=abc123 - Terminal")
                            << QStringLiteral("deploy token=[REDACTED] - Terminal");
    // Key names match in any case and allow spaces around =; the value runs to the end, the "!"
    // included.
    QTest::addRow("spaces around =, any case") << QStringLiteral("PASSWORD = hunter2!")
                                               << QStringLiteral("PASSWORD = [REDACTED]");
    // A key name may carry a prefix joined by _ or ., or be a dashed header name followed by a
    // colon.
    QTest::addRow("longer names") << QStringLiteral("db_password=s3cret github.token=ghp1 X-Auth-Token: Ab12cd34")
                                  << QStringLiteral("db_password=[REDACTED] github.token=[REDACTED] "
                                                    "X-Auth-Token: [REDACTED]");
    // Quoted values are masked with their quotes, and & or ; ends an unquoted value, so sid=77 is
    // masked separately.
    QTest::addRow("several, quoted, up to & or ;")
        << QStringLiteral("api_key=\"a b c\"&sid=77;apikey='x y' passwd=p")
        << QStringLiteral("api_key=[REDACTED]&sid=[REDACTED];apikey=[REDACTED] passwd=[REDACTED]");
    QTest::addRow("access_token, session, auth, secret")
        << QStringLiteral("access_token=q session=w auth=e secret=r")
        << QStringLiteral("access_token=[REDACTED] session=[REDACTED] auth=[REDACTED] secret=[REDACTED]");
    // After a colon, a value shaped like hunter2 is masked, while the next three rows keep words,
    // dates and short values.
    QTest::addRow("colon with a secret-looking value") << QStringLiteral("password: hunter2 - Notes")
                                                       << QStringLiteral("password: [REDACTED] - Notes");
    // Ordinary titles stay as they are.
    QTest::addRow("colon with words") << QStringLiteral("Session: Planning the Q3 roadmap")
                                      << QStringLiteral("Session: Planning the Q3 roadmap");
    QTest::addRow("colon with a date") << QStringLiteral("Auth: 2024-05-01 notes")
                                       << QStringLiteral("Auth: 2024-05-01 notes");
    QTest::addRow("colon with a short value") << QStringLiteral("Token: v2") << QStringLiteral("Token: v2");
    // inside and authority contain key names only inside longer words, and passwords.txt has no =
    // or colon after it, so nothing changes.
    QTest::addRow("a word holding a key") << QStringLiteral("inside=3 authority=x passwords.txt")
                                          << QStringLiteral("inside=3 authority=x passwords.txt");
    // == is a comparison rather than an assignment, so token keeps its text.
    QTest::addRow("comparison in code") << QStringLiteral("if (token == null) - main.cpp")
                                        << QStringLiteral("if (token == null) - main.cpp");
    QTest::addRow("prose") << QStringLiteral("Reset your password - Help Center")
                           << QStringLiteral("Reset your password - Help Center");
    // All the rules apply to one title; the space before hex40 keeps the hex run apart from the
    // key.
    QTest::addRow("everything at once")
        << QStringLiteral("a@b.io /home/u/ sk-aaaaaaaaaaaaaaaaaaaa ") + hex40
        << QStringLiteral("[EMAIL] /home/[REDACTED]/ [REDACTED_KEY] [TOKEN]");
}

void TitleRedactionTest::masks()
{
    QFETCH(QString, title);
    QFETCH(QString, expected);
    QCOMPARE(redactSensitive(title), expected);
}

// Different URLs or addresses map to the same marker, so titles that differ only there compare
// equal after masking.
void TitleRedactionTest::sameTitleAfterMasking()
{
    // Two titles differing only in a masked part count as the same window.
    QCOMPARE(redactSensitive(QStringLiteral("Reading https://a.org/1 - Browser")),
             redactSensitive(QStringLiteral("Reading https://b.org/2 - Browser")));
    QCOMPARE(redactSensitive(QStringLiteral("To: a@x.org")), redactSensitive(QStringLiteral("To: b@y.com")));
}

void TitleRedactionTest::personalRules_data()
{
    QTest::addColumn<QByteArray>("conf");
    QTest::addColumn<QString>("app");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    // A comment line, a blank line, two masks with stray spaces (one case-insensitive through
    // (?i)) and two hidden apps, one named by app name and one by id.
    const QByteArray conf = "# mine\n\nmask = ACME-[0-9]+\n  mask=(?i)project falcon  \n"
                            "hide-titles = Signal\nhide-titles = org.gnome.Evolution\n";
    // Empty bytes mean no file is written, so the title passes through unchanged.
    QTest::addRow("no file, no rules") << QByteArray() << u"Editor"_s << u"ACME-12"_s << u"ACME-12"_s;
    QTest::addRow("masks") << conf << u"Editor"_s << u"ACME-12 and Project Falcon plan"_s
                           << u"[REDACTED] and [REDACTED] plan"_s;
    // "signal" matches the rule "Signal"; a hidden app gives an empty title, not a missing one.
    QTest::addRow("hidden by name, any case") << conf << u"signal"_s << u"Chat with Ann"_s << QString();
    // personalRules gives the app Mail the id org.gnome.Evolution, so this row is matched by id.
    QTest::addRow("hidden by id") << conf << u"Mail"_s << u"Inbox (3)"_s << QString();
    QTest::addRow("other applications keep titles") << conf << u"Editor"_s << u"notes.txt"_s << u"notes.txt"_s;
    // A file that fails to parse hides the title of every app, not only the listed ones.
    QTest::addRow("an invalid file keeps every title out")
        << QByteArray("mask = (unclosed\n") << u"Editor"_s << u"notes.txt"_s << QString();
}

void TitleRedactionTest::personalRules()
{
    QFETCH(QByteArray, conf);
    QFETCH(QString, app);
    QFETCH(QString, title);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"privacy.conf"_s);
    // With no bytes the file is never created, so PrivateTitles starts with a missing file.
    if (!conf.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(conf);
    }
    auto inner = std::make_unique<FakeWindowSystem>();
    inner->setFrontmost(app, app == u"Mail" ? u"org.gnome.Evolution"_s : u"app.id"_s, title);
    PrivateTitles windows(std::move(inner), path);
    const std::optional<FrontmostApplication> front = windows.frontmostApplication();
    QVERIFY(front);
    // The expected value is wrapped in optional, so a hidden title must come back as an empty
    // string, not as std::nullopt.
    QCOMPARE(windows.focusedWindowTitle(front->processIdentifier), std::optional<QString>(expected));
}

void TitleRedactionTest::invalidRulesAreErrors_data()
{
    QTest::addColumn<QByteArray>("conf");
    QTest::addColumn<QString>("error");
    // The error names the line by number starting at 1; the valid first line still leaves the
    // masks empty, as the test checks.
    QTest::addRow("bad pattern") << QByteArray("mask = ok\nmask = a(b\n") << u"line 2: invalid pattern \"a(b\""_s;
    // x* can match an empty string and is rejected; only the start of the message is compared.
    QTest::addRow("pattern matching nothing") << QByteArray("mask = x*\n") << u"line 1: the pattern \"x*\""_s;
    QTest::addRow("unknown rule") << QByteArray("\nmasks = a\n") << u"line 2: unknown rule \"masks\""_s;
    QTest::addRow("no =") << QByteArray("hide-titles Signal") << u"line 1: expected"_s;
    QTest::addRow("empty value") << QByteArray("hide-titles =") << u"line 1: \"hide-titles\" needs a value"_s;
}

void TitleRedactionTest::invalidRulesAreErrors()
{
    QFETCH(QByteArray, conf);
    QFETCH(QString, error);
    const PrivacyRules rules = PrivacyRules::parse(conf);
    QVERIFY2(rules.error.startsWith(error), qPrintable(rules.error));
    // Any error leaves both lists empty, even when earlier lines were valid, as in the "bad
    // pattern" row.
    QVERIFY(rules.masks.isEmpty() && rules.hiddenApps.isEmpty());
    // describe reports the same error text under the key "error".
    QCOMPARE(rules.describe(u"/p"_s).value(u"error"_s).toString(), rules.error);
}

void TitleRedactionTest::rulesApplyBeforeAnythingIsWritten()
{
    // Recording reads titles through the rules, and picks up a changed file without a restart.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"privacy.conf"_s);
    // The same scratch folder holds both the settings and privacy.conf.
    CaptureRigSupport::useScratchSettings(dir);
    CaptureRig rig(TestSupport::localMs(2026, 12, 11, 10, 0, 0));
    auto inner = std::make_unique<FakeWindowSystem>();
    FakeWindowSystem &fake = *inner;
    PrivateTitles windows(std::move(inner), path);
    fake.setFrontmost(u"Terminal"_s, u"term"_s, u"ssh deploy token=abc123 ACME-7"_s);
    // Before the file exists the wrapper passes the title through untouched.
    QCOMPARE(windows.focusedWindowTitle((windows.frontmostApplication())->processIdentifier),
             std::optional<QString>(u"ssh deploy token=abc123 ACME-7"_s));   // the built-in masking comes later
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file appears only after PrivateTitles was built; the masked title checked at the end
    // shows it is read again on later calls.
    file.write("mask = ACME-[0-9]+\n");
    file.close();
    ProcessTracker tracker{rig.store, rig.auth, windows, rig.idle, &rig.power};
    rig.store.loadToday();
    // Starting and then stopping closes one segment into today's history.
    tracker.startRecording();
    tracker.stopRecording();
    const QList<Segment> written = rig.todaysHistory();
    QVERIFY(!written.isEmpty());
    // The file's mask turned ACME-7 into [REDACTED], and the built-in rule masked the token=
    // value.
    QCOMPARE(written.constFirst().windowTitle, u"ssh deploy token=[REDACTED] [REDACTED]"_s);
}

void TitleRedactionTest::desktopEventsPassThroughTheRules()
{
    // A desktop that reports title changes keeps recording by its events behind the rules: no 2 s poll, and a
    // retitle reaches the history through the wrapper.
    QTemporaryDir dir;
    CaptureRigSupport::useScratchSettings(dir);
    CaptureRig rig(TestSupport::localMs(2026, 12, 11, 10, 0, 0));
    auto inner = std::make_unique<FakeWindowSystem>();
    FakeWindowSystem &fake = *inner;
    // Set before wrapping, and the next check shows the wrapper reports the same ability.
    fake.setReportsWindowChanges(true);
    PrivateTitles windows(std::move(inner), dir.filePath(u"privacy.conf"_s));
    QVERIFY(windows.reportsWindowChanges());
    fake.setFrontmost(u"Editor"_s, u"editor"_s, u"draft"_s);
    ProcessTracker tracker{rig.store, rig.auth, windows, rig.idle, &rig.power};
    // Switches the tracker's poller from its timer to the wrapper's window events.
    tracker.windowPoller().followChangesOf(windows);
    rig.store.loadToday();
    tracker.startRecording();
    // No interval means no timer, so only events drive recording.
    QCOMPARE(tracker.windowPoller().intervalSeconds(), std::nullopt);
    fake.setTitle(u"final"_s);
    fake.emitFocusedWindowChanged();
    // QTRY_COMPARE runs the event loop until the retitle has closed the first segment and opened a
    // second.
    QTRY_COMPARE(rig.store.segments().size(), 2);
    QCOMPARE(rig.store.segments().constLast().windowTitle, u"final"_s);
    tracker.stopRecording();
}

QTEST_GUILESS_MAIN(TitleRedactionTest)
#include "tst_title_redaction.moc"
