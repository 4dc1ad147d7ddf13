// The garden editor in the running game, between two levels: with the developer's cheat code, Q
// during level 1's intro brings up the editor; after the intro the player scrolls the shelf to
// the pot, drags it over the garden (its grid green or red), puts it down, answers the continue
// question (asked in another language, with the pause button shut meanwhile), wins the level,
// and the pot stands in level 2's garden where it was put.
#include <SDL.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/files/Settings.h"
#include "core/files/StringTable.h"
#include "game/app/KEditorLink.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KScriptInterface.h"
#include "game/editor/EditorView.h"
#include "game/editor/KButtonEditSet.h"
#include "game/editor/KGameEditor.h"
#include "game/editor/KRectDeploy.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/screen/EditorRunSupport.h"
#include "game/screen/GameRunSupport.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "platform/app/Platform.h"
#include "platform/app/PlatformData.h"
#include "platform/controls/Button.h"
#include "platform/controls/Image.h"
#include "platform/window/Window.h"

namespace {

using namespace game_run;

// A stuck run's way out, in the game's own time (a slow machine's run takes no more of it).
constexpr Uint32 kEditorRunLimitMs = 150000;
constexpr const char* kTranslated = "Bist du bereit, das Level zu beginnen?";
// The continue question's yes, on the "CONFIRM" dialog at (512, 300).
constexpr int kYesX = 512 - 100, kYesY = 384 + 80;
constexpr int kRightArrowX = 724, kRightArrowY = 706;
constexpr int kContinueButtonX = 938, kContinueButtonY = 706;

std::shared_ptr<KGameEditor> RunningEditor() {
    const std::shared_ptr<KGameMain> main = FindGameMain();
    const auto link = main ? std::dynamic_pointer_cast<KEditorLink>(main->getEditor()) : nullptr;
    return link ? link->getEditor() : nullptr;
}

std::shared_ptr<KButtonEditSet> ShelfSlot(const std::shared_ptr<KGameEditor>& editor,
                                          const char* item) {
    for (const auto& slot : editor_view::CurrentSlots(*editor)) {
        if (slot->getItemName() == item) return slot;
    }
    return nullptr;
}

// 1 when the game screen's pause button takes clicks and looks it, 0 when it is shut and drawn
// faded, -1 without one or when its look says otherwise than its state.
int PauseEnabled() {
    VR50::TWindow* pause = KStage::findPauseButton();
    auto* button = VR50::WindowCast<VR50::TButton>(pause);
    if (button == nullptr) return -1;
    const bool open = (pause->GetFlags() & VR50::kWindowEnabled) != 0;
    for (VR50::TWindow* child : button->GetLayer(button->GetCurrentLayer())) {
        if (auto* image = VR50::WindowCast<VR50::TImage>(child)) {
            if ((image->GetAlpha() == 1.0f) != open) return -1;
        }
    }
    if (!open && button->GetState() != VR50::TButton::kNormal) return -1;
    return open ? 1 : 0;
}

class EditorRun : public EditorGameRun {};

TEST_F(EditorRun, APotPutDownBetweenLevelsStandsInTheNextLevelsGarden) {
    const std::string code = DeveloperCheatCode();
    ASSERT_FALSE(code.empty());
    enum Phase {
        kMenu,
        kIntro,
        kEditorUp,
        kEditing,
        kScrolled,
        kHeld,
        kOnPath,
        kPlacing,
        kAsked,
        kPlaying,
        kWon,
        kNextLevel,
        kSecondIntro,
        kSecondPlay,
        kDone
    };
    int phase = kMenu;
    int at = 0;
    int tries = 0;
    bool editorAtIntro = false, editEnabled = false, refusedSeen = false, allowedSeen = false;
    bool pathRefused = false;
    bool askedAndPaused = false, playAfterEditor = false, editorGone = false;
    bool pauseShutWhileAsked = false, pauseOpenAfter = false;
    std::string askedText;
    VR50::TVec2 placed(-1, -1);
    std::shared_ptr<KMapObject> carried;
    int level2Pots = 0;
    RunGame(
        [&](int n) {
            if (PlayedLongerThan(kEditorRunLimitMs)) return false;
            if (n == 5) {
                KScriptInterface::getInstance()->CreateNewUser("Robin");
                // Played in another language: the ready question is no longer the English text.
                const std::string row = std::string("<Row><Cell><Data>") +
                                        KGameEditor::kReadyLabel + "</Data></Cell><Cell><Data>" +
                                        kTranslated + "</Data></Cell></Row>";
                VR50::TPlatform::Get()->GetStringTable()->AddRows(row.data(), row.size());
            }
            if (n == 10) StartLevelFromMenu();
            // Each step comes once the game has answered the act before it.
            if (n < 30 || route_.Waiting()) return true;
            const std::shared_ptr<KGameMain> main = FindGameMain();
            const std::shared_ptr<KGameEditor> editor = RunningEditor();
            switch (phase) {
                case kMenu:
                    if (!PopUpAt("INTRO", kIntroX, kIntroY)) return true;
                    Act(
                        "the developer's editor key", [] { PressKey('Q'); },
                        [] { return FindGameMain() && FindGameMain()->isOnEditorMode(); });
                    phase = kIntro;
                    at = n;
                    return true;
                case kIntro:
                    if (n < at + 5) return true;
                    editorAtIntro = editor != nullptr && main->isOnEditorMode();
                    if (!editorAtIntro) return false;
                    StartFromTheIntro();
                    phase = kEditorUp;
                    at = n;
                    return true;
                case kEditorUp:
                    if (n < at + 30 || !editor) return !!editor;
                    editEnabled = editor_view::EditEnabled(*editor);
                    Shoot("editor_shelf");
                    phase = kEditing;
                    return editEnabled;
                case kEditing: {
                    // The right arrow until the pot's slot is on the shelf.
                    const auto slot = ShelfSlot(editor, "pot1");
                    if (!slot) return false;
                    if (slot->getSlotIndex() >= 1 && slot->isVisible()) {
                        const VR50::TVec2 p = slot->getWorldPosition();
                        PressAct("the pot's slot", int(p.x), int(p.y),
                                 [editor] { return editor_view::HeldObject(*editor) != nullptr; });
                        phase = kScrolled;
                        return true;
                    }
                    if (++tries > 60) return false;
                    // Looked at again on the next step: the slot on the shelf or one more press.
                    PressAct("the shelf's right arrow", kRightArrowX, kRightArrowY, Taken);
                    return true;
                }
                case kScrolled:
                    carried = editor_view::HeldObject(*editor);
                    if (!carried) return false;
                    // Over the garden's wall: refused, red.
                    Act(
                        "the pot over the wall", [] { MoveMouse(480, 120); }, Taken);
                    phase = kHeld;
                    at = n;
                    return true;
                case kHeld:
                    if (n < at + 3) return true;
                    refusedSeen = editor_view::DeployRect(*editor) &&
                                  editor_view::DeployRect(*editor)->getForbiddenSign()->isVisible();
                    Shoot("editor_refused");
                    // On the stepping-stone path: refused too.
                    Act(
                        "the pot over the path", [] { MoveMouse(470, 470); }, Taken);
                    phase = kOnPath;
                    at = n;
                    return true;
                case kOnPath:
                    if (n < at + 3) return true;
                    pathRefused = editor_view::DeployRect(*editor) &&
                                  editor_view::DeployRect(*editor)->getForbiddenSign()->isVisible();
                    Shoot("editor_path");
                    tries = 0;
                    phase = kPlacing;
                    return true;
                case kPlacing: {
                    // Along the lawn until a place takes the pot.
                    if (!editor_view::HeldObject(*editor)) {
                        placed = carried->getPosition();
                        Shoot("editor_placed");
                        PressAct("the editor's Continue", kContinueButtonX, kContinueButtonY,
                                 [] { return PopUp(KEditorLink::kConfirmDialog) != nullptr; });
                        phase = kAsked;
                        at = n;
                        return true;
                    }
                    if (tries > 160) return false;
                    // Each place twice: the pointer moves there, then presses there.
                    const int place = tries / 2;
                    const int x = 240 + (place % 14) * 40;
                    const int y = 400 + (place / 14) * 26;
                    // Each try looks at what the one before left: the places are tried in turn.
                    if (tries % 2 == 0) {
                        Act(
                            "the pot over the lawn", [x, y] { MoveMouse(x, y); }, Taken);
                    } else {
                        allowedSeen =
                            allowedSeen ||
                            !editor_view::DeployRect(*editor)->getForbiddenSign()->isVisible();
                        if (allowedSeen) Shoot("editor_allowed");
                        PressAct("the pot put down on the lawn", x, y, Taken);
                    }
                    ++tries;
                    return true;
                }
                case kAsked:
                    if (n < at + 10) return true;
                    askedAndPaused = PopUp(KEditorLink::kConfirmDialog) != nullptr && editor &&
                                     editor->getGameState()->getCurrent() == 1;
                    pauseShutWhileAsked = PauseEnabled() == 0;
                    if (const auto box = PopUp(KEditorLink::kConfirmDialog)) {
                        if (const auto text = std::dynamic_pointer_cast<KGameTextSprite>(
                                box->findChild(KEditorLink::kConfirmText, -1))) {
                            askedText = text->getText().c_str();
                        }
                    }
                    Shoot("editor_confirm");
                    PressAct("Yes on the question", kYesX, kYesY,
                             [] { return PopUp(KEditorLink::kConfirmDialog) == nullptr; });
                    phase = kPlaying;
                    at = n;
                    return true;
                case kPlaying: {
                    // Level 1's lesson keeps the pause button shut; this run plays freely.
                    EndLesson();
                    if (n < at + 20) return true;
                    // The button opens once the lesson's end has reached it; on a busy machine
                    // that can take a few frames more.
                    pauseOpenAfter = PauseEnabled() == 1;
                    if (!pauseOpenAfter && n < at + 300) return true;
                    const std::shared_ptr<KStage> stage = RunningStage();
                    editorGone = editor == nullptr && main && !main->isOnEditorMode();
                    playAfterEditor = stage && stage->isPlaying();
                    if (!playAfterEditor) return false;
                    Shoot("editor_level1_play");
                    Act(
                        "the developer's win key", [] { PressKey('W'); },
                        [] { return PopUp("WIN") != nullptr; });
                    phase = kWon;
                    return true;
                }
                case kWon:
                    if (!PopUpAt("WIN", kDialogX, kDialogY)) return true;
                    PressAct("the win's Continue", kContinueX, kContinueY,
                             [] { return !PopUpAt("WIN", kDialogX, kDialogY); });
                    phase = kNextLevel;
                    at = n;
                    return true;
                case kNextLevel: {
                    // A won level leads straight on to the next one.
                    const std::shared_ptr<KStage> next = RunningStage();
                    if (!next || next->getCurrentLevel() != 2) return true;
                    at = n;
                    phase = kSecondIntro;
                    return true;
                }
                case kSecondIntro:
                    if (!PopUpAt("INTRO", kIntroX, kIntroY)) return true;
                    StartFromTheIntro();
                    phase = kSecondPlay;
                    at = n;
                    return true;
                case kSecondPlay: {
                    if (n < at + 30) return true;
                    const std::shared_ptr<KStage> stage = RunningStage();
                    if (!stage || stage->getCurrentLevel() != 2) return false;
                    for (const auto& pot : stage->getMap()->getObjects(KGameEditor::kTypePot, -1)) {
                        if (pot->getPosition() == placed) ++level2Pots;
                    }
                    Shoot("editor_level2");
                    phase = kDone;
                    return false;
                }
                default:
                    return false;
            }
        },
        "--cheat=" + code);
    EXPECT_TRUE(editorAtIntro) << "Q during the intro brings up the editor";
    EXPECT_TRUE(editEnabled) << "the intro's end starts editing";
    EXPECT_TRUE(refusedSeen) << "the wall refuses the pot";
    EXPECT_TRUE(pathRefused) << "the path refuses the pot";
    EXPECT_TRUE(allowedSeen) << "the lawn takes the pot";
    EXPECT_GE(placed.x, 0.0f);
    EXPECT_TRUE(askedAndPaused) << "continue asks, and the editor waits for the answer";
    EXPECT_EQ(askedText, kTranslated);
    EXPECT_TRUE(pauseShutWhileAsked) << "the pause button is shut during the ready question, "
                                        "whatever its language";
    EXPECT_TRUE(pauseOpenAfter);
    EXPECT_TRUE(editorGone);
    EXPECT_TRUE(playAfterEditor) << "yes leaves the editor and play begins";
    EXPECT_EQ(phase, kDone);
    EXPECT_EQ(level2Pots, 1) << "the pot put down in level 1 stands in level 2's garden";
}

}  // namespace
