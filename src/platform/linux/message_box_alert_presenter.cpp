#include "message_box_alert_presenter.h"

#include "log.h"

#include <QApplication>
#include <QMessageBox>
#include <QTextDocument>

namespace {
// The text may come from a URL any web page can open: markup in it is shown as written, never rendered.
QString informative(const QString &text, int folded)
{
    QString shown = text;
    if (folded > 0)
        shown += folded == 1 ? QStringLiteral("\n\n(1 more warning came while this one was shown.)")
                             : QStringLiteral("\n\n(%1 more warnings came while this one was shown.)").arg(folded);
    return Qt::convertFromPlainText(shown);
}
} // namespace

MessageBoxAlertPresenter::~MessageBoxAlertPresenter() { delete m_box.data(); }

void MessageBoxAlertPresenter::showWarning(const QString &title, const QString &text)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qCWarning(lcApp, "[Kelvora] %s: %s", qUtf8Printable(title), qUtf8Printable(text));
        return;
    }
    if (m_box) {
        m_box->setText(title);
        m_box->setInformativeText(informative(text, ++m_folded));
        return;
    }
    m_folded = 0;
    auto *box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(informative(text, 0));
    QObject::connect(box, &QDialog::finished, box, &QObject::deleteLater);
    box->setWindowModality(Qt::ApplicationModal);
    m_box = box;
    box->show();
}
