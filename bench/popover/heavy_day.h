#pragma once
// The popover's benchmark day: 5,000 segments in 40 applications and 400 windows, a fifth of them logged, today,
// with "Application 1" being recorded and the popover open. The clock stands at 22:00 while a Scene lives.
#include "clock.h"
#include "config.h"
#include "popover_scene.h"

#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <benchmark/benchmark.h>

namespace HeavyDay {

constexpr int kSegments = 5000;

inline QList<Segment> segments(qint64 dayStartMs)
{
    QList<Segment> day;
    day.reserve(kSegments);
    qint64 t = dayStartMs + 8 * 3600 * 1000;
    for (int i = 0; i < kSegments - 1; ++i) {
        Segment s;
        s.id = QUuid::createUuid();
        s.date = Config::dayKeyForMs(t);
        s.appName = QStringLiteral("Application %1").arg(i % 40);
        s.windowTitle = QStringLiteral("Window %1").arg(i % 400);
        s.type = i % 50 == 49 ? SegmentType::inactivity : SegmentType::process;
        if (s.type == SegmentType::inactivity)
            s.appName = QStringLiteral("Inactivity");
        s.startTime = t;
        s.endTime = t + 9000;
        if (i % 5 == 0)
            s.syncedAt = s.endTime;
        day.append(s);
        t += 10000;
    }
    return day;
}

struct Scene
{
    struct FrozenClock
    {
        FrozenClock() { Clock::setNowMs(QDateTime(QDate::currentDate(), QTime(22, 0)).toMSecsSinceEpoch()); }
        ~FrozenClock() { Clock::reset(); }
    } clock;
    TestSupport::PopoverScene popover{segments(QDateTime(Clock::now().date(), QTime(0, 0)).toMSecsSinceEpoch()),
                                      Config::dayKeyForMs(Clock::nowMs()), QStringLiteral("Application 1"),
                                      QStringLiteral("Window 1")};
    LivePopoverViewModel &vm = *popover.vm;

    Scene() { vm.popoverDidShow(); }
};

// Resident memory of this process, in MB.
inline double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Opens every application and window row of the activities tree.
inline void expandAll(ActivitiesModel &model, const QModelIndex &parent = {})
{
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex index = model.index(r, 0, parent);
        if (model.rowCount(index) == 0)
            continue;
        if (!index.data(ActivitiesModel::ExpandedRole).toBool())
            model.toggleExpanded(index);
        expandAll(model, index);
    }
}

// main() of the benchmarks that draw: offscreen unless a platform is asked for, the always-on lines quiet.
inline int runOnScreen(int argc, char **argv)
{
    qputenv("KELVORA_TEST_HOST", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qSetMessagePattern(QStringLiteral("%{if-category}%{endif}"));
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\nkelvora.ui.icons=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace HeavyDay
