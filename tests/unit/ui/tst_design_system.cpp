// Runs the Qt Quick tests of this folder (tst_*.qml) with the design system's engine set-up.
#include "kelvora_ui.h"

#include <QQmlEngine>
#include <QtQuickTest>

class Setup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine) { KelvoraUi::prepareEngine(*engine); }
};

QUICK_TEST_MAIN_WITH_SETUP(design_system, Setup)

#include "tst_design_system.moc"
