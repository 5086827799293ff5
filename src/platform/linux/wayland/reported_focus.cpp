#include "reported_focus.h"

bool ReportedFocus::report(std::optional<Window> window)
{
    const auto same = [](const std::optional<Window> &a, const std::optional<Window> &b) {
        return a.has_value() == b.has_value()
            && (!a || (a->appId == b->appId && a->windowClass == b->windowClass && a->title == b->title
                       && a->pid == b->pid));
    };
    m_windowChanged = m_windowChanged || !same(m_window, window);
    m_window = std::move(window);
    if (!m_window)
        return false;
    std::pair<QString, qint64> key{m_window->appId.isEmpty() ? m_window->windowClass : m_window->appId,
                                   m_window->pid};
    if (m_lastAnnounced == key)
        return false;
    m_lastAnnounced = std::move(key);
    m_windowChanged = false;   // the switch says it
    return true;
}

std::optional<FrontmostApplication> ReportedFocus::frontmostApplication()
{
    if (!m_window)
        return std::nullopt;
    FrontmostApplication app;
    app.processIdentifier = m_window->pid;
    const QString &id = m_window->appId.isEmpty() ? m_window->windowClass : m_window->appId;
    const QString &windowClass = m_window->windowClass.isEmpty() ? id : m_window->windowClass;
    if (const auto entry = m_index.find(id, windowClass)) {
        app.localizedName = entry->name;
        app.bundleIdentifier = entry->id;
    } else if (!id.isEmpty()) {
        app.localizedName = windowClass;
        app.bundleIdentifier = id;
    }
    return app;
}

std::optional<QString> ReportedFocus::focusedWindowTitle(qint64 processIdentifier) const
{
    if (!m_window || m_window->pid != processIdentifier || m_window->title.isEmpty())
        return std::nullopt;
    return m_window->title;
}
