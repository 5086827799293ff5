// Renders the setup checklist window in each of its states to PNG files (for people to look at, not a test):
//   kelvora-setup-screenshots OUTPUT_DIR
#include "kelvora_ui.h"
#include "setup_checklist_fixture.h"
#include "setup_checklist_window_controller.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <cstdio>

namespace {

// One screenshot to render: a file name, the system state as JSON, and three adjustments that the
// loop applies at fixed points.
struct Shot
{
    // Goes into the output name "setup-checklist-<name>.png", so two entries with the same name
    // would overwrite one file.
    const char *name;
    const char *state;   // what the system says, as JSON (see ChecklistFixture::set)
    // Applied only after the window is shown and 50 ms have passed, because coming back to the
    // window restarts the wait that leads to "stale".
    bool staleAccessibility;
    // Switches Open at login on after the state is set, so a state carrying "registerError" shows
    // that error in the window.
    bool turnOnLoginItem;
    // An empty string means no hint. Otherwise the text is set on the window's root item as its
    // "trayHint" property.
    const char *trayHint;
};

} // namespace

int main(int argc, char *argv[])
{
    // The application object is built before the argument count is checked, because it strips the
    // options it recognises from argc and argv.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        // Exit code 2 means wrong usage. Exit code 1 means a folder, window or file failed.
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // Creates the output folder and any missing parents. It succeeds as well when the folder
    // already exists.
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    QQmlEngine engine;
    KelvoraUi::prepareEngine(engine);
    // One fixture serves every shot. It is reset at the top of each pass so states don't carry
    // over.
    ChecklistFixture fixture;

    const Shot shots[]{
        {"first-run", "{}", false, false, ""},
        {"stale-accessibility", R"({"signedIn": true})", true, false, ""},
        {"notifications-refused", R"({"signedIn": true, "notifications": "refused"})", false, false, ""},
        {"login-item-approval", R"({"loginItem": "requiresApproval"})", false, false, ""},
        {"login-item-error", R"({"signedIn": true, "registerError": "the autostart folder is read-only"})", false,
         true, ""},
        {"ready", R"({"signedIn": true, "trusted": true, "notifications": "allowed", "loginItem": "on"})", false,
         false, ""},
        {"ready-optional-missing", R"({"signedIn": true, "trusted": true, "notifications": "refused"})", false, false,
         ""},
        {"sign-in-help",
         R"({"keyringNotice": "Your keyring is locked, so Kelvora cannot read your sign-in. Unlock it and Kelvora )"
         R"(signs you in by itself.", "signInAddress": "http://127.0.0.1:8080/desktop-auth?nonce=4F1C&redirect=)"
         R"(kelvora%3A%2F%2Fauth"})",
         false, false, ""},
        {"no-tray", "{}", false, false,
         "Your desktop shows no system tray, so Kelvora opens in a window. On GNOME, install and enable the "
         "AppIndicator extension, then log out and in again."},
    };
    int failures = 0;
    for (const Shot &shot : shots) {
        fixture.reset();
        // If the text isn't valid JSON, it yields an empty object, so the shot would run as the
        // "{}" state.
        fixture.set(QJsonDocument::fromJson(shot.state).object().toVariantMap());
        if (shot.turnOnLoginItem)
            fixture.model()->setOpenAtLogin(true);
        QTest::qWait(20);   // the notification state answers on the event loop

        SetupChecklistWindowController::Options options;
        options.showUnderTestHost = true;
        options.privacyUrl = QUrl(QStringLiteral("https://kelvora.example/product/privacy"));
        // Each shot gets its own controller, which is destroyed at the end of the pass, so each
        // screenshot is a freshly opened window.
        SetupChecklistWindowController checklist(*fixture.model(), engine, options);
        checklist.show();
        QQuickView *window = checklist.window();
        // A missing window counts as a failure and skips only this shot.
        if (!window) {
            ++failures;
            continue;
        }
        // After the window came to the front: coming back to Kelvora restarts the wait before "stale".
        QTest::qWait(50);
        if (shot.staleAccessibility)
            fixture.makeAccessibilityStale();
        // Tests the first character, so an empty hint leaves the property untouched.
        if (*shot.trayHint)
            window->rootObject()->setProperty("trayHint", QString::fromUtf8(shot.trayHint));
        QTest::qWait(300);   // icons load and the window settles at its size
        const QString file = out.filePath(QStringLiteral("setup-checklist-%1.png").arg(QLatin1String(shot.name)));
        // The path is printed on success so a caller can collect the files.
        if (window->grabWindow().save(file)) {
            std::printf("%s\n", qUtf8Printable(file));
        } else {
            std::fprintf(stderr, "cannot write %s\n", qUtf8Printable(file));
            ++failures;
        }
    }
    // Returns 1 if any shot failed, even when the others were written.
    return failures == 0 ? 0 : 1;
}
