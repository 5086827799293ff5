#pragma once
// Shows a short desktop notification ("Kelvora" / "Log removed remotely"). Fire and forget: a desktop without a
// notification server simply shows nothing.
#include <QObject>
#include <QString>

class Notifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void notify(const QString &title, const QString &body) = 0;
};
