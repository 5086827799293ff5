// X11 text properties come from other clients: every encoding and WM_CLASS take any bytes.
#include "x11_text.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (auto encoding : {X11Text::Encoding::Utf8, X11Text::Encoding::Latin1, X11Text::Encoding::CompoundText})
        (void)X11Text::decode(encoding, input);
    (void)X11Text::parseWmClass(input);
    return 0;
}
