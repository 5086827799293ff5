#pragma once
// The focused window as a desktop reports it (a compositor's window list, a KWin script, a GNOME Shell extension),
// turned into what the window system answers: the installed application behind its id, its title for the
// process asked about, and whether a report switched applications.
#include "desktop_entry_index.h"
#include "window_system.h"

#include <utility>

class ReportedFocus
{
public:
    struct Window
    {
        QString appId;         // desktop-file id as the desktop names it (Wayland app_id); may be empty
        QString windowClass;   // the window's class where the desktop has one; may be empty
        QString title;
        qint64 pid = 0;        // 0 when the desktop does not say
    };

    explicit ReportedFocus(DesktopEntryIndex index) : m_index(std::move(index)) {}

    // The window now in front (nullopt: none, or the desktop went away). True when its application differs from
    // the last one announced: a title change or another window of the same application is no switch.
    [[nodiscard]] bool report(std::optional<Window> window);
    // Whether a report since the last call changed the window in front (its title, or another window) without
    // switching applications.
    [[nodiscard]] bool takeWindowChange() { return std::exchange(m_windowChanged, false); }

    [[nodiscard]] std::optional<FrontmostApplication> frontmostApplication();
    // The title, when a window is in front and belongs to that process.
    [[nodiscard]] std::optional<QString> focusedWindowTitle(qint64 processIdentifier) const;

private:
    DesktopEntryIndex m_index;
    std::optional<Window> m_window;
    bool m_windowChanged = false;
    std::optional<std::pair<QString, qint64>> m_lastAnnounced;   // application and process
};
