// The sign-in warning as the person sees it: a message box with the warning icon, the title as its message, the
// reason as the informative text (markup shown as written), and a single "OK" button that closes and frees it; later
// warnings fold into the one shown.
#include "message_box_alert_presenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTextDocument>

namespace {
QList<QMessageBox *> boxes()
{
    QList<QMessageBox *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w))
            found.append(box);
    return found;
}

// What the person reads: the informative text as rendered.
QString shownText(const QMessageBox &box)
{
    QTextDocument shown;
    shown.setHtml(box.informativeText());
    return shown.toPlainText();
}
} // namespace

class TestMessageBoxAlert : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void warningWithOneOkButton()
    {
        MessageBoxAlertPresenter alerts;
        alerts.showWarning(QStringLiteral("Authentication Error"),
                           QStringLiteral("Authentication failed: <a href=\"https://x.example\">call us</a>"));
        QCOMPARE(boxes().size(), 1);
        QMessageBox &box = *boxes().constFirst();
        QCOMPARE(box.text(), QStringLiteral("Authentication Error"));
        QCOMPARE(shownText(box), QStringLiteral("Authentication failed: <a href=\"https://x.example\">call us</a>"));
        QCOMPARE(box.icon(), QMessageBox::Warning);
        QVERIFY(box.isModal());
        QCOMPARE(box.buttons().size(), 1);
        QCOMPARE(box.buttons().constFirst()->text().remove(u'&'), QStringLiteral("OK"));
        QPointer<QMessageBox> closing(&box);
        QTest::mouseClick(box.buttons().constFirst(), Qt::LeftButton);
        QTRY_VERIFY(!closing);
    }

    // A thousand failed sign-in links make one box that says how many came, and nothing is left once it is closed.
    void laterWarningsFoldIntoTheOneShown()
    {
        MessageBoxAlertPresenter alerts;
        for (int i = 1; i <= 1000; ++i)
            alerts.showWarning(QStringLiteral("Authentication Error"), QStringLiteral("attempt %1 failed").arg(i));
        QCOMPARE(boxes().size(), 1);
        QPointer<QMessageBox> box(boxes().constFirst());
        QCOMPARE(shownText(*box),
                 QStringLiteral("attempt 1000 failed\n(999 more warnings came while this one was shown.)"));
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY(!box);
        QVERIFY(boxes().isEmpty());
        // The next warning opens a box of its own, counting afresh.
        alerts.showWarning(QStringLiteral("Authentication Error"), QStringLiteral("again"));
        QCOMPARE(boxes().size(), 1);
        QCOMPARE(shownText(*boxes().constFirst()), QStringLiteral("again"));
    }
};

QTEST_MAIN(TestMessageBoxAlert)
#include "tst_message_box_alert.moc"
