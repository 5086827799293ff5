// Renders every popover screen to PNG files from a fixture day: the real view model over the real store (in a
// temporary folder), the real trackers over fake desktop services, and the stand-in web service. States the view
// model only reaches through the network or never reaches (the update screen, the placeholders, the user menu)
// are shown in the root's preview mode over the same view model.
//
//   kelvora-popover-screenshots OUTPUT_DIR
#include "popover_rig.h"

#include "app_icon_provider.h"
#include "kelvora_ui.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <limits>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace PopoverTest;

void qml_register_types_Kelvora_Popover();

namespace {

// A working day up to 15:00: the morning is already logged, the afternoon is pending, a lunch break away.
QList<Segment> fixtureDay()
{
    struct Row { const char *app, *title, *from, *to; SegmentType type = SegmentType::process; };
    const Row rows[] = {
        {"Code Editor", "popover_rig.h — kelvora", "08:52:10", "09:41:30"},
        {"Web Browser", "Pull request #142: the day screen · review", "09:41:30", "10:18:05"},
        {"Terminal", "build — ninja", "10:18:05", "10:31:40"},
        {"Code Editor", "LoggedInRecordingView.qml — kelvora", "10:31:40", "11:47:15"},
        {"Inactivity", "", "11:47:15", "12:29:50", SegmentType::inactivity},
        {"Mail", "Inbox (3)", "12:29:50", "12:52:00"},
        {"Video Call", "Weekly planning", "12:52:00", "13:36:20"},
        {"Code Editor", "ScreenRules.qml — kelvora", "13:36:20", "14:21:45"},
        {"Web Browser", "Qt Quick Shapes · LinearGradient", "14:21:45", "14:58:30"},
    };
    QList<Segment> out;
    for (const Row &r : rows) {
        Segment s = segment(QString::fromLatin1(r.app), QString::fromLatin1(r.from), QString::fromLatin1(r.to),
                            false, r.type);
        s.windowTitle = QString::fromUtf8(r.title);
        out.append(s);
    }
    return out;
}

// No installed application answers to the fixture's names: every row gets the generic icon (the moon for
// "Inactivity"), as on a desktop without those programs.
class NoInstalledApps final : public AppIconSource
{
public:
    AppIconLocation locate(const QString &) override { return {}; }
};

class Shooter
{
public:
    Shooter(QQmlEngine &engine, LivePopoverViewModel &vm, QString outDir) : m_outDir(std::move(outDir))
    {
        QQmlComponent component(&engine, QUrl(u"qrc:/qt/qml/Kelvora/Popover/PopoverRoot.qml"_s));
        m_root.reset(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{u"viewModel"_s, QVariant::fromValue(&vm)}})));
        if (!m_root)
            qFatal("PopoverRoot: %s", qUtf8Printable(component.errorString()));
        m_window.setColor(Qt::transparent);
        m_root->setParentItem(m_window.contentItem());
        m_window.show();
    }

    void preview(int state) { m_root->setProperty("previewState", state); }
    void setAvailableHeight(qreal height) { m_root->setProperty("availableHeight", height); }
    [[nodiscard]] QQuickItem *screen() const { return m_root->property("screen").value<QQuickItem *>(); }
    // The first item of a QML type on the screen shown.
    [[nodiscard]] QQuickItem *find(const char *qmlType) const
    {
        for (QQuickItem *item : m_root->findChildren<QQuickItem *>())
            if (QByteArray(item->metaObject()->className()).startsWith(qmlType))
                return item;
        return nullptr;
    }
    void setOpaque(bool opaque) { m_window.setColor(opaque ? QColor(0x20, 0x22, 0x26) : QColor(Qt::transparent)); }

    void shoot(const QString &name, int settleMs = 400)
    {
        QTest::qWait(settleMs);   // queued deliveries, layout, the menu's grow animation
        const QSize size(int(std::ceil(m_root->implicitWidth())), int(std::ceil(m_root->implicitHeight())));
        m_root->setSize(size);
        m_window.resize(size);
        QTest::qWait(100);
        const QImage image = m_window.grabWindow();
        const QString path = QDir(m_outDir).filePath(u"popover-"_s + name + u".png"_s);
        if (image.isNull() || !image.save(path))
            qFatal("Could not write %s", qUtf8Printable(path));
        std::printf("%s (%dx%d)\n", qUtf8Printable(path), image.width(), image.height());
    }

private:
    QString m_outDir;
    QQuickWindow m_window;
    std::unique_ptr<QQuickItem> m_root;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("TZ", "UTC");
    qputenv("KELVORA_TEST_HOST", "1");
    QGuiApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(u"Kelvora-screenshots"_s);
    QCoreApplication::setApplicationName(u"kelvora-popover-screenshots"_s);
    const QString outDir = app.arguments().value(1, u"screenshots"_s);
    QDir().mkpath(outDir);

    ServiceTest::DevService dev;
    if (!dev.start())
        qFatal("The stand-in web service did not start");

    Rig rig;
    rig.tokens.token = dev.issueToken();
    QList<Segment> day = fixtureDay();
    rig.writeDay(day);
    Segment yesterday = segment(u"Code Editor"_s, u"09:00:00"_s, u"16:30:00"_s, false, SegmentType::process,
                                u"2026-12-10"_s);
    rig.writeDay({yesterday}, u"2026-12-10"_s);

    LivePopoverViewModel::Options options;
    options.minimumLoggingDuration = std::chrono::seconds(3);   // long enough to catch the spinner
    rig.account.setLoggedIn(false);
    LivePopoverViewModel &vm = rig.make(options);

    QQmlEngine engine;
    KelvoraUi::prepareEngine(engine);
    qml_register_types_Kelvora_Popover();
    NoInstalledApps installed;
    AppIconProvider icons(installed);
    engine.addImageProvider(QString::fromLatin1(AppIconImageProvider::kName), new AppIconImageProvider(icons));
    Shooter shooter(engine, vm, outDir);
    vm.popoverDidShow();

    shooter.shoot(u"01-not-logged-in"_s);
    rig.account.keyring = u"Your keyring is locked, so Kelvora cannot read your sign-in. Unlock it and Kelvora signs "
                          u"you in by itself."_s;
    Q_EMIT rig.account.keyringNoticeChanged();
    if (const std::optional<QUrl> page = rig.session.signIn())
        rig.session.noteNotOpened(*page);
    shooter.shoot(u"01-not-logged-in-sign-in-help"_s);
    rig.account.keyring.clear();
    Q_EMIT rig.account.keyringNoticeChanged();

    rig.windows.setTrusted(false, u"The window manager does not say which window is active."_s);
    rig.account.setLoggedIn(true);
    shooter.shoot(u"02-accessibility-required"_s, 1500);

    rig.windows.setTrusted(true);
    // The morning was logged earlier: send it through the view model, as the activity list's button does.
    QSet<QUuid> morning;
    for (const Segment &s : day.first(4))
        morning.insert(s.id);
    QTest::qWait(1500);   // the poll notices the permission
    vm.setSelectedSegments(morning);
    PopoverTest::run([](LivePopoverViewModel &m) -> QCoro::Task<> { co_await m.logSelected(); }(vm));
    rig.settle(800);

    // A past day with nothing recorded.
    vm.selectDate(QDate(2026, 12, 8));
    shooter.shoot(u"03-idle"_s, 800);

    // Back to today and recording: the tracker opens the current window's segment.
    vm.startRecording();
    rig.settle(800);
    Clock::setNowMs(at(u"15:07:42"_s));
    shooter.shoot(u"04-recording"_s, 1500);

    shooter.setOpaque(true);
    shooter.shoot(u"05-recording-not-composited"_s);
    shooter.setOpaque(false);

    // The activity list open, one application expanded and one of its pending windows ticked.
    vm.setActivitiesListVisible(true);
    ActivitiesModel &activities = *vm.activities();
    for (int r = 0; r < activities.rowCount(); ++r) {
        const QModelIndex row = activities.index(r, 0);
        if (row.data(ActivitiesModel::NameRole).toString() == u"Code Editor"_s) {
            activities.toggleExpanded(row);
            for (int w = 0; w < activities.rowCount(row); ++w)
                if (activities.index(w, 0, row).data(ActivitiesModel::PendingCountRole).toInt() > 0) {
                    vm.toggleSelection(activities.index(w, 0, row));
                    break;
                }
        }
    }
    shooter.shoot(u"05b-activities-list"_s, 800);
    // Under the icon of a 1280×720 screen with a 24-pixel panel: the rows scroll in what the screen leaves.
    shooter.setAvailableHeight(692);
    shooter.shoot(u"05d-activities-list-on-1280x720"_s, 800);
    if (QQuickItem *calendar = shooter.find("CalendarSectionView")) {
        calendar->setProperty("calendarMode", u"month"_s);
        shooter.shoot(u"05e-month-and-list-on-1280x720"_s, 800);
        calendar->setProperty("calendarMode", u"week"_s);
    }
    shooter.setAvailableHeight(std::numeric_limits<qreal>::infinity());
    vm.setSelectedSegments({});
    vm.setActivitiesListVisible(false);

    if (QQuickItem *calendar = shooter.find("CalendarSectionView")) {
        calendar->setProperty("calendarMode", u"month"_s);
        shooter.shoot(u"05c-month-calendar"_s, 800);
        calendar->setProperty("calendarMode", u"week"_s);
    }

    vm.showError(LivePopoverViewModel::logFailureMessage(u"The request timed out"_s), ErrorSource::Log);
    shooter.shoot(u"06-error-banner"_s);
    vm.dismissError();

    shooter.preview(int(PopoverState::UserMenu));
    shooter.shoot(u"07-user-menu"_s, 600);
    shooter.preview(-1);

    // Log everything: the control spins while the request runs (held for the minimum visible duration).
    vm.logAllSegments();
    shooter.shoot(u"08-sending-to-dashboard"_s, 1200);
    QTest::qWait(3000);
    rig.settle(800);
    shooter.shoot(u"09-everything-logged"_s, 600);

    shooter.preview(int(PopoverState::LoggingProcesses));
    shooter.shoot(u"10-logging-processes"_s);

    shooter.preview(int(PopoverState::UpdateAvailable));
    if (QQuickItem *screen = shooter.screen()) {
        screen->setProperty("newVersion", u"2.0.0"_s);
        screen->setProperty("releaseNotes", u"• A calendar that remembers the month you looked at\n"
                                            "• Faster sign-in\n• Fixes for the activity list"_s);
        screen->setProperty("isRequired", false);
    }
    shooter.shoot(u"11-update-available"_s);
    if (QQuickItem *screen = shooter.screen())
        screen->setProperty("isRequired", true);
    shooter.shoot(u"12-update-required"_s);

    const std::pair<PopoverState, QString> placeholders[] = {{PopoverState::EmptyState, u"13-empty-state"_s},
                                                             {PopoverState::ErrorState, u"14-error-state"_s},
                                                             {PopoverState::Syncing, u"15-syncing"_s}};
    for (const auto &[state, name] : placeholders) {
        shooter.preview(int(state));
        shooter.shoot(name);
    }
    return 0;
}
