/*
 * Builds the checklist's QML window on first show, keeps it, and hides it on every kind of close.
 * ensureWindow loads the view with the model and privacy URL, connects the root's done, close and
 * openLink signals and its implicit size to this controller, and sizes the window to fit. show
 * centres a hidden window on the screen under the pointer and starts the model. Any hide stops the
 * model, and each activation tells it the person came back.
 */
#include "setup_checklist_window_controller.h"

#include "config.h"
#include "log.h"
#include "rounded_window.h"
#include "setup_checklist_model.h"
#include "url_opener.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QtMath>
#include <mutex>

void qml_register_types_Kelvora_Setup();

namespace {

const QUrl kViewUrl(QStringLiteral("qrc:/qt/qml/Kelvora/Setup/SetupChecklistView.qml"));
constexpr qreal kCornerRadius = 25;

// The window manager's close hides the window like every other way of closing it, so it is kept for the next show.
class SetupChecklistWindow final : public QQuickView
{
public:
    using QQuickView::QQuickView;
    std::function<void()> closeRequested;

protected:
    // Ignoring the close event keeps Qt from closing the window. closeRequested, which
    // ensureWindow sets to the controller's close, hides it instead, and returning true marks the
    // event handled.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::Close) {
            event->ignore();
            if (closeRequested)
                closeRequested();
            return true;
        }
        return QQuickView::event(event);
    }
};

} // namespace

SetupChecklistWindowController::SetupChecklistWindowController(SetupChecklistModel &model, QQmlEngine &engine,
                                                               QObject *parent)
    : SetupChecklistWindowController(model, engine, Options{}, parent)
{
}

SetupChecklistWindowController::SetupChecklistWindowController(SetupChecklistModel &model, QQmlEngine &engine,
                                                               Options options, QObject *parent)
    : QObject(parent), m_model(model), m_engine(engine), m_options(std::move(options))
{
    // An empty option takes the marketing site's page, which is itself empty when no marketing
    // host is configured; openLink then only logs.
    if (m_options.privacyUrl.isEmpty())
        m_options.privacyUrl = defaultPrivacyUrl();
}

SetupChecklistWindowController::~SetupChecklistWindowController()
{
    // m_window is destroyed after this body runs. Disconnecting first keeps its visibility and
    // activity lambdas from reaching a half-destroyed controller, so the model is stopped
    // directly.
    if (m_window)
        m_window->disconnect(this);
    m_model.stop();
}

void SetupChecklistWindowController::registerQmlTypes()
{
    static std::once_flag once;
    std::call_once(once, [] { qml_register_types_Kelvora_Setup(); });
}

QUrl SetupChecklistWindowController::defaultPrivacyUrl()
{
    const QString host = Config::deployment().marketingHost;
    return host.isEmpty() ? QUrl() : QUrl(host + QStringLiteral("/product/privacy"));
}

bool SetupChecklistWindowController::ensureWindow()
{
    if (m_window)
        return true;
    registerQmlTypes();
    auto window = std::make_unique<SetupChecklistWindow>(&m_engine, nullptr);
    window->setTitle(QStringLiteral("Kelvora Setup"));
    window->setFlags(Qt::Window | Qt::FramelessWindowHint);
    RoundedWindow::prepare(*window, QColor(0x08, 0x16, 0x1f), m_options.x11Composites);
    window->setResizeMode(QQuickView::SizeViewToRootObject);
    // These must be set before setSource, so the root is created with the model and privacy URL
    // already in place.
    window->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&m_model)},
                                  {QStringLiteral("privacyUrl"), m_options.privacyUrl.toString()}});
    window->setSource(kViewUrl);
    QQuickItem *root = window->rootObject();
    // A view that failed to load has no root. Its QML errors are joined into one warning, and the
    // unique_ptr discards the window, so the next show tries again.
    if (!root) {
        QStringList errors;
        for (const QQmlError &error : window->errors())
            errors << error.toString();
        qCWarning(lcSetup, "[SetupChecklist] The checklist cannot be shown: %s", qUtf8Printable(errors.join(u"; ")));
        return false;
    }
    // The string SIGNAL/SLOT form connects the QML root's own signals without a C++ type for it.
    // The lambdas below may use m_window because they only fire after it is set.
    window->closeRequested = [this] { close(); };
    connect(root, SIGNAL(done()), this, SLOT(close()));
    connect(root, SIGNAL(close()), this, SLOT(close()));
    connect(root, SIGNAL(openLink(QString)), this, SLOT(openLink(QString)));
    connect(root, &QQuickItem::implicitWidthChanged, this, &SetupChecklistWindowController::fitToContent);
    connect(root, &QQuickItem::implicitHeightChanged, this, &SetupChecklistWindowController::fitToContent);
    connect(window.get(), &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible)
            m_model.stop();
    });
    connect(window.get(), &QWindow::activeChanged, this, [this] {
        if (m_window->isActive())
            m_model.noteReturnedToApp();
    });
    m_window = std::move(window);
    fitToContent();
    return true;
}

void SetupChecklistWindowController::fitToContent()
{
    QQuickItem *root = m_window->rootObject();
    // Implicit sizes are rounded up, so 420.3 × 611.5 gives 421 × 612 and nothing is clipped by a
    // fraction. Equal minimum and maximum pin the window to that size.
    const QSize size(qCeil(root->implicitWidth()), qCeil(root->implicitHeight()));
    m_window->setMinimumSize(size);
    m_window->setMaximumSize(size);
    m_window->resize(size);
    RoundedWindow::fitShape(*m_window, kCornerRadius);
}

void SetupChecklistWindowController::show()
{
    if (Config::isRunningTests() && !m_options.showUnderTestHost)
        return;
    if (!ensureWindow())
        return;
    // Placement happens only for a hidden window, so a shown one stays where it was moved.
    if (!m_window->isVisible()) {
        QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            m_window->setScreen(screen);
            // A short screen gets a shorter window whose steps scroll.
            m_window->rootObject()->setProperty("availableHeight", screen->availableGeometry().height());
            fitToContent();
            // For example, a 400 × 600 window on an available area at 0,0 sized 1920 × 1040 ends
            // with its top-left at (760, 220).
            QRect frame(QPoint(), m_window->size());
            frame.moveCenter(screen->availableGeometry().center());
            m_window->setPosition(frame.topLeft());
        }
    }
    m_model.start();
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void SetupChecklistWindowController::close()
{
    // Stopping here as well as in the visibility hook also covers a window that was never built.
    if (m_window)
        m_window->hide();
    m_model.stop();
}

bool SetupChecklistWindowController::isVisible() const { return m_window && m_window->isVisible(); }

void SetupChecklistWindowController::openLink(const QString &url)
{
    // An empty URL is the unconfigured privacy link: it is logged as not configured rather than
    // opened.
    if (url.isEmpty()) {
        qCInfo(lcSetup, "[SetupChecklist] %s", qUtf8Printable(Config::notConfiguredMessage(QStringLiteral("marketing site"))));
        return;
    }
    if (!m_options.urls || !m_options.urls->open(QUrl(url)))
        qCInfo(lcSetup, "[SetupChecklist] Nothing opened %s", qUtf8Printable(url));
}
