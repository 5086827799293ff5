// The web service's answers as we decode them strictly: any JSON, any shape, never a crash.
#include "wire_records.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    const QJsonValue json = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    (void)LogSegmentsV2Response::fromJson(json);
    (void)FetchSegmentsV2Response::fromJson(json);
    (void)CalendarDataResponse::fromJson(json);
    return 0;
}
