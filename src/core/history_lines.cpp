#include "history_lines.h"

#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Bytes that may start a line break: LF VT FF CR, C2 (NEL = C2 85), E2 (LS = E2 80 A8, PS = E2 80 A9).
constexpr auto kBreakStart = [] {
    std::array<bool, 256> table{};
    for (int c : {0x0A, 0x0B, 0x0C, 0x0D, 0xC2, 0xE2})
        table[static_cast<size_t>(c)] = true;
    return table;
}();

} // namespace

// Sixteen bytes at a time where SSE2 is there (always on x86-64).
qsizetype HistoryLines::nextBreakCandidate(const unsigned char *d, qsizetype i, qsizetype n)
{
#if defined(__SSE2__)
    const __m128i lead2 = _mm_set1_epi8(static_cast<char>(0xC2));
    const __m128i lead3 = _mm_set1_epi8(static_cast<char>(0xE2));
    const __m128i lf = _mm_set1_epi8(0x0A);
    const __m128i three = _mm_set1_epi8(3);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i));
        const __m128i offset = _mm_sub_epi8(v, lf);   // LF..CR become 0..3, everything else larger (unsigned)
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(offset, three), offset);
        const __m128i lead = _mm_or_si128(_mm_cmpeq_epi8(v, lead2), _mm_cmpeq_epi8(v, lead3));
        const int mask = _mm_movemask_epi8(_mm_or_si128(control, lead));
        if (mask != 0)
            return i + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    for (; i < n; ++i)
        if (kBreakStart[d[i]])
            return i;
    return n;
}
