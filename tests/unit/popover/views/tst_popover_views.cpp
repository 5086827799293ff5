// Runs the Qt Quick tests of the calendar and the activity list (tst_*.qml) with the popover's engine set-up.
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

QUICK_TEST_MAIN_WITH_SETUP(popover_views, Setup)

#include "tst_popover_views.moc"
