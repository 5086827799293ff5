#pragma once
// The recorder as the application composes it, over the platform services of the session the test runs in, with
// the history written to a folder of the test's. Capture::timers leaves the desktop's events unused: titles are
// polled and the idle clock is sampled, as on a desktop without events.
#include "auth_state.h"
#include "clock.h"
#include "idle_tracker.h"
#include "platform_services.h"
#include "process_tracker.h"
#include "config.h"
#include "segment_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <memory>

// A desktop test's settings in config/ of a folder of its own, with recording and idle tracking on, and its
// applications in dataHome: "kelvora-test-alpha" is installed as "Alpha Notes", other test windows are not.
// False when the entry cannot be written.
[[nodiscard]] inline bool prepareRecorderEnvironment(const QString &folder, const QString &dataHome)
{
    qputenv("XDG_CONFIG_HOME", QDir(folder).filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", dataHome.toUtf8());
    QFile entry(QDir(dataHome).filePath(QStringLiteral("applications/kelvora-test-alpha.desktop")));
    if (!QDir(dataHome).mkpath(QStringLiteral("applications")) || !entry.open(QIODevice::WriteOnly)
        || entry.write("[Desktop Entry]\nType=Application\nName=Alpha Notes\nExec=true\n") < 0)
        return false;
    QCoreApplication::setOrganizationName(QStringLiteral("Kelvora"));
    QCoreApplication::setApplicationName(QStringLiteral("Kelvora"));
    Config::enableFlag(Config::kProcessTrackingFlag);
    Config::enableFlag(Config::kIdleTrackingFlag);
    return true;
}
// An idle source read as it is, but never watched.
class SampledIdleSource final : public IdleSource
{
public:
    explicit SampledIdleSource(std::unique_ptr<IdleSource> source) : m_source(std::move(source)) {}
    double secondsSinceLastInput() override { return m_source->secondsSinceLastInput(); }
    QString backendName() const override { return m_source->backendName(); }

private:
    std::unique_ptr<IdleSource> m_source;
};

struct RecorderFixture
{
    enum class Capture { events, timers };

    explicit RecorderFixture(const QString &historyFolder, const DesktopSession &session = detectDesktopSession(),
                             Capture capture = Capture::events)
        : windows(createWindowSystem(session)),
          idleSource(capture == Capture::events
                         ? createIdleSource(session)
                         : std::make_unique<SampledIdleSource>(createIdleSource(session))),
          power(createPowerEvents(session)), store(historyFolder, [this] { return auth.isLoggedIn(); }),
          idle(store, *idleSource, *power), tracker(store, auth, *windows, idle, power.get())
    {
        if (capture == Capture::events)
            tracker.windowPoller().followChangesOf(*windows);
    }

    // "application: title" of the open segment; "" when none is open.
    [[nodiscard]] QString open() const
    {
        const auto segment = store.currentOpenSegment();
        return segment ? segment->appName + QStringLiteral(": ") + segment->windowTitle : QString();
    }

    // "application: title" of each segment in today's history file; nullopt when it cannot be read or a segment
    // there is still open.
    [[nodiscard]] std::optional<QStringList> history() const
    {
        const auto read = SegmentStore::readHistory(store.segmentsFilePath(Clock::now()));
        if (read.status != SegmentStore::HistoryRead::Status::ok)
            return std::nullopt;
        QStringList recorded;
        for (const Segment &s : read.history.segments) {
            if (s.isOpen())
                return std::nullopt;
            recorded << s.appName + QStringLiteral(": ") + s.windowTitle;
        }
        return recorded;
    }

    std::unique_ptr<WindowSystem> windows;
    std::unique_ptr<IdleSource> idleSource;
    std::unique_ptr<PowerEvents> power;
    StaticAuthState auth{true, QStringLiteral("user-1")};
    SegmentStore store;
    IdleTracker idle;
    ProcessTracker tracker;
};

Q_DECLARE_METATYPE(RecorderFixture::Capture)
