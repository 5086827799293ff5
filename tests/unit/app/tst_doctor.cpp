// The doctor's verdicts and advice from gathered facts.
#include "cli/doctor.h"

#include <QTest>

namespace {

DoctorFacts healthy()
{
    DoctorFacts f;
    f.session = {DesktopSession::Type::X11, QStringLiteral("XFCE"), QStringLiteral(":0")};
    f.xembedTray = true;
    f.windowBackend = QStringLiteral("x11");
    f.windowTrusted = true;
    f.idleBackend = QStringLiteral("x11-screensaver");
    f.secretService = true;
    f.notificationServer = true;
    f.schemeHandler = QStringLiteral("com.kelvora.Kelvora.desktop");
    f.dataFolder = QStringLiteral("/home/ada/.local/share/Kelvora");
    f.dataFolderExists = true;
    // 10LL << 30 is 10 GiB; the LL suffix keeps the shift in 64 bits, and the disk-space row below
    // drops this to 5 MiB to make that check fail.
    f.freeBytes = 10LL << 30;
    f.apiBase = QStringLiteral("https://api.example.org");
    return f;
}

} // namespace

using Change = std::function<void(DoctorFacts &)>;
// Registering the std::function type lets QTest carry each fact-changing lambda as a data column.
Q_DECLARE_METATYPE(Change)

class TestDoctor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The baseline facts must give every check a pass with no advice, so any failure row below can
    // blame its single change.
    void healthyDesktopPasses()
    {
        const auto checks = Doctor::evaluate(healthy());
        for (const DoctorCheck &c : checks)
            QVERIFY2(c.ok && c.whatToDo.isEmpty(), qPrintable(c.name));
        // The count pins the set of checks; adding or removing one from Doctor::evaluate breaks
        // this until it is updated.
        QCOMPARE(checks.size(), 14);   // one line per thing the person may have to fix
        // Passing lines are formatted as "ok  name: detail", with two spaces after the marker, and
        // the session check comes first.
        QVERIFY(Doctor::format(checks).startsWith(QLatin1String("ok  session: X11 (XFCE)\n")));
    }

    // Each row changes one fact of healthy(), names the one check that should then fail, and gives
    // a fragment its advice must contain.
    void failures_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("advice");   // a part of what to do
        // An empty session is expected to fail only the session check, with advice that mentions
        // DISPLAY.
        QTest::addRow("no session") << Change([](DoctorFacts &f) { f.session = {}; }) << "session" << "DISPLAY";
        QTest::addRow("GNOME without tray") << Change([](DoctorFacts &f) {
            f.session.desktop = QStringLiteral("ubuntu:GNOME");
            f.xembedTray = false;
        }) << "tray" << "AppIndicator";
        // A tray watcher without an XEmbed tray still fails the tray check, but with different
        // advice from the GNOME case.
        QTest::addRow("watcher without host") << Change([](DoctorFacts &f) {
            f.xembedTray = false;
            f.trayWatcher = true;
        }) << "tray" << "system tray";
        QTest::addRow("windows unreadable") << Change([](DoctorFacts &f) {
            f.windowTrusted = false;
            f.windowReason = QStringLiteral("log into an X11 session");
        }) << "windows" << "X11 session";
        QTest::addRow("no idle clock") << Change([](DoctorFacts &f) { f.idleBackend = QStringLiteral("none"); })
                                       << "idle" << "away from the keyboard";
        QTest::addRow("no keyring") << Change([](DoctorFacts &f) { f.secretService = false; }) << "secret service"
                                    << "gnome-keyring";
        QTest::addRow("no notification server") << Change([](DoctorFacts &f) { f.notificationServer = false; })
                                                << "notifications" << "notification daemon";
        QTest::addRow("another scheme handler") << Change([](DoctorFacts &f) {
            f.schemeHandler = QStringLiteral("other.desktop");
        }) << "sign-in links" << "xdg-mime default com.kelvora.Kelvora.desktop x-scheme-handler/kelvora";
        // Each entry in tooOpen is expected to appear verbatim in the data folder advice.
        QTest::addRow("history readable by others") << Change([](DoctorFacts &f) {
            f.tooOpen = {QStringLiteral("/d/u/processes-2026-01-01.jsonl (644, want 600)")};
        }) << "data folder" << "processes-2026-01-01.jsonl (644, want 600)";
        QTest::addRow("history cannot be saved") << Change([](DoctorFacts &f) {
            f.saveError = QStringLiteral("/d/u/processes-2026-01-01.jsonl: No space left on device");
        }) << "saving history" << "writes it all as soon as it can";
        QTest::addRow("invalid privacy rule") << Change([](DoctorFacts &f) {
            f.privacyError = QStringLiteral("line 2: invalid pattern \"a(\"");
        }) << "privacy rules" << "keeps no window titles";
        // 5 << 20 is 5 MiB, against the 10 GiB of healthy().
        QTest::addRow("disk nearly full") << Change([](DoctorFacts &f) { f.freeBytes = 5 << 20; }) << "disk space"
                                          << "Free some space";
        QTest::addRow("service not configured") << Change([](DoctorFacts &f) { f.apiBase.clear(); }) << "service"
                                                << "deployment.conf";
        QTest::addRow("service unreachable") << Change([](DoctorFacts &f) {
            f.serviceError = QStringLiteral("Connection refused");
        }) << "service" << "network";
    }
    // Runs every failures_data row against a fresh copy of the healthy facts.
    void failures()
    {
        QFETCH(Change, change);
        QFETCH(QString, check);
        QFETCH(QString, advice);
        DoctorFacts facts = healthy();
        change(facts);
        const auto checks = Doctor::evaluate(facts);
        for (const DoctorCheck &c : checks) {
            // Only the named check may fail; a change that trips a second check fails this
            // comparison.
            QCOMPARE(c.ok, c.name != check);
            if (c.name == check) {
                QVERIFY2(c.whatToDo.contains(advice), qPrintable(c.whatToDo));
                // Failing lines use the "!!  " marker in place of "ok  ".
                QVERIFY(Doctor::format(checks).contains(QStringLiteral("!!  %1: ").arg(check)));
            }
        }
    }

    // Autostart being switched off is a choice, so every check must still pass.
    void autostartOffIsNoFailure()
    {
        DoctorFacts facts = healthy();
        facts.autostart = SetupLoginItemState::off;
        const auto checks = Doctor::evaluate(facts);
        QVERIFY(std::all_of(checks.begin(), checks.end(), [](const DoctorCheck &c) { return c.ok; }));
    }

    // The capture line names how windows and idle are read: by events, or by the polling and
    // sampling intervals shown in the timers row.
    void captureModeIsNamed_data()
    {
        QTest::addColumn<bool>("windowEvents");
        QTest::addColumn<bool>("idleEvents");
        QTest::addColumn<QString>("line");
        QTest::addRow("events") << true << true << "ok  capture: windows by events, idle by events";
        QTest::addRow("timers") << false << false
                                << "ok  capture: windows polled every 2 s, idle sampled every second";
    }

    void captureModeIsNamed()
    {
        QFETCH(bool, windowEvents);
        QFETCH(bool, idleEvents);
        QFETCH(QString, line);
        DoctorFacts facts = healthy();
        facts.windowEvents = windowEvents;
        facts.idleEvents = idleEvents;
        // Splitting on newlines makes the expected text match one whole line, not a fragment of
        // one.
        QVERIFY2(Doctor::format(Doctor::evaluate(facts)).split(u'\n').contains(line), qPrintable(line));
    }
};

QTEST_GUILESS_MAIN(TestDoctor)
#include "tst_doctor.moc"
