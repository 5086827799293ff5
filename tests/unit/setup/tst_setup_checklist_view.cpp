// Runs the setup checklist view's Qt Quick tests over a real model on a fake system, which the tests set through
// `fixture`.
#include "kelvora_ui.h"
#include "setup_checklist_fixture.h"
#include "setup_checklist_window_controller.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

class Setup : public QObject
{
    Q_OBJECT
public:
    // Before the test files are first compiled, which happens ahead of qmlEngineAvailable.
    Setup() { SetupChecklistWindowController::registerQmlTypes(); }

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        KelvoraUi::prepareEngine(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), &m_fixture);
    }
    void cleanupTestCase() { Clock::reset(); }

private:
    ChecklistFixture m_fixture;
};

QUICK_TEST_MAIN_WITH_SETUP(setup_checklist_view, Setup)

#include "tst_setup_checklist_view.moc"
