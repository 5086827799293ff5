// The popover as a screen reader meets it: through the AT-SPI bus of the test's own desktop session, a reader finds
// the main controls, the day's figures and the days by their names, and pressing "Month" there opens the month.
#include "popover_rig.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace Qt::StringLiterals;
using namespace PopoverTest;

namespace {

const QString kBusLauncher = u"/usr/libexec/at-spi-bus-launcher"_s;
const QString kPython = u"/usr/bin/python3"_s;
const QString kProbe = QStringLiteral(QT_TESTCASE_SOURCEDIR "/atspi_probe.py");

// What cannot run here: no X display to show a window on, or no AT-SPI (bus, Python bindings).
QString missingPiece()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return u"no X display (run inside scripts/desktop-session.sh)"_s;
    if (!QFileInfo(kBusLauncher).isExecutable())
        return kBusLauncher + u" is not installed (at-spi2-core)"_s;
    QProcess python;
    python.start(kPython, {u"-c"_s, u"import gi; gi.require_version('Atspi', '2.0')"_s});
    if (!python.waitForFinished(20000) || python.exitCode() != 0)
        return u"the AT-SPI Python bindings are missing (python3-gi, gir1.2-atspi-2.0)"_s;
    return {};
}

} // namespace

class TestPopoverAtspi : public QObject
{
    Q_OBJECT

    ServiceTest::DevService m_dev;
    QProcess m_busLauncher;
    std::unique_ptr<Rig> m_rig;

    // The probe's view of this process, after it pressed the control of that name.
    QJsonObject probe(const QString &press)
    {
        QProcess reader;
        reader.start(kPython, {kProbe, QString::number(QCoreApplication::applicationPid()), press});
        // The reader asks this process over D-Bus: keep answering while it reads.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(reader.state() == QProcess::NotRunning, 60000); }();
        const QByteArray out = reader.readAllStandardOutput();
        const QJsonObject result = QJsonDocument::fromJson(out).object();
        if (result.isEmpty() || result.contains(u"error"_s))
            qWarning().noquote() << "probe:" << out << reader.readAllStandardError();
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        useTestFolders();
        QVERIFY(m_dev.start());
        // The accessibility bus of this session (D-Bus activation would start the same launcher on demand).
        m_busLauncher.start(kBusLauncher, {u"--launch-immediately"_s});
        QVERIFY(m_busLauncher.waitForStarted());
    }

    void cleanupTestCase()
    {
        m_busLauncher.terminate();
        m_busLauncher.waitForFinished(5000);
    }

    void readerFindsAndPressesTheControls()
    {
        m_rig = std::make_unique<Rig>();
        m_rig->tokens.token = m_dev.issueToken();
        m_rig->writeDay({segment(u"Editor"_s, u"09:00:00"_s, u"10:00:00"_s)});
        QVERIFY(m_rig->show());
        m_rig->vm->setActivitiesListVisible(true);
        m_rig->settle();

        const QJsonObject seen = probe(u"Month"_s);
        QVERIFY2(!seen.isEmpty(), "the reader found this process on the accessibility bus");
        QMultiHash<QString, QString> roles;   // name → role
        for (const QJsonValue &node : seen[u"nodes"_s].toArray())
            roles.insert(node[u"name"_s].toString(), node[u"role"_s].toString());

        const QList<std::pair<QString, QString>> expected{
            {u"Start My Day"_s, u"push button"_s},
            {u"Go To Dashboard"_s, u"push button"_s},
            {u"tester@example.org"_s, u"push button"_s},   // the avatar, named after the account
            {u"Week"_s, u"page tab"_s},
            {u"Log Out"_s, u"menu item"_s},
            {u"Month"_s, u"page tab"_s},
            {u"I'm done for Today, Log Everything"_s, u"push button"_s},
            {u"Total: 1 hour 0 minutes 0 seconds"_s, u"label"_s},
            {u"Tracked: 0 seconds"_s, u"label"_s},
            {u"Pending: 1 hour 0 minutes 0 seconds"_s, u"label"_s},
            {u"Friday 11 December, 0 hours 0 minutes logged, selected"_s, u"push button"_s},
            {u"Recorded activities"_s, u"tree"_s},
            // Qt hands tree items to AT-SPI as table cells.
            {u"Editor, 1 hour 0 minutes 0 seconds, not selected, collapsed"_s, u"table cell"_s},
            {u"Select Editor"_s, u"check box"_s},
        };
        for (const auto &[name, role] : expected)
            QVERIFY2(roles.values(name).contains(role),
                     qPrintable(name + u" as "_s + role + u"; seen as: "_s + roles.values(name).join(u", "_s)));

        QVERIFY2(seen[u"pressed"_s].toBool(), QJsonDocument(QJsonObject{{u"matches"_s, seen[u"matches"_s]},
                                                                        {u"actions"_s, seen[u"actions"_s]}})
                                                   .toJson(QJsonDocument::Compact)
                                                   .constData());
        QQuickItem *section = m_rig->findType("CalendarSectionView");
        QVERIFY(section);
        QTRY_COMPARE(section->property("calendarMode").toString(), u"month"_s);
    }
};

int main(int argc, char **argv)
{
    // Qt exposes its tree even where no reader asked the desktop to turn accessibility on.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QGuiApplication app(argc, argv);
    if (const QString missing = missingPiece(); !missing.isEmpty()) {
        qWarning().noquote() << "SKIP:" << missing;
        return 77;
    }
    TestPopoverAtspi test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_popover_atspi.moc"
