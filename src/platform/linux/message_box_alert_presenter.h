#pragma once
// Warnings as a message box. Needs a QApplication; without one (a command) the warning is logged. One box at a time:
// warnings that come while it is shown fold into it (the latest text and how many came), so a thousand failed
// sign-in links make one box, not a stack of them; it is freed when closed.
#include "alert_presenter.h"

#include <QPointer>

class QMessageBox;

class MessageBoxAlertPresenter final : public AlertPresenter
{
    Q_OBJECT
public:
    using AlertPresenter::AlertPresenter;
    ~MessageBoxAlertPresenter() override;
    // Returns at once: the box is application-modal but runs no event loop of its own.
    void showWarning(const QString &title, const QString &text) override;

private:
    QPointer<QMessageBox> m_box;
    int m_folded = 0;   // warnings folded into the box shown
};
