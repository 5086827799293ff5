#pragma once
// Gzip (RFC 1952) for request bodies and answers, from zlib's own gzip mode: compressing request bodies (header
// 1f 8b 08 00, mtime 0, OS 3, then CRC-32 and length), and inflating gzip answers (we ask for them, so the network
// stack leaves them to us) within a size limit.
#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace Gzip {

// One complete gzip member; nullopt for empty input or when DEFLATE fails (the caller sends the body as it is).
[[nodiscard]] std::optional<QByteArray> compress(QByteArrayView data);

// Inflates one gzip member. nullopt when the data is not valid gzip, is truncated, fails its checksum, has anything
// after the member (a second member, garbage), or would inflate beyond maxSize bytes (a hostile answer must not
// exhaust memory).
inline constexpr qsizetype kDefaultMaxInflatedSize = 64 * 1024 * 1024;
[[nodiscard]] std::optional<QByteArray> decompress(QByteArrayView data, qsizetype maxSize = kDefaultMaxInflatedSize);

} // namespace Gzip
