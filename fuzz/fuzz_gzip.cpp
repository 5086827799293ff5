// Inflating gzip answers: any bytes, within the size limit; what inflates compresses and inflates back unchanged.
#include "gzip.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const std::optional<QByteArray> inflated = Gzip::decompress(input, 1 << 20);
    if (!inflated || inflated->isEmpty())
        return 0;
    const std::optional<QByteArray> again = Gzip::compress(*inflated);
    if (!again || Gzip::decompress(*again, 1 << 20) != inflated)
        std::abort();
    return 0;
}
