#pragma once
// Opens a location (settings pane or web page) in the system's handler.
#include <QObject>
#include <QUrl>

class UrlOpener : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool open(const QUrl &url) = 0;   // false when no handler took it

Q_SIGNALS:
    // The location did not open: open() said so, or the handler failed afterwards (a browser that refuses to start,
    // as browsers do for root). Posted, never emitted from within open().
    void didNotOpen(const QUrl &url);
};
