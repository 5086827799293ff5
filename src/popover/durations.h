#pragma once
// The screens' way to the one duration formatter, so that QML writes no duration itself.
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class Durations : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The day screen's pieces, [{"value", "unit"}, …]; seconds that are absent or not a number count as 0.
    Q_INVOKABLE static QVariantList dayScreenParts(const QVariant &seconds);
    // A written duration ("1h 2m 5s", "45min 25s", "0h 00m") in the words a screen reader should say ("1 hour
    // 2 minutes 5 seconds"); text that holds no duration comes back as it is.
    Q_INVOKABLE static QString spoken(const QString &written);
};
