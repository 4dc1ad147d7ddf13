// The level's opening: the intro dialog in front of the map, the hand-over to the between-levels
// shop when it is dismissed, and from the shop to timed play with the level's tutorial start.
#include "core/base/Log.h"
#include "core/base/Rect.h"
#include "core/files/StringTable.h"
#include "game/core/KGameGlobal.h"
#include "game/core/WeakBind.h"
#include "game/entity/Curves.h"
#include "game/entity/KInterpolator.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/sprite/KGameAudio.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KStage.h"
#include "platform/app/Platform.h"
#include "platform/window/Window.h"

using VR50::str;
using VR50::TVec2;

namespace {

const char* const kIntroKind = "INTRO";
constexpr unsigned int kSlideMs = 500;
const TVec2 kSlideFrom(512.0f, -384.0f);
const TVec2 kSlideTo(512.0f, 384.0f);
const TVec2 kPictureOffset(-512.0f, -399.0f);
constexpr int kTimedFlagMs = 5000;
constexpr int kLevelOneStartMs = 500;
constexpr int kLevelTwoSoilMs = 100;

// Hard mode opens once a venue is finished: its levels say they are hard.
bool HardModeSelected() {
    return KGameGlobal::getUserInt("selected_difficulty", 0) == 1;
}

// Levels whose intro shows another level's picture, both ways.
const int kPictureSwaps[][2] = {{10, 13}, {14, 17}, {16, 27}};

// The levels that show Maren's second face; every other level shows the first.
const int kSecondFaceLevels[] = {2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                 13, 15, 21, 22, 23, 25, 27, 31, 35, 41, 42};

struct DisasterLabel {
    int level;
    const char* key;
};
const DisasterLabel kDisasterLabels[] = {{3, "intro_rain_label"},
                                         {12, "intro_wind_label"},
                                         {22, "intro_dog_label"},
                                         {42, "intro_barbacue_label"}};

str LocalText(const str& label) {
    VR50::TStringTable& table = VR50::GameStringTable();
    // Without the platform and its strings (tools) the label stands for its text; in the game a
    // missing label shows marked, as everywhere else.
    if (!VR50::TPlatform::Get() && table.Size() == 0) return label;
    return table.GetString(label, str(), str(), str(), str(), str());
}

}  // namespace

str KStage::getLabel(const str& label) {
    return LocalText(label);
}

int KStage::getIntroPicture(int level) {
    for (const auto& swap : kPictureSwaps) {
        if (level == swap[0]) return swap[1];
        if (level == swap[1]) return swap[0];
    }
    return level;
}

str KStage::getIntroCardMap(int level) {
    return str::Format("introlevel/lvl%d", getIntroPicture(level));
}

str KStage::getIntroFace(int level) {
    for (int second : kSecondFaceLevels) {
        if (level == second) return "marenface2";
    }
    return "marenface1";
}

str KStage::getIntroLabel(int level) {
    for (const DisasterLabel& label : kDisasterLabels) {
        if (level == label.level) return label.key;
    }
    return str();
}

void KStage::setFlowLinks(std::weak_ptr<KStageTutorial> tutorial, std::weak_ptr<KStageMain> main) {
    flow_.tutorial = std::move(tutorial);
    flow_.main = std::move(main);
}

std::shared_ptr<KEntityUpdate> KStage::flowTimerOwner() {
    const std::shared_ptr<KStageTutorial> tutorial = flow_.tutorial.lock();
    std::shared_ptr<KEntityUpdate> owner = tutorial ? tutorial->getEntity() : nullptr;
    return owner ? owner : sharedUpdate();
}

void KStage::armLevelOpening() {
    flow_.nightShown = false;
    flow_.haltPending = false;
    flow_.goalOutroShown = false;
    flow_.expertOutroShown = false;
    const std::shared_ptr<KStageTutorial> tutorial = flow_.tutorial.lock();
    if (!tutorial) return;
    const std::shared_ptr<KStage> self = sharedStage();
    tutorial->setStateCallback("doneIntro", weakBind(self, &KStage::onIntroDone));
    // On the tutorial's next update, so the dialog opens once the level is built; a caller can
    // still cancel it by name.
    if (const std::shared_ptr<KEntityUpdate> owner = tutorial->getEntity()) {
        owner->addMessage(weakBind(self, &KStage::showIntroDialog), 0, 1, "showPopUpIntro");
    }
}

void KStage::showIntroDialog() {
    // A level whose file was refused never starts: its error dialog is on its way.
    if (levelFailed_) return;
    const int level = getCurrentLevel();
    putDialogShadow();
    const std::shared_ptr<KStageTutorial> tutorial = flow_.tutorial.lock();
    const std::shared_ptr<KEntityDisplay> popUp =
        tutorial ? tutorial->showPopUp(kIntroKind) : nullptr;
    if (!popUp) {
        // Without an intro pop-up in the tutorial data the level goes straight on to the shop.
        VR50::LogWarning("The tutorial has no \"INTRO\" pop-up; level %d opens without it", level);
        onIntroDone();
        return;
    }
    if (VR50::TWindow* pause = findPauseButton()) pause->SetEnabled(false);
    const str levelText = str::Format("%d", level);

    auto slide = std::make_shared<KInterpolator<TVec2>>(
        kSlideMs, 0, [](float t) { return EaseInOutQuadVec2(kSlideFrom, kSlideTo, t); },
        weakBind(popUp, &KEntityDisplay::placeAt), nullptr);
    flowTimerOwner()->addChild(slide, 0);

    str title = LocalText("Level") + str(" ") + levelText;
    if (HardModeSelected()) title += str(" - ") + LocalText("intro_hard");
    SetChildText(popUp, "intro_title", title);
    SetChildText(popUp, "intro_text", LocalText(str("intro_level") + levelText));

    if (std::shared_ptr<KGameSprite> image =
            CreateSpriteFromAsset(getIntroCardMap(level) + "/" + kIntroCardFrame)) {
        popUp->addChild(image, 0);
        image->setPosition(kPictureOffset);
    }
    const str labelKey = getIntroLabel(level);
    if (!labelKey.IsEmpty()) {
        if (auto label =
                CreateTextSprite(LocalText(labelKey), "fonts/highlander.mvec", 26,
                                 VR50::TRect(0, 0, 400, 50), 1, VR50::TColorF(1, 1, 1, 1), true, 2,
                                 VR50::TColorF(0.0156863f, 0.14902f, 0.713726f, 1))) {
            popUp->addChild(label, 0);
            label->applySpec(labelKey);
        }
    }
    if (std::shared_ptr<KGameSprite> face =
            CreateSpriteFromAsset(str("introlevel/") + getIntroFace(level))) {
        popUp->addChild(face, 0);
        face->applySpec("intro_face");
    }
    KGameAudio::getInstance()->setTimedFlag(true, kTimedFlagMs);
    (void)PlaySoundAsset("audio/sfx/ui_transition_intro", false);
}

void KStage::onIntroDone() {
    removeDialogShadow();
    const std::shared_ptr<KStageMain> main = flow_.main.lock();
    if (main) main->createSkipButton();
    if (const std::shared_ptr<KStageTutorial> tutorial = flow_.tutorial.lock()) {
        tutorial->closePopUp(kIntroKind);
    }
    // Level 2 welcomes the player to the shop; the tutorial's own timer carries the step.
    if (main && getCurrentLevel() == 2) main->startTutorial("TUTORIAL_UPGRADE_WELCOME", 0, nullptr);
    if (main) main->startEditing();
    if (VR50::TWindow* pause = findPauseButton()) pause->SetEnabled(true);
}

void KStage::onUpgradesDone() {
    prepareForPlay();
    const std::shared_ptr<KStageTutorial> tutorial = flow_.tutorial.lock();
    if (tutorial) tutorial->onEvent("done_upgrades");
    const std::shared_ptr<KStageMain> main = flow_.main.lock();
    if (main) main->endTutorial(true);
    if (tutorial) tutorial->runLevelTutorial(getCurrentLevel());
    const std::shared_ptr<KStage> self = sharedStage();
    if (getCurrentLevel() == 1) {
        // About half a second after play began, counted in the stage's own updates.
        const std::weak_ptr<KStageMain> weakMain = flow_.main;
        const std::weak_ptr<KStage> weakStage = self;
        addMessage(
            [weakMain, weakStage] {
                const std::shared_ptr<KStageMain> locked = weakMain.lock();
                const std::shared_ptr<KStage> stage = weakStage.lock();
                if (locked && stage)
                    locked->startTutorial("TUTORIAL_START0", kLevelOneStartMs, stage);
            },
            0, 1, "");
    } else if (getCurrentLevel() == 2 && main) {
        main->startTutorial("TUTORIAL_SOIL_LEVEL2", kLevelTwoSoilMs, self);
    }
}

void KStage::endTutorial() {
    if (const std::shared_ptr<KStageMain> main = flow_.main.lock()) main->endTutorial(true);
}

void KStage::prepareForPlay() {
    // The map objects' own start-of-play hook does nothing in any kind; the gardener's speed is
    // the one that matters.
    if (const std::shared_ptr<KMapPlayer> player = getMapPlayer()) player->applyWalkingSpeed();
}
