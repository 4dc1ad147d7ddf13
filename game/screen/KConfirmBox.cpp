#include "game/screen/KConfirmBox.h"

#include "core/base/Log.h"
#include "game/hud/KButton.h"
#include "game/screen/KPopUpTutorial.h"
#include "game/screen/KTutorial.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KStage.h"

using VR50::str;

namespace {

constexpr const char* kConfirm = "CONFIRM";
constexpr int kCentred = 1 | 4;

void BindButton(const std::shared_ptr<KPopUpTutorial>& popUp, const char* name,
                std::function<void()> action) {
    const auto button = std::dynamic_pointer_cast<KButton>(popUp->findChild(name, -1));
    if (!button) {
        VR50::LogWarning("The \"CONFIRM\" dialog has no button \"%s\"", name);
        return;
    }
    button->setStateCallback(KButton::kReleased,
                             [action = std::move(action)] { OnConfirmClosed(kConfirm, action); });
}

}  // namespace

std::shared_ptr<KPopUpTutorial> ShowConfirmBox(str title, str text, std::function<void()> ok,
                                               std::function<void()> cancel) {
    // The confirm box opens on the tutorial layer of the screen shown now.
    const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
    const std::shared_ptr<KPopUpTutorial> popUp =
        tutorial ? tutorial->showTutorialPopUp(kConfirm) : nullptr;
    if (!popUp) {
        VR50::LogWarning("The tutorial has no \"CONFIRM\" dialog: \"%s\" was not asked",
                         text.c_str());
        return nullptr;
    }
    SetChildText(popUp, "confirm_textBody", text);
    SetChildText(popUp, "confirm_textTitle", title);
    BindButton(popUp, "confirm_button_ok", std::move(ok));
    BindButton(popUp, "confirm_button_cancel", std::move(cancel));
    popUp->setPositionXY(512, 384);
    return popUp;
}

void OnConfirmClosed(str kind, const std::function<void()>& action) {
    // The action may replace the tutorial (a new game): the box closes first.
    const std::function<void()> run = action;
    if (const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance()) {
        tutorial->closePopUp(kind);
    }
    if (run) run();
}

std::shared_ptr<KEntityInput> MakeSkipTutorialButton(std::function<void()> onClick) {
    auto button =
        std::make_shared<KButton>("buttons/button1", "buttons/button1_over", "buttons/button1_down",
                                  str(), str(), VR50::TVec2(930.0f, 40.0f));
    button->resetImage();
    for (const auto& picture : *button->getChildren()) picture.second->setPositionXY(0, 0);
    if (auto caption = CreateTextSprite(KStage::getLabel("SKIP"), "fonts/highlander.mvec", 28,
                                        VR50::TRect(-78, -24, 78, 20), kCentred,
                                        VR50::TColorF(0.96f, 1.0f, 0.84f, 1.0f), true, 2,
                                        VR50::TColorF(0.003f, 0.27f, 0.003f, 1.0f))) {
        button->addChild(caption, 5);
    }
    button->applySpec("skip_tutorial");
    button->setStateCallback(KButton::kReleased, std::move(onClick));
    return button;
}
