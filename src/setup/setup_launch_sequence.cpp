/*
 * Shows the checklist when the model's launch handling opens it, then reports that outcome to
 * announce.
 */
#include "setup_launch_sequence.h"

#include "setup_checklist_model.h"

void SetupLaunchSequence::run(SetupChecklistModel &model, const std::function<void()> &showChecklist,
                              const std::function<void(bool)> &announce)
{
    const bool opened = model.handleLaunch();
    if (opened)
        showChecklist();
    announce(opened);
}
