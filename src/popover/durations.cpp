/*
 * QML-facing wrappers over the duration formatter. One turns a QVariant of seconds into a list of
 * value and unit maps; the other rewrites a written duration in spoken words.
 */
#include "durations.h"

#include "duration_text.h"

#include <QRegularExpression>
#include <QStringList>
#include <QVariantMap>
#include <cmath>

QVariantList Durations::dayScreenParts(const QVariant &seconds)
{
    bool ok = false;
    const double value = seconds.toDouble(&ok);
    // Fractions are floored, and a value that is not a number, or is infinite or NaN, becomes 0:
    // 59.9 gives 59.
    const qint64 whole = ok && std::isfinite(value) ? static_cast<qint64>(std::floor(value)) : 0;
    QVariantList parts;
    for (const DurationText::Part &p : DurationText::dayScreenParts(whole))
        parts.append(QVariantMap{{QStringLiteral("value"), p.value}, {QStringLiteral("unit"), p.unit}});
    return parts;
}

QString Durations::spoken(const QString &written)
{
    static const QRegularExpression piece(QStringLiteral("(\\d+)\\s*(h|min|m|s)\\b"));
    QStringList words;
    for (auto it = piece.globalMatch(written); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int value = m.captured(1).toInt();
        const QString unit = m.captured(2);
        // "h" becomes hour, "s" second, and "min" or "m" minute. An "s" is added for every value
        // but 1, so "0h 00m" reads "0 hours 0 minutes".
        const QString word = unit == u"h" ? QStringLiteral("hour") : unit == u"s" ? QStringLiteral("second")
                                                                              : QStringLiteral("minute");
        words.append(QString::number(value) + u' ' + word + (value == 1 ? QString() : QStringLiteral("s")));
    }
    return words.isEmpty() ? written : words.join(u' ');
}
