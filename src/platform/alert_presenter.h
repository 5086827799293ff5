#pragma once
// Shows a modal warning with a single "OK" button.
#include <QObject>
#include <QString>

class AlertPresenter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void showWarning(const QString &title, const QString &text) = 0;
};
