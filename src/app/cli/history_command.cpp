// `kelvora history DAY`: loads one history file exactly as Kelvora does and prints what a rewrite would write, so
// people (and tests) can look inside their history.
#include "cli/command.h"
#include "cli/history_target.h"

#include "config.h"
#include "segment_store.h"

#include <QDir>

#include <cstdio>

namespace {

// The option takes a value (ID), which goes to resolveHistoryTarget. That function accepts it only
// together with a day, and rejects it when DAY is the path of a file.
const QCommandLineOption userOption(QStringLiteral("user"), QStringLiteral("Read the history of account ID."),
                                    QStringLiteral("ID"));

// Builds the help text, the --user option and the DAY argument. The folder named in the help comes
// from Config::appSupportBaseDirectory() at the moment setup runs.
void setup(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Prints one day's history as Kelvora reads it: one line per recorded stretch, as Kelvora would\n"
                       "write the file again (lines merged by a crash are split, and only the latest version of a\n"
                       "stretch that was changed later is kept). Standard error gets one summary line:\n"
                       "  records=N superseded=N welded=N unreadable=N\n"
                       "(stretches, older versions dropped, stretches recovered from merged lines, lines that could\n"
                       "not be read).\n\n"
                       "Days are read from the signed-in account's history folder (under %1).\n"
                       "Exit status: 0 on success (a day without a file prints nothing), 2 when the file cannot be\n"
                       "read or the arguments are wrong.")
            .arg(Config::appSupportBaseDirectory()));
    parser.addOption(userOption);
    parser.addPositionalArgument(QStringLiteral("DAY"), QString::fromLatin1(kDayHelp));
}

int run(const QCommandLineParser &parser)
{
    const QStringList args = parser.positionalArguments();
    // Exactly one positional argument is accepted. None reports "DAY is missing", and two or more
    // report "one DAY only", both as usage errors.
    if (args.size() != 1)
        return Cli::usageError(CliCommands::history, args.isEmpty() ? QStringLiteral("DAY is missing")
                                                                    : QStringLiteral("one DAY only"));
    // When --user is not given, the value is nullopt, so resolveHistoryTarget falls back to the
    // signed-in account. An explicitly empty value is still a present string and goes through
    // Config::safeUserId.
    const std::optional<QString> user =
        parser.isSet(userOption) ? std::optional<QString>(parser.value(userOption)) : std::nullopt;
    const auto resolved = resolveHistoryTarget(args.first(), user);
    // The variant holds either the target or the text of a usage error. The help promises exit
    // status 2 for wrong arguments.
    if (const QString *error = std::get_if<QString>(&resolved))
        return Cli::usageError(CliCommands::history, *error);
    const QString path = std::get<HistoryTarget>(resolved).path;

    const SegmentStore::HistoryRead read = SegmentStore::readHistory(path);
    // A missing file succeeds and prints nothing, as the help says. An unreadable one prints the
    // native path with the reader's reason and returns 2.
    switch (read.status) {
    case SegmentStore::HistoryRead::Status::missing:
        return 0;
    case SegmentStore::HistoryRead::Status::unreadable:
        Cli::err(QStringLiteral("kelvora history: cannot read %1: %2\n")
                     .arg(QDir::toNativeSeparators(path), read.error));
        return 2;
    case SegmentStore::HistoryRead::Status::ok:
        break;
    }
    // The bytes come from historyFileContent over the segments that were read, so standard output
    // shows the rewritten form rather than the raw file.
    const QByteArray content = SegmentStore::historyFileContent(read.history.segments);
    std::fwrite(content.constData(), 1, static_cast<size_t>(content.size()), stdout);
    // Flushing standard output before the summary goes to standard error keeps the two in order
    // when they share a terminal.
    std::fflush(stdout);
    Cli::err(QStringLiteral("records=%1 superseded=%2 welded=%3 unreadable=%4\n")
                 .arg(read.history.segments.size())
                 .arg(read.history.superseded)
                 .arg(read.history.welded)
                 .arg(read.history.unreadable));
    return 0;
}

} // namespace

// The registration entry for this command: its name, usage line, one-line summary, setup and run.
const CliCommand CliCommands::history{"history", "[--user ID] DAY", "print a day's history file as Kelvora reads it",
                                      setup, run};
