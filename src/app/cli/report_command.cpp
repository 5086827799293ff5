// `kelvora report [DAY] [--json] [--now EPOCH_MS] [--user ID]`: one day as Kelvora sees it — the
// application → window → segment tree with live and pending totals, ghost stretches marked, the day's merged
// tracked / pending / synced seconds and what a log-everything would upload. A timesheet for the terminal, and a
// reproducible view of the day rules for tests (--now fixes the clock).
#include "cli/command.h"
#include "cli/history_target.h"

#include "clock.h"
#include "config.h"
#include "header_totals.h"
#include "segment_hierarchy.h"
#include "segment_store.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// With this flag, the outcome is toJson's single object instead of toText's tree.
const QCommandLineOption jsonOption(QStringLiteral("json"),
                                    QStringLiteral("Print one JSON object instead of the tree."));
const QCommandLineOption userOption(QStringLiteral("user"), QStringLiteral("Read the history of account ID."),
                                    QStringLiteral("ID"));
// The value is parsed in run as a 64-bit integer and handed to Clock::setNowMs before anything
// reads the clock.
const QCommandLineOption nowOption(QStringLiteral("now"),
                                   QStringLiteral("Take this instant (milliseconds since 1970) as now: the stretch "
                                                  "being recorded counts up to it."),
                                   QStringLiteral("MS"));

// Help text, three options and the DAY argument, whose help adds that today is the default.
void setup(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Shows one day as Kelvora counts it: your applications, their windows and the recorded\n"
                       "stretches, each with its time and the time still to log; time away that was never counted;\n"
                       "the day's tracked, pending and logged time (overlapping stretches counted once); and the\n"
                       "stretches that \"log everything\" would send.\n\n"
                       "Days are read from the signed-in account's history folder (under %1).\n"
                       "Exit status: 0 on success (a day without a file is an empty day), 2 when the file cannot be\n"
                       "read or the arguments are wrong.")
            .arg(Config::appSupportBaseDirectory()));
    parser.addOptions({jsonOption, userOption, nowOption});
    parser.addPositionalArgument(QStringLiteral("DAY"),
                                 QString::fromLatin1(kDayHelp) + QStringLiteral(" (default: today)"));
}

// A JSON string literal with the standard escaping.
QString jsonString(const QString &text)
{
    // Wraps the text in a one-element array, serialises it compactly and strips the brackets. For
    // example, a"b becomes ["a\"b"], then "a\"b" with its quotes kept.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Each id is quoted as uuidString prints it and joined with commas. An empty list gives [].
QString jsonIdArray(const QList<QUuid> &ids)
{
    QStringList items;
    items.reserve(ids.size());
    for (const QUuid &id : ids)
        items << QLatin1Char('"') + uuidString(id) + QLatin1Char('"');
    return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
}

// The day's record being recorded, as far as a file can tell: the newest open record dated today and not in the
// future. The application keeps exactly one such record while it records.
std::optional<QUuid> liveOpenId(const QList<Segment> &segments)
{
    // Uses Clock, so --now decides both "today" and which start times are not yet in the future.
    // On equal start times, >= keeps the later one in list order.
    const QString today = Config::todayString();
    const qint64 now = Clock::nowMs();
    const Segment *newest = nullptr;
    for (const Segment &s : segments)
        if (s.isOpen() && s.date == today && s.startTime <= now && (!newest || s.startTime >= newest->startTime))
            newest = &s;
    return newest ? std::optional<QUuid>(newest->id) : std::nullopt;
}

struct Report
{
    std::optional<QString> date;
    QList<Segment> segments;
    std::optional<QUuid> openId;
    LocalDayTotals totals;
    QList<QUuid> ghostIds;   // in file order
    QList<QUuid> loggableIds;
    QList<AppGroup> apps;
};

Report analyse(std::optional<QString> date, QList<Segment> segments)
{
    Report r;
    r.date = std::move(date);
    r.segments = std::move(segments);
    // openId comes first because the totals, the loggable batch and the tree all take it.
    r.openId = liveOpenId(r.segments);
    const QSet<QString> &excluded = SegmentStore::excludedSystemProcesses();
    // The excluded set is handed to the totals. r.segments and the loggable batch still hold
    // excluded applications; only the tree drops them.
    r.totals = LocalDayTotals::compute(r.segments, r.openId, excluded);
    for (const Segment &s : r.segments)
        if (r.totals.ghostIds.contains(s.id))
            r.ghostIds << s.id;
    for (const Segment &s : SegmentStore::loggableBatch(r.segments, r.openId))
        r.loggableIds << s.id;
    QList<Segment> shown;
    for (const Segment &s : r.segments)
        if (!excluded.contains(s.appName))
            shown << s;
    // Only segments whose appName is not in the excluded set reach the tree.
    r.apps = SegmentHierarchyBuilder::build(shown, r.openId);
    return r;
}

// Built with one multi-argument arg() per object: a chained arg() would also substitute "%1"-like text inside a
// window title that an earlier call had inserted.
QString toJson(const Report &r)
{
    // Numbers are inserted as plain digits. Every string goes through jsonString, so titles and
    // names are escaped.
    const auto number = [](qint64 n) { return QString::number(n); };
    QStringList apps;
    for (const AppGroup &app : r.apps) {
        QStringList processes;
        for (const ProcessGroup &p : app.processes) {
            QList<QUuid> ids;
            for (const Segment &s : p.segments)
                ids << s.id;
            // Each window object carries its id, title, live and pending totals, and its segment
            // ids in the group's order.
            processes << QStringLiteral("{\"id\":%1,\"windowTitle\":%2,\"liveTotalSeconds\":%3,"
                                        "\"pendingLiveTotalSeconds\":%4,\"segmentIds\":%5}")
                             .arg(jsonString(p.id), jsonString(p.windowTitle), number(p.liveTotalSeconds(r.openId)),
                                  number(p.pendingLiveTotalSeconds(r.openId)), jsonIdArray(ids));
        }
        apps << QStringLiteral("{\"appName\":%1,\"pendingLiveTotalSeconds\":%2,\"logPickerDuration\":%3,"
                               "\"processes\":[%4]}")
                    .arg(jsonString(app.appName), number(app.pendingLiveTotalSeconds(r.openId)),
                         jsonString(app.formattedLogPickerDuration(r.openId)), processes.join(QLatin1Char(',')));
    }
    // date is the JSON null when neither the argument, the file name nor the first segment gave a
    // day.
    return QStringLiteral("{\"date\":%1,\"trackedSeconds\":%2,\"pendingSeconds\":%3,\"syncedSeconds\":%4,"
                          "\"ghostIds\":%5,\"loggableIds\":%6,\"apps\":[%7]}\n")
        .arg(r.date ? jsonString(*r.date) : QStringLiteral("null"), number(r.totals.total), number(r.totals.pending),
             number(r.totals.syncedSeconds), jsonIdArray(r.ghostIds), jsonIdArray(r.loggableIds),
             apps.join(QLatin1Char(',')));
}

// The checks run in priority order. The live record is always "recording", even if it would also
// be a ghost. A synced ghost shows as a ghost. An open record that is not the live one reads
// "open, not recording".
QString segmentState(const Segment &s, const Report &r)
{
    if (s.isLiveOpen(r.openId))
        return QStringLiteral("recording");
    if (r.totals.ghostIds.contains(s.id))
        return QStringLiteral("ghost (not counted)");
    if (s.isSynced())
        return QStringLiteral("logged");
    if (s.isOpen())
        return QStringLiteral("open, not recording");
    return QStringLiteral("pending");
}

QString toText(const Report &r)
{
    QString out;
    // With no known day, the first line reads "(unknown day)".
    out += QStringLiteral("%1\n").arg(r.date.value_or(QStringLiteral("(unknown day)")));
    out += QStringLiteral("Tracked %1, pending %2, synced %3\n")
               .arg(Segment::formatDuration(r.totals.total), Segment::formatDuration(r.totals.pending),
                    Segment::formatDuration(r.totals.syncedSeconds));
    out += QStringLiteral("Segments %1, loggable %2, ghosts %3\n")
               .arg(r.segments.size())
               .arg(r.loggableIds.size())
               .arg(r.ghostIds.size());
    for (const AppGroup &app : r.apps) {
        out += QStringLiteral("\n%1  pending %2\n")
                   .arg(app.appName, Segment::formatDuration(app.pendingLiveTotalSeconds(r.openId)));
        for (const ProcessGroup &p : app.processes) {
            const QString title = p.windowTitle.isEmpty() ? QStringLiteral("(no title)") : p.windowTitle;
            const QString total = Segment::formatDuration(p.liveTotalSeconds(r.openId));
            // Overnight-away groups show only their total, without a pending part.
            if (p.isOvernightAway())
                out += QStringLiteral("  %1  %2\n").arg(title, total);
            else
                out += QStringLiteral("  %1  %2, pending %3\n").arg(title, total, p.formattedPendingDuration(r.openId));
            for (const Segment &s : p.segments) {
                // The live record shows its start as HH:mm in local time followed by "→ now".
                // Other records use their own formatted range.
                const QString range = s.isLiveOpen(r.openId)
                                          ? QDateTime::fromMSecsSinceEpoch(s.startTime).toString(u"HH:mm") +
                                                QStringLiteral(" → now")
                                          : s.formattedTimeRange();
                // The duration takes openId, so the live record counts up to now (or to --now).
                out += QStringLiteral("    %1  %2  %3  %4\n")
                           .arg(range, s.liveFormattedDuration(r.openId), segmentState(s, r), s.idString());
            }
        }
    }
    return out;
}

int run(const QCommandLineParser &parser)
{
    const QStringList args = parser.positionalArguments();
    if (args.size() > 1)
        return Cli::usageError(CliCommands::report, QStringLiteral("one DAY only"));
    const std::optional<QString> user =
        parser.isSet(userOption) ? std::optional<QString>(parser.value(userOption)) : std::nullopt;
    const bool json = parser.isSet(jsonOption);
    // --now must be set before resolving DAY and analysing. "yesterday" is computed from
    // Clock::now(), and liveOpenId reads Clock::nowMs. A non-numeric value is a usage error.
    if (parser.isSet(nowOption)) {
        bool ok = false;
        const qint64 ms = parser.value(nowOption).toLongLong(&ok);
        if (!ok)
            return Cli::usageError(CliCommands::report, QStringLiteral("--now needs milliseconds since 1970"));
        Clock::setNowMs(ms);
    }

    // With no argument, "today" is resolved like any other day.
    const auto resolved = resolveHistoryTarget(args.value(0, QStringLiteral("today")), user);
    if (const QString *error = std::get_if<QString>(&resolved))
        return Cli::usageError(CliCommands::report, *error);
    const QString path = std::get<HistoryTarget>(resolved).path;
    std::optional<QString> date = std::get<HistoryTarget>(resolved).dayKey;

    // Only an unreadable file stops the report with 2. A missing file goes on as read, which the
    // help presents as an empty day.
    SegmentStore::HistoryRead read = SegmentStore::readHistory(path);
    if (read.status == SegmentStore::HistoryRead::Status::unreadable) {
        Cli::err(QStringLiteral("kelvora report: cannot read %1: %2\n")
                     .arg(QDir::toNativeSeparators(path), read.error));
        return 2;
    }
    QList<Segment> &segments = read.history.segments;
    // A file path whose name names no day takes the first segment's date. An empty file of that
    // kind keeps no day at all.
    if (!date && !segments.isEmpty())
        date = segments.first().date;
    // The segments are moved into the report. The reference into read is not used afterwards.
    const Report report = analyse(date, std::move(segments));
    Cli::out(json ? toJson(report) : toText(report));
    return 0;
}

} // namespace

// Registration entry: name, usage line, summary, setup and run.
const CliCommand CliCommands::report{"report", "[--json] [--now MS] [--user ID] [DAY]",
                                     "show a day's applications, windows and totals", setup, run};
