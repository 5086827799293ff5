// Desktop entries are files anyone may install: the parser takes any bytes.
#include "desktop_entry_index.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray contents(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    (void)DesktopEntryIndex::parse(contents, QStringLiteral("de_DE"));
    return 0;
}
