#pragma once
// The recorder as the application composes it, over the platform services of the session the test runs in, with
// the history written to a folder of the test's.
#include "auth_state.h"
#include "clock.h"
#include "idle_tracker.h"
#include "platform_services.h"
#include "process_tracker.h"
#include "segment_store.h"

#include <QStringList>
#include <memory>

struct RecorderFixture
{
    explicit RecorderFixture(const QString &historyFolder, const DesktopSession &session = detectDesktopSession())
        : windows(createWindowSystem(session)), idleSource(createIdleSource(session)),
          power(createPowerEvents(session)), store(historyFolder, [this] { return auth.isLoggedIn(); }),
          idle(store, *idleSource, *power), tracker(store, auth, *windows, idle, power.get())
    {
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
