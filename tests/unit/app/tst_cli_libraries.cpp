// The command line loads no GUI library, and a command answered by the running Kelvora loads none of the desktop
// libraries either (keyring, X11, Wayland, D-Bus: the desktop module): each command runs with the dynamic loader reporting
// every object it loads (at start and by dlopen later). `kelvora` without a command is the check's own proof: it
// becomes the tray program, which does load them.
#include "test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestCliLibraries : public QObject
{
    Q_OBJECT
    QTemporaryDir m_runningHome;   // the folders of the Kelvora the "running" rows ask
    QProcess m_running;

    static QProcessEnvironment environment(const QString &home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"KELVORA_TEST_HOST"_s);
        for (const char *name : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            env.insert(QLatin1String(name), home + u'/' + QLatin1String(name));
        return env;
    }

    // A Kelvora running in the tray of this desktop, once it answers.
    bool kelvoraRunning()
    {
        if (m_running.state() == QProcess::NotRunning) {
            m_running.setProcessEnvironment(environment(m_runningHome.path()));
            m_running.start(TestSupport::builtProgram(u"kelvora"_s));
        }
        for (QDeadlineTimer deadline(20000); !deadline.hasExpired(); QTest::qWait(100)) {
            QProcess status;
            status.setProcessEnvironment(environment(m_runningHome.path()));
            status.start(TestSupport::builtProgram(u"kelvora"_s), {u"status"_s, u"--json"_s});
            if (status.waitForFinished(10000) &&
                QJsonDocument::fromJson(status.readAllStandardOutput()).object().value(u"running"_s).toBool())
                return true;
        }
        return false;
    }

private Q_SLOTS:
    void cleanupTestCase()
    {
        m_running.terminate();
        m_running.waitForFinished(10000);
    }

    void librariesByCommand_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("running");   // asked of a running Kelvora
        QTest::addColumn<bool>("gui");
        QTest::addColumn<bool>("lean");      // none of the desktop libraries
        const QStringList status{u"status"_s}, history{u"history"_s, u"today"_s};
        QTest::newRow("--version") << QStringList{u"--version"_s} << false << false << true;
        QTest::newRow("help") << QStringList{u"help"_s} << false << false << true;
        // With none running these read the keyring themselves.
        QTest::newRow("status") << status << false << false << false;
        QTest::newRow("history today") << history << false << false << false;
        QTest::newRow("doctor") << QStringList{u"doctor"_s} << false << false << false;
        QTest::newRow("status, Kelvora running") << status << true << false << true;
        QTest::newRow("history today, Kelvora running") << history << true << false << true;
        QTest::newRow("no command") << QStringList{} << false << true << false;
    }
    void librariesByCommand()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, running);
        QFETCH(bool, gui);
        QFETCH(bool, lean);
        if (running && qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the X desktop of scripts/desktop-session.sh");
        if (running)
            QVERIFY2(kelvoraRunning(), "Kelvora did not come up");
        QTemporaryDir home;
        QProcessEnvironment env = environment(running ? m_runningHome.path() : home.path());
        // Without a desktop the tray program says so and ends, after its libraries were loaded.
        for (const QString &name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
            env.remove(name);
        env.insert(u"LD_DEBUG"_s, u"files"_s);
        env.insert(u"LD_DEBUG_OUTPUT"_s, home.filePath(u"ld"_s));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(TestSupport::builtProgram(u"kelvora"_s), args);
        QVERIFY(p.waitForFinished(30000));

        QStringList loaded;
        static const QRegularExpression init(uR"(calling init: (\S+))"_s);
        for (const QString &log : QDir(home.path()).entryList({u"ld.*"_s}, QDir::Files)) {
            QFile file(home.filePath(log));
            QVERIFY(file.open(QIODevice::ReadOnly));
            for (auto it = init.globalMatch(QString::fromLocal8Bit(file.readAll())); it.hasNext();)
                loaded << it.next().captured(1).section(u'/', -1);
        }
        QVERIFY2(loaded.contains(u"libQt6Core.so.6"_s), qPrintable(loaded.join(u' ')));
        static const QRegularExpression guiLibrary(uR"(^libQt6(Gui|Quick|Qml|Widgets)\.so)"_s);
        QCOMPARE(!loaded.filter(guiLibrary).isEmpty(), gui);
        if (lean) {
            // Not glib: Qt Core itself links it.
            static const QRegularExpression desktopLibrary(uR"(^lib(secret|gio|xcb|wayland|Qt6DBus|kelvora-desktop))"_s);
            const QStringList desktop = loaded.filter(desktopLibrary);
            QVERIFY2(desktop.isEmpty(), qPrintable(desktop.join(u' ')));
        }
    }
};

QTEST_GUILESS_MAIN(TestCliLibraries)
#include "tst_cli_libraries.moc"
