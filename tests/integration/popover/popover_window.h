#pragma once
// The popover's root over a view model in a window of its own, as the tray shows it: an Escape that nothing inside
// took closes it. Header only: link kelvora_popover.
#include "kelvora_ui.h"
#include "live_popover_view_model.h"

#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>

void qml_register_types_Kelvora_Popover();

namespace PopoverTest {

class PopoverWindow final : public QQuickWindow
{
public:
    PopoverWindow() { KelvoraUi::prepareEngine(m_engine); qml_register_types_Kelvora_Popover(); }
    ~PopoverWindow() override { delete root; }   // before the engine it came from

    // Makes the root over vm and shows it; null (and a failed check) when the root does not load.
    QQuickItem *show(LivePopoverViewModel &vm, int height = 900)
    {
        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/qt/qml/Kelvora/Popover/PopoverRoot.qml")));
        root = qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(&vm)}}));
        if (!root) {
            QTest::qFail(qPrintable(component.errorString()), __FILE__, __LINE__);
            return nullptr;
        }
        root->setParent(this);
        root->setParentItem(contentItem());
        resize(500, height);
        QQuickWindow::show();
        requestActivate();
        if (!QTest::qWaitForWindowActive(this)) {
            QTest::qFail("the popover window did not become active", __FILE__, __LINE__);
            return nullptr;
        }
        return root;
    }

    QQuickItem *root = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        QQuickWindow::keyPressEvent(event);
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            hide();
        }
    }

private:
    QQmlEngine m_engine;
};

} // namespace PopoverTest
