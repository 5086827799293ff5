#pragma once
// Splitting history text into lines: at every Unicode line break (LF, VT, FF, CR, NEL, LS, PS), the way other
// readers of the history split it, with a vector scan since history lines are long runs of ASCII between breaks.
#include <QByteArrayView>

namespace HistoryLines {
// The index of the next byte from i on that may start a line break, or n.
[[nodiscard]] qsizetype nextBreakCandidate(const unsigned char *d, qsizetype i, qsizetype n);
} // namespace HistoryLines

// Calls f with every piece between line breaks (any Unicode newline; CR LF gives an empty piece between), the
// last piece included (empty after a final line feed).
template <typename F>
void forEachHistoryLine(QByteArrayView utf8, F &&f)
{
    // A byte-order mark at the very start of a file is not part of its first line.
    if (utf8.startsWith("\xEF\xBB\xBF"))
        utf8 = utf8.sliced(3);
    const auto *data = reinterpret_cast<const unsigned char *>(utf8.data());
    const qsizetype n = utf8.size();
    qsizetype start = 0;
    qsizetype i = 0;
    for (;;) {
        i = HistoryLines::nextBreakCandidate(data, i, n);
        if (i >= n)
            break;
        const unsigned char c = data[i];
        qsizetype breakLength = 0;
        if (c <= 0x0D)
            breakLength = 1;
        else if (c == 0xC2 && i + 1 < n && data[i + 1] == 0x85)
            breakLength = 2;
        else if (c == 0xE2 && i + 2 < n && data[i + 1] == 0x80 && (data[i + 2] == 0xA8 || data[i + 2] == 0xA9))
            breakLength = 3;
        if (breakLength == 0) {
            ++i;
            continue;
        }
        f(utf8.sliced(start, i - start));
        i += breakLength;
        start = i;
    }
    f(utf8.sliced(start));
}
