#include "xdg_url_opener.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <memory>

XdgUrlOpener::~XdgUrlOpener()
{
    // xdg-open may still wait for the browser it started; the browser lives on without it.
    for (QProcess *handler : findChildren<QProcess *>()) {
        handler->disconnect(this);
        handler->kill();
        handler->waitForFinished(1000);
    }
}

bool XdgUrlOpener::open(const QUrl &url)
{
    // Only complete URLs with a scheme: anything else could be read by the handler as a file name or an option.
    if (!url.isValid() || url.scheme().isEmpty() || url.isRelative()) {
        postDidNotOpen(url);
        return false;
    }
    // xdg-open itself, watched: Qt starts it detached and cannot tell when the browser refused to start.
    auto *handler = new QProcess(this);
    handler->setProgram(QStringLiteral("xdg-open"));
    handler->setArguments({url.toString(QUrl::FullyEncoded)});
    handler->setStandardOutputFile(QProcess::nullDevice());
    handler->setStandardErrorFile(QProcess::nullDevice());
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    connect(handler, &QProcess::finished, this, [this, handler, url, started](int code, QProcess::ExitStatus status) {
        handler->deleteLater();
        if ((status != QProcess::NormalExit || code != 0) && started->elapsed() < kFailureWindowMs)
            Q_EMIT didNotOpen(url);
    });
    handler->start();
    if (handler->waitForStarted())
        return true;
    delete handler;
    // No xdg-open: the platform's own services where a GUI application runs.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && QDesktopServices::openUrl(url))
        return true;
    postDidNotOpen(url);
    return false;
}

void XdgUrlOpener::postDidNotOpen(const QUrl &url)
{
    QMetaObject::invokeMethod(this, [this, url] { Q_EMIT didNotOpen(url); }, Qt::QueuedConnection);
}
