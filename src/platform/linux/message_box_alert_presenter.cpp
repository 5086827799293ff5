#include "message_box_alert_presenter.h"

#include "log.h"

#include <QApplication>
#include <QMessageBox>
#include <QTextDocument>

void MessageBoxAlertPresenter::showWarning(const QString &title, const QString &text)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qCWarning(lcApp, "[Kelvora] %s: %s", qUtf8Printable(title), qUtf8Printable(text));
        return;
    }
    QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    // The text may come from a URL any web page can open: markup in it is shown as written, never rendered.
    box.setInformativeText(Qt::convertFromPlainText(text));
    box.exec();
}
