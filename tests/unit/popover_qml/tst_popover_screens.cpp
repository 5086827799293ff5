// Runs the Qt Quick tests of the popover's screens (tst_*.qml) with the engine set up as the application does.
#include "kelvora_ui.h"

#include <QQmlEngine>
#include <QtQuickTest>

void qml_register_types_Kelvora_Popover();

class Setup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        KelvoraUi::prepareEngine(*engine);
        qml_register_types_Kelvora_Popover();
    }
};

QUICK_TEST_MAIN_WITH_SETUP(popover_screens, Setup)

#include "tst_popover_screens.moc"
