#pragma once
// A Notifier for tests: remembers every notification it was asked to show.
#include "notifier.h"

#include <QList>
#include <utility>

class FakeNotifier final : public Notifier
{
    Q_OBJECT
public:
    using Notifier::Notifier;

    struct Shown
    {
        QString title;
        QString body;
    };

    void notify(const QString &title, const QString &body) override { m_shown.append({title, body}); }
    [[nodiscard]] const QList<Shown> &shown() const { return m_shown; }

private:
    QList<Shown> m_shown;
};
