// The sign-in warning as the person sees it: a modal message box with the warning icon, the title as its message,
// the reason as the informative text (markup shown as written), and a single "OK" button that closes it.
#include "message_box_alert_presenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

class TestMessageBoxAlert : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void warningWithOneOkButton()
    {
        MessageBoxAlertPresenter alerts;
        QString seen;
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            // What the person reads: the informative text as rendered.
            QTextDocument shown;
            shown.setHtml(box->informativeText());
            seen = QStringLiteral("%1|%2|%3|%4|%5")
                       .arg(box->text(), shown.toPlainText())
                       .arg(box->icon() == QMessageBox::Warning)
                       .arg(box->buttons().size())
                       .arg(box->buttons().value(0) ? box->buttons().value(0)->text().remove(u'&') : QString());
            QTest::mouseClick(box->buttons().value(0), Qt::LeftButton);
        });
        alerts.showWarning(QStringLiteral("Authentication Error"),
                           QStringLiteral("Authentication failed: <a href=\"https://x.example\">call us</a>"));
        QCOMPARE(seen, QStringLiteral("Authentication Error|Authentication failed: <a href=\"https://x.example\">call us</a>|1|1|OK"));
    }
};

QTEST_MAIN(TestMessageBoxAlert)
#include "tst_message_box_alert.moc"
