#include "doctor_command.h"

#include "cli/command.h"

#include "cli/doctor.h"

#include <algorithm>
#include <cstdio>

int runDoctorCommand(const QStringList &args)
{
    if (!args.isEmpty()) {
        std::fputs("usage: kelvora doctor\n", stderr);
        return 2;
    }
    DoctorFacts facts = Doctor::gather();
    // Only the running Kelvora knows whether its writes fail; none running writes nothing.
    const ControlAnswer status =
        Cli::askRunningElse({ControlProtocol::kStatus}, [](const QString &) { return ControlAnswer::success(); });
    if (status.ok)
        facts.saveError = status.result.value(QStringLiteral("saveError")).toString();
    const QList<DoctorCheck> checks = Doctor::evaluate(facts);
    std::fputs(Doctor::format(checks).toUtf8().constData(), stdout);
    return std::all_of(checks.begin(), checks.end(), [](const DoctorCheck &c) { return c.ok; }) ? 0 : 1;
}

namespace {
void setupDoctor(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Checks everything on this desktop that can keep Kelvora from working and says what to do about\n"
        "each failing one. Exit status: 0 when all hold, 1 otherwise."));
}
int runDoctor(const QCommandLineParser &parser) { return runDoctorCommand(parser.positionalArguments()); }
} // namespace

const CliCommand CliCommands::doctor{"doctor", "", "check what can keep Kelvora from working here", setupDoctor,
                                     runDoctor};
