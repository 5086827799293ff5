/*
 * Looks for any of the five feature flags in the stored defaults, once. The first call's answer
 * sticks, and any hit means an earlier run.
 */
#include "setup_install_trace.h"

#include "config.h"

void SetupInstallTrace::takeBeforeThisRunWrites()
{
    if (m_hadTrace)
        return;
    bool found = false;
    for (const char *key : {Config::kProcessTrackingFlag, Config::kIdleTrackingFlag, Config::kApiSyncFlag,
                            Config::kAuthFlowFlag, Config::kRealtimeSyncFlag}) {
        if (m_defaults.contains(QLatin1String(key))) {
            found = true;
            break;
        }
    }
    m_hadTrace = found;
}
