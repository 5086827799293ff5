#pragma once
// Ties the setup checklist to the tray at launch: open the checklist when the model says so, then tell the tray
// whether it did (it greets a signed-out person with the popover only when the checklist stayed closed).
#include <functional>

class SetupChecklistModel;

namespace SetupLaunchSequence {
void run(SetupChecklistModel &model, const std::function<void()> &showChecklist,
         const std::function<void(bool checklistOpened)> &announce);
}
