// The command line loads no GUI library: each command runs with the dynamic loader reporting every object it loads
// (at start and by dlopen later). `kelvora` without a command is the check's own proof: it becomes the tray program,
// which does load them.
#include "test_support.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestCliLibraries : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void guiLibrariesOnlyForTheTray_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("gui");
        QTest::newRow("--version") << QStringList{u"--version"_s} << false;
        QTest::newRow("status") << QStringList{u"status"_s} << false;
        QTest::newRow("history today") << QStringList{u"history"_s, u"today"_s} << false;
        QTest::newRow("doctor") << QStringList{u"doctor"_s} << false;
        QTest::newRow("no command") << QStringList{} << true;
    }
    void guiLibrariesOnlyForTheTray()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, gui);
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"KELVORA_TEST_HOST"_s);
        // Without a desktop the tray program says so and ends, after its libraries were loaded.
        for (const QString &name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
            env.remove(name);
        env.insert(u"XDG_RUNTIME_DIR"_s, home.path());
        env.insert(u"XDG_DATA_HOME"_s, home.path());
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
    }
};

QTEST_GUILESS_MAIN(TestCliLibraries)
#include "tst_cli_libraries.moc"
