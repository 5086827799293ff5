// The welded-line reader and the history loader: every object the welded reader returns is one the strict reader
// accepts as the same record, and loading a whole text never fails on any input.
#include "segment.h"
#include "segment_store.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    if (const auto objects = Segment::decodableObjects(input)) {
        for (const auto &[text, segment] : *objects) {
            const std::optional<Segment> strict = Segment::fromJSONLine(text);
            if (!strict || *strict != segment)
                std::abort();
        }
    }
    if (input.isValidUtf8()) {
        const SegmentStore::LoadedHistory loaded = SegmentStore::loadHistory(input);
        if (loaded.unreadable != loaded.unreadableLines.size())
            std::abort();
        (void)SegmentStore::historyFileContent(loaded.segments);
    }
    return 0;
}
