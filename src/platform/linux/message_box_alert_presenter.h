#pragma once
// Warnings as a modal QMessageBox. Needs a QApplication; without one (a command) the warning is logged.
#include "alert_presenter.h"

class MessageBoxAlertPresenter final : public AlertPresenter
{
    Q_OBJECT
public:
    using AlertPresenter::AlertPresenter;
    void showWarning(const QString &title, const QString &text) override;
};
