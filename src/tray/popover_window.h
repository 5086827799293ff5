#pragma once
// The popover's window: Escape closes it once nothing inside took the key, so an open menu or popup inside closes
// first and the next Escape closes the popover.
#include <QKeyEvent>
#include <QQuickWindow>

class PopoverWindow : public QQuickWindow
{
protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        QQuickWindow::keyPressEvent(event);
        // Without a focus item nobody was asked, and the event still reads as accepted.
        if (event->key() == Qt::Key_Escape && (!activeFocusItem() || !event->isAccepted())) {
            event->accept();
            hide();
        }
    }
};
