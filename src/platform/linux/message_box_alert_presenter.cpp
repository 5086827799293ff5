#include "message_box_alert_presenter.h"

#include <QApplication>
#include <QMessageBox>

void MessageBoxAlertPresenter::showWarning(const QString &title, const QString &text)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qWarning("[Kelvora] %s: %s", qUtf8Printable(title), qUtf8Printable(text));
        return;
    }
    QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::Ok);
    box.setInformativeText(text);
    box.exec();
}
