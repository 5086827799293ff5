#pragma once
// Opens a location in the desktop's handler with `xdg-open` (through Qt where there is none), and notices when the
// handler fails: xdg-open ending in failure within kFailureWindow is a location that did not open.
#include "url_opener.h"

class XdgUrlOpener final : public UrlOpener
{
    Q_OBJECT
public:
    // A handler that fails later than this (a browser crashing after an hour) did open the location.
    static constexpr int kFailureWindowMs = 60'000;

    using UrlOpener::UrlOpener;
    ~XdgUrlOpener() override;

    bool open(const QUrl &url) override;

private:
    void postDidNotOpen(const QUrl &url);
};
