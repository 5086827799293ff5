#pragma once
// The setup checklist's window: built on first show and kept, shown centred, frameless and rounded, moved by its
// background. While it is shown the model refreshes once a second; Escape, its close button, "Let’s go" and the
// window manager's close hide it and stop that. Under a test host it shows nothing unless told to.
#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>

class QQmlEngine;
class QQuickView;
class SetupChecklistModel;
class UrlOpener;

class SetupChecklistWindowController : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        // Tests drive the window although they run as a test host.
        bool showUnderTestHost = false;
        // Where the privacy page opens; nullptr: nowhere (the link only says so in the log).
        UrlOpener *urls = nullptr;
        // The privacy page; empty: the marketing site's, when one is configured.
        QUrl privacyUrl;
        // Whether the X server composites, for see-through corners (the desktop probe); empty: it does not.
        std::function<bool()> x11Composites = {};
    };

    SetupChecklistWindowController(SetupChecklistModel &model, QQmlEngine &engine, QObject *parent = nullptr);
    SetupChecklistWindowController(SetupChecklistModel &model, QQmlEngine &engine, Options options,
                                   QObject *parent = nullptr);
    ~SetupChecklistWindowController() override;

    [[nodiscard]] bool isVisible() const;

    // The window once built (nullptr before the first show).
    [[nodiscard]] QQuickView *window() const { return m_window.get(); }

    // The marketing site's privacy page, when the site is configured.
    [[nodiscard]] static QUrl defaultPrivacyUrl();
    // Registers the Kelvora.Setup module's types (once per process).
    static void registerQmlTypes();

public Q_SLOTS:
    void show();
    void close();

private Q_SLOTS:
    void openLink(const QString &url);

private:
    bool ensureWindow();
    void fitToContent();

    SetupChecklistModel &m_model;
    QQmlEngine &m_engine;
    Options m_options;
    std::unique_ptr<QQuickView> m_window;
};
