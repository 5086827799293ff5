#pragma once
// Remembers whether Kelvora had run under this account before this launch: the feature flags it writes at every
// start are its trace, so they are looked for before this run writes them.
#include <QSettings>
#include <optional>

class SetupInstallTrace
{
public:
    explicit SetupInstallTrace(QSettings &defaults) : m_defaults(defaults) {}

    // Call once, before the feature flags are written; later calls keep the first answer.
    void takeBeforeThisRunWrites();
    [[nodiscard]] std::optional<bool> hadTraceBeforeThisRun() const { return m_hadTrace; }
    // Counts as an earlier run when the trace was never taken, so a new-install default is never applied by mistake.
    [[nodiscard]] bool hasEarlierRunTrace() const { return m_hadTrace.value_or(true); }

private:
    QSettings &m_defaults;
    std::optional<bool> m_hadTrace;
};
