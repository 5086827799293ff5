// The history-line codec: whatever the strict reader accepts encodes to a line that reads back as the same record,
// and encoding that record again gives the same bytes.
#include "segment.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const std::optional<Segment> decoded = Segment::fromJSONLine(input);
    if (!decoded)
        return 0;
    const std::optional<QByteArray> encoded = decoded->toJSONLine();
    if (!encoded)
        std::abort();   // a decoded record always has valid UTF-16 text
    const std::optional<Segment> again = Segment::fromJSONLine(*encoded);
    if (!again || *again != *decoded || again->toJSONLine() != encoded)
        std::abort();
    // Arithmetic on what was read stays defined (UBSan watches it).
    (void)decoded->durationSeconds();
    (void)decoded->splitAtMidnight();
    return 0;
}
