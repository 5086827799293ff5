#include "doctor_command.h"

#include "cli/command.h"

#include "doctor.h"

#include <algorithm>
#include <cstdio>

int runDoctorCommand(const QStringList &args)
{
    if (!args.isEmpty()) {
        std::fputs("usage: kelvora doctor\n", stderr);
        return 2;
    }
    const QList<DoctorCheck> checks = Doctor::evaluate(Doctor::gather());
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
