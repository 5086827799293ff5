#include "platform_services_gui.h"

#include "message_box_alert_presenter.h"
#include "xdg_url_opener.h"

std::unique_ptr<UrlOpener> createUrlOpener() { return std::make_unique<XdgUrlOpener>(); }

std::unique_ptr<AlertPresenter> createAlertPresenter() { return std::make_unique<MessageBoxAlertPresenter>(); }
