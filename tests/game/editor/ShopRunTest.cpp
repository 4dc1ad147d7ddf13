// The shop in the running game between two levels. Level 2 opens the shop after its intro: the
// pot pack is chosen, a watering can is bought on the upgrades tab (asked, paid, the money counter
// lower), continue asks whether the player is ready and play begins with the faster watering.
// Level 2 won, level 3 opens the shop again: the pot of level 2's pack stands in the garden, the
// player lifts it to another place, the shop pass leaves the shop, and level 3 is played with the
// pot where it was put. (Level 3's own list of upgrades has no watering can, so the one bought in
// level 2 is in the profile but has nothing to act on there.)
#include <fstream>
#include <sstream>
#include <string>

#include "core/files/Settings.h"
#include "game/app/KEditorLink.h"
#include "game/core/KEconomyHandler.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KScriptInterface.h"
#include "game/editor/KButtonEditSet.h"
#include "game/editor/KGameEditorUser.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/KPlant.h"
#include "game/level/KCarryingItem.h"
#include "game/level/KGameData.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/LevelPlayerSupport.h"
#include "game/screen/ShopPassSupport.h"
#include "game/upgrade/KUpgrade.h"
#include "game/upgrade/KUpgradesHandler.h"
#include "platform/app/Platform.h"

namespace {

using namespace game_run;

std::string CheatCode() {
    std::ifstream in(std::string(BLOOMRALLY_ASSETS_DIR) + "/settings.xml");
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    const std::string open = "<encryptionkey>";
    const size_t start = all.find(open);
    const size_t end = all.find("</encryptionkey>");
    if (start == std::string::npos || end == std::string::npos) return std::string();
    const std::string key = all.substr(start + open.size(), end - start - open.size());
    return VR50::CheatCodeFor(VR50::MachineId(), VR50::str(key.c_str())).c_str();
}

constexpr Uint32 kRunLimitMs = 240000;
constexpr int kMoney = 500;

std::shared_ptr<KButtonEditSet> UpgradeSlot(const std::shared_ptr<KGameEditorUser>& shop,
                                            const char* name) {
    for (const auto& list : shop->getTabSlots()) {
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
    VR50::TPlatformData* data = VR50::TPlatform::Get()->GetData();
    data->PostEvent(VR50::kEventMouseMove, 0, 0, int(p.x), int(p.y), true);
    data->PostEvent(VR50::kEventLeftDown, 0, 0, int(p.x), int(p.y), true);
    data->PostEvent(VR50::kEventLeftUp, 0, 0, int(p.x), int(p.y), true);
}

class ShopRun : public GameRun {
protected:
    void TearDown() override {
        dxut::DXUTSetCallbackD3D9DeviceAcceptable(nullptr);
        dxut::DXUTSetCallbackDeviceChanging(nullptr);
        dxut::DXUTSetCallbackD3D9DeviceCreated(nullptr);
        dxut::DXUTSetCallbackD3D9DeviceReset(nullptr);
        dxut::DXUTSetCallbackD3D9DeviceLost(nullptr);
        dxut::DXUTSetCallbackD3D9DeviceDestroyed(nullptr);
        dxut::DXUTSetCallbackFrameMove(nullptr);
        dxut::DXUTSetCallbackD3D9FrameRender(nullptr);
        KGameEditor::setHooks({});
        KButton::setPotDescriptionHook(nullptr);
        GameRun::TearDown();
    }
};

TEST_F(ShopRun, BoughtAndPlacedInTheShopThePlayerPlaysTheNextLevelsWithIt) {
    const std::string code = CheatCode();
    ASSERT_FALSE(code.empty());
    enum Phase {
        kIntro2,
        kPackDialog,
        kPotsTab,
        kUpgradesTab,
        kAsked,
        kBought,
        kReady,
        kPlaying2,
        kWon2,
        kMap,
        kIntro3,
        kShop3,
        kLifted,
        kMoved,
        kPassing,
        kPlaying3,
        kDone
    };
    int phase = kIntro2;
    int at = 0;
    int tries = 0;
    bool dialogShown = false, shopHiddenUnderDialog = false, asked = false, editorGone = false;
    int moneyBefore = -1, moneyAfter = -1, potsBefore = -1, potsAfterPack = -1;
    std::string wateringBefore, wateringInPlay;
    int boughtAt = -1;
    bool activeInLevel3 = false, playing2 = false, playing3 = false, potStaysMoved = false;
    VR50::TVec2 lifted(-1, -1), moved(-1, -1);
    std::weak_ptr<KMapObject> liftedPot;
    ShopPass pass;
    RunGame(
        [&](int n) {
            if (SDL_GetTicks() > kRunLimitMs) return false;
            if (n == 5) {
                KScriptInterface::getInstance()->CreateNewUser("Robin");
                KGameGlobal::setUserInt("win_level1", 1);
                KGameGlobal::setUserInt("score_level1", kMoney);
                KGameGlobal::setUserInt("selected_difficulty", 0);
            }
            if (n == 10) {
                lua_State* state = game::GameScriptState();
                lua_pushnumber(state, 2);
                lua_setglobal(state, "gCurrentLevel");
                StartLevelFromMenu();
            }
            if (n < 30) return true;
            const std::shared_ptr<KGameMain> main = FindGameMain();
            const std::shared_ptr<KGameEditorUser> shop = RunningShop(main);
            const std::shared_ptr<KStage> stage = RunningStage();
            if (n < at + 8) return true;
            at = n;
            switch (phase) {
                case kIntro2:
                    if (!PopUpAt("INTRO", kIntroX, kIntroY)) return true;
                    Shoot("shop_intro_level2");
                    potsBefore = int(stage->getMap()->getObjects(KGameEditor::kTypePot, -1).size());
                    wateringBefore =
                        KGameGlobal::getInstance()->getValue("timeTakesRequestWater", "").c_str();
                    Click(kIntroStartX, kIntroStartY);
                    phase = kPackDialog;
                    return true;
                case kPackDialog: {
                    if (!shop || !shop->isEditEnabled()) return ++tries < 100;
                    const auto dialog =
                        main->getTutorial()->findChild(KGameEditorUser::kPotChoiceName, 2);
                    if (!dialog) return ++tries < 100;
                    dialogShown = true;
                    shopHiddenUnderDialog = !shop->getEditorLayer()->isVisible();
                    Shoot("shop_pack_dialog");
                    ClickAt(dialog->findChild("select_pot_bt_done", -1));
                    phase = kPotsTab;
                    return true;
                }
                case kPotsTab:
                    if (!shop->getEditorLayer()->isVisible()) return true;
                    potsAfterPack =
                        int(stage->getMap()->getObjects(KGameEditor::kTypePot, -1).size());
                    moneyBefore = shop->getMoney();
                    Shoot("shop_pots_tab");
                    ClickAt(shop->getTabButtons()[KGameEditorUser::kUpgradeTab]);
                    phase = kUpgradesTab;
                    return true;
                case kUpgradesTab: {
                    if (shop->getCurrentTab() != KGameEditorUser::kUpgradeTab) return false;
                    const auto slot = UpgradeSlot(shop, "water_fast");
                    if (!slot) return false;
                    MoveMouse(int(slot->getWorldPosition().x), int(slot->getWorldPosition().y));
                    Shoot("shop_upgrades_tab");
                    ClickAt(slot);
                    phase = kAsked;
                    return true;
                }
                case kAsked: {
                    const auto yes = ConfirmYes();
                    if (!yes) return ++tries < 200;
                    asked = true;
                    Shoot("shop_confirm");
                    ClickAt(yes);
                    phase = kBought;
                    return true;
                }
                case kBought:
                    if (ConfirmYes()) return true;
                    moneyAfter = shop->getMoney();
                    Shoot("shop_bought");
                    {
                        const VR50::TVec2 p = FreePointOn(shop->getContinueButton(), main);
                        Click(int(p.x), int(p.y));
                    }
                    phase = kReady;
                    return true;
                case kReady: {
                    const auto yes = ConfirmYes();
                    if (!yes) return ++tries < 300;
                    ClickAt(yes);
                    phase = kPlaying2;
                    return true;
                }
                case kPlaying2:
                    if (shop) return true;
                    editorGone = main && !main->isOnEditorMode();
                    playing2 = stage && stage->isPlaying();
                    wateringInPlay =
                        KGameGlobal::getInstance()->getValue("timeTakesRequestWater", "").c_str();
                    Shoot("shop_level2_play");
                    PressKey('W');
                    phase = kWon2;
                    return playing2;
                case kWon2:
                    if (!PopUpAt("WIN", kDialogX, kDialogY)) return true;
                    Click(kContinueX, kContinueY);
                    phase = kMap;
                    return true;
                case kMap:
                    if (game::topModalName() != "metamap") return ++tries < 1000;
                    {
                        lua_State* state = game::GameScriptState();
                        lua_pushnumber(state, 3);
                        lua_setglobal(state, "gCurrentLevel");
                        StartLevelFromMenu();
                    }
                    phase = kIntro3;
                    return true;
                case kIntro3:
                    if (!PopUpAt("INTRO", kIntroX, kIntroY)) return ++tries < 2000;
                    Click(kIntroStartX, kIntroStartY);
                    phase = kShop3;
                    return true;
                case kShop3: {
                    if (!shop || !shop->isEditEnabled() || !shop->getEditorLayer()->isVisible()) {
                        return ++tries < 3000;
                    }
                    boughtAt = stage->getUpgradesHandler()->getBoughtLevel("water_fast");
                    activeInLevel3 = stage->getUpgradesHandler()->isUpgradeActive("water_fast");
                    Shoot("shop_level3");
                    // The pot of level 2's pack, lifted off the garden.
                    const auto pots = stage->getMap()->getObjects(KGameEditor::kTypePot, -1);
                    if (pots.empty()) return false;
                    const auto pot = pots.back();
                    liftedPot = pot;
                    lifted = pot->getPosition();
                    VR50::TVec2 point;
                    if (!level_player::ClickPoint(pot, &point)) return false;
                    Click(int(point.x), int(point.y));
                    phase = kLifted;
                    return true;
                }
                case kLifted:
                    if (!shop->getHeldObject()) return false;
                    Shoot("shop_lifted");
                    tries = 0;
                    phase = kMoved;
                    return true;
                case kMoved: {
                    if (!shop->getHeldObject()) {
                        if (const auto pot = liftedPot.lock()) moved = pot->getPosition();
                        Shoot("shop_moved");
                        phase = kPassing;
                        return true;
                    }
                    if (tries > 80) return false;
                    // Along the lawn, from its right, until a place takes the pot.
                    const int x = 760 - (tries % 12) * 40;
                    const int y = 520 - (tries / 12) * 26;
                    MoveMouse(x, y);
                    Click(x, y);
                    ++tries;
                    return true;
                }
                case kPassing: {
                    VR50::TVec2 click;
                    bool due = false;
                    if (pass.next(main, &click, &due)) {
                        if (due && click.x >= 0) Click(int(click.x), int(click.y));
                        return true;
                    }
                    if (!pass.passed()) return false;
                    phase = kPlaying3;
                    return true;
                }
                case kPlaying3:
                    playing3 = stage && stage->isPlaying();
                    for (const auto& pot : stage->getMap()->getObjects(KGameEditor::kTypePot, -1)) {
                        potStaysMoved = potStaysMoved ||
                                        (pot == liftedPot.lock() && pot->getPosition() == moved);
                    }
                    Shoot("shop_level3_play");
                    phase = kDone;
                    return false;
                default:
                    return false;
            }
        },
        "--cheat=" + code);
    EXPECT_TRUE(dialogShown) << "level 2 offers its pot pack";
    EXPECT_TRUE(shopHiddenUnderDialog);
    EXPECT_EQ(potsAfterPack, potsBefore + 1) << "DONE puts the pack's pot in the garden";
    EXPECT_TRUE(asked) << "the watering can is asked for";
    EXPECT_GE(moneyBefore, kMoney) << "level 1's score is the money";
    EXPECT_EQ(moneyAfter, moneyBefore - 4) << "and paid";
    EXPECT_TRUE(editorGone);
    EXPECT_TRUE(playing2) << "yes to the ready question starts play";
    EXPECT_NE(wateringInPlay, wateringBefore);
    EXPECT_EQ(wateringInPlay, "1") << "level 2 plays with the faster watering";
    EXPECT_EQ(boughtAt, 2) << "the purchase is in the profile";
    EXPECT_TRUE(activeInLevel3);
    EXPECT_NE(lifted, moved);
    EXPECT_TRUE(playing3) << "the shop pass leaves the shop with clicks";
    EXPECT_TRUE(potStaysMoved) << "the pot stands where the player put it";
    EXPECT_EQ(phase, kDone);
}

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
