// The shop in the running game between levels. Level 2 opens the shop after its intro: the pot
// pack is chosen, its pot in the garden opens the shop's lesson, which is read on box by box and
// keeps the shop on its Pots tab; continue asks whether the player is ready and play begins.
// Level 2 won, level 3 opens the shop with its own lesson: the pot the lesson's arrow shows is
// lifted, put down off the marked place (it flies back), lifted again and put on the marked place;
// the Upgrades tab and the Pots tab are opened; the new pot waiting on the Pots tab is put in the
// garden without a question; the last box's OK frees the store. Then a watering can is bought on
// the upgrades tab (asked, paid, the money counter lower), the pot of level 2's pack is lifted to
// another place, the shop pass leaves the shop and level 3 is played with the faster watering and
// the pot where it was put. Level 4, the next level of the venue, plays with it too.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/Settings.h"
#include "game/app/KEditorLink.h"
#include "game/core/KEconomyHandler.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KScriptInterface.h"
#include "game/editor/EditorView.h"
#include "game/editor/KButtonEditSet.h"
#include "game/editor/KGameEditorUser.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/KPlant.h"
#include "game/hud/KButton.h"
#include "game/level/KCarryingItem.h"
#include "game/level/KGameData.h"
#include "game/screen/EditorRunSupport.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/LevelPlayerSupport.h"
#include "game/screen/PlayerGardens.h"
#include "game/screen/ShopPassSupport.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/upgrade/KUpgrade.h"
#include "game/upgrade/KUpgradesHandler.h"
#include "platform/app/Platform.h"

namespace {

using namespace game_run;

// A stuck run's way out, in the game's own time (a slow machine's run takes no more of it).
constexpr Uint32 kShopRunLimitMs = 240000;
constexpr int kMoney = 500;

std::shared_ptr<KButtonEditSet> UpgradeSlot(const std::shared_ptr<KGameEditorUser>& shop,
                                            const char* name) {
    for (const auto& list : editor_view::TabSlots(*shop)) {
        for (const auto& slot : list) {
            const auto upgrade = slot->getUpgrade().lock();
            if (upgrade && upgrade->name == name) return slot;
        }
    }
    return nullptr;
}

std::shared_ptr<KEntityDisplay> ConfirmYes() {
    const auto box = KTutorial::getInstance()->findPopUp("CONFIRM");
    return box ? box->findChild("confirm_button_ok", -1) : nullptr;
}

void ClickAt(const std::shared_ptr<KEntityDisplay>& entity) {
    const VR50::TVec2 p = entity->getWorldPosition();
    route_hands::PostEvent(VR50::kEventMouseMove, 0, 0, int(p.x), int(p.y));
    route_hands::PostEvent(VR50::kEventLeftDown, 0, 0, int(p.x), int(p.y));
    route_hands::PostEvent(VR50::kEventLeftUp, 0, 0, int(p.x), int(p.y));
}

// The running shop, looked for afresh (an act's answer reads it at each frame).
std::shared_ptr<KGameEditorUser> Shop() {
    return RunningShop(FindGameMain());
}

// The shop's pot in the hand, the question up, the tab shown: the answers of its acts.
bool Holding() {
    const auto shop = Shop();
    return shop && editor_view::HeldObject(*shop) != nullptr;
}

// The hand let go of what it held: empty, or its picture flying home.
bool LetGo() {
    const auto shop = Shop();
    return shop && (!editor_view::HeldObject(*shop) ||
                    shop->findChild(KGameEditorUser::kFlyingName, 2) != nullptr);
}

bool Asked() {
    return ConfirmYes() != nullptr;
}

std::function<bool()> OnTab(int tab) {
    return [tab] {
        const auto shop = Shop();
        return shop && editor_view::CurrentTab(*shop) == tab;
    };
}

// The level's pot-pack dialog, when it is up.
std::shared_ptr<KEntityDisplay> PotChoice() {
    const std::shared_ptr<KGameMain> main = FindGameMain();
    return main ? main->getTutorial()->findChild(KGameEditorUser::kPotChoiceName, 2) : nullptr;
}

// The lesson's box on show has gone or given way to another.
std::function<bool()> BoxGoneFrom(const std::string& state) {
    return [state] {
        const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
        return !tutorial || tutorial->getState().c_str() != state ||
               !tutorial->findPopUp(tutorial->getState());
    };
}

// The lesson box's first button, pressed: the box read on.
void ReadOnAct() {
    const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
    const auto box = tutorial ? tutorial->findPopUp(tutorial->getState()) : nullptr;
    if (!box) return;
    for (const auto& child : *box->getChildren()) {
        if (const auto button = std::dynamic_pointer_cast<KButton>(child.second)) {
            return ClickAt(button);
        }
    }
}

// The pot-pack dialog's DONE, pressed.
void PackDoneAct() {
    const auto dialog = PotChoice();
    if (const auto done = dialog ? dialog->findChild("select_pot_bt_done", -1) : nullptr) {
        ClickAt(done);
    }
}

// Yes on the question, pressed.
void YesAct() {
    if (const auto yes = ConfirmYes()) ClickAt(yes);
}

// The shop's tab, pressed.
std::function<void()> TabAct(int tab) {
    return [tab] {
        if (const auto shop = Shop()) ClickAt(editor_view::TabButtons(*shop)[tab]);
    };
}

// The shop's description (or the warning in its place) on show, or "".
std::string DescriptionShown(const std::shared_ptr<KGameEditorUser>& shop) {
    const auto text = std::dynamic_pointer_cast<KGameTextSprite>(
        editor_view::EditorLayer(*shop)->findChild(KGameEditorUser::kDescriptionName, 2));
    return text ? text->getText().c_str() : "";
}

// Whether the shop shows its warning that the place is not allowed, in its description's place.
bool WarningShown(const std::shared_ptr<KGameEditorUser>& shop) {
    return DescriptionShown(shop) == KStage::getLabel("Location_Not_Allowed").c_str();
}

class ShopRun : public EditorGameRun {
protected:
    // Try `n` at putting the held pot down: along the garden from its right, rows of 21 places
    // going up from row y, until a place takes it (none where its plant would hide a station).
    // The player's own search in the garden: each place chosen afresh once the one before left
    // the pot in the hand.
    static void PlaceAlongTheLawnHands(int n, int y) {
        const int x = 880 - (n % 21) * 40;
        y -= (n / 21) * 26;
        MoveMouse(x, y);
        Click(x, y);
    }

    // Whether the shop is up and free to use: its pot pack chosen and its lesson's boxes read, by
    // the acts given here while they are not. When not, `goOn` says whether the wait goes on.
    bool ShopFree(const std::shared_ptr<KGameEditorUser>& shop, int& tries, bool* goOn) {
        *goOn = true;
        if (!shop || !editor_view::EditEnabled(*shop)) {
            *goOn = KeepWaiting(tries, 100);
            return false;
        }
        const std::shared_ptr<KGameMain> main = FindGameMain();
        const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
        const auto dialog = main->getTutorial()->findChild(KGameEditorUser::kPotChoiceName, 2);
        if (dialog && dialog->findChild("select_pot_bt_done", -1)) {
            Act("the pack dialog's DONE", PackDoneAct, [] { return !PotChoice(); });
            *goOn = KeepWaiting(tries, 100);
            return false;
        }
        if (const auto box = tutorial->findPopUp(tutorial->getState())) {
            for (const auto& child : *box->getChildren()) {
                if (std::dynamic_pointer_cast<KButton>(child.second)) {
                    Act("the lesson box's button", ReadOnAct,
                        BoxGoneFrom(tutorial->getState().c_str()));
                    *goOn = KeepWaiting(tries, 100);
                    return false;
                }
            }
        }
        return true;
    }
};

TEST_F(ShopRun, BoughtAndPlacedInTheShopThePlayerPlaysTheNextLevelsWithIt) {
    const std::string code = DeveloperCheatCode();
    ASSERT_FALSE(code.empty());
    enum Phase {
        kIntro2,
        kPackDialog,
        kPackHovered,
        kLesson,
        kTabLocked,
        kReady2,
        kPlaying2,
        kWon2,
        kNext2,
        kIntro3,
        kLesson3,
        kLessonLifted,
        kWrongDrop,
        kLessonLiftedAgain,
        kLessonMoved,
        kLessonUpgradesTab,
        kLessonNewPot,
        kLessonNewPotHeld,
        kLessonDone,
        kShop3,
        kUpgradesTab,
        kAsked,
        kBought,
        kPotsTab3,
        kLifted,
        kMoved,
        kPassing3,
        kPlaying3,
        kWon3,
        kNext3,
        kIntro4,
        kPassing4,
        kPlaying4,
        kDone
    };
    int phase = kIntro2;
    int at = 0;
    int tries = 0;
    bool dialogShown = false, shopHiddenUnderDialog = false, asked = false, editorGone = false;
    int moneyBefore = -1, moneyAfter = -1, potsBefore = -1, potsAfterPack = -1, price = -1;
    std::vector<std::string> lessonBoxes;
    std::string packDescription, packDescriptionAfterDone = "unread";
    bool tabPictures = true, tabStaysLocked = false, lessonBoxClosed = false, freeInLevel3 = false;
    std::string wateringBefore, wateringInPlay3, wateringInPlay4;
    int boughtAt = -1;
    bool activeInLevel4 = false, playing2 = false, playing3 = false, playing4 = false;
    bool potStaysMoved = false, questionAlone = false;
    std::string descriptionBeforeBuy, descriptionAfterBuy = "unread";
    VR50::TVec2 lifted(-1, -1), moved(-1, -1);
    // Level 3's lesson: the steps seen in order, where its pot stood and went.
    std::vector<std::string> lesson3;
    std::weak_ptr<KMapObject> lessonPot;
    VR50::TVec2 lessonStart(-1, -1), afterWrongDrop(-1, -1), onTarget(-1, -1);
    bool warnedOffTarget = false, lessonArrowOnPot = false, newPotAsked = false;
    bool lessonTabsLocked = false, otherPotsStay = true;
    int potsBeforeNewPot = -1, potsAfterNewPot = -1, moneyBeforeNewPot = -1, moneyAfterNewPot = -1;
    const auto noteStep = [&](const std::shared_ptr<KTutorial>& tutorial, const char* shot) {
        const std::string state = tutorial->getState().c_str();
        if (!tutorial->findPopUp(tutorial->getState())) return false;
        if (lesson3.empty() || lesson3.back() != state) lesson3.push_back(state);
        Shoot(shot);
        return true;
    };
    std::weak_ptr<KMapObject> liftedPot;
    // What the pot carried before it was lifted and after it was put down again: the drag's
    // grid and its no-entry sign must go with the drag.
    size_t childrenBeforeLift = 0, childrenAfterMove = 0;
    ShopPass pass3, pass4;
    const auto passing = [&](ShopPass& pass, const std::shared_ptr<KGameMain>& main, int next) {
        VR50::TVec2 click;
        bool due = false;
        if (pass.next(main, &click, &due)) {
            if (due && click.x >= 0) PlayerHands(int(click.x), int(click.y));
            return true;
        }
        if (!pass.passed()) return false;
        phase = next;
        return true;
    };
    RunGame(
        [&](int n) {
            if (PlayedLongerThan(kShopRunLimitMs)) return false;
            StartWithGarden(n, 2, kGardenOfLevelOne, kMoney);
            if (n < 30) return true;
            const std::shared_ptr<KGameMain> main = FindGameMain();
            const std::shared_ptr<KGameEditorUser> shop = RunningShop(main);
            const std::shared_ptr<KStage> stage = RunningStage();
            const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
            // Each act waits for its answer before the run goes on.
            if (n < at + 8 || route_.Waiting()) return true;
            at = n;
            switch (phase) {
                case kIntro2:
                    if (!PopUpAt("INTRO", kIntroX, kIntroY)) return true;
                    Shoot("shop_intro_level2");
                    potsBefore = int(stage->getMap()->getObjects(KGameEditor::kTypePot, -1).size());
                    StartFromTheIntro();
                    phase = kPackDialog;
                    return true;
                case kPackDialog: {
                    if (!shop || !editor_view::EditEnabled(*shop)) return KeepWaiting(tries, 100);
                    const auto dialog =
                        main->getTutorial()->findChild(KGameEditorUser::kPotChoiceName, 2);
                    if (!dialog) return KeepWaiting(tries, 100);
                    dialogShown = true;
                    shopHiddenUnderDialog = !editor_view::EditorLayer(*shop)->isVisible();
                    Shoot("shop_pack_dialog");
                    // The pointer over the pack: its description shows on the dialog.
                    const auto pack = dialog->findChild("edit_button_pot_1_1", -1);
                    if (!pack) return false;
                    const VR50::TVec2 p = pack->getWorldPosition();
                    Act(
                        "the pointer over the pack", [p] { MoveMouse(int(p.x), int(p.y)); },
                        [] {
                            const auto now = FindGameMain();
                            return now && now->getTutorial()->findChild(
                                              KButton::kPotDescriptionName, 2) != nullptr;
                        });
                    tries = 0;
                    phase = kPackHovered;
                    return true;
                }
                case kPackHovered: {
                    const auto text = std::dynamic_pointer_cast<KGameTextSprite>(
                        main->getTutorial()->findChild(KButton::kPotDescriptionName, 2));
                    if (!text) return KeepWaiting(tries, 100);
                    packDescription = text->getText().c_str();
                    Shoot("shop_pack_description");
                    const auto dialog =
                        main->getTutorial()->findChild(KGameEditorUser::kPotChoiceName, 2);
                    if (!dialog) return false;
                    Act("the pack dialog's DONE", PackDoneAct, [] { return !PotChoice(); });
                    tries = 0;
                    phase = kLesson;
                    return true;
                }
                case kLesson: {
                    // The pack's pot in the garden opens the lesson's boxes: each is read on
                    // with its button, up to the last, which waits for the way on.
                    if (potsAfterPack < 0) {
                        potsAfterPack =
                            int(stage->getMap()->getObjects(KGameEditor::kTypePot, -1).size());
                        if (const auto text = std::dynamic_pointer_cast<KGameTextSprite>(
                                main->getTutorial()->findChild(KButton::kPotDescriptionName, 2))) {
                            packDescriptionAfterDone = text->getText().c_str();
                        }
                    }
                    const VR50::str state = tutorial->getState();
                    const auto box = tutorial->findPopUp(state);
                    if (!box) return KeepWaiting(tries, 100);
                    if (lessonBoxes.empty() || lessonBoxes.back() != state.c_str()) {
                        lessonBoxes.push_back(state.c_str());
                        Shoot(std::string("shop_lesson_") + std::to_string(lessonBoxes.size()));
                        if (state == "TUTORIAL_UPGRADE_WELCOME2" ||
                            state == "TUTORIAL_UPGRADE_WELCOME3") {
                            tabPictures = tabPictures && box->getChildren()->size() >= 4;
                        }
                    }
                    std::shared_ptr<KButton> button;
                    for (const auto& child : *box->getChildren()) {
                        if (!button) button = std::dynamic_pointer_cast<KButton>(child.second);
                    }
                    if (button) {
                        Act("the lesson box's button", ReadOnAct, BoxGoneFrom(state.c_str()));
                        return KeepWaiting(tries, 100);
                    }
                    moneyBefore = shop->getMoney();
                    // A press the lesson refuses: nothing to wait for.
                    Act("the Upgrades tab under the lesson", TabAct(KGameEditorUser::kUpgradeTab),
                        Taken);
                    phase = kTabLocked;
                    return true;
                }
                case kTabLocked: {
                    tabStaysLocked = editor_view::CurrentTab(*shop) == KGameEditorUser::kPotTab;
                    const VR50::TVec2 p = FreePointOn(shop->getContinueButton(), main);
                    // No logic tick between the press and the look at the question: frames
                    // drawn faster than the ticks run show the question on its own as well.
                    KGameLogic::getDefault()->setSpeed(0.0f);
                    PressAct("the shop's Continue", int(p.x), int(p.y), Asked);
                    tries = 0;
                    phase = kReady2;
                    return true;
                }
                case kReady2: {
                    const auto yes = ConfirmYes();
                    if (!yes) return KeepWaiting(tries, 300);
                    questionAlone = !tutorial->findPopUp("TUTORIAL_UPGRADE_DONE");
                    KGameLogic::getDefault()->setSpeed(1.0f);
                    Shoot("shop_level2_question");
                    Act("yes, ready", YesAct, [] { return !Asked(); });
                    phase = kPlaying2;
                    return true;
                }
                case kPlaying2:
                    if (shop) return true;
                    editorGone = main && !main->isOnEditorMode();
                    playing2 = stage && stage->isPlaying();
                    lessonBoxClosed = !tutorial->findPopUp("TUTORIAL_UPGRADE_DONE");
                    wateringBefore =
                        KGameGlobal::getInstance()->getValue("timeTakesRequestWater", "").c_str();
                    Shoot("shop_level2_play");
                    if (playing2) {
                        Act(
                            "the win key", [] { PressKey('W'); },
                            [] { return PopUp("WIN") != nullptr; });
                    }
                    phase = kWon2;
                    return playing2;
                case kWon2:
                    if (!PopUpAt("WIN", kDialogX, kDialogY)) return true;
                    PressAct("the win's Continue", kContinueX, kContinueY,
                             [] { return !PopUpAt("WIN", kDialogX, kDialogY); });
                    tries = 0;
                    phase = kNext2;
                    return true;
                case kNext2:
                    // The win's Continue leads straight on to the next level.
                    if (!stage || stage->getCurrentLevel() != 3) return KeepWaiting(tries, 1000);
                    phase = kIntro3;
                    return true;
                case kIntro3:
                    if (!PopUpAt("INTRO", kIntroX, kIntroY)) return KeepWaiting(tries, 2000);
                    StartFromTheIntro();
                    tries = 0;
                    phase = kLesson3;
                    return true;
                case kLesson3: {
                    if (!shop || !editor_view::EditEnabled(*shop) ||
                        !editor_view::EditorLayer(*shop)->isVisible() ||
                        tutorial->getState() != "TUTORIAL_CHECK_MOVE_POT") {
                        return KeepWaiting(tries, 3000);
                    }
                    if (!noteStep(tutorial, "shop3_lesson_1_move")) return KeepWaiting(tries, 3000);
                    std::shared_ptr<KMapObject> pot;
                    for (const auto& candidate :
                         stage->getMap()->getObjects(KGameEditor::kTypePot, -1)) {
                        if (KGameEditorUser::isLessonPot(candidate)) pot = candidate;
                    }
                    if (!pot) return false;
                    lessonPot = pot;
                    lessonStart = pot->getPosition();
                    // The step's arrow points down at the lesson's pot, wherever it stands.
                    const auto box = tutorial->findPopUp("TUTORIAL_CHECK_MOVE_POT");
                    const auto arrow = box->findChild("tutorial_arrow_allowed", -1);
                    const VR50::TVec2 centre = pot->getImageCentre();
                    lessonArrowOnPot = arrow &&
                                       std::abs(arrow->getWorldPosition().x - centre.x) < 1 &&
                                       arrow->getWorldPosition().y < centre.y;
                    // The tabs stay put while the move is asked for: the Upgrades tab, then the
                    // pot lifted.
                    VR50::TVec2 point;
                    if (!game_run::ShopPass::abovePanel(pot, &point)) return false;
                    Act(
                        "the Upgrades tab, then the lesson's pot",
                        [point] {
                            TabAct(KGameEditorUser::kUpgradeTab)();
                            Click(int(point.x), int(point.y));
                        },
                        Holding);
                    tries = 0;
                    phase = kLessonLifted;
                    return true;
                }
                case kLessonLifted: {
                    lessonTabsLocked = editor_view::CurrentTab(*shop) == KGameEditorUser::kPotTab;
                    if (!editor_view::HeldObject(*shop)) return KeepWaiting(tries, 100);
                    Shoot("shop3_lesson_2_lifted");
                    // Off the marked place, on the open lawn.
                    Act(
                        "the pot put down off the marked place",
                        [] {
                            MoveMouse(600, 455);
                            Click(600, 455);
                        },
                        LetGo);
                    tries = 0;
                    phase = kWrongDrop;
                    return true;
                }
                case kWrongDrop: {
                    if (!warnedOffTarget && WarningShown(shop)) Shoot("shop3_lesson_warning");
                    warnedOffTarget = warnedOffTarget || WarningShown(shop);
                    if (editor_view::HeldObject(*shop) ||
                        shop->findChild(KGameEditorUser::kFlyingName, 2)) {
                        return KeepWaiting(tries, 100);
                    }
                    const auto pot = lessonPot.lock();
                    if (!pot) return false;
                    afterWrongDrop = pot->getPosition();
                    Shoot("shop3_lesson_3_returned");
                    VR50::TVec2 point;
                    if (!game_run::ShopPass::abovePanel(pot, &point)) return false;
                    PressAct("the lesson's pot lifted again", int(point.x), int(point.y), Holding);
                    tries = 0;
                    phase = kLessonLiftedAgain;
                    return true;
                }
                case kLessonLiftedAgain: {
                    if (!editor_view::HeldObject(*shop)) return KeepWaiting(tries, 100);
                    const VR50::TVec2 target = ShopPass::MarkedPlace();
                    Act(
                        "the pot put down on the marked place",
                        [target] {
                            MoveMouse(int(target.x), int(target.y));
                            Click(int(target.x), int(target.y));
                        },
                        [] { return !Holding(); });
                    tries = 0;
                    phase = kLessonMoved;
                    return true;
                }
                case kLessonMoved: {
                    if (tutorial->getState() != "TUTORIAL_CLICK_POT_TAB")
                        return KeepWaiting(tries, 100);
                    if (!noteStep(tutorial, "shop3_lesson_4_tabs")) return KeepWaiting(tries, 100);
                    if (const auto pot = lessonPot.lock()) onTarget = pot->getPosition();
                    Act("the Upgrades tab", TabAct(KGameEditorUser::kUpgradeTab),
                        OnTab(KGameEditorUser::kUpgradeTab));
                    tries = 0;
                    phase = kLessonUpgradesTab;
                    return true;
                }
                case kLessonUpgradesTab:
                    if (editor_view::CurrentTab(*shop) != KGameEditorUser::kUpgradeTab)
                        return false;
                    Shoot("shop3_lesson_5_upgrades");
                    Act("the Pots tab", TabAct(KGameEditorUser::kPotTab),
                        OnTab(KGameEditorUser::kPotTab));
                    tries = 0;
                    phase = kLessonNewPot;
                    return true;
                case kLessonNewPot: {
                    if (tutorial->getState() != "TUTORIAL_UPGRADE_DRAG_POT")
                        return KeepWaiting(tries, 100);
                    if (!noteStep(tutorial, "shop3_lesson_6_new_pot"))
                        return KeepWaiting(tries, 100);
                    potsBeforeNewPot =
                        int(stage->getMap()->getObjects(KGameEditor::kTypePot, -1).size());
                    moneyBeforeNewPot = shop->getMoney();
                    std::shared_ptr<KButtonEditSet> waiting;
                    const auto pots = editor_view::TabSlots(*shop)[KGameEditorUser::kPotTab];
                    for (const auto& slot : pots) {
                        if (slot->isMustPlace() && slot->getRemainingCount() > 0) waiting = slot;
                    }
                    if (!waiting) return false;
                    // In the hand, or (wrongly) asked about.
                    Act(
                        "the new pot waiting on the Pots tab", [waiting] { ClickAt(waiting); },
                        [] { return Holding() || Asked(); });
                    tries = 0;
                    phase = kLessonNewPotHeld;
                    return true;
                }
                case kLessonNewPotHeld: {
                    newPotAsked = newPotAsked || ConfirmYes() != nullptr;
                    if (!editor_view::HeldObject(*shop)) {
                        if (tutorial->getState() != "TUTORIAL_POTS_DONE")
                            return KeepWaiting(tries, 200);
                        potsAfterNewPot =
                            int(stage->getMap()->getObjects(KGameEditor::kTypePot, -1).size());
                        moneyAfterNewPot = shop->getMoney();
                        if (const auto pot = lessonPot.lock()) {
                            otherPotsStay = pot->getPosition() == onTarget;
                        }
                        phase = kLessonDone;
                        return true;
                    }
                    if (tries == 0) Shoot("shop3_lesson_7_new_pot_held");
                    if (tries > 200) return false;
                    PlaceAlongTheLawnHands(tries++, 560);
                    return true;
                }
                case kLessonDone: {
                    if (!noteStep(tutorial, "shop3_lesson_8_done")) return false;
                    const auto box = tutorial->findPopUp("TUTORIAL_POTS_DONE");
                    std::shared_ptr<KButton> ok;
                    for (const auto& child : *box->getChildren()) {
                        if (!ok) ok = std::dynamic_pointer_cast<KButton>(child.second);
                    }
                    if (!ok) return false;
                    Act("the last box's OK", ReadOnAct, BoxGoneFrom("TUTORIAL_POTS_DONE"));
                    tries = 0;
                    phase = kShop3;
                    return true;
                }
                case kShop3: {
                    if (!shop || !editor_view::EditEnabled(*shop) ||
                        !editor_view::EditorLayer(*shop)->isVisible() || tutorial->isActive()) {
                        return KeepWaiting(tries, 100);
                    }
                    freeInLevel3 = !tutorial->isActive();
                    Shoot("shop_level3");
                    Act("the Upgrades tab", TabAct(KGameEditorUser::kUpgradeTab),
                        OnTab(KGameEditorUser::kUpgradeTab));
                    phase = kUpgradesTab;
                    return true;
                }
                case kUpgradesTab: {
                    if (editor_view::CurrentTab(*shop) != KGameEditorUser::kUpgradeTab)
                        return false;
                    // Level 3 carries level 2's watering can on.
                    const auto slot = UpgradeSlot(shop, "water_fast");
                    if (!slot) return false;
                    price = slot->getUpgrade().lock()->price;
                    moneyBefore = shop->getMoney();
                    Act(
                        "the watering can",
                        [slot] {
                            MoveMouse(int(slot->getWorldPosition().x),
                                      int(slot->getWorldPosition().y));
                            Shoot("shop_upgrades_tab");
                            ClickAt(slot);
                        },
                        Asked);
                    tries = 0;
                    phase = kAsked;
                    return true;
                }
                case kAsked: {
                    const auto yes = ConfirmYes();
                    if (!yes) return KeepWaiting(tries, 200);
                    asked = true;
                    descriptionBeforeBuy = DescriptionShown(shop);
                    Shoot("shop_confirm");
                    Act("yes, buy it", YesAct, [] { return !Asked(); });
                    phase = kBought;
                    return true;
                }
                case kBought: {
                    if (ConfirmYes()) return true;
                    moneyAfter = shop->getMoney();
                    descriptionAfterBuy = DescriptionShown(shop);
                    Shoot("shop_bought");
                    // Pots are lifted on the Pots tab only.
                    Act("the Pots tab", TabAct(KGameEditorUser::kPotTab),
                        OnTab(KGameEditorUser::kPotTab));
                    phase = kPotsTab3;
                    return true;
                }
                case kPotsTab3: {
                    if (editor_view::CurrentTab(*shop) != KGameEditorUser::kPotTab) return false;
                    // The pot of level 2's pack, the lesson's pot, lifted off the garden again
                    // now that the lesson is over.
                    const auto pot = lessonPot.lock();
                    if (!pot) return false;
                    liftedPot = pot;
                    lifted = pot->getPosition();
                    childrenBeforeLift = pot->getChildren()->size();
                    VR50::TVec2 point;
                    if (!game_run::ShopPass::abovePanel(pot, &point)) return false;
                    PressAct("level 2's pot lifted", int(point.x), int(point.y), Holding);
                    tries = 0;
                    phase = kLifted;
                    return true;
                }
                case kLifted:
                    if (!editor_view::HeldObject(*shop)) return KeepWaiting(tries, 100);
                    Shoot("shop_lifted");
                    tries = 0;
                    phase = kMoved;
                    return true;
                case kMoved: {
                    if (!editor_view::HeldObject(*shop)) {
                        if (const auto pot = liftedPot.lock()) {
                            moved = pot->getPosition();
                            childrenAfterMove = pot->getChildren()->size();
                        }
                        Shoot("shop_moved");
                        phase = kPassing3;
                        return true;
                    }
                    if (tries > 200) return false;
                    PlaceAlongTheLawnHands(tries++, 520);
                    return true;
                }
                case kPassing3:
                    return passing(pass3, main, kPlaying3);
                case kPlaying3:
                    playing3 = stage && stage->isPlaying();
                    for (const auto& pot : stage->getMap()->getObjects(KGameEditor::kTypePot, -1)) {
                        potStaysMoved = potStaysMoved ||
                                        (pot == liftedPot.lock() && pot->getPosition() == moved);
                    }
                    wateringInPlay3 =
                        KGameGlobal::getInstance()->getValue("timeTakesRequestWater", "").c_str();
                    Shoot("shop_level3_play");
                    if (playing3) {
                        Act(
                            "the win key", [] { PressKey('W'); },
                            [] { return PopUp("WIN") != nullptr; });
                    }
                    tries = 0;
                    phase = kWon3;
                    return playing3;
                case kWon3:
                    if (!PopUpAt("WIN", kDialogX, kDialogY)) return KeepWaiting(tries, 1000);
                    PressAct("the win's Continue", kContinueX, kContinueY,
                             [] { return !PopUpAt("WIN", kDialogX, kDialogY); });
                    tries = 0;
                    phase = kNext3;
                    return true;
                case kNext3:
                    // The win's Continue leads straight on to the next level.
                    if (!stage || stage->getCurrentLevel() != 4) return KeepWaiting(tries, 1000);
                    tries = 0;
                    phase = kIntro4;
                    return true;
                case kIntro4:
                    if (!PopUpAt("INTRO", kIntroX, kIntroY)) return KeepWaiting(tries, 2000);
                    boughtAt = stage->getUpgradesHandler()->getBoughtLevel("water_fast");
                    activeInLevel4 = stage->getUpgradesHandler()->isUpgradeActive("water_fast");
                    StartFromTheIntro();
                    phase = kPassing4;
                    return true;
                case kPassing4:
                    return passing(pass4, main, kPlaying4);
                case kPlaying4:
                    playing4 = stage && stage->isPlaying();
                    wateringInPlay4 =
                        KGameGlobal::getInstance()->getValue("timeTakesRequestWater", "").c_str();
                    phase = kDone;
                    return false;
                default:
                    return false;
            }
        },
        "--cheat=" + code);
    EXPECT_TRUE(dialogShown) << "level 2 offers its pot pack";
    EXPECT_TRUE(shopHiddenUnderDialog);
    EXPECT_EQ(packDescription, "Pack 1: a pot for two plants.")
        << "the hovered pack of level 2 describes its pot";
    EXPECT_EQ(packDescriptionAfterDone, "") << "the description goes with the dialog";
    EXPECT_EQ(potsAfterPack, potsBefore + 1) << "DONE puts the pack's pot in the garden";
    EXPECT_EQ(lessonBoxes,
              (std::vector<std::string>{"TUTORIAL_UPGRADE_WELCOME2", "TUTORIAL_UPGRADE_WELCOME3",
                                        "TUTORIAL_UPGRADE_DONE"}))
        << "the pack's pot opens the shop's lesson, read on box by box";
    EXPECT_TRUE(tabPictures) << "the shop puts its tabs' pictures on the lesson's boxes";
    EXPECT_TRUE(tabStaysLocked) << "the lesson keeps the shop on its Pots tab";
    EXPECT_GE(moneyBefore, kMoney) << "the score is the money";
    EXPECT_TRUE(editorGone);
    EXPECT_TRUE(playing2) << "yes to the ready question starts play";
    EXPECT_TRUE(lessonBoxClosed) << "the lesson's last box goes with the shop";
    EXPECT_TRUE(questionAlone) << "Continue's question is not drawn over the lesson's last box";
    EXPECT_EQ(lesson3,
              (std::vector<std::string>{"TUTORIAL_CHECK_MOVE_POT", "TUTORIAL_CLICK_POT_TAB",
                                        "TUTORIAL_UPGRADE_DRAG_POT", "TUTORIAL_POTS_DONE"}))
        << "level 3's lesson, step by step, reached by clicks";
    EXPECT_TRUE(lessonArrowOnPot) << "the move step's arrow points at the lesson's pot";
    EXPECT_TRUE(lessonTabsLocked) << "the move step keeps the store on its Pots tab";
    EXPECT_TRUE(warnedOffTarget) << "a drop off the marked place is refused";
    EXPECT_EQ(afterWrongDrop, lessonStart) << "and the pot flies back to where it stood";
    EXPECT_EQ(onTarget, VR50::TVec2(320, 364)) << "the pot stands where the marked place puts it";
    EXPECT_FALSE(newPotAsked) << "the lesson's new pot is taken without a question";
    EXPECT_EQ(potsAfterNewPot, potsBeforeNewPot + 1) << "the new pot stands in the garden";
    EXPECT_EQ(moneyAfterNewPot, moneyBeforeNewPot) << "it is the level's gift";
    EXPECT_TRUE(otherPotsStay);
    EXPECT_TRUE(freeInLevel3) << "the last box's OK frees the store";
    EXPECT_TRUE(asked) << "the watering can is asked for";
    EXPECT_GT(price, 100) << "an upgrade costs a good part of a level's earnings";
    EXPECT_EQ(moneyAfter, moneyBefore - price) << "and paid";
    EXPECT_NE(descriptionBeforeBuy, "") << "the watering can is described on its slot";
    EXPECT_EQ(descriptionAfterBuy, "") << "the bought can's description stays on the lawn";
    EXPECT_NE(wateringInPlay3, wateringBefore);
    EXPECT_EQ(wateringInPlay3, "1") << "level 3 plays with the faster watering";
    EXPECT_NE(lifted, moved);
    EXPECT_EQ(childrenAfterMove, childrenBeforeLift) << "the drag left something on the pot";
    EXPECT_TRUE(playing3) << "the shop pass leaves the shop with clicks";
    EXPECT_TRUE(potStaysMoved) << "the pot stands where the player put it";
    EXPECT_EQ(boughtAt, 3) << "the purchase is in the profile";
    EXPECT_TRUE(activeInLevel4);
    EXPECT_TRUE(playing4);
    EXPECT_EQ(wateringInPlay4, "1") << "a later level of the venue plays with it too";
    EXPECT_EQ(phase, kDone);
}

// Level 12's shop as a player meets it: the palm in its painted tyres bought, then a pot lifted.
// While the pot is in the hand the garden is veiled, and under the veil the palm stands as bought:
// every pixel of its place is the bought garden's, darkened, not the plain tyre planter it
// replaced (the placement view drew the venue's whole map, the garden as its level began, over
// the shop).
TEST_F(ShopRun, WhileAPotIsHeldTheBoughtDecorationStandsAsBought) {
    enum Phase { kIntro, kOpen, kAsk, kAsked, kBought, kLift, kHeld, kDone };
    int phase = kIntro, at = 0, tries = 0;
    d3d9test::Pixels bought, held;
    bool palmStands = false;
    RunGame([&](int n) {
        if (PlayedLongerThan(kShopRunLimitMs)) return false;
        StartWithGarden(n, 12, level_player::kSeasideGarden, 2000, 11);
        // Each act waits for its answer before the run goes on.
        if (n < 30 || n < at + 8 || route_.Waiting()) return true;
        at = n;
        const std::shared_ptr<KGameMain> main = FindGameMain();
        const std::shared_ptr<KGameEditorUser> shop = RunningShop(main);
        const std::shared_ptr<KStage> stage = RunningStage();
        const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
        switch (phase) {
            case kIntro:
                if (!PopUpAt("INTRO", kIntroX, kIntroY)) return KeepWaiting(tries, 300);
                StartFromTheIntro();
                tries = 0;
                phase = kOpen;
                return true;
            case kOpen: {
                // A pot pack to choose, or a box to read, first.
                bool goOn = true;
                if (!ShopFree(shop, tries, &goOn)) return goOn;
                tries = 0;
                phase = kAsk;
                return true;
            }
            case kAsk: {
                const auto slot = UpgradeSlot(shop, "tirepalm");
                if (!slot) return false;
                const auto tabs = editor_view::TabSlots(*shop);
                for (size_t tab = 0; tab < tabs.size(); ++tab) {
                    if (std::find(tabs[tab].begin(), tabs[tab].end(), slot) != tabs[tab].end()) {
                        shop->selectTab(int(tab));
                    }
                }
                Act(
                    "the palm", [slot] { ClickAt(slot); }, Asked);
                phase = kAsked;
                return true;
            }
            case kAsked: {
                if (!ConfirmYes()) return KeepWaiting(tries, 40);
                Act("yes, buy it", YesAct, [] { return !Asked(); });
                tries = 0;
                phase = kBought;
                return true;
            }
            case kBought: {
                const auto slot = UpgradeSlot(shop, "tirepalm");
                if (!slot || !slot->isPurchased() || ConfirmYes()) return KeepWaiting(tries, 100);
                const auto scenery = stage->getMap()->getSceneryRoot();
                palmStands = scenery->findChild("tirepalm_loc", -1) != nullptr &&
                             scenery->findChild("backtire", -1) == nullptr;
                // Off the shelf and the garden's objects: nothing to wait for.
                Act(
                    "the pointer aside", [] { MoveMouse(980, 420); }, Taken);
                tries = 0;
                phase = kLift;
                return true;
            }
            case kLift: {
                if (bought.argb.empty()) {
                    bought = ReadFrame();
                    Shoot("shop12_bought", bought);
                }
                // The pot farthest from the palm, as a player takes it.
                std::shared_ptr<KMapObject> pot;
                for (const auto& object : stage->getMap()->getObjects(KGameEditor::kTypePot, -1)) {
                    if (!pot || object->getPosition().x > pot->getPosition().x) pot = object;
                }
                VR50::TVec2 p;
                if (!pot || !level_player::ClickPoint(pot, &p)) return false;
                PressAct("the pot farthest from the palm", int(p.x), int(p.y), Holding);
                phase = kHeld;
                return true;
            }
            case kHeld:
                if (!editor_view::HeldObject(*shop)) return false;
                held = ReadFrame();
                Shoot("shop12_pot_held", held);
                phase = kDone;
                return false;
        }
        return false;
    });
    ASSERT_EQ(phase, kDone) << "the shop was not reached, or no pot was lifted";
    EXPECT_TRUE(palmStands);
    // The palm's place, left of the pots: each pixel under the veil is the bought one halved.
    int differing = 0, seen = 0;
    for (unsigned y = 100; y < 300; ++y) {
        for (unsigned x = 40; x < 190; ++x) {
            const uint32_t before = bought.At(x, y), now = held.At(x, y);
            int worst = 0;
            for (int shift : {0, 8, 16}) {
                const int expected = int((before >> shift) & 0xFF) / 2;
                worst = std::max(worst, std::abs(int((now >> shift) & 0xFF) - expected));
            }
            differing += worst > 24;
            ++seen;
        }
    }
    EXPECT_LT(differing, seen / 50)
        << "the palm's place under the held pot's veil is another picture";
}

// The garden level 5 leaves a player who bought the lantern: it stands on its place by the right
// hedge, beside the two starting pots.
const char* const kGardenWithTheLantern =
    "<Version><mapobjects>"
    "<dec_light><loc><x>870</x><y>160</y></loc><standPos>0</standPos><type>23</type>"
    "<subtype>1</subtype></dec_light>"
    "<pot1><loc><x>200</x><y>312</y></loc><standPos>0</standPos><type>22</type>"
    "<subtype>0</subtype></pot1>"
    "<pot1><loc><x>200</x><y>520</y></loc><standPos>1</standPos><type>22</type>"
    "<subtype>0</subtype></pot1>"
    "</mapobjects></Version>";

// Level 6's shop with the lantern by the right hedge: the pointer on the lantern shows the drag
// sign, and its label "Drag me to a new place!" is drawn wholly on the screen: its cream bubble
// is seen, and none of it at the screen's right edge, where it was cut off.
TEST_F(ShopRun, TheDragLabelOverTheLanternByTheRightHedgeIsReadWhole) {
    enum Phase { kIntro, kOpen, kHover, kLook, kDone };
    int phase = kIntro, at = 0, tries = 0;
    int bubble = -1, bubbleAtTheEdge = -1;
    float textLeft = -1, textRight = -1;
    RunGame([&](int n) {
        if (PlayedLongerThan(kShopRunLimitMs)) return false;
        StartWithGarden(n, 6, kGardenWithTheLantern, 2000, 1);
        if (n < 30 || n < at + 8 || route_.Waiting()) return true;
        at = n;
        const std::shared_ptr<KGameEditorUser> shop = Shop();
        switch (phase) {
            case kIntro:
                if (!PopUpAt("INTRO", kIntroX, kIntroY)) return KeepWaiting(tries, 300);
                StartFromTheIntro();
                tries = 0;
                phase = kOpen;
                return true;
            case kOpen: {
                bool goOn = true;
                if (!ShopFree(shop, tries, &goOn)) return goOn;
                std::shared_ptr<KMapObject> lantern;
                for (const auto& object : shop->getMap()->getAllObjects()) {
                    if (object->getName() == "dec_light") lantern = object;
                }
                VR50::TVec2 p;
                if (!lantern || !level_player::ClickPoint(lantern, &p)) {
                    ADD_FAILURE() << "no lantern where the pointer finds it";
                    return false;
                }
                const int x = int(p.x), y = int(p.y);
                Act(
                    "the pointer on the lantern", [x, y] { MoveMouse(x, y); },
                    [] {
                        const auto now = Shop();
                        return now && now->findChild("pop", 2) != nullptr;
                    });
                tries = 0;
                phase = kLook;
                return true;
            }
            case kLook: {
                const auto label =
                    std::dynamic_pointer_cast<KGameSprite>(shop->findChild("pop", 2));
                if (!label) return false;
                const d3d9test::Pixels frame = ReadFrame();
                Shoot("shop6_drag_label_lantern", frame);
                // The rows of its picture (200 pixels high) whichever way it hangs from its place.
                const int middle = int(label->getWorldPosition().y);
                bubble = bubbleAtTheEdge = 0;
                for (int y = std::max(0, middle - 200); y < std::min(kHeight, middle + 200); ++y) {
                    for (int x = 0; x < kWidth; ++x) {
                        if (d3d9test::ColorDistance(frame.At(unsigned(x), unsigned(y)),
                                                    0xFFFFF8E6u) > 6) {
                            continue;
                        }
                        ++bubble;
                        if (x >= kWidth - 2) ++bubbleAtTheEdge;
                    }
                }
                for (const auto& child : *label->getChildren()) {
                    if (const auto text =
                            std::dynamic_pointer_cast<KGameTextSprite>(child.second)) {
                        textLeft = text->getWorldPosition().x - 100;
                        textRight = text->getWorldPosition().x + 100;
                    }
                }
                phase = kDone;
                return false;
            }
            default:
                return false;
        }
    });
    ASSERT_EQ(phase, kDone) << "the shop was not reached, or the lantern showed no drag sign";
    EXPECT_GT(bubble, 1000) << "the label's bubble is not seen";
    EXPECT_EQ(bubbleAtTheEdge, 0) << "the label is cut off at the right edge";
    // The text's box (200 pixels wide, around its place) on the screen.
    EXPECT_GE(textLeft, 0);
    EXPECT_LE(textRight, float(kWidth));
}

// A quick player presses a second item of the store while the question for the first is open
// (level 2, its lesson's last box up): the question is about the first, so the second is neither
// shown in the garden nor given. Yes buys the first alone, and play begins with what was paid.
TEST_F(ShopRun, AnItemPressedWhileAnotherIsAskedForIsNotGiven) {
    enum Phase { kIntro, kPack, kLesson, kAsk, kAsked, kPressedSecond, kBought, kReady, kPlay };
    int phase = kIntro, at = 0, tries = 0;
    bool asked = false, stonesWhileAsked = true, stonesInPlay = true, playing = false;
    int moneyBefore = -1, moneyAfter = -1, price = -1;
    const auto stones = [](const std::shared_ptr<KStage>& stage) {
        const auto map = stage ? stage->getMap() : nullptr;
        const auto scenery = map ? map->getSceneryRoot() : nullptr;
        return scenery && scenery->findChild("grass_stone_loc", -1) != nullptr;
    };
    RunGame([&](int n) {
        if (PlayedLongerThan(kShopRunLimitMs)) return false;
        StartWithGarden(n, 2, kGardenOfLevelOne, kMoney);
        // Each act waits for its answer before the run goes on.
        if (n < 30 || n < at + 8 || route_.Waiting()) return true;
        at = n;
        const std::shared_ptr<KGameMain> main = FindGameMain();
        const std::shared_ptr<KGameEditorUser> shop = RunningShop(main);
        const std::shared_ptr<KStage> stage = RunningStage();
        const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
        switch (phase) {
            case kIntro:
                if (!PopUpAt("INTRO", kIntroX, kIntroY)) return KeepWaiting(tries, 300);
                StartFromTheIntro();
                tries = 0;
                phase = kPack;
                return true;
            case kPack: {
                const auto dialog =
                    main ? main->getTutorial()->findChild(KGameEditorUser::kPotChoiceName, 2)
                         : nullptr;
                const auto done = dialog ? dialog->findChild("select_pot_bt_done", -1) : nullptr;
                if (!shop || !done) return KeepWaiting(tries, 100);
                Act("the pack dialog's DONE", PackDoneAct, [] { return !PotChoice(); });
                tries = 0;
                phase = kLesson;
                return true;
            }
            case kLesson: {
                // The lesson's boxes read on up to the last, which leaves the store free.
                const auto box = tutorial->findPopUp(tutorial->getState());
                if (!box) return KeepWaiting(tries, 100);
                for (const auto& child : *box->getChildren()) {
                    if (std::dynamic_pointer_cast<KButton>(child.second)) {
                        Act("the lesson box's button", ReadOnAct,
                            BoxGoneFrom(tutorial->getState().c_str()));
                        return KeepWaiting(tries, 100);
                    }
                }
                phase = kAsk;
                return true;
            }
            case kAsk: {
                const auto lantern = UpgradeSlot(shop, "dec_light");
                if (!lantern) return false;
                price = lantern->getUpgrade().lock()->price;
                moneyBefore = shop->getMoney();
                Act(
                    "the lantern", [lantern] { ClickAt(lantern); }, Asked);
                tries = 0;
                phase = kAsked;
                return true;
            }
            case kAsked: {
                if (!ConfirmYes()) return KeepWaiting(tries, 200);
                asked = true;
                const auto second = UpgradeSlot(shop, "grass_stone");
                if (!second) return false;
                // The press under the question, given once: it must give nothing.
                ActOnce(
                    "the stones under the question", [second] { ClickAt(second); }, Taken);
                tries = 0;
                phase = kPressedSecond;
                return true;
            }
            case kPressedSecond:
                // The press has its frames to take effect: a slot's press shows its item at once.
                if (++tries < 10) return true;
                stonesWhileAsked = stones(stage);
                Shoot("shop_second_item_while_asked");
                if (!ConfirmYes()) return false;
                Act("yes, buy the lantern", YesAct, [] { return !Asked(); });
                tries = 0;
                phase = kBought;
                return true;
            case kBought: {
                if (ConfirmYes()) return KeepWaiting(tries, 100);
                moneyAfter = shop->getMoney();
                const VR50::TVec2 p = FreePointOn(shop->getContinueButton(), main);
                PressAct("the shop's Continue", int(p.x), int(p.y), Asked);
                tries = 0;
                phase = kReady;
                return true;
            }
            case kReady: {
                const auto yes = ConfirmYes();
                if (!yes) return KeepWaiting(tries, 300);
                Act("yes, ready", YesAct, [] { return !Asked(); });
                tries = 0;
                phase = kPlay;
                return true;
            }
            default:
                if (shop || !stage || !stage->isPlaying()) return KeepWaiting(tries, 300);
                playing = true;
                stonesInPlay = stones(stage);
                Shoot("shop_second_item_in_play");
                return false;
        }
    });
    EXPECT_TRUE(asked) << "the lantern is asked for";
    EXPECT_FALSE(stonesWhileAsked) << "the stones, pressed under the question, show in the garden";
    EXPECT_TRUE(playing);
    EXPECT_FALSE(stonesInPlay) << "the stones stand in the garden without being paid";
    EXPECT_EQ(moneyAfter, moneyBefore - price) << "the lantern alone is paid";
}

// Level 3's lesson skipped at each of its steps, in the first and third while the step's pot is
// held: the skip button's question answered yes ends the lesson at once, the pot in hand goes
// down anywhere, the store is free (its tabs switch) and the shop pass puts every pot down and
// leaves, so play begins.
struct SkipCase {
    const char* step;
    bool holding;  // the step's pot in the player's hand when the skip is pressed
};

class ShopLessonSkipRun : public EditorGameRun, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(ShopLessonSkipRun, SkippingTheLessonFreesTheStoreAndPlayBegins) {
    const SkipCase c = GetParam();
    enum Phase { kIntro, kToStep, kSkip, kAsked, kFree, kPassing, kDone };
    int phase = kIntro;
    int at = 0, tries = 0;
    bool tabClicked = false;
    bool reached = false, ended = false, skipGone = false, tabsFree = false, playing = false;
    ShopPass lesson, pass;
    RunGame([&](int n) {
        if (PlayedLongerThan(kShopRunLimitMs)) return false;
        StartWithGarden(n, 3, level_player::kGardenOfLevel2, kMoney, 2);
        // The shop pass paces its own clicks; the other steps wait a few frames between two.
        const bool paced = phase == kToStep || phase == kPassing;
        // Each act waits for its answer before the run goes on.
        if (n < 30 || (!paced && n < at + 8) || route_.Waiting()) return true;
        at = n;
        const std::shared_ptr<KGameMain> main = FindGameMain();
        const std::shared_ptr<KGameEditorUser> shop = RunningShop(main);
        const std::shared_ptr<KStage> stage = RunningStage();
        const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
        const auto skip = main ? std::dynamic_pointer_cast<KButton>(
                                     main->findChild(KGameMain::kSkipButtonName, -1))
                               : nullptr;
        switch (phase) {
            case kIntro:
                if (!PopUpAt("INTRO", kIntroX, kIntroY)) return KeepWaiting(tries, 2000);
                StartFromTheIntro();
                tries = 0;
                phase = kToStep;
                return true;
            case kToStep: {
                // The lesson followed as the shop pass follows it, up to the step.
                if (!KeepWaiting(tries, 3000)) return false;
                const bool atStep = tutorial->getState() == c.step &&
                                    tutorial->findPopUp(tutorial->getState()) &&
                                    (!c.holding || editor_view::HeldObject(*shop));
                if (atStep) {
                    reached = true;
                    phase = kSkip;
                    return true;
                }
                VR50::TVec2 click;
                bool due = false;
                if (!lesson.next(main, &click, &due)) return false;
                // At the step, the pot is only lifted (the pass would put it down next).
                if (due && click.x >= 0 &&
                    !(tutorial->getState() == c.step && editor_view::HeldObject(*shop))) {
                    PlayerHands(int(click.x), int(click.y));
                }
                return true;
            }
            case kSkip:
                if (!skip) return false;
                Shoot(std::string("shop3_skip_") + c.step);
                Act(
                    "the lesson's Skip", [skip] { ClickAt(skip); }, Asked);
                tries = 0;
                phase = kAsked;
                return true;
            case kAsked: {
                const auto yes = ConfirmYes();
                if (!yes) return KeepWaiting(tries, 100);
                Act("yes, skip", YesAct, [] { return !Asked(); });
                tries = 0;
                phase = kFree;
                return true;
            }
            case kFree:
                if (ConfirmYes()) return KeepWaiting(tries, 100);
                ended = !tutorial->isActive();
                // The button goes at the game main's next tick (a deferred removal), which a
                // quick machine's frames may not have reached yet.
                skipGone = !main->findChild(KGameMain::kSkipButtonName, -1);
                if (!skipGone) return KeepWaiting(tries, 100);
                if (editor_view::HeldObject(*shop)) {
                    // The pot in hand goes down first: a held pot takes the presses.
                    VR50::TVec2 click;
                    bool due = false;
                    if (!pass.next(main, &click, &due)) return false;
                    if (due && click.x >= 0) PlayerHands(int(click.x), int(click.y));
                    return true;
                }
                if (editor_view::CurrentTab(*shop) != KGameEditorUser::kUpgradeTab) {
                    // The press switches it: once the route has its answer, the tab is shown.
                    if (tabClicked) return false;
                    Act("the Upgrades tab", TabAct(KGameEditorUser::kUpgradeTab),
                        OnTab(KGameEditorUser::kUpgradeTab));
                    tabClicked = true;
                    return true;
                }
                tabsFree = true;
                phase = kPassing;
                return true;
            case kPassing: {
                VR50::TVec2 click;
                bool due = false;
                if (pass.next(main, &click, &due)) {
                    if (due && click.x >= 0) PlayerHands(int(click.x), int(click.y));
                    return true;
                }
                if (!pass.passed()) return false;
                playing = stage && stage->isPlaying();
                phase = kDone;
                return false;
            }
            default:
                return false;
        }
    });
    EXPECT_TRUE(reached) << "the step was reached by clicks";
    EXPECT_TRUE(ended) << "yes to the skip question ends the lesson";
    EXPECT_TRUE(skipGone);
    EXPECT_TRUE(tabsFree) << "the store's tabs switch again";
    EXPECT_TRUE(playing) << "every pot put down, the shop left and play begun";
    EXPECT_EQ(phase, kDone);
}

std::string SkipCaseName(const ::testing::TestParamInfo<SkipCase>& param) {
    return std::string(param.param.step).substr(9) + (param.param.holding ? "_Holding" : "");
}

INSTANTIATE_TEST_SUITE_P(EveryStep, ShopLessonSkipRun,
                         ::testing::Values(SkipCase{"TUTORIAL_CHECK_MOVE_POT", true},
                                           SkipCase{"TUTORIAL_CLICK_POT_TAB", false},
                                           SkipCase{"TUTORIAL_UPGRADE_DRAG_POT", true},
                                           SkipCase{"TUTORIAL_POTS_DONE", false}),
                         SkipCaseName);

// What the garden holds once play begins after the shop: every pot's place and the balance.
std::string PlayBegun(const std::shared_ptr<KStage>& stage) {
    if (!stage->isPlaying()) return std::string();
    std::ostringstream out;
    for (const auto& pot : stage->getMap()->getObjects(KGameEditor::kTypePot, -1)) {
        out << "pot " << pot->getPosition().x << "," << pot->getPosition().y << "\n";
    }
    out << "money " << stage->getGameData()->getEconomy()->getBalance() << "\n";
    return out.str();
}

class ShopPassRun : public ReplayRun {
protected:
    static LevelReplay LevelTwo() {
        LevelReplay replay;
        replay.record = std::string(VR50_TEST_DIR) + "/shop_pass.txt";
        replay.level = 2;
        replay.setUp = [] { KGameGlobal::setUserInt("score_level1", kMoney); };
        replay.end = PlayBegun;
        return replay;
    }
};

// The shop pass's clicks are part of the level's record: replayed on the logic alone they choose
// the pack and leave the shop again, and play begins with the same garden and balance.
TEST_F(ShopPassRun, ARecordThroughTheShopReplaysToTheSamePlay) {
    const std::string end = Replay(LevelTwo());
    EXPECT_NE(end.find("pot "), std::string::npos) << "the pack's pot stands in the garden";
    EXPECT_EQ(end, ReadText(std::string(VR50_TEST_DIR) + "/shop_pass_expected.txt"));
}

// The player behind the record: the intro's "Start!", then the shop pass, until play begins. It
// runs only with VR50_UPDATE_REFERENCES set.
TEST_F(ShopPassRun, TheShopPassLeavesTheShopWithClicks) {
    if (std::getenv("VR50_UPDATE_REFERENCES") == nullptr) {
        GTEST_SKIP() << "records shop_pass with VR50_UPDATE_REFERENCES set";
    }
    bool started = false;
    ShopPass pass;
    std::string record;
    const std::string end = Record(
        LevelTwo(),
        [&](const std::shared_ptr<KStage>&, VR50::TVec2* point) {
            if (!started) {
                if (!PopUpAt("INTRO", kIntroX, kIntroY)) return false;
                started = true;
                *point = VR50::TVec2(kIntroStartX, kIntroStartY);
                return true;
            }
            bool due = false;
            return pass.next(FindGameMain(), point, &due) && due && point->x >= 0;
        },
        &record);
    ASSERT_FALSE(record.empty());
    ASSERT_FALSE(end.empty()) << "play never began";
    std::ofstream(std::string(VR50_TEST_DIR) + "/shop_pass.txt", std::ios::binary) << record;
    std::ofstream(std::string(VR50_TEST_DIR) + "/shop_pass_expected.txt") << end;
}

}  // namespace
