/*
 * Groups a day's segments by application and, within each, by window title, and totals their
 * seconds for display. build buckets pointers in one pass and folds inactivity segments that
 * GhostSegmentDetector calls abandoned into one overnight-away group. It then orders members
 * newest first, puts groups by latest start with overnight away first, and sorts applications by
 * collated name with Inactivity last. Each total reads the clock once, so every open term counts
 * to the same now.
 */
#include "segment_hierarchy.h"

#include "clock.h"
#include "ghost_segment_detector.h"

#include <QCollator>
#include <QHash>
#include <algorithm>
#include <vector>

QString SegmentHierarchy::inactivityAppName() { return QStringLiteral("Inactivity"); }
QString SegmentHierarchy::overnightAwayTitle() { return QStringLiteral("Overnight away (not counted)"); }

namespace {

// One clock reading per total, so every term of a sum sees the same now.
qint64 liveSeconds(const Segment &s, const std::optional<QUuid> &currentOpenId, qint64 nowMs)
{
    // Only the live open record counts up to nowMs; every other record uses its stored end, so an
    // orphan open record adds zero.
    return s.isLiveOpen(currentOpenId) ? saturatingDifference(nowMs, s.startTime) / 1000 : s.durationSeconds();
}

qint64 sumLive(const QList<Segment> &segments, const std::optional<QUuid> &currentOpenId, bool pendingOnly)
{
    const qint64 now = Clock::nowMs();
    qint64 total = 0;
    for (const Segment &s : segments)
        if (!pendingOnly || s.isPendingOrLiveOpen(currentOpenId))
            total = saturatingSum(total, liveSeconds(s, currentOpenId, now));
    return total;
}

} // namespace

qint64 ProcessGroup::liveTotalSeconds(const std::optional<QUuid> &currentOpenId) const
{
    return sumLive(segments, currentOpenId, false);
}

qint64 ProcessGroup::pendingLiveTotalSeconds(const std::optional<QUuid> &currentOpenId) const
{
    return sumLive(segments, currentOpenId, true);
}

QString ProcessGroup::formattedPendingDuration(const std::optional<QUuid> &currentOpenId) const
{
    return Segment::formatDuration(pendingLiveTotalSeconds(currentOpenId));
}

QString ProcessGroup::formattedLogPickerDuration(const std::optional<QUuid> &currentOpenId) const
{
    // An overnight-away group shows its full length whether synced or not; other groups show only
    // what is still pending.
    if (isOvernightAway())
        return Segment::formatDuration(liveTotalSeconds(currentOpenId));
    return formattedPendingDuration(currentOpenId);
}

qint64 AppGroup::pendingLiveTotalSeconds(const std::optional<QUuid> &currentOpenId) const
{
    qint64 total = 0;
    for (const ProcessGroup &p : processes)
        total = saturatingSum(total, p.pendingLiveTotalSeconds(currentOpenId));
    return total;
}

QString AppGroup::formattedLogPickerDuration(const std::optional<QUuid> &currentOpenId) const
{
    // Only the Inactivity app mixes the two rules: its overnight-away group counts in full and its
    // other groups count pending time only, while every other app sums pending totals.
    if (appName != SegmentHierarchy::inactivityAppName())
        return Segment::formatDuration(pendingLiveTotalSeconds(currentOpenId));
    qint64 total = 0;
    for (const ProcessGroup &p : processes)
        total = saturatingSum(total, p.isOvernightAway() ? p.liveTotalSeconds(currentOpenId)
                                                         : p.pendingLiveTotalSeconds(currentOpenId));
    return Segment::formatDuration(total);
}

QList<AppGroup> SegmentHierarchyBuilder::build(const QList<Segment> &segments,
                                               const std::optional<QUuid> &currentOpenId)
{
    const QSet<QUuid> abandoned = GhostSegmentDetector::abandonedIds(segments, currentOpenId);
    const QString overnight = SegmentHierarchy::overnightAwayTitle();
    const QString inactivity = SegmentHierarchy::inactivityAppName();

    // Grouping and sorting work on pointers into the input; each segment is copied once, into its final place.
    struct GroupBuild
    {
        QString title;
        std::vector<const Segment *> members;
    };
    struct AppBuild
    {
        QString appName;
        std::vector<GroupBuild> groups;
        QHash<QString, size_t> groupByTitle;
    };
    std::vector<AppBuild> builds;
    QHash<QString, size_t> appIndex;
    for (const Segment &s : segments) {
        // Apps and titles get an index the first time they appear, so both keep first-appearance
        // order until the sorts below.
        auto app = appIndex.constFind(s.appName);
        if (app == appIndex.constEnd()) {
            app = appIndex.insert(s.appName, builds.size());
            builds.push_back(AppBuild{s.appName, {}, {}});
        }
        AppBuild &build = builds[*app];
        // Only inactivity segments are relabelled; a process segment whose id is abandoned keeps
        // its own title.
        const bool relabel = s.type == SegmentType::inactivity && abandoned.contains(s.id);
        const QString &title = relabel ? overnight : s.windowTitle;
        auto group = build.groupByTitle.constFind(title);
        if (group == build.groupByTitle.constEnd()) {
            group = build.groupByTitle.insert(title, build.groups.size());
            build.groups.push_back(GroupBuild{title, {}});
        }
        build.groups[*group].members.push_back(&s);
    }

    QList<AppGroup> apps;
    apps.reserve(static_cast<qsizetype>(builds.size()));
    for (AppBuild &build : builds) {
        struct Ordered
        {
            bool overnight;
            qint64 latestStart;
            GroupBuild *group;
        };
        std::vector<Ordered> order;
        order.reserve(build.groups.size());
        for (GroupBuild &g : build.groups) {
            // Day files are written in time order: strictly ascending members only need reversing (no equal starts
            // whose order a reversal could swap).
            const auto notAscending = [](const Segment *a, const Segment *b) { return a->startTime >= b->startTime; };
            // Example: starts 1, 5, 9 are strictly ascending and simply reverse to 9, 5, 1, while
            // starts 1, 5, 5 take the stable sort, which keeps the two 5s in input order.
            if (std::adjacent_find(g.members.begin(), g.members.end(), notAscending) == g.members.end())
                std::reverse(g.members.begin(), g.members.end());
            else
                std::stable_sort(g.members.begin(), g.members.end(),
                                 [](const Segment *a, const Segment *b) { return a->startTime > b->startTime; });
            // After ordering, the front member is the newest, and groups are ranked by it. A group
            // is never empty here, because it is created together with its first member.
            order.push_back({g.title == overnight, g.members.empty() ? 0 : g.members.front()->startTime, &g});
        }
        std::stable_sort(order.begin(), order.end(), [](const Ordered &a, const Ordered &b) {
            if (a.overnight != b.overnight)
                return a.overnight;
            return a.latestStart > b.latestStart;
        });
        AppGroup app{build.appName, build.appName, {}};
        app.processes.reserve(static_cast<qsizetype>(order.size()));
        for (const Ordered &o : order) {
            // The group id joins the app name and the title with a hyphen, as in
            // "Editor-notes.txt".
            ProcessGroup group{build.appName + QLatin1Char('-') + o.group->title, o.group->title, {}};
            group.segments.reserve(static_cast<qsizetype>(o.group->members.size()));
            for (const Segment *s : o.group->members) {
                group.segments.append(*s);
                // Copies in the overnight group take the overnight title too, so anything reading
                // windowTitle sees the relabel.
                if (o.overnight)
                    group.segments.last().windowTitle = overnight;
            }
            app.processes.append(std::move(group));
        }
        apps.append(std::move(app));
    }

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(apps.begin(), apps.end(), [&](const AppGroup &a, const AppGroup &b) {
        const bool aLast = a.appName == inactivity;
        const bool bLast = b.appName == inactivity;
        if (aLast != bLast)
            return bLast;
        // The collator ignores case, so "alpha" sorts before "Beta", where a plain comparison
        // would put the upper-case B first.
        const int order = collator.compare(a.appName, b.appName);
        // Names the collator calls equal still get one fixed order, so repeated builds do not reshuffle rows.
        return order != 0 ? order < 0 : a.appName < b.appName;
    });
    return apps;
}
