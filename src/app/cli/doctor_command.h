#pragma once
#include <QStringList>

// `kelvora doctor`: prints one line per check and what to do about each failing one; 0 when all hold, else 1.
int runDoctorCommand(const QStringList &args);
