#include "doctor_command.h"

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
