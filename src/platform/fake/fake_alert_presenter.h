#pragma once
// An AlertPresenter for tests: remembers every warning instead of showing it.
#include "alert_presenter.h"

#include <QStringList>

class FakeAlertPresenter final : public AlertPresenter
{
    Q_OBJECT
public:
    using AlertPresenter::AlertPresenter;

    void showWarning(const QString &title, const QString &text) override { m_shown.append(title + QStringLiteral(": ") + text); }
    // "title: text", in order.
    [[nodiscard]] const QStringList &shown() const { return m_shown; }

private:
    QStringList m_shown;
};
