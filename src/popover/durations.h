#pragma once
// The screens' way to the one duration formatter, so that QML writes no duration itself.
#include <QObject>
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
};
