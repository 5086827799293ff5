#pragma once
// An IdleSource for tests: the reading is whatever the test set last. A watchable one posts its mark as the
// desktop would when the test moves the reading across it.
#include "idle_source.h"

#include <optional>
#include <utility>

class FakeIdleSource final : public IdleSource
{
    Q_OBJECT
public:
    using IdleSource::IdleSource;
    using Mark = std::pair<Crossing, double>;

    double secondsSinceLastInput() override
    {
        ++m_reads;
        return m_seconds;
    }
    QString backendName() const override { return QStringLiteral("fake"); }
    bool watch(Crossing crossing, double seconds) override
    {
        if (!m_watchable)
            return false;
        m_mark = Mark{crossing, seconds};
        if (crosses())
            postMark();
        return true;
    }
    void unwatch() override { m_mark.reset(); }
    bool canWatch() const override { return m_watchable; }

    void setSeconds(double seconds)
    {
        m_seconds = seconds;
        if (crosses())
            postMark();
    }
    void setWatchable(bool watchable) { m_watchable = watchable; }
    [[nodiscard]] std::optional<Mark> mark() const { return m_mark; }
    [[nodiscard]] int reads() const { return m_reads; }

private:
    [[nodiscard]] bool crosses() const
    {
        return m_mark
            && (m_mark->first == Crossing::reaches ? m_seconds >= m_mark->second : m_seconds < m_mark->second);
    }
    // Once, from the event loop, as an X server's alarm arrives.
    void postMark()
    {
        m_mark.reset();
        QMetaObject::invokeMethod(this, &IdleSource::markCrossed, Qt::QueuedConnection);
    }

    double m_seconds = 0.0;
    int m_reads = 0;
    bool m_watchable = false;
    std::optional<Mark> m_mark;
};
