#pragma once
// The platform services that need Qt Gui or Widgets, for the tray program only (kelvora_platform_gui): the command
// line never loads them.
#include "alert_presenter.h"
#include "url_opener.h"

#include <memory>

[[nodiscard]] std::unique_ptr<UrlOpener> createUrlOpener();
[[nodiscard]] std::unique_ptr<AlertPresenter> createAlertPresenter();
