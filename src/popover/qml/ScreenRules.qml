pragma Singleton
import QtQuick
import Kelvora.Popover

// The day screen's pure rules, kept apart from the drawing so that they can be checked on their own.
QtObject {
    // Seconds as the day screen writes them: "59s", "1min 0s", "1h 2min 5s". Absent counts as 0.
    function durationParts(seconds) {
        return Durations.dayScreenParts(seconds)
    }
    function formatDuration(seconds) {
        return durationParts(seconds).map(p => p.value + p.unit).join(" ")
    }
    // The same text with the units in another colour (StyledText).
    function styledDuration(seconds, unitColor) {
        return durationParts(seconds).map(p => p.value + "<font color=\"" + unitColor + "\">" + p.unit + "</font>")
                                     .join(" ")
    }

    // An absent or non-positive working day counts as 8 hours (a zero would make every bar full).
    function workingDay(hours) {
        const h = Number(hours)
        return h > 0 ? h : 8
    }
    function workingDayLabel(hours) { return Math.floor(workingDay(hours)) + "h" }

    // The two bars on a track of width W: logged time first, pending time after it, never beyond the track.
    function barWidths(trackWidth, loggedSeconds, pendingSeconds, workingDayHours) {
        const w = Math.max(0, trackWidth), day = workingDay(workingDayHours)
        const logged = Math.max(0, Math.min(w, w * ((Number(loggedSeconds) || 0) / 3600) / day))
        const pending = Math.max(0, Math.min(w - logged, w * ((Number(pendingSeconds) || 0) / 3600) / day))
        return { logged: logged, pending: pending }
    }

    // What the log-everything control shows: "allLogged", "sending", "disabled" or "enabled".
    function logEverythingState(pendingSeconds, loggingSource) {
        if (loggingSource === Popover.PrimaryButton)
            return "sending"
        if (!((Number(pendingSeconds) || 0) >= 1))
            return "allLogged"
        if (loggingSource === Popover.SelectedButton)
            return "disabled"
        return "enabled"
    }
    function logEverythingTitle(hasLoggedSegments) {
        return hasLoggedSegments ? "Log all the pending work" : "I'm done for Today, Log Everything"
    }

    // SwiftUI-style unit points: the gradient is laid out in the box's unit square and stretched with it, so its
    // stripes are perpendicular to the line in unit space, not in pixels. This is the pixel line that draws the same.
    function unitPointGradient(width, height, from, to) {
        const dx = to.x - from.x, dy = to.y - from.y
        const len2 = dx * dx + dy * dy
        if (width <= 0 || height <= 0 || len2 === 0)
            return { x1: 0, y1: 0, x2: 0, y2: 1 }
        const gx = dx / (width * len2), gy = dy / (height * len2)
        const g2 = gx * gx + gy * gy
        const x1 = from.x * width, y1 = from.y * height
        return { x1: x1, y1: y1, x2: x1 + gx / g2, y2: y1 + gy / g2 }
    }
}
