#include "gzip.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

std::optional<QByteArray> Gzip::compress(QByteArrayView data)
{
    const qsizetype n = data.size();
    if (n == 0 || n > std::numeric_limits<uInt>::max() / 2)
        return std::nullopt;
    z_stream stream{};
    // 15 + 16: a gzip wrapper around the DEFLATE stream; zlib writes the header, the CRC-32 and the length.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(n))), Qt::Uninitialized);
    // zlib's interface is not const-correct; it never writes through next_in.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = static_cast<uInt>(n);
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // One pass over a buffer of the bound's size: anything but a finished stream is a failure.
    const int rc = deflate(&stream, Z_FINISH);
    const auto written = static_cast<qsizetype>(stream.total_out);
    deflateEnd(&stream);
    if (rc != Z_STREAM_END)
        return std::nullopt;
    out.truncate(written);
    return out;
}

std::optional<QByteArray> Gzip::decompress(QByteArrayView data, qsizetype maxSize)
{
    if (data.size() < 18 || data.size() > std::numeric_limits<uInt>::max())
        return std::nullopt;
    z_stream stream{};
    // 16 + 15: expect a gzip wrapper; zlib checks the header, the CRC-32 and the length trailer.
    if (inflateInit2(&stream, 16 + 15) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());

    QByteArray out;
    constexpr qsizetype kChunk = 64 * 1024;
    int rc = Z_OK;
    while (rc == Z_OK) {
        const qsizetype used = out.size();
        if (used >= maxSize) {
            rc = Z_MEM_ERROR;
            break;
        }
        const qsizetype room = std::min(kChunk, maxSize - used);
        out.resize(used + room);
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + used);
        stream.avail_out = static_cast<uInt>(room);
        rc = inflate(&stream, Z_NO_FLUSH);
        out.resize(used + room - static_cast<qsizetype>(stream.avail_out));
        if (rc == Z_BUF_ERROR && stream.avail_in == 0)
            break;   // truncated input
        if (rc == Z_BUF_ERROR)
            rc = Z_OK;
    }
    const bool leftover = stream.avail_in != 0;   // a second member or garbage after the first
    inflateEnd(&stream);
    if (rc != Z_STREAM_END || leftover)
        return std::nullopt;
    return out;
}
