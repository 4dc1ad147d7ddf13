// The yes/no box built from the tutorial's "CONFIRM" dialog. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "core/base/str.h"

class KPopUpTutorial;

// Shows "CONFIRM" with the title and text; either button closes it and then runs its action
// (either may be empty). Empty (logged) when the tutorial has no "CONFIRM" dialog. The tutorial
// keeps the box alive until it closes.
std::shared_ptr<KPopUpTutorial> ShowConfirmBox(VR50::str title, VR50::str text,
                                               std::function<void()> ok,
                                               std::function<void()> cancel);
// A confirm button's click: closes the dialog kind, then runs the action.
void OnConfirmClosed(VR50::str kind, const std::function<void()>& action);

class KEntityInput;
// The game's button that skips a lesson (placed by "skip_tutorial"); its click runs onClick.
std::shared_ptr<KEntityInput> MakeSkipTutorialButton(std::function<void()> onClick);
