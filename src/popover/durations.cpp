#include "durations.h"

#include "duration_text.h"

#include <QVariantMap>
#include <cmath>

QVariantList Durations::dayScreenParts(const QVariant &seconds)
{
    bool ok = false;
    const double value = seconds.toDouble(&ok);
    const qint64 whole = ok && std::isfinite(value) ? static_cast<qint64>(std::floor(value)) : 0;
    QVariantList parts;
    for (const DurationText::Part &p : DurationText::dayScreenParts(whole))
        parts.append(QVariantMap{{QStringLiteral("value"), p.value}, {QStringLiteral("unit"), p.unit}});
    return parts;
}
