// The level's input record or replay, the developer's info boxes and the developer keys. The keys
// work only in cheat mode, which nothing but the engine's cheat code turns on.
#include <algorithm>
#include <cctype>
#include <string>

#include "core/base/Color.h"
#include "core/base/Log.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KGameInput.h"
#include "game/core/KGameLogic.h"
#include "game/core/KGameWiring.h"
#include "game/core/SceneLoader.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/level/KGameData.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KLoadGame.h"
#include "game/stage/KStage.h"
#include "game/upgrade/KFengShuiHandler.h"
#include "game/upgrade/KUpgradesHandler.h"

using VR50::str;
using VR50::TVec2;

namespace {

// The three box names are pop-up kinds handed to the tutorial's showPopUp and closePopUp; a kind
// the tutorial doesn't have gives an empty box, which SetInfoText skips.
const char* const kCheatBox = "CHEAT_TAB";

const char* const kReplayBox = "REPLAY_BOX";
const char* const kTimeBox = "TIME_BOX";
const char* const kInfoText = "tab_textInfo";
constexpr int kPathTestRounds = 5;
constexpr int kCheatPoints = 200;
constexpr int kCheatHarvest = 10;
constexpr int kCheatTokens = 10;

// Looks up the text child by name and checks its type with a cast, so an empty box, a missing
// child or a child of another type leaves everything unchanged. That lets callers pass the result
// of showPopUp straight in.
void SetInfoText(const std::shared_ptr<KEntityDisplay>& box, const str& text) {
    if (!box) return;
    if (auto label = std::dynamic_pointer_cast<KGameTextSprite>(box->findChild(kInfoText, -1))) {
        label->setText(text);
    }
}

}  // namespace

// One file per level, so a new recording of level 7 goes to user:record7.txt and leaves the
// records of other levels alone.
str KStage::getRecordFileName(int level) {
    return str::Format("user:record%d.txt", level);
}

// Chooses by the global replay flag between writing this level's input to its record file and
// playing that file back. Both paths use the same file name, so a replay finds what the last
// recording of the same level wrote.
void KStage::startRecordOrReplay() {
    const str file = getRecordFileName(level_);
    const std::shared_ptr<KGameInput> input = KGameInput::getInstance();
    input->newSeed();
    if (!KGameGlobal::getInstance()->replay) {
        // A replay of an earlier level must not go on feeding its clicks into this one.
        if (input->getMode() == KGameInput::kPlaying) input->stop();
        input->startRecording(file);
        return;
    }
    // When the record can't be loaded, the level goes on with neither a recording nor an end
    // callback; only the notice tells the developer.
    if (!input->loadRecord(file)) {
        showInfoBox(str("Cant find record  ") + file, kCheatBox, true);
        return;
    }
    showInfoBox("Playing Replay  ", kReplayBox, true);
    // The recorder outlives the stage: the notice is closed only while its stage is there.
    const std::weak_ptr<KStage> weakStage = sharedStage();
    // The callback takes the stage weakly because the input object can still hold it after the
    // level is gone; a strong pointer would keep the stage alive, and a raw one would dangle.
    input->setEndCallback([weakStage] {
        if (const std::shared_ptr<KStage> stage = weakStage.lock()) {
            stage->showInfoBox(str(), kReplayBox, false);
        }
    });
}

// Opens or closes one of the tutorial's pop-ups. The text counts only when show is true; a close
// needs just the kind, which is why callers pass an empty string.
void KStage::showInfoBox(const str& text, const str& kind, bool show) {
    const std::shared_ptr<KStageTutorial> tutorial = flow_.tutorial.lock();
    if (!tutorial) {
        // Without the tutorial's boxes the developer still finds the message in the log.
        if (show && text.IsNotEmpty()) VR50::LogWarning("%s: %s", kind.c_str(), text.c_str());
        return;
    }
    if (!show) {
        tutorial->closePopUp(kind);
        return;
    }
    SetInfoText(tutorial->showPopUp(kind), text);
}

// Keeps the opened box in infoPanel_, so updateTimeInfo can write to it later without asking the
// tutorial again. Until this has run, updateTimeInfo has nothing to write to.
void KStage::showTimeBox() {
    if (const std::shared_ptr<KStageTutorial> tutorial = flow_.tutorial.lock()) {
        infoPanel_ = tutorial->showPopUp(kTimeBox);
    }
}

// Whole seconds only, the rest is cut off: 754900 ms gives 754 s and so 12:34. Minutes don't roll
// over into hours, so 3600000 ms reads 60:00.
str KStage::formatPlayTime(int ms) {
    const int seconds = ms / 1000;
    return str::Format("%02d:%02d", seconds / 60, seconds % 60);
}

void KStage::updateTimeInfo() {
    if (infoPanel_) SetInfoText(infoPanel_, formatPlayTime(getElapsed()));
}

// Carries out one developer key and tells the caller whether it was used. False leaves the key
// unhandled: outside cheat mode, for an unknown key, and for N. Most cases touch level objects
// that may be absent, so each checks its pointer first.
bool KStage::onKeyDown(char pressed) {
    if (!KGameGlobal::isCheatMode()) return false;
    // Letters arrive as capitals; a lowercase one is taken the same way.
    const char key = char(std::toupper(static_cast<unsigned char>(pressed)));
    // A case that leaves this empty opens no box; the text is shown once, after the switch.
    str message;
    switch (key) {
        case '+':
        case '-':
        case '0': {
            const std::shared_ptr<KGameLogic> logic = KGameLogic::getDefault();
            if (key == '0') {
                logic->setSpeed(1.0f);
                message = "speed normal";
            } else {
                // Steps by a whole unit and stops at zero on the way down, so the speed passed on
                // by the minus key can't be negative. The message cuts the fraction: a speed of
                // 2.5 reads X2.
                const float speed = key == '+' ? logic->getSpeed() + 1.0f
                                               : std::max(0.0f, logic->getSpeed() - 1.0f);
                logic->setSpeed(speed);
                message = str::Format("speed X%d", int(speed));
            }
            break;
        }
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6': {
            // Turns the digit into a zero-based plant index: '1' gives 0 and '6' gives 5. The same
            // index picks the message below, so the case labels and that table must keep the same
            // length; the sixth entry is empty, so key 6 harvests without a box.
            const int plant = key - '1';
            if (gameData_) gameData_->onHarvest(plant, kCheatHarvest);
            static const char* const kHarvestMessages[] = {
                "increse harvest plant 1 +10",  "increse harvest plant 2  +10",
                "increse harvest plant 3  +10", "increse harvest plant 4  +10",
                "increse harvest plant 5 +10",  ""};
            message = kHarvestMessages[plant];
            break;
        }
        case '9':
            // Only its own two actions: the reloads belong to R.
            if (gameData_) gameData_->addScore(kCheatPoints, true);
            if (map_) map_->toggleShowObstacles(3);
            break;
        case 'B':
            if (gameData_) gameData_->addTokens(kCheatTokens);
            message = "add 10 tokens";
            break;
        case 'C':
            break;
        case 'F':
            if (fengShuiHandler_) fengShuiHandler_->showZonesForEditing();
            break;
        case 'G':
            if (map_) map_->toggleShowGrid();
            break;
        case 'I':
            if (std::shared_ptr<KGameSprite> token = CreateSpriteFromAsset("mapitems/planttoken")) {
                addChild(token, 0);
            }
            break;
        case 'J':
            if (map_) {
                std::shared_ptr<KEntityDisplay> gardener =
                    std::dynamic_pointer_cast<KEntityDisplay>(getMapPlayer());
                // The searches start at the gardener, or at a default-constructed point when the
                // map player is absent or isn't a display entity.
                const TVec2 from = gardener ? gardener->getPosition() : TVec2();
                // Exercises the path finder only: every object's stand point is searched for in
                // each round and the paths are dropped. With 40 objects that makes 200 searches in
                // this one key press.
                for (int round = 0; round < kPathTestRounds; ++round) {
                    for (const std::shared_ptr<KMapObject>& object : map_->getAllObjects()) {
                        (void)map_->findPath(from, object->getStandPoint());
                    }
                }
            }
            break;
        case 'L':
            // Goes straight to the dialog, past checkLevelEnd and endLevel, which is why
            // showLoseDialog sets the level-end flags itself.
            showLoseDialog();
            break;
        case 'M':
            showScorePopup(kCheatPoints, TVec2(-100, -100), str(), VR50::TColorF(0, 0, 0, 0),
                           VR50::TColorF(0, 0, 0, 0));
            message = "increase score 200";
            break;
        case 'N':
            if (map_) map_->toggleShowObstacles(3);
            // Leaves the switch early, so the key counts as unhandled although the obstacles were
            // toggled; key 9 makes the same toggle but reports the key as used.
            return false;
        case 'P':
            if (upgradesHandler_) upgradesHandler_->recordAllBought();
            break;
        case 'R':
            if (services_.reloadTutorial) {
                services_.reloadTutorial();
            } else {
                KGameWiring::missing("KStage::reloadTutorial");
            }
            // The records are loaded before the tree is rebuilt, so the rebuild works from the
            // newly loaded specification.
            SceneLoader::getInstance()->load("drawspecification.xml", true);
            SceneLoader::getInstance()->rebuildTree(sharedStage());
            break;
        case 'S':
            // The message says what happened: a failed write is not reported as saved.
            message = std::make_shared<KLoadGame>(sharedStage())->saveVenueMaps(level_)
                          ? "Map saved"
                          : "Map not saved";
            break;
        case 'T':
            showTimeBox();
            if (gameData_) gameData_->addTokens(1);
            showHaltTimeDisplay();
            message = "add 1 token";
            break;
        case 'V':
            // Stops the input first and then closes the replay notice, whether or not one was
            // open.
            KGameInput::getInstance()->stop();
            showInfoBox(str(), kReplayBox, false);
            message = "Stop replay";
            break;
        case 'W':
            // Only an untouched score is filled up to the goal; points already earned in play are
            // left as they are.
            if (gameData_ && gameData_->getScore() == 0) {
                gameData_->addScore(gameData_->getGoal(), false);
            }
            // The win skips the end test: the level's end is told here, as that test tells it,
            // so what belongs to play (the lesson's Skip button) goes before the result shows.
            if (hooks_.levelEnd) hooks_.levelEnd();
            checkHardModeUnlock();
            break;
        case 'Z':
            if (map_) {
                map_->toggleShowStandPoints();
                map_->toggleShowObjectRects();
            }
            break;
        default:
            return false;
    }
    if (message.IsNotEmpty()) showInfoBox(message, kCheatBox, true);
    return true;
}
