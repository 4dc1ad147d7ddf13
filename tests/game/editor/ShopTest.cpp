// The player's shop over a real level stage: purchases against the balance, the locks and a
// second answer; the price that equals the balance; the pot pack dialog that adds its pack once;
// the fly-back within its half second; arranging and automating pots without losing one;
// continue refused while a pot waits in its slot; each venue's bought lantern seen and lifted; the
// description gone with the purchase question's answer; the drag sign's label whole on the screen.
#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "game/core/KEconomyHandler.h"
#include "game/core/KGameGlobal.h"
#include "game/core/TestFiles.h"
#include "game/editor/EditorView.h"
#include "game/editor/KButtonEditSet.h"
#include "game/editor/KEditorOwner.h"
#include "game/editor/KGameEditorUser.h"
#include "game/editor/KRectDeploy.h"
#include "game/editor/PotPictures.h"
#include "game/garden/KLoaderMapObjects.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPlantHandler.h"
#include "game/garden/KPot.h"
#include "game/level/KCarryingItem.h"
#include "game/level/KGameData.h"
#include "game/results/StageTestSupport.h"
#include "game/screen/LevelPlayer.h"
#include "game/screen/LevelPlayerSupport.h"
#include "game/sprite/KGameCursor.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteEffects.h"
#include "game/upgrade/KUpgrade.h"
#include "game/upgrade/KUpgradesHandler.h"

namespace stage_test {
namespace {

// The game's cursors: the arrow, and the one that carries a held object over the garden.
constexpr int kCursorNormal = 0;
constexpr int kCursorCarryingPot = 3;

// The game main's side of the shop: the tutorial layer is the fixture's tutorial entity; pop-ups
// are boxes with the text child the tutorial data gives them.
class ShopOwner : public KEditorOwner {
public:
    explicit ShopOwner(std::shared_ptr<KEntityInput> layer) : layer_(std::move(layer)) {}
    void setEditMode(bool on, bool userEditor) override { modes.push_back({on, userEditor}); }
    void updateSkipButton(bool) override {}
    std::shared_ptr<KEntityInput> getTutorialLayer() override { return layer_; }
    std::shared_ptr<KEntityDisplay> showTutorialPopUp(const str& name) override {
        shown.push_back(name.c_str());
        auto box = std::make_shared<KEntityInput>();
        if (auto text =
                CreateTextSprite("", "fonts/highlander.mvec", 20, VR50::TRect(0, 0, 300, 60), 0,
                                 VR50::TColorF(0, 0, 0, 1), false, 0, VR50::TColorF(0, 0, 0, 0))) {
            box->addChildNamed(text, "tutorial_textBody", 0);
        }
        popUps[name.c_str()] = box;
        return box;
    }
    void closeTutorialPopUp(const str&) override {}
    void setTutorialPopUpShown(bool on) override { popUpShown = on; }
    std::shared_ptr<KEntityDisplay> getTutorialStatePopUp(const str&) override { return nullptr; }
    void startTutorial(const str& state) override { tutorials.push_back(state.c_str()); }

    std::vector<std::pair<bool, bool>> modes;
    bool popUpShown = false;
    std::vector<std::string> shown, tutorials;
    std::map<std::string, std::shared_ptr<KEntityInput>> popUps;

private:
    std::shared_ptr<KEntityInput> layer_;
};

// What the player sees of the shop, read from the screen's entities: the slot of an item or an
// upgrade on the shelf, and the object the editor carries under the pointer.
std::shared_ptr<KButtonEditSet> SlotOnShelf(const std::shared_ptr<KEntityDisplay>& root,
                                            const char* item) {
    for (const auto& child : *root->getChildren()) {
        const auto slot = std::dynamic_pointer_cast<KButtonEditSet>(child.second);
        if (slot && slot->getItemName() == item) return slot;
        if (const auto found = SlotOnShelf(child.second, item)) return found;
    }
    return nullptr;
}

std::shared_ptr<KButtonEditSet> UpgradeOnShelf(const std::shared_ptr<KEntityDisplay>& root,
                                               const char* upgrade) {
    for (const auto& child : *root->getChildren()) {
        const auto slot = std::dynamic_pointer_cast<KButtonEditSet>(child.second);
        const auto offered = slot ? slot->getUpgrade().lock() : nullptr;
        if (offered && offered->name == upgrade) return slot;
        if (const auto found = UpgradeOnShelf(child.second, upgrade)) return found;
    }
    return nullptr;
}

std::shared_ptr<KMapObject> Carried(const std::shared_ptr<KGameEditorUser>& shop) {
    for (const auto& child : *shop->getChildren()) {
        if (const auto object = std::dynamic_pointer_cast<KMapObject>(child.second)) return object;
    }
    return nullptr;
}

class ShopTest : public StageTest {
protected:
    ShopTest() { withStrings_ = true; }

    void TearDown() override {
        KGameCursor::releaseAll();
        KGameEditor::setHooks({});
        if (shop_) tutorial_->entity->removeChild(shop_);
        shop_.reset();
        stage_.reset();
        StageTest::TearDown();
    }

    // The level's stage under the player's editor with its shop built and the shop phase on.
    // The questions are answered by the test: the last one asked waits in yes_ and no_.
    void OpenShop(int level, const std::function<void()>& beforeBuild = nullptr) {
        stage_ = Start(level);
        tutorial_->entity->removeChild(stage_);
        KGameEditor::Hooks hooks;
        hooks.confirm = [this](const str& text, KGameEditor::Action yes, KGameEditor::Action no) {
            asked_.push_back(text.c_str());
            yes_ = std::move(yes);
            no_ = std::move(no);
            return true;
        };
        KGameEditor::setHooks(hooks);
        owner_ = std::make_shared<ShopOwner>(tutorial_->entity);
        if (beforeBuild) beforeBuild();
        shop_ = std::make_shared<KGameEditorUser>(owner_);
        shop_->attachStage(stage_);
        shop_->buildUi();
        tutorial_->entity->addChild(shop_, 0);
        shop_->startShopPhase();
    }

    void CloseShop() {
        KGameEditor::setHooks({});
        if (shop_) tutorial_->entity->removeChild(shop_);
        shop_.reset();
        stage_.reset();
        asked_.clear();
        yes_ = no_ = nullptr;
    }

    // A point over the pot where the pointer finds it.
    VR50::TVec2 Over(const std::shared_ptr<KMapObject>& object) {
        VR50::TVec2 point(-1, -1);
        EXPECT_TRUE(level_player::ClickPoint(object, &point));
        return point;
    }

    void SetMoney(int amount) {
        // What this level has spent already decides the balance.
        const auto economy = stage_->getGameData()->getEconomy();
        economy->spend(economy->getBalance() - amount);
        shop_->updateMoneyText();
        shop_->refreshSlotLocks();
    }

    // The level file's price: the tests pay in its terms.
    int Price(const char* upgrade) {
        const auto found = stage_->getUpgradesHandler()->findUpgrade(upgrade);
        EXPECT_NE(found, nullptr) << "no upgrade " << upgrade;
        return found ? found->price : 0;
    }

    std::shared_ptr<KButtonEditSet> Slot(const char* upgradeOrItem) {
        for (const auto& list : editor_view::TabSlots(*shop_)) {
            for (const auto& slot : list) {
                const auto upgrade = slot->getUpgrade().lock();
                if ((upgrade && upgrade->name == upgradeOrItem) ||
                    slot->getItemName() == upgradeOrItem) {
                    return slot;
                }
            }
        }
        ADD_FAILURE() << "no slot " << upgradeOrItem;
        return nullptr;
    }

    // The slot's tab shown, then the player's press and release on the slot, as the button
    // takes them; the purchase question comes 65 ms later.
    void Press(const std::shared_ptr<KButtonEditSet>& slot) {
        const auto tabs = editor_view::TabSlots(*shop_);
        for (size_t tab = 0; tab < tabs.size(); ++tab) {
            const auto& list = tabs[tab];
            if (std::find(list.begin(), list.end(), slot) != list.end()) shop_->selectTab(int(tab));
        }
        slot->processEvent(KButton::kEnter);
        slot->processEvent(KButton::kPress);
        slot->processEvent(KButton::kRelease);
        Run(100);
    }

    // A pot of the player's garden (a fresh profile's level 3 has none of its own).
    std::shared_ptr<KMapObject> AddPot(int x, int y, int variant) {
        return stage_->getMap()->getLoaderMapObjects()->createPot(VR50::TVec2(float(x), float(y)),
                                                                  str(), 0, variant);
    }

    int Pots() { return int(stage_->getMap()->getObjects(KGameEditor::kTypePot, -1).size()); }

    // The description, or the warning in its place, as the editor layer shows it; "" without.
    std::string Shown() const {
        const auto text = std::dynamic_pointer_cast<KGameTextSprite>(
            editor_view::EditorLayer(*shop_)->findChild(KGameEditorUser::kDescriptionName, 2));
        return text ? std::string(text->getText().c_str()) : std::string();
    }

    // The picture of a refused object on its way back, while it flies.
    std::shared_ptr<KEntityDisplay> Flying() const {
        return shop_->findChild(KGameEditorUser::kFlyingName, 2);
    }

    // Level 3's shop with its lesson at the step, as the game's tutorial would run it: the stage
    // asks the lesson's state and sends it the shop's events, which the test reads. The garden
    // holds two pots clear of the marked place; the second is the lesson's.
    void OpenLesson(const char* step, const std::function<void()>& beforeBuild = nullptr) {
        lessonStep_ = step;
        events_.clear();
        OpenShop(3, [this, &beforeBuild] {
            if (beforeBuild) beforeBuild();
            KStage::Hooks hooks;
            hooks.tutorialActive = [this] { return lessonActive_; };
            hooks.tutorialState = [this] { return str(lessonStep_.c_str()); };
            hooks.tutorialEvent = [this](const str& event) { events_.push_back(event.c_str()); };
            stage_->setHooks(hooks);
        });
        if (tutorial_->entity->findChild(KGameEditorUser::kPotChoiceName, 2)) {
            shop_->onPotChoiceDone();
        }
        otherPot_ = AddPot(200, 312, 0);
        lessonPot_ = AddPot(560, 312, 0);
        ASSERT_TRUE(KGameEditorUser::isLessonPot(lessonPot_));
        lessonActive_ = true;
        Run(50);
        events_.clear();
    }

    // The player's click: the pointer there, pressed and released.
    void Click(VR50::TVec2 at) {
        shop_->dispatchMouseMove(int(at.x), int(at.y));
        shop_->dispatchMouseDown(int(at.x), int(at.y));
        shop_->dispatchMouseUp(int(at.x), int(at.y));
        Run(20);
    }

    std::shared_ptr<KStage> stage_;
    std::shared_ptr<ShopOwner> owner_;
    std::shared_ptr<KGameEditorUser> shop_;
    std::vector<std::string> asked_;
    KGameEditor::Action yes_, no_;
    bool lessonActive_ = false;
    std::string lessonStep_;
    std::vector<std::string> events_;
    std::shared_ptr<KMapObject> otherPot_, lessonPot_;
};

TEST_F(ShopTest, APurchaseIsPaidOnceAndOnlyWithEnoughMoneyAndNoLock) {
    struct Case {
        const char* name;
        const char* upgrade;
        int overPrice;  // the money is the price and this
        bool buyFirst;  // bought once before the press under test
        bool asked;     // the press asks the question
        bool paid;      // the price went, once
        bool pending;   // queued for the profile
    };
    const Case cases[] = {
        {"enough money", "dec_table", 94, false, true, true, true},
        {"one short", "dec_table", -1, false, false, false, false},
        {"locked until more tomatoes are harvested", "rosearch", 100, false, false, false, false},
        {"twice", "dec_table", 94, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenShop(3);
        const int price = Price(c.upgrade);
        SetMoney(price + c.overPrice);
        const auto slot = Slot(c.upgrade);
        ASSERT_NE(slot, nullptr);
        if (c.buyFirst) {
            Press(slot);
            ASSERT_TRUE(yes_);
            yes_();
            yes_ = nullptr;
        }
        const size_t before = asked_.size();
        Press(slot);
        EXPECT_EQ(asked_.size() > before, c.asked);
        if (yes_) yes_();
        const auto upgrades = stage_->getUpgradesHandler();
        const auto& pending = upgrades->getPendingPurchases();
        EXPECT_EQ(std::count(pending.begin(), pending.end(), str(c.upgrade)), c.pending ? 1 : 0);
        const int balance = price + c.overPrice - (c.paid ? price : 0);
        EXPECT_EQ(shop_->getMoney(), balance);
        EXPECT_EQ(TextOf(shop_, KGameEditorUser::kMoneyTextName),
                  "<outline color=\"000000\" size=1>" + std::to_string(balance) + "</outline>");
        CloseShop();
    }
}

// A decoration has no drag picture of its own and shows its shop icon: an expected fallback says
// nothing in the log, while a chain with no picture at all still does.
TEST_F(ShopTest, OnlyAPictureMissingFromTheWholeChainIsLogged) {
    // The lantern: no other test of this program presses it, so its name is not yet in the
    // log's once-only list.
    OpenShop(3);
    SetMoney(Price("dec_light") + 100);
    {
        const game_test::LogCapture log;
        Press(Slot("dec_light"));
        ASSERT_TRUE(yes_);
        EXPECT_FALSE(log.Contains("no picture")) << log.Text();
    }
    const game_test::LogCapture log;
    (void)KGameEditorUser::makeFirstSprite(
        {str("editor/dragobject/no_such_upgrade"), str("editor/buttons/no_such_upgrade")});
    EXPECT_TRUE(
        log.Contains("no picture of 'editor/dragobject/no_such_upgrade', "
                     "'editor/buttons/no_such_upgrade'"))
        << log.Text();
}

TEST_F(ShopTest, AnAnswerAfterTheMoneyWentBuysNothing) {
    OpenShop(3);
    const int price = Price("dec_table");
    SetMoney(price + 100);
    Press(Slot("dec_table"));
    ASSERT_TRUE(yes_);
    // Between the question and the answer the balance fell below the price.
    SetMoney(price - 1);
    yes_();
    EXPECT_EQ(shop_->getMoney(), price - 1);
    EXPECT_TRUE(stage_->getUpgradesHandler()->getPendingPurchases().empty());
    EXPECT_FALSE(Slot("dec_table")->isPurchased());
}

TEST_F(ShopTest, ADeclinedUpgradeIsNotPaidByAPotPutDownAfterIt) {
    OpenShop(3);
    const int money = Price("dec_table") + 100;
    SetMoney(money);
    const auto pot = AddPot(480, 442, 0);
    ASSERT_NE(pot, nullptr);
    Press(Slot("dec_table"));
    ASSERT_TRUE(no_);
    no_();
    shop_->pickUp(pot);
    ASSERT_EQ(editor_view::HeldObject(*shop_), pot);
    bool placed = false;
    for (int y = 390; y < 600 && !placed; y += KGameEditor::kSnapY) {
        for (int x = 200; x < 800 && !placed; x += KGameEditor::kSnapX) {
            shop_->dragTo(x, y);
            placed = shop_->place();
        }
    }
    ASSERT_TRUE(placed);
    EXPECT_EQ(shop_->getMoney(), money);
    EXPECT_FALSE(Slot("dec_table")->isPurchased());
    EXPECT_TRUE(stage_->getUpgradesHandler()->getPendingPurchases().empty());
}

// The right-most column of the picture that shows (alpha above a trace), counted from its left
// edge; -1 for a picture without one.
int ShownRight(const std::shared_ptr<KGameSprite>& sprite) {
    const auto texture =
        sprite && sprite->getSprite() ? sprite->getSprite()->GetTexture() : nullptr;
    if (!texture) return -1;
    uint32_t* pixels = nullptr;
    uint32_t row = 0;
    if (!texture->Lock(&pixels, &row, VR50::kLockReadOnly)) return -1;
    int right = -1;
    for (int y = 0; y < int(texture->GetHeight()); ++y) {
        for (int x = int(texture->GetWidth()) - 1; x > right; --x) {
            if ((pixels[size_t(y) * row + size_t(x)] >> 24) > 16) right = x;
        }
    }
    texture->Unlock();
    return right;
}

// Each pot a venue's first level opens with, carried along its own row to the garden's right edge:
// wherever the shop lets it down, the pot shows whole. The long planter's click rectangle ends 40
// pixels short of its rim, which once went down past the screen's edge.
TEST_F(ShopTest, APotIsNeverSetDownWithItsPictureOffTheRightEdge) {
    for (const int level : {11, 21, 31, 41}) {
        SCOPED_TRACE(level);
        OpenShop(level);
        int carried = 0;
        for (const auto& pot : stage_->getMap()->getObjects(KGameEditor::kTypePot, -1)) {
            const int shownRight = ShownRight(pot->getSprite());
            ASSERT_GE(shownRight, 0) << pot->getName().c_str();
            const VR50::TVec2 start = pot->getPosition();
            // The pointer that carries the pot to a place (the pot hangs a few rows above it).
            const int rowY = int(start.y) + KGameEditorUser::kPotRowOffset * KGameEditor::kSnapY;
            shop_->pickUp(pot);
            ASSERT_EQ(editor_view::HeldObject(*shop_), pot);
            for (int x = int(start.x); x < 1024; x += KGameEditor::kSnapX) {
                shop_->dragTo(x, rowY);
                if (!shop_->isPlacementAllowed()) continue;
                EXPECT_LE(int(pot->getPosition().x) + shownRight, 1024)
                    << pot->getName().c_str() << " let down with the pointer at " << x;
            }
            shop_->returnToStart();
            ASSERT_EQ(pot->getPosition(), start);
            ++carried;
        }
        EXPECT_GT(carried, 0);
        CloseShop();
    }
}

// Whether the object shows its outline (the pulsing overlay picture).
bool Lit(const std::shared_ptr<KMapObject>& object) {
    const auto outline = object->getOverlaySprite();
    return outline && outline->getParent() == object;
}

// The pot in the way lit up by the refused press: the first one, or null.
std::shared_ptr<KMapObject> LitPot(KMap& map) {
    for (const auto& pot : map.getObjects(KGameEditor::kTypePot, -1)) {
        if (Lit(pot)) return pot;
    }
    return nullptr;
}

// A decoration stands on a place of its own, which the pots the campaign's gardens are left with
// take in three venues: a press on it is refused. The refusal says what to do and lights up the
// pot in the way; that pot moved elsewhere, the same press is asked to buy (once "It cannot go
// there!" alone, which the player had not even tried to do, and the decoration was never sold).
TEST_F(ShopTest, ADecorationWhosePlaceAPotTakesShowsThePotToMove) {
    const struct {
        int level;
        const char* upgrade;
    } cases[] = {{3, "dec_table"}, {17, "dec_light"}, {32, "dec_table"}, {42, "dec_table"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        const level_player::LevelCase* garden = nullptr;
        for (const level_player::LevelCase& row : level_player::kLevelCases) {
            if (row.level == c.level && !row.hard) garden = &row;
        }
        ASSERT_NE(garden, nullptr);
        level_player::BringGarden(*garden);
        OpenShop(c.level);
        const auto slot = Slot(c.upgrade);
        ASSERT_NE(slot, nullptr);
        SetMoney(Price(c.upgrade) + 100);
        size_t before = asked_.size();
        Press(slot);
        ASSERT_EQ(asked_.size(), before) << "the place is clear";
        EXPECT_EQ(Shown(), std::string(KStage::getLabel("Location_Taken").c_str()));
        std::shared_ptr<KMapObject> lit = LitPot(*stage_->getMap());
        ASSERT_NE(lit, nullptr) << "no pot lit up";
        // Pressed again a moment later: the pot stays lit while the second message stands,
        // and the light goes with it.
        Run(2000);
        Press(slot);
        Run(1500);
        EXPECT_TRUE(Lit(lit));
        EXPECT_EQ(Shown(), std::string(KStage::getLabel("Location_Taken").c_str()));
        Run(2000);
        EXPECT_FALSE(Lit(lit));
        EXPECT_EQ(Shown(), "");
        // The player moves the lit pot to the next free place (left to right, row by row) and
        // presses again, until the press is asked; a pot still in the way lights up again.
        bool asked = false;
        shop_->pickUp(lit);
        for (int y = 300; y < 640 && !asked; y += KGameEditor::kSnapY) {
            for (int x = 0; x < 1024 && !asked; x += KGameEditor::kSnapX) {
                shop_->dragTo(x, y);
                if (!shop_->place()) continue;
                before = asked_.size();
                Press(slot);
                asked = asked_.size() > before;
                if (asked) break;
                lit = LitPot(*stage_->getMap());
                ASSERT_NE(lit, nullptr) << "refused with no pot lit up";
                shop_->pickUp(lit);
            }
        }
        EXPECT_TRUE(asked) << "still refused";
        if (no_) no_();
        CloseShop();
    }
}

// A bought decoration lies on the ground under the garden's objects: level 3's stepping stones
// bought while one of the player's pots stands on their place would lie under the pot. The press
// is refused as for the table (nothing asked, nothing paid, the pot lit, the place to be cleared);
// with the pot across the garden the stones are asked for and bought. The other decorations of
// the backyard keep the same rule.
TEST_F(ShopTest, ADecorationIsNotBoughtUnderAPot) {
    OpenShop(3);
    SetMoney(Price("grass_stone") + 100);
    // Where the stones lie: their preview, the press's first step, shows them.
    Press(Slot("grass_stone"));
    const auto stones = std::dynamic_pointer_cast<KGameSprite>(
        stage_->getMap()->getSceneryRoot()->findChild("grass_stone_loc", -1));
    ASSERT_TRUE(stones);
    const VR50::TVec2 on = stones->getWorldPosition();
    if (no_) no_();
    CloseShop();
    struct Case {
        const char* name;
        VR50::TVec2 pot;  // the pot's top-left corner
        bool bought;
    };
    const Case cases[] = {
        {"a pot on the stones' place", on - VR50::TVec2(60, 80), false},
        {"a pot across the garden", VR50::TVec2(120, 312), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenShop(3);
        const int price = Price("grass_stone");
        SetMoney(price + 100);
        const auto pot = AddPot(int(c.pot.x), int(c.pot.y), 0);
        ASSERT_NE(pot, nullptr);
        const size_t asked = asked_.size();
        Press(Slot("grass_stone"));
        if (yes_) yes_();
        Run(100);
        EXPECT_EQ(asked_.size() > asked, c.bought);
        EXPECT_EQ(shop_->getMoney(), c.bought ? 100 : price + 100);
        EXPECT_EQ(Slot("grass_stone")->isPurchased(), c.bought);
        EXPECT_EQ(stage_->getMap()->getSceneryRoot()->findChild("grass_stone_loc", -1) != nullptr,
                  c.bought)
            << "a refused decoration leaves no preview";
        if (!c.bought) {
            EXPECT_EQ(Shown(), std::string(KStage::getLabel("Location_Taken").c_str()));
            EXPECT_EQ(LitPot(*stage_->getMap()), pot);
        }
        CloseShop();
    }
}

// The shop's table stands on a place of its own by the path. Bought while one of the player's
// pots stands there it would be set down half behind the pot, where a press never reaches it: the
// purchase waits for the place to be clear (nothing asked, nothing paid). A pot is not put down
// over a table that stands.
TEST_F(ShopTest, TheTableIsSetDownOnlyOnAClearPlace) {
    struct Case {
        const char* name;
        int potX, potY;
        bool bought;
    };
    const Case cases[] = {
        {"a pot on the table's place", 120, 442, false},
        {"a pot across the path", 680, 442, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenShop(3);
        const int price = Price("dec_table");
        SetMoney(price + 100);
        const auto pot = AddPot(c.potX, c.potY, 0);
        ASSERT_NE(pot, nullptr);
        const size_t asked = asked_.size();
        Press(Slot("dec_table"));
        if (yes_) yes_();
        EXPECT_EQ(asked_.size() > asked, c.bought);
        EXPECT_EQ(shop_->getMoney(), c.bought ? 100 : price + 100);
        EXPECT_EQ(Slot("dec_table")->isPurchased(), c.bought);
        const auto upgrade = stage_->getUpgradesHandler()->findUpgrade("dec_table");
        const auto table = std::dynamic_pointer_cast<KMapObject>(
            stage_->getMap()->findChild(KUpgrade::getLocationName(upgrade), -1));
        EXPECT_EQ(table != nullptr, c.bought);
        // The pot is in sight and a press lifts it.
        VR50::TVec2 at;
        ASSERT_TRUE(level_player::ClickPoint(pot, &at));
        EXPECT_EQ(KGameEditor::objectAt(stage_->getMap(), int(at.x), int(at.y)), pot);
        if (table) {
            shop_->pickUp(pot);
            ASSERT_EQ(editor_view::HeldObject(*shop_), pot);
            // Held where it would stand on the table's place.
            const VR50::TVec2 spot = table->getPosition();
            shop_->dragTo(int(spot.x),
                          int(spot.y) + KGameEditorUser::kPotRowOffset * KGameEditor::kSnapY);
            EXPECT_FALSE(shop_->place()) << "a pot put down over the table";
        }
        CloseShop();
    }
}

// The pointer over an upgrade not bought shows it on the garden; moved on up into the garden, the
// preview goes again, unpaid.
TEST_F(ShopTest, AnUpgradesPreviewGoesWhenThePointerMovesOn) {
    OpenShop(3);
    const int money = Price("dec_table") + 100;
    SetMoney(money);
    const auto table = Slot("dec_table");
    ASSERT_TRUE(table);
    const auto tabs = editor_view::TabSlots(*shop_);
    for (size_t tab = 0; tab < tabs.size(); ++tab) {
        const auto& list = tabs[tab];
        if (std::find(list.begin(), list.end(), table) != list.end()) shop_->selectTab(int(tab));
    }
    Run(100);
    ASSERT_TRUE(table->getCurrentImage());
    const VR50::TVec2 over = table->getCurrentImage()->getWorldPosition();
    ASSERT_TRUE(table->hitTest(int(over.x), int(over.y)));
    const size_t before = stage_->getMap()->getAllObjects().size();
    (void)shop_->dispatchMouseMove(int(over.x), int(over.y));
    EXPECT_EQ(stage_->getMap()->getAllObjects().size(), before + 1) << "the table is shown";
    (void)shop_->dispatchMouseMove(512, 300);
    EXPECT_EQ(stage_->getMap()->getAllObjects().size(), before) << "and taken off again";
    EXPECT_EQ(shop_->getMoney(), money);
    EXPECT_FALSE(table->isPurchased());
}

TEST_F(ShopTest, APriceEqualToTheBalanceIsUnlockedAndOneMoreIsLocked) {
    OpenShop(3);
    const auto slot = Slot("dec_table");
    const int price = Price("dec_table");
    shop_->selectTab(KGameEditorUser::kPotTab);
    for (const auto& [money, locked] :
         {std::pair<int, bool>{price, false}, {price - 1, true}, {0, true}}) {
        SCOPED_TRACE(money);
        SetMoney(money);
        EXPECT_EQ(slot->getState() >= KButton::kSelected, locked);
    }
    // Spendings stored beyond the earnings never show as debt.
    SetMoney(-40);
    EXPECT_EQ(shop_->getMoney(), 0);
    EXPECT_EQ(TextOf(shop_, KGameEditorUser::kMoneyTextName),
              "<outline color=\"000000\" size=1>0</outline>");
}

// A negative price (a slip in a level file) would pay the player for taking the upgrade: it shows,
// costs and is paid as 0.
TEST_F(ShopTest, ANegativePriceShowsAndCostsNothing) {
    OpenShop(3, [this] {
        const auto upgrade = stage_->getUpgradesHandler()->findUpgrade("grass_stone");
        ASSERT_NE(upgrade, nullptr);
        upgrade->price = -50;
    });
    SetMoney(100);
    const auto slot = Slot("grass_stone");
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->getPrice(), 0);
    Press(slot);
    ASSERT_TRUE(yes_) << "a press asks";
    yes_();
    EXPECT_TRUE(slot->isPurchased());
    EXPECT_EQ(shop_->getMoney(), 100);
    EXPECT_EQ(TextOf(shop_, KGameEditorUser::kMoneyTextName),
              "<outline color=\"000000\" size=1>100</outline>");
}

// The shop lessons hold the tabs and the pots, not the shelf: an upgrade on the shown shelf is
// for sale while the lesson runs, and what is bought around it leaves the lesson's steps open.
// Level 3's pot move, the one step a purchase could stand in the way of, still finds its marked
// place free after the objects that stand on places of their own (the table, the lantern) are
// bought; level 2's next steps are read on with their buttons. The lesson hears of a purchase
// only as the shop tells it: the stone path alone is its beverage, any other upgrade sends
// nothing that could move the lesson on.
TEST_F(ShopTest, UpgradesBoughtDuringTheShopLessonLeaveItsStepsOpen) {
    struct Case {
        int level;
        const char* step;
        std::vector<const char*> bought;
    };
    const Case cases[] = {
        {2, "TUTORIAL_UPGRADE_WELCOME2", {"dec_light", "grass_stone"}},
        {3, "TUTORIAL_CHECK_MOVE_POT", {"dec_table", "dec_light", "grass_stone"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        bool lesson = false;
        std::vector<std::string> heard;
        OpenShop(c.level, [&] {
            KStage::Hooks hooks;
            hooks.tutorialActive = [&lesson] { return lesson; };
            hooks.tutorialState = [&c] { return str(c.step); };
            hooks.tutorialEvent = [&heard](const str& event) { heard.push_back(event.c_str()); };
            stage_->setHooks(hooks);
        });
        if (tutorial_->entity->findChild(KGameEditorUser::kPotChoiceName, 2)) {
            shop_->onPotChoiceDone();
        }
        // Level 3's garden: two pots clear of the objects' places; the second is the one its
        // lesson moves.
        if (c.level == 3) {
            AddPot(200, 312, 0);
            AddPot(560, 312, 0);
        }
        SetMoney(5000);
        lesson = true;
        Run(50);
        for (const char* name : c.bought) {
            SCOPED_TRACE(name);
            const std::shared_ptr<KButtonEditSet> slot = UpgradeOnShelf(shop_, name);
            ASSERT_NE(slot, nullptr);
            EXPECT_TRUE(slot->isVisible());
            EXPECT_LT(slot->getState(), KButton::kSelected) << "for sale";
            slot->processEvent(KButton::kEnter);
            slot->processEvent(KButton::kPress);
            slot->processEvent(KButton::kRelease);
            Run(100);
            ASSERT_TRUE(yes_) << "a press asks";
            heard.clear();
            yes_();
            yes_ = no_ = nullptr;
            const std::vector<std::string> beverage = {"purchase_beverage"};
            EXPECT_EQ(heard,
                      std::string(name) == "grass_stone" ? beverage : std::vector<std::string>())
                << "what the lesson hears of the purchase";
            const auto& bought = stage_->getUpgradesHandler()->getPendingPurchases();
            EXPECT_NE(std::find(bought.begin(), bought.end(), str(name)), bought.end());
        }
        if (c.level == 3) {
            EXPECT_TRUE(shop_->canMoveLessonPotToTarget()) << "the marked place is free";
        }
        CloseShop();
    }
}

TEST_F(ShopTest, ThePackDialogShowsOnceAndAddsItsPackOnce) {
    OpenShop(2);
    const auto dialog = tutorial_->entity->findChild(KGameEditorUser::kPotChoiceName, 2);
    ASSERT_NE(dialog, nullptr) << "level 2 offers a pack";
    int packButtons = 0;
    for (const auto& child : *dialog->getChildren()) {
        packButtons += std::dynamic_pointer_cast<KButton>(child.second) &&
                               child.second->findChild("h_bt_select", 2)
                           ? 1
                           : 0;
    }
    EXPECT_EQ(packButtons, 1) << "one pack to choose";
    EXPECT_TRUE(editor_view::DialogOpen(*shop_));
    EXPECT_TRUE(owner_->popUpShown) << "the tutorial counts it as a dialog up";
    EXPECT_FALSE(editor_view::EditorLayer(*shop_)->isVisible());
    const int before = Pots();
    shop_->onPotChoiceDone();
    shop_->onPotChoiceDone();
    Run(50);
    EXPECT_EQ(Pots(), before + 1) << "DONE adds the pack once";
    EXPECT_EQ(tutorial_->entity->findChild(KGameEditorUser::kPotChoiceName, 2), nullptr);
    EXPECT_FALSE(editor_view::DialogOpen(*shop_));
    EXPECT_FALSE(owner_->popUpShown);
    EXPECT_TRUE(editor_view::EditorLayer(*shop_)->isVisible());
    EXPECT_EQ(editor_view::HeldObject(*shop_), nullptr) << "the new pot stands in the garden";
}

TEST_F(ShopTest, ALevelWithoutPacksShowsNoDialog) {
    OpenShop(3);
    EXPECT_EQ(tutorial_->entity->findChild(KGameEditorUser::kPotChoiceName, 2), nullptr);
    EXPECT_FALSE(editor_view::DialogOpen(*shop_));
    EXPECT_TRUE(editor_view::EditorLayer(*shop_)->isVisible());
}

// A lost level keeps nothing of its shop: the next try starts with the money back, the table on
// sale again and only the tables the level lays out itself. A won level keeps its bought table,
// once, for the next level.
TEST_F(ShopTest, ALostLevelKeepsNothingOfItsShopAndAWonOneKeepsItsTableOnce) {
    const auto tables = [this] {
        int count = 0;
        for (const auto& object : stage_->getMap()->getAllObjects()) {
            count += object->getName() == "dec_table" ? 1 : 0;
        }
        return count;
    };
    const auto buyTable = [this] {
        const auto slot = Slot("dec_table");
        ASSERT_NE(slot, nullptr);
        ASSERT_FALSE(slot->isPurchased());
        Press(slot);
        ASSERT_TRUE(yes_);
        yes_();
        yes_ = no_ = nullptr;
        EXPECT_TRUE(slot->isPurchased());
    };
    OpenShop(3);
    const int money = shop_->getMoney();
    const int laidOut = tables();
    SetMoney(money + 1000);
    buyTable();
    EXPECT_EQ(shop_->getMoney(), money + 1000 - Price("dec_table"));
    EXPECT_EQ(tables(), laidOut + 1);
    // Lost: the stage goes without its results.
    stage_->saveGameData();
    EXPECT_FALSE(stage_->isGameDataSaved());
    CloseShop();

    OpenShop(3);
    EXPECT_EQ(shop_->getMoney(), money) << "the money is back";
    EXPECT_EQ(tables(), laidOut) << "the lost level's table is gone";
    EXPECT_EQ(stage_->getUpgradesHandler()->getBoughtLevel("dec_table"), 0);
    SetMoney(money + 1000);
    buyTable();
    stage_->transitionWin();
    stage_->saveGameData();
    EXPECT_TRUE(stage_->isGameDataSaved());
    CloseShop();

    OpenShop(4);
    EXPECT_EQ(tables(), 1) << "the bought table stands once in the next level";
    for (const auto& list : editor_view::TabSlots(*shop_)) {
        for (const auto& slot : list) {
            const auto upgrade = slot->getUpgrade().lock();
            EXPECT_FALSE(upgrade && upgrade->name == "dec_table") << "and is not sold again";
        }
    }
}

// A bought lantern the player lifts from the garden and throws away gives its price back: the
// balance and the money shown follow at once, and it leaves the garden. (The basket stays hidden
// in the shop, so its throw is called as the basket's click calls it.)
TEST_F(ShopTest, AnObjectTakenBackGivesItsPriceBack) {
    OpenShop(3);
    const int price = Price("dec_light");
    const int money = price + 40;
    SetMoney(money);
    const auto slot = Slot("dec_light");
    ASSERT_NE(slot, nullptr);
    Press(slot);
    ASSERT_TRUE(yes_);
    yes_();
    ASSERT_EQ(shop_->getMoney(), money - price);
    std::shared_ptr<KMapObject> lantern;
    for (const auto& object : stage_->getMap()->getAllObjects()) {
        if (object->getName() == "dec_light" && object->isSavedInMapFile()) lantern = object;
    }
    ASSERT_NE(lantern, nullptr) << "the bought lantern stands in the garden";
    ASSERT_TRUE(shop_->canPickUp(lantern));
    shop_->pickUp(lantern);
    ASSERT_EQ(editor_view::HeldObject(*shop_), lantern) << "the player lifts it";
    shop_->onRecycle();
    EXPECT_EQ(shop_->getMoney(), money) << "its price is back";
    EXPECT_EQ(TextOf(shop_, KGameEditorUser::kMoneyTextName),
              "<outline color=\"000000\" size=1>" + std::to_string(money) + "</outline>");
    const auto onMap = stage_->getMap()->getAllObjects();
    EXPECT_EQ(std::find(onMap.begin(), onMap.end(), lantern), onMap.end());
    EXPECT_EQ(editor_view::HeldObject(*shop_), nullptr);
}

TEST_F(ShopTest, ARefusedPotFliesBackWithinHalfASecond) {
    OpenShop(3, [this] { stage_->getGameData()->setNewObjectCount(1, "pot1", 0); });
    const auto slot = Slot("pot1");
    ASSERT_NE(slot, nullptr);
    const int pots = Pots();
    Press(slot);
    ASSERT_NE(editor_view::HeldObject(*shop_), nullptr);
    const auto picture = editor_view::DragSprite(*shop_);
    ASSERT_NE(picture, nullptr);
    shop_->dragTo(600, 300);
    const VR50::TVec2 from = picture->getWorldPosition();
    ASSERT_NE(editor_view::FindDeployRect(*picture, 3), nullptr) << "cells under the carried pot";
    shop_->flyBack();
    EXPECT_EQ(Flying(), picture) << "the pot's picture flies";
    EXPECT_EQ(editor_view::FindDeployRect(*picture, 3), nullptr) << "without its cells";
    EXPECT_TRUE(shop_->onMouseDown(400, 400)) << "presses wait while it flies";
    EXPECT_EQ(editor_view::HeldObject(*shop_), nullptr);
    Run(KGameEditorUser::kFlyBackMs / 2);
    const VR50::TVec2 midway = picture->getWorldPosition();
    EXPECT_NE(midway, from) << "on its way";
    Run(KGameEditorUser::kFlyBackMs / 2);
    EXPECT_EQ(Flying(), nullptr) << "home within 500 ms";
    EXPECT_EQ(picture->getParent(), nullptr);
    EXPECT_EQ(Pots(), pots) << "a pot out of a slot never reaches the garden";
    EXPECT_FALSE(slot->isPurchased());

    // A pot lifted off the garden flies back to its place and stands there again.
    const auto pot = AddPot(480, 442, 1);
    ASSERT_NE(pot, nullptr);
    const VR50::TVec2 home = pot->getPosition();
    shop_->pickUp(pot);
    ASSERT_EQ(editor_view::HeldObject(*shop_), pot);
    shop_->dragTo(600, 500);
    const auto carried = editor_view::DragSprite(*shop_);
    ASSERT_NE(carried, nullptr);
    shop_->flyBack();
    EXPECT_EQ(pot->getParent(), stage_->getMap());
    EXPECT_FALSE(pot->isVisible()) << "only its picture flies";
    EXPECT_EQ(Flying(), carried);
    EXPECT_EQ(editor_view::FindDeployRect(*carried, 3), nullptr) << "without its cells";
    Run(KGameEditorUser::kFlyBackMs);
    EXPECT_EQ(Flying(), nullptr);
    EXPECT_TRUE(pot->isVisible());
    EXPECT_EQ(pot->getPosition(), home);
}

// A pot keeps its colour in the shop's hand: the picture the pointer carries is tinted as the
// pot's own picture in the garden is, whatever its colour, in the backyard's store (level 3, the
// green pot) and the terrace's (level 12, the blue one). A pot without a colour stays as drawn.
TEST_F(ShopTest, AHeldPotKeepsItsColourInTheHand) {
    for (const int level : {3, 12}) {
        SCOPED_TRACE("level " + std::to_string(level));
        OpenShop(level);
        for (const int colour : {2, 0, 1, 3, 5}) {
            SCOPED_TRACE("colour " + std::to_string(colour));
            const auto pot = std::dynamic_pointer_cast<KPot>(AddPot(200, 520, 0));
            ASSERT_NE(pot, nullptr);
            pot->setColor(colour);
            const VR50::TColorF own = pot->getSprite()->getDrawSpec().tint;
            EXPECT_EQ(own, KPlantHandler::getPotColor(colour));
            shop_->pickUp(pot);
            shop_->dragTo(600, 500);
            const auto image =
                std::dynamic_pointer_cast<KGameSprite>(editor_view::DragImage(*shop_));
            ASSERT_NE(image, nullptr) << "a drag image";
            EXPECT_EQ(image->getDrawSpec().tint, own);
            if (const char* keep = std::getenv("VR50_SCREENSHOT_DIR"); keep && colour != 5) {
                WaitTreeLoaded(tutorial_->entity, stage_);
                EXPECT_TRUE(d3d9test::WritePng(std::string(keep) + "/held_pot_level" +
                                                   std::to_string(level) + "_colour" +
                                                   std::to_string(colour) + ".png",
                                               DrawFrame(tutorial_->entity, 0xFF000000u)));
            }
            shop_->flyBack();
            Run(KGameEditorUser::kFlyBackMs);
        }
        CloseShop();
    }
}

// A pot carried over a taken place shows its red cells and the no-entry sign above the picture
// the pointer carries, whether it came out of a slot or off the garden.
TEST_F(ShopTest, ARefusedPlaceShowsItsCellsAndSignOverTheCarriedPot) {
    OpenShop(3, [this] { stage_->getGameData()->setNewObjectCount(1, "pot1", 0); });
    const auto taken = AddPot(480, 442, 1);
    ASSERT_NE(taken, nullptr);
    const auto slot = Slot("pot1");
    ASSERT_NE(slot, nullptr);
    for (const bool fromSlot : {true, false}) {
        SCOPED_TRACE(fromSlot ? "from a slot" : "off the garden");
        std::shared_ptr<KMapObject> lifted;
        if (fromSlot) {
            Press(slot);
        } else {
            lifted = AddPot(200, 520, 0);
            ASSERT_NE(lifted, nullptr);
            shop_->pickUp(lifted);
        }
        ASSERT_NE(editor_view::HeldObject(*shop_), nullptr);
        ASSERT_NE(editor_view::DragSprite(*shop_), nullptr);
        ASSERT_NE(editor_view::DragImage(*shop_), nullptr) << "a drag image";
        shop_->dragTo(int(taken->getPosition().x) + 5,
                      int(taken->getPosition().y) + KGameEditorUser::kPotRowOffset * 26 + 5);
        const auto rect = editor_view::DeployRect(*shop_);
        ASSERT_NE(rect, nullptr);
        ASSERT_TRUE(rect->checkPlacement()) << "the place is taken";
        ASSERT_TRUE(rect->getForbiddenSign()->isVisible());
        const auto grid = rect->getGridSprite();
        ASSERT_NE(grid, nullptr);
        const auto texture = grid->getSprite()->GetTexture();
        ASSERT_TRUE(texture);
        // The cells as the player sees them: drawn with and without the overlay, they differ
        // over most of their area, also where the carried pot's picture lies.
        WaitTreeLoaded(tutorial_->entity, stage_);
        const d3d9test::Pixels shown = DrawFrame(tutorial_->entity, 0xFF000000u);
        rect->setVisible(false);
        rect->getForbiddenSign()->setVisible(false);
        const d3d9test::Pixels hidden = DrawFrame(tutorial_->entity, 0xFF000000u);
        rect->setVisible(true);
        const VR50::TVec2 corner = grid->getWorldPosition();
        int inside = 0, changed = 0;
        for (int y = int(corner.y) + KRectDeploy::kMarginY;
             y < int(corner.y) + int(texture->GetHeight()) - KRectDeploy::kMarginY; ++y) {
            for (int x = int(corner.x) + KRectDeploy::kMarginX;
                 x < int(corner.x) + int(texture->GetWidth()) - KRectDeploy::kMarginX; ++x) {
                if (x < 0 || y < 0 || x >= int(shown.width) || y >= int(shown.height)) continue;
                ++inside;
                changed += d3d9test::ColorDistance(shown.At(unsigned(x), unsigned(y)),
                                                   hidden.At(unsigned(x), unsigned(y))) > 24
                               ? 1
                               : 0;
            }
        }
        ASSERT_GT(inside, 0);
        EXPECT_GT(changed, inside * 9 / 10) << "the cells are drawn over the carried pot";
        shop_->flyBack();
        Run(KGameEditorUser::kFlyBackMs);
        if (lifted) {
            EXPECT_EQ(lifted->getParent(), stage_->getMap());
        }
    }
}

// A slot's description shows while the pointer is on the slot and goes when it leaves it, also
// along the shelf; an upgrade previewed on hover goes with it.
TEST_F(ShopTest, ADescriptionGoesWhenThePointerLeavesItsSlot) {
    OpenShop(3, [this] { stage_->getGameData()->setNewObjectCount(1, "pot1", 0); });
    const auto shown = [this] { return Shown(); };
    const auto slot = Slot("pot1");
    ASSERT_NE(slot, nullptr);
    const VR50::TVec2 at = slot->getWorldPosition();
    const std::shared_ptr<KEntityInput> root = tutorial_->entity;
    root->dispatchMouseMove(int(at.x), int(at.y));
    EXPECT_EQ(shown(), KStage::getLabel("pot1_desc").c_str());
    // Along the shelf, past the last slot: the description goes.
    root->dispatchMouseMove(int(at.x) + 600, int(at.y));
    EXPECT_EQ(shown(), "");
    root->dispatchMouseMove(int(at.x), int(at.y));
    EXPECT_EQ(shown(), KStage::getLabel("pot1_desc").c_str()) << "and comes back with it";
    root->dispatchMouseMove(int(at.x), 300);
    EXPECT_EQ(shown(), "");
}

// The purchase question is answered over the lawn, off the shelf: the item's description goes
// with the question, whether the item was bought or declined, and shows again once the pointer
// is back on its slot.
TEST_F(ShopTest, ADescriptionGoesWithThePurchaseQuestion) {
    const struct {
        const char* upgrade;
        bool yes;
    } cases[] = {{"water_fast", true}, {"dec_light", true}, {"water_fast", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.upgrade) + (c.yes ? ", bought" : ", declined"));
        OpenShop(3);
        SetMoney(Price(c.upgrade) + 100);
        const auto slot = Slot(c.upgrade);
        ASSERT_NE(slot, nullptr);
        const auto tabs = editor_view::TabSlots(*shop_);
        for (size_t tab = 0; tab < tabs.size(); ++tab) {
            const auto& list = tabs[tab];
            if (std::find(list.begin(), list.end(), slot) != list.end()) shop_->selectTab(int(tab));
        }
        const VR50::TVec2 at = slot->getWorldPosition();
        const std::shared_ptr<KEntityInput> root = tutorial_->entity;
        root->dispatchMouseMove(int(at.x), int(at.y));
        const std::string description = Shown();
        EXPECT_NE(description, "") << "described on its slot";
        Press(slot);
        ASSERT_TRUE(yes_ && no_) << "asked";
        c.yes ? yes_() : no_();
        yes_ = no_ = nullptr;
        Run(20);
        if (c.yes) {
            EXPECT_EQ(std::count(stage_->getUpgradesHandler()->getPendingPurchases().begin(),
                                 stage_->getUpgradesHandler()->getPendingPurchases().end(),
                                 str(c.upgrade)),
                      1)
                << "bought";
        }
        EXPECT_EQ(Shown(), "") << "the description stays after the answer";
        root->dispatchMouseMove(int(at.x), int(at.y));
        EXPECT_NE(Shown(), "") << "the slot is described again";
        CloseShop();
    }
}

// The pointer that carries a pot to stand at the position (the pot hangs a few rows above it).
VR50::TVec2 PointerFor(VR50::TVec2 at) {
    return at + VR50::TVec2(5, KGameEditorUser::kPotRowOffset * KGameEditor::kSnapY + 5);
}

// A carried pot's cells ride below the picture the pointer carries, where its foot will stand:
// a path there refuses the place, a path across the pot's top (where its plant grows) does not.
TEST_F(ShopTest, ACarriedPotsCellsAreTheOnesItsFootTakes) {
    // On the lawn left of the path.
    const VR50::TVec2 at(200, 390);
    const int column = int(at.x) / KGameEditor::kSnapX;
    const int row = int(at.y) / KGameEditor::kSnapY;
    struct Case {
        const char* name;
        int firstRow, lastRow;  // of the path, relative to the pot's row
        bool allowed;
    };
    const Case cases[] = {
        {"no path", 0, -1, true},
        {"a path under its foot", 4, 5, false},
        {"a path across its top", 1, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenShop(3);
        if (c.lastRow >= c.firstRow) {
            stage_->getMap()->addEditObstacle(
                VR50::TVec2(float(column - 1), float(row + c.firstRow)),
                VR50::TVec2(float(column + 2), float(row + c.lastRow)), 1);
        }
        const auto pot = AddPot(640, 572, 0);
        ASSERT_NE(pot, nullptr);
        shop_->pickUp(pot);
        const VR50::TVec2 pointer = PointerFor(at);
        shop_->dragTo(int(pointer.x), int(pointer.y));
        ASSERT_EQ(pot->getPosition(), at);
        EXPECT_EQ(shop_->isPlacementAllowed(), c.allowed);
        // The grid is drawn where it tests: on the carried picture, that far below it.
        const auto rect = std::dynamic_pointer_cast<KRectDeploy>(
            shop_->findChild(KGameEditorUser::kDeployRectName, 3));
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(rect->getPosition(), VR50::TVec2(0, float(KGameEditorUser::kDeployDrop)));
        ASSERT_NE(rect->getParent(), nullptr);
        EXPECT_EQ(rect->getParent()->getWorldPosition(), at);
        EXPECT_EQ(rect->getForbiddenSign()->isVisible(), !c.allowed);
        CloseShop();
    }
}

// A pot keeps four free rows above and below another pot's foot in the same columns: one that
// close would stand in front of the other's pot or behind its grown plant. Level with it, two
// columns beside it its rim would lie over the other's: three are beside it.
TEST_F(ShopTest, APotKeepsItsDistanceFromAnotherPot) {
    // On the lawn left of the path.
    const VR50::TVec2 at(200, 390);
    struct Case {
        const char* name;
        int columns, rows;  // from the pot that stands
        bool allowed;
    };
    const Case cases[] = {
        {"six rows behind", 0, -6, true},
        {"five rows behind", 0, -5, false},
        {"on its place", 0, 0, false},
        {"five rows in front", 0, 5, false},
        {"six rows in front", 0, 6, true},
        {"beside it", 3, 0, true},
        {"its rim over the other's", 2, 0, false},
        {"overlapping it", 1, 0, false},
    };
    OpenShop(3);
    const auto standing = AddPot(int(at.x), int(at.y), 0);
    ASSERT_NE(standing, nullptr);
    const auto pot = AddPot(640, 572, 0);
    ASSERT_NE(pot, nullptr);
    shop_->pickUp(pot);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VR50::TVec2 there = at + VR50::TVec2(float(c.columns * KGameEditor::kSnapX),
                                                   float(c.rows * KGameEditor::kSnapY));
        const VR50::TVec2 pointer = PointerFor(there);
        shop_->dragTo(int(pointer.x), int(pointer.y));
        ASSERT_EQ(pot->getPosition(), there);
        EXPECT_EQ(shop_->isPlacementAllowed(), c.allowed);
    }
}

TEST_F(ShopTest, ArrangingPotsKeepsEveryPotThePlayerOwns) {
    OpenShop(3);
    for (int i = 0; i < 3; ++i) ASSERT_NE(AddPot(200 + 120 * i, 442, i), nullptr);
    const int pots = Pots();
    // No deploy area at all: every pot keeps its place.
    std::vector<VR50::TVec2> before;
    for (const auto& pot : stage_->getMap()->getObjects(KGameEditor::kTypePot, -1)) {
        before.push_back(pot->getPosition());
    }
    KGameGlobal::getInstance()->setValue("locatePotsFrom1X", "");
    shop_->arrangePots();
    EXPECT_EQ(Pots(), pots);
    std::vector<VR50::TVec2> after;
    for (const auto& pot : stage_->getMap()->getObjects(KGameEditor::kTypePot, -1)) {
        after.push_back(pot->getPosition());
    }
    EXPECT_EQ(after, before);
    // An area for one pot only: the first goes there, the others stay on the map.
    KGameGlobal::getInstance()->setValue("locatePotsFrom1X", "5");
    KGameGlobal::getInstance()->setValue("locatePotsFrom1Y", "18");
    KGameGlobal::getInstance()->setValue("locatePotsTo1X", "8");
    KGameGlobal::getInstance()->setValue("locatePotsFrom2X", "");
    shop_->arrangePots();
    EXPECT_EQ(Pots(), pots);
    const auto first = stage_->getMap()->getObjects(KGameEditor::kTypePot, -1).front();
    EXPECT_EQ(first->getPosition(), VR50::TVec2(200, 26 * 15));
}

// The layout the shop falls back on when no free cell takes a new pot goes through the placement
// check a drag makes: pots laid out in an area stand where their pictures do not meet, and each
// place is one the player could have put the pot on. (Laid two columns apart, one-plant pots
// stood with their rims over each other.)
TEST_F(ShopTest, ArrangedPotsStandWhereTheirPicturesDoNotMeet) {
    OpenShop(3);
    if (tutorial_->entity->findChild(KGameEditorUser::kPotChoiceName, 2)) {
        shop_->onPotChoiceDone();
    }
    for (const auto& pot : stage_->getMap()->getObjects(KGameEditor::kTypePot, -1)) {
        stage_->getMap()->removeObject(pot);
    }
    // Small pots and a two-plant one, set down anywhere, then laid out in one area along the
    // front lawn (row 25, pots at y = 572).
    const std::vector<std::shared_ptr<KMapObject>> pots = {
        AddPot(200, 312, 0), AddPot(680, 312, 0), AddPot(440, 520, 1), AddPot(760, 520, 0)};
    for (const auto& pot : pots) ASSERT_NE(pot, nullptr);
    KGameGlobal::getInstance()->setValue("locatePotsFrom1X", "3");
    KGameGlobal::getInstance()->setValue("locatePotsFrom1Y", "25");
    KGameGlobal::getInstance()->setValue("locatePotsTo1X", "24");
    shop_->arrangePots();
    ASSERT_EQ(Pots(), int(pots.size()));
    for (size_t i = 0; i < pots.size(); ++i) {
        SCOPED_TRACE("pot at " + std::to_string(int(pots[i]->getPosition().x)) + "," +
                     std::to_string(int(pots[i]->getPosition().y)));
        EXPECT_EQ(pots[i]->getPosition().y, float(KGameEditor::kSnapY * 22)) << "in the area";
        for (size_t j = i + 1; j < pots.size(); ++j) {
            EXPECT_EQ(pot_pictures::SeenTogether(pots[i], pots[j]), 0)
                << "its picture meets the pot's at " << pots[j]->getPosition().x << ","
                << pots[j]->getPosition().y;
        }
    }
}

TEST_F(ShopTest, AutomatingAPotReplacesItOnlyWhenTheNewPotExists) {
    OpenShop(3);
    const auto upgrades = stage_->getUpgradesHandler();
    const auto upgrade = upgrades->findUpgrade("autopot2");
    ASSERT_NE(upgrade, nullptr);
    const int money = upgrade->price + 100;
    SetMoney(money);
    const str shipped = upgrade->subtype;
    // A one-plant pot becomes a one-plant self-watering pot.
    const auto pot = std::dynamic_pointer_cast<KPot>(AddPot(480, 442, 0));
    ASSERT_NE(pot, nullptr);
    pot->setColor(2);
    const int pots = Pots();

    const VR50::TVec2 over = Over(pot);
    // The cursor's kinds without their pictures.
    KGameCursor::resetCursors();
    const auto choosePot = [&] {
        Press(Slot("autopot2"));
        // Choosing the pot: over the garden the cursor carries the pot. (Pots have no lit
        // picture: the pot the pointer chose shows in the pot the purchase replaces.)
        KGameCursor::setCursor(kCursorNormal);
        shop_->dispatchMouseMove(int(over.x), int(over.y));
        EXPECT_EQ(KGameCursor::getRequestedKind(), kCursorCarryingPot);
        ASSERT_TRUE(shop_->onMouseDown(int(over.x), int(over.y)));
        ASSERT_TRUE(yes_);
        yes_();
    };
    // A subtype that names no pot the factory makes: the pot stays and nothing is paid.
    upgrade->subtype = "autopot";
    choosePot();
    EXPECT_EQ(Pots(), pots);
    const auto kept = stage_->getMap()->getObjects(KGameEditor::kTypePot, -1);
    EXPECT_NE(std::find(kept.begin(), kept.end(), pot), kept.end()) << "the pot stays";
    EXPECT_EQ(shop_->getMoney(), money);

    // The level's own subtype: the new pot replaces the old one, in its colour and size.
    upgrade->subtype = shipped;
    yes_ = nullptr;
    choosePot();
    EXPECT_EQ(Pots(), pots);
    const auto onMap = stage_->getMap()->getObjects(KGameEditor::kTypePot, -1);
    EXPECT_EQ(std::find(onMap.begin(), onMap.end(), pot), onMap.end()) << "the old pot went";
    std::shared_ptr<KPot> made;
    for (const auto& object : stage_->getMap()->getObjects(KGameEditor::kTypePot, -1)) {
        if (object->getName() == shipped + str::Format("%d", pot->getCapacity())) {
            made = std::dynamic_pointer_cast<KPot>(object);
        }
    }
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getColor(), 2);
    EXPECT_EQ(made->getCapacity(), pot->getCapacity());
    EXPECT_EQ(shop_->getMoney(), money - upgrade->price);
}

// Level 3's shop starts its lesson with the move of the pot the factory named for it only when
// that pot can stand on the marked place; otherwise the player would hold a pot no place takes,
// and the lesson starts with the tabs. The check leaves the pot where it stood.
TEST_F(ShopTest, LevelThreesLessonMovesItsPotOnlyWhenTheMarkedPlaceCanTakeIt) {
    struct Case {
        const char* name;
        int pots;             // made by the level's factory before the shop opens
        VR50::TVec2 another;  // one more pot there, unless negative
        const char* first;    // the lesson's first step
    };
    const Case cases[] = {
        {"the lesson's pot and a free place", 2, {-1, -1}, "TUTORIAL_CHECK_MOVE_POT"},
        {"no second pot: none is the lesson's", 1, {-1, -1}, "TUTORIAL_CLICK_POT_TAB"},
        // Two rows up, its foot stands where the marked place puts the lesson pot's.
        {"another pot's foot on the place", 2, {320, 312}, "TUTORIAL_CLICK_POT_TAB"},
        // The cells are free, but the two pictures would cover each other.
        {"another pot beside the place", 2, {330, 380}, "TUTORIAL_CLICK_POT_TAB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<KMapObject>> made;
        OpenShop(3, [&] {
            for (int i = 0; i < c.pots; ++i) made.push_back(AddPot(600 + 120 * i, 442, 0));
            if (c.another.x >= 0) {
                made.push_back(AddPot(int(c.another.x), int(c.another.y), 0));
            }
        });
        ASSERT_EQ(owner_->tutorials, std::vector<std::string>{c.first});
        for (const auto& pot : made) {
            ASSERT_NE(pot, nullptr);
            EXPECT_TRUE(pot->getParent()) << "the pot stays in the garden";
        }
        if (c.pots >= 2) {
            EXPECT_TRUE(KGameEditorUser::isLessonPot(made[1]));
            EXPECT_EQ(made[1]->getPosition(), VR50::TVec2(720, 442)) << "and where it stood";
        }
        EXPECT_EQ(editor_view::HeldObject(*shop_), nullptr);
        CloseShop();
    }
}

// Level 3's lesson lets the player lift only its own pot, and only in the step that moves it: in
// the move step a click on another pot lifts nothing, and in the step that shows the pots a click
// lifts none, not even the lesson's. With the lesson over any pot is lifted. The drag hint shows
// over the pots that may be lifted; the pointer's moves end in the shop either way, so the frozen
// garden under it never answers them.
TEST_F(ShopTest, LevelThreesLessonLiftsOnlyItsPotAndOnlyInItsMoveStep) {
    struct Case {
        const char* step;
        bool lessonPot;  // the pointer is on the lesson's pot, else on the other one
        bool hint;       // the drag hint shows over it
        bool lifted;
    };
    const Case cases[] = {
        {"TUTORIAL_CHECK_MOVE_POT", true, true, true},
        {"TUTORIAL_CHECK_MOVE_POT", false, false, false},
        {"TUTORIAL_CLICK_ONT_POT", true, false, false},
        {"TUTORIAL_CLICK_ONT_POT", false, false, false},
        {"IDLE", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step) + (c.lessonPot ? ", the lesson's pot" : ", another pot"));
        OpenLesson(c.step);
        lessonActive_ = std::string(c.step) != "IDLE";
        const std::shared_ptr<KMapObject> pot = c.lessonPot ? lessonPot_ : otherPot_;
        ASSERT_NE(pot, nullptr);
        const VR50::TVec2 home = pot->getPosition();
        const VR50::TVec2 at = Over(pot);
        EXPECT_TRUE(shop_->dispatchMouseMove(int(at.x), int(at.y))) << "the shop takes the move";
        EXPECT_EQ(shop_->findChild("pop", 2) != nullptr, c.hint) << "the drag hint";
        Click(at);
        if (c.lifted) {
            EXPECT_EQ(Carried(shop_), pot) << "the pot is in the hand";
        } else {
            EXPECT_EQ(Carried(shop_), nullptr) << "nothing is in the hand";
            EXPECT_EQ(pot->getParent(), stage_->getMap());
            EXPECT_EQ(pot->getPosition(), home);
            EXPECT_TRUE(pot->isVisible());
        }
        CloseShop();
    }
}

// Where the level-3 lesson's pot goes is tested on the first move after each press, the press
// that lifts it too (nothing in the hand yet; the pot stays on its place while the pointer is on
// the cell it was lifted from), and the moves after it are not tested. A press off the marked place
// keeps the pot where it hangs and sends it home with the warning; one on the place puts it down
// there and the lesson hears of it. The later steps have no marked place (the lesson's pot stands
// on it): the level's new pot goes down wherever there is room.
TEST_F(ShopTest, TheLessonTestsWhereItsPotGoesOnTheFirstMoveAfterAPress) {
    const auto cell = [](int x, int y) {
        return VR50::TVec2(float((x / KGameEditor::kSnapX) * KGameEditor::kSnapX),
                           float((y / KGameEditor::kSnapY - KGameEditorUser::kPotRowOffset) *
                                 KGameEditor::kSnapY));
    };
    struct Case {
        const char* name;
        const char* step;
        VR50::TVec2 drop;  // the press that puts the pot down
        bool placed;
    };
    const Case cases[] = {
        {"on the marked place", "TUTORIAL_CHECK_MOVE_POT", {340, 450}, true},
        {"one pixel right of it", "TUTORIAL_CHECK_MOVE_POT", {361, 450}, false},
        // Below the other pot's picture: two columns beside it, its rim would lie over the other's.
        {"the new pot, off the place", "TUTORIAL_UPGRADE_DRAG_POT", {145, 530}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool moveStep = std::string(c.step) == "TUTORIAL_CHECK_MOVE_POT";
        OpenLesson(c.step, [this] { stage_->getGameData()->setNewObjectCount(1, "pot1", 0); });
        std::shared_ptr<KMapObject> pot;
        VR50::TVec2 home;
        if (moveStep) {
            home = lessonPot_->getPosition();
            const VR50::TVec2 at = Over(lessonPot_);
            shop_->dispatchMouseMove(int(at.x), int(at.y));
            shop_->dispatchMouseDown(int(at.x), int(at.y));
            pot = Carried(shop_);
            ASSERT_EQ(pot, lessonPot_);
            EXPECT_EQ(pot->getPosition(), home)
                << "the press that lifts the pot leaves it on its place until the pointer leaves "
                   "its cell";
            shop_->dispatchMouseUp(int(at.x), int(at.y));
        } else {
            Press(Slot("pot1"));
            pot = Carried(shop_);
            ASSERT_NE(pot, nullptr);
        }
        // The pointer first goes one pixel past the place: moves after the first are not tested.
        shop_->dispatchMouseMove(361, 450);
        EXPECT_EQ(pot->getPosition(), cell(361, 450)) << "the pot follows the pointer";
        shop_->dispatchMouseMove(int(c.drop.x), int(c.drop.y));
        shop_->dispatchMouseDown(int(c.drop.x), int(c.drop.y));
        shop_->dispatchMouseUp(int(c.drop.x), int(c.drop.y));
        if (c.placed) {
            EXPECT_EQ(Carried(shop_), nullptr);
            EXPECT_EQ(pot->getParent(), stage_->getMap());
            EXPECT_EQ(pot->getPosition(), cell(int(c.drop.x), int(c.drop.y)));
            EXPECT_NE(std::find(events_.begin(), events_.end(), "purchase_pot"), events_.end())
                << "the lesson hears of it";
        } else {
            EXPECT_EQ(Carried(shop_), nullptr);
            ASSERT_NE(Flying(), nullptr) << "the pot flies home";
            EXPECT_EQ(Shown(), KStage::getLabel("Location_Not_Allowed").c_str());
            Run(KGameEditorUser::kFlyBackMs + 50);
            EXPECT_EQ(pot->getParent(), stage_->getMap());
            EXPECT_EQ(pot->getPosition(), home);
            EXPECT_TRUE(events_.empty()) << "the lesson waits";
        }
        CloseShop();
    }
}

TEST_F(ShopTest, ContinueWithAPotLeftInItsSlotAsksToPlaceAllPots) {
    OpenShop(4, [this] { stage_->getGameData()->setNewObjectCount(1, "pot2", 0); });
    const auto slot = Slot("pot2");
    ASSERT_NE(slot, nullptr);
    EXPECT_FALSE(shop_->areAllPotsPlaced());
    // Pressed from the upgrades tab, where the waiting pot is out of sight.
    shop_->selectTab(KGameEditorUser::kUpgradeTab);
    ASSERT_EQ(editor_view::CurrentTab(*shop_), KGameEditorUser::kUpgradeTab);
    shop_->getContinueButton()->processEvent(KButton::kEnter);
    shop_->getContinueButton()->processEvent(KButton::kPress);
    shop_->getContinueButton()->processEvent(KButton::kRelease);
    ASSERT_EQ(owner_->shown, std::vector<std::string>{KGameEditorUser::kPlaceAllPopUp});
    EXPECT_EQ(TextOf(owner_->popUps[KGameEditorUser::kPlaceAllPopUp], "tutorial_textBody"),
              "Place all Pots!");
    // The refusal shows the pot it waits for: its tab, its slot in sight.
    EXPECT_EQ(editor_view::CurrentTab(*shop_), KGameEditorUser::kPotTab);
    EXPECT_TRUE(slot->isVisible());
    EXPECT_TRUE(owner_->modes.empty()) << "the shop stays open";

    // Once the pot stands in the garden, continue asks whether the player is ready.
    Press(slot);
    ASSERT_NE(editor_view::HeldObject(*shop_), nullptr);
    bool placed = false;
    for (int y = 300; y < 640 && !placed; y += KGameEditor::kSnapY) {
        for (int x = 40; x < 960 && !placed; x += KGameEditor::kSnapX) {
            shop_->dragTo(x, y);
            placed = shop_->place();
        }
    }
    ASSERT_TRUE(placed);
    EXPECT_TRUE(slot->isPurchased());
    EXPECT_TRUE(shop_->areAllPotsPlaced());
    shop_->getContinueButton()->processEvent(KButton::kEnter);
    shop_->getContinueButton()->processEvent(KButton::kPress);
    shop_->getContinueButton()->processEvent(KButton::kRelease);
    ASSERT_TRUE(yes_);
    yes_();
    EXPECT_EQ(owner_->modes, (std::vector<std::pair<bool, bool>>{{false, true}}));
}

TEST_F(ShopTest, DebugKeysWorkOnlyInCheatMode) {
    OpenShop(3);
    const int pots = Pots();
    EXPECT_FALSE(shop_->onKeyDown('1'));
    EXPECT_FALSE(shop_->onKeyDown('A'));
    EXPECT_EQ(Pots(), pots);
}

// Random clicks, drags, tab changes, keys and answers over level 3's shop, seeded and bounded.
// Whenever the player's hands are free, Continue either leaves or some slot still offers the pot
// it asks to place: the shop never asks for a pot that is not there.
TEST_F(ShopTest, RandomInputNeverLeavesAPotToPlaceThatCannotBeTaken) {
    constexpr int kSeeds = 6;
    constexpr int kSteps = 200;
    for (int seed = 1; seed <= kSeeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        OpenShop(3, [this] { stage_->getGameData()->setNewObjectCount(2, "pot1", 0); });
        SetMoney(2000);
        std::mt19937 rng{static_cast<uint32_t>(seed)};
        auto pick = [&rng](int n) { return int(rng() % uint32_t(n)); };
        std::vector<std::string> trail;
        // A pot still to place that the player can take: its slot is neither bought nor too
        // dear; and the slots whose pots were placed.
        auto offered = [this] {
            for (const auto& list : editor_view::TabSlots(*shop_)) {
                for (const auto& slot : list) {
                    if (slot->isMustPlace() && slot->getRemainingCount() > 0 &&
                        !slot->isPurchased() && slot->getPrice() <= shop_->getMoney()) {
                        return true;
                    }
                }
            }
            return false;
        };
        auto placedFromSlots = [this] {
            int placed = 0;
            for (const auto& list : editor_view::TabSlots(*shop_)) {
                for (const auto& slot : list) {
                    placed += slot->isMustPlace() && slot->getRemainingCount() == 0 ? 1 : 0;
                }
            }
            return placed;
        };
        const int potsAtStart = Pots();
        bool closed = false;
        for (int step = 0; step < kSteps && !closed; ++step) {
            owner_->shown.clear();
            // The question box is modal: it is answered before anything else.
            if (yes_ || no_) {
                const bool yes = pick(3) != 0;
                trail.push_back(yes ? "yes" : "no");
                const KGameEditor::Action answer = yes ? yes_ : no_;
                yes_ = no_ = nullptr;
                if (answer) answer();
                if (!owner_->modes.empty()) closed = true;
                Run(32);
                continue;
            }
            const int x = pick(1024);
            const int y = pick(768);
            const std::shared_ptr<KEntityInput> root = tutorial_->entity;
            switch (pick(8)) {
                case 0:
                case 1:
                    trail.push_back("click " + std::to_string(x) + "," + std::to_string(y));
                    root->dispatchMouseMove(x, y);
                    root->dispatchMouseDown(x, y);
                    root->dispatchMouseUp(x, y);
                    break;
                case 2: {
                    // A press on a slot of the tab on show, then a drag over the garden.
                    const auto list = editor_view::TabSlots(
                        *shop_)[size_t(std::max(0, editor_view::CurrentTab(*shop_)))];
                    if (list.empty()) break;
                    const auto slot = *std::next(list.begin(), pick(int(list.size())));
                    const VR50::TVec2 at = slot->getWorldPosition();
                    trail.push_back("drag slot " + std::string(slot->getItemName().c_str()) +
                                    " to " + std::to_string(x) + "," + std::to_string(y));
                    root->dispatchMouseMove(int(at.x), int(at.y));
                    root->dispatchMouseDown(int(at.x), int(at.y));
                    for (int i = 1; i <= 4; ++i) {
                        root->dispatchMouseMove(int(at.x) + (x - int(at.x)) * i / 4,
                                                int(at.y) + (y - int(at.y)) * i / 4);
                        Run(16);
                    }
                    root->dispatchMouseUp(x, y);
                    break;
                }
                case 3: {
                    // A pot of the garden lifted and carried elsewhere.
                    const auto pots = stage_->getMap()->getObjects(KGameEditor::kTypePot, -1);
                    if (pots.empty()) break;
                    auto it = pots.begin();
                    std::advance(it, pick(int(pots.size())));
                    VR50::TVec2 at;
                    if (!level_player::ClickPoint(*it, &at)) break;
                    trail.push_back("drag pot to " + std::to_string(x) + "," + std::to_string(y));
                    root->dispatchMouseMove(int(at.x), int(at.y));
                    root->dispatchMouseDown(int(at.x), int(at.y));
                    root->dispatchMouseMove(x, y);
                    Run(16);
                    root->dispatchMouseUp(x, y);
                    break;
                }
                case 4:
                    trail.push_back("tab");
                    shop_->selectTab(pick(2));
                    break;
                case 5:
                    trail.push_back("key");
                    root->dispatchKeyDown(char("12 AKLR\x1b"[pick(8)]));
                    break;
                case 6:
                    trail.push_back("wait");
                    Run(pick(700));
                    break;
                default: {
                    trail.push_back("continue");
                    const auto button = shop_->getContinueButton();
                    button->processEvent(KButton::kEnter);
                    button->processEvent(KButton::kPress);
                    button->processEvent(KButton::kRelease);
                    break;
                }
            }
            Run(16);
            if (!owner_->modes.empty()) closed = true;
            const bool idle = !editor_view::HeldObject(*shop_) && !Flying() && !yes_ && !no_;
            if (!idle || closed) continue;
            const char* fault = nullptr;
            const bool askedToPlace =
                std::find(owner_->shown.begin(), owner_->shown.end(),
                          std::string(KGameEditorUser::kPlaceAllPopUp)) != owner_->shown.end();
            if (askedToPlace && !offered()) {
                fault = "Continue asks for a pot that no slot offers";
            } else if (Pots() != potsAtStart + placedFromSlots()) {
                fault = "the garden's pots and the slots' placed pots disagree";
            } else if (shop_->getMoney() < 0) {
                fault = "the balance went below zero";
            }
            if (fault) {
                std::string path;
                for (const auto& t : trail) path += t + "; ";
                ADD_FAILURE() << fault << ", after: " << path;
                closed = true;
            }
        }
        CloseShop();
        KGameEditor::setHooks({});
        owner_.reset();
    }
}

// The level's new pot taken out of its slot and sent back to it (an upgrade's slot pressed
// while the pot is in the hand), with one of the player's pots standing under the shelf over
// that slot, where random play left one: each click on the slot takes the slot's pot, never the
// pot under it; the slot takes a click again after its pot flew back; a pot is not put down
// where the shelf would hide it; and with the new pot on the lawn Continue asks whether the
// player is ready.
TEST_F(ShopTest, ASlotTakesEveryClickAndNoPotHidesUnderTheShelf) {
    OpenShop(4, [this] { stage_->getGameData()->setNewObjectCount(1, "pot2", 0); });
    SetMoney(5000);
    const auto slot = SlotOnShelf(shop_, "pot2");
    ASSERT_NE(slot, nullptr);
    // An upgrade's slot on the same shelf.
    std::shared_ptr<KButtonEditSet> upgradeSlot;
    for (const auto& child : *slot->getParent()->getChildren()) {
        const auto other = std::dynamic_pointer_cast<KButtonEditSet>(child.second);
        const auto upgrade = other ? other->getUpgrade().lock() : nullptr;
        if (upgrade && upgrade->name == "grass_stone" && other->isVisible()) upgradeSlot = other;
    }
    ASSERT_NE(upgradeSlot, nullptr);
    const auto map = stage_->getMap();
    const auto pointOn = [](const std::shared_ptr<KButton>& button) {
        const VR50::TVec2 w = button->getWorldPosition();
        for (int y = int(w.y); y < int(w.y) + 40; y += 2) {
            for (int x = int(w.x) - 40; x < int(w.x) + 40; x += 2) {
                if (button->hitTest(x, y)) return VR50::TVec2(float(x), float(y));
            }
        }
        return VR50::TVec2(-1, -1);
    };
    const VR50::TVec2 onSlot = pointOn(slot);
    ASSERT_GE(onSlot.x, 0.0f);
    // A pot of the player's garden whose picture reaches down over the slot.
    std::shared_ptr<KMapObject> under;
    for (int y = 520; y < 700 && !under; y += KGameEditor::kSnapY) {
        for (int x = 0; x < 400 && !under; x += KGameEditor::kSnapX) {
            const auto pot = AddPot(x, y, 0);
            if (KGameEditor::objectAt(map, int(onSlot.x), int(onSlot.y)) == pot) {
                under = pot;
            } else {
                map->removeObject(pot);
            }
        }
    }
    ASSERT_NE(under, nullptr);
    const VR50::TVec2 underAt = under->getPosition();
    const auto click = [this](VR50::TVec2 at) {
        shop_->dispatchMouseMove(int(at.x), int(at.y));
        shop_->dispatchMouseDown(int(at.x), int(at.y));
        shop_->dispatchMouseUp(int(at.x), int(at.y));
        Run(100);
    };

    click(onSlot);
    const auto taken = Carried(shop_);
    ASSERT_NE(taken, nullptr) << "the slot's pot is in the hand";
    EXPECT_NE(taken, under) << "the pot under the shelf is not lifted through the slot";
    EXPECT_EQ(under->getParent(), map);
    // The upgrade's slot pressed with the pot in the hand: the pot flies back into its slot; the
    // upgrade is declined.
    click(pointOn(upgradeSlot));
    EXPECT_EQ(Carried(shop_), nullptr);
    ASSERT_TRUE(no_);
    no_();
    yes_ = no_ = nullptr;
    asked_.clear();
    Run(KGameEditorUser::kFlyBackMs + 100);
    ASSERT_FALSE(Flying());
    click(onSlot);
    const auto again = Carried(shop_);
    ASSERT_NE(again, nullptr) << "the slot takes a click again after its pot flew back";
    EXPECT_NE(again, under);

    // Put down on the garden from its bottom upwards, away from the shop's buttons: where the
    // shelf would hide it, it stays in the hand.
    std::function<bool(const std::shared_ptr<KEntityDisplay>&, int, int)> onButton =
        [&onButton](const std::shared_ptr<KEntityDisplay>& root, int x, int y) {
            for (const auto& child : *root->getChildren()) {
                const auto button = std::dynamic_pointer_cast<KButton>(child.second);
                if ((button && button->hitTest(x, y)) || onButton(child.second, x, y)) return true;
            }
            return false;
        };
    for (int y = 700; y >= 200 && Carried(shop_); y -= KGameEditor::kSnapY) {
        for (int x = 40; x < 1000 && Carried(shop_); x += KGameEditor::kSnapX) {
            if (!onButton(shop_, x, y)) click(VR50::TVec2(float(x), float(y)));
        }
    }
    ASSERT_EQ(Carried(shop_), nullptr);
    EXPECT_EQ(again->getParent(), map);
    EXPECT_LE(again->getImageCentre().y, float(KGameEditorUser::kShelfTop))
        << "the pot shows at least its upper half above the shelf";
    EXPECT_EQ(under->getPosition(), underAt) << "the pot under the shelf stood still throughout";
    const auto continueButton = shop_->findChild("edit_button_next", -1);
    ASSERT_NE(continueButton, nullptr);
    click(continueButton->getWorldPosition());
    EXPECT_TRUE(owner_->shown.empty()) << "no 'Place all Pots!'";
    EXPECT_EQ(asked_, std::vector<std::string>{KStage::getLabel(KGameEditor::kReadyLabel).c_str()});
}

// Level 3's garden as the game brings it to the pot lesson's drag step (the red pot, the green
// pot on the marked place, the yellow pot for two), and a new pot of each size from its slot
// carried over every cell of the screen: wherever the shop would take it, its picture and every
// other pot's share no seen pixel. Side by side two columns apart the rims of two small pots lie
// one over the other, and the cells and the quarter-share rule let that place through.
TEST_F(ShopTest, NoPotIsTakenWhereItsPictureIsSeenOverAnotherPots) {
    const struct {
        const char* item;
        int variant;
    } kinds[] = {{"pot1", 0}, {"pot2", 1}, {"pot3", 2}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.item);
        const char* item = kind.item;
        OpenShop(3, [this, item] { stage_->getGameData()->setNewObjectCount(1, item, 0); });
        if (tutorial_->entity->findChild(KGameEditorUser::kPotChoiceName, 2)) {
            shop_->onPotChoiceDone();
        }
        const std::vector<std::shared_ptr<KMapObject>> garden = {
            AddPot(200, 312, 0), AddPot(320, 364, 0), AddPot(640, 520, 1)};
        for (const auto& pot : garden) ASSERT_NE(pot, nullptr);
        Press(Slot(kind.item));
        const auto carried = Carried(shop_);
        ASSERT_NE(carried, nullptr);
        ASSERT_EQ(carried->getSubtype(), kind.variant);
        int taken = 0;
        for (int y = 5; y < 768; y += KGameEditor::kSnapY) {
            for (int x = 5; x < 1024; x += KGameEditor::kSnapX) {
                shop_->dragTo(x, y);
                if (!shop_->isPlacementAllowed()) continue;
                ++taken;
                for (const auto& pot : garden) {
                    EXPECT_EQ(pot_pictures::SeenTogether(carried, pot), 0)
                        << "taken at (" << carried->getPosition().x << ", "
                        << carried->getPosition().y << ") over the pot at (" << pot->getPosition().x
                        << ", " << pot->getPosition().y << ")";
                }
            }
        }
        EXPECT_GT(taken, 0) << "the garden still has room for the pot";
        CloseShop();
    }
}

// The bought lantern of every venue stands where the player sees it and a press on it lifts it
// again: in a drawn frame the point the pointer finds it at shows its picture, no other object
// takes that press, and the shop's press there puts it in her hand. (Hit tests follow the last
// drawn frame, so the frame is drawn first.)
TEST_F(ShopTest, ABoughtLanternIsSeenAndLiftedInEveryVenue) {
    // Each venue's first shop level whose shelf sells the lantern after its lessons.
    for (const int level : {3, 17, 27, 33, 43}) {
        SCOPED_TRACE(level);
        OpenShop(level);
        SetMoney(Price("dec_light") + 100);
        Press(Slot("dec_light"));
        ASSERT_TRUE(yes_) << "the lantern's place is clear";
        yes_();
        yes_ = nullptr;
        std::shared_ptr<KMapObject> lantern;
        for (const auto& object : stage_->getMap()->getAllObjects()) {
            if (object->getName() == "dec_light" && object->isSavedInMapFile()) lantern = object;
        }
        ASSERT_NE(lantern, nullptr) << "the bought lantern stands in the garden";
        WaitTreeLoaded(tutorial_->entity, stage_);
        lantern->setVisible(false);
        const d3d9test::Pixels without = DrawFrame(tutorial_->entity, 0xFF000000u);
        lantern->setVisible(true);
        const d3d9test::Pixels with = DrawFrame(tutorial_->entity, 0xFF000000u);
        VR50::TVec2 at(-1, -1);
        ASSERT_TRUE(level_player::ClickPoint(lantern, &at)) << "no point finds the lantern alone";
        EXPECT_NE(with.At(unsigned(at.x), unsigned(at.y)),
                  without.At(unsigned(at.x), unsigned(at.y)))
            << "the lantern does not show at " << at.x << "," << at.y;
        EXPECT_EQ(KGameEditor::objectAt(stage_->getMap(), int(at.x), int(at.y)), lantern);
        shop_->dispatchMouseMove(int(at.x), int(at.y));
        shop_->dispatchMouseDown(int(at.x), int(at.y));
        EXPECT_EQ(editor_view::HeldObject(*shop_), lantern) << "a press there lifts it";
        CloseShop();
    }
}

// The drag sign (the drag cursor and "Drag me to a new place!", named "pop") shows over exactly
// what a press lifts, not over pots alone: over the bought lantern, which the player keeps and
// may move, and not over the table, which stays on its place. Hit tests follow the last drawn
// frame, so a frame is drawn before the pointer comes.
TEST_F(ShopTest, TheDragSignShowsOverExactlyWhatAPressLifts) {
    constexpr int kCursorDrag = 2;
    const struct {
        const char* item;
        bool lifts;
    } cases[] = {{"dec_light", true}, {"dec_table", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        OpenShop(3);
        SetMoney(Price(c.item) + 100);
        Press(Slot(c.item));
        ASSERT_TRUE(yes_) << "the object's place is clear";
        yes_();
        yes_ = nullptr;
        const auto object = std::dynamic_pointer_cast<KMapObject>(stage_->getMap()->findChild(
            KUpgrade::getLocationName(stage_->getUpgradesHandler()->findUpgrade(c.item)), -1));
        ASSERT_NE(object, nullptr) << "bought";
        shop_->selectTab(KGameEditorUser::kPotTab);
        WaitTreeLoaded(tutorial_->entity, stage_);
        (void)DrawFrame(tutorial_->entity, 0xFF000000u);
        VR50::TVec2 at(-1, -1);
        ASSERT_TRUE(level_player::ClickPoint(object, &at)) << "no point finds it alone";
        ASSERT_EQ(KGameEditor::objectAt(stage_->getMap(), int(at.x), int(at.y)), object);
        // The cursor's kinds without their pictures; the pointer comes from off the object.
        KGameCursor::resetCursors();
        shop_->dispatchMouseMove(1000, 200);
        EXPECT_EQ(shop_->findChild("pop", 2), nullptr) << "a sign over nothing";
        KGameCursor::setCursor(kCursorNormal);
        shop_->dispatchMouseMove(int(at.x), int(at.y));
        EXPECT_EQ(shop_->findChild("pop", 2) != nullptr, c.lifts)
            << "the sign at " << at.x << "," << at.y;
        EXPECT_EQ(KGameCursor::getRequestedKind(), c.lifts ? kCursorDrag : kCursorNormal);
        shop_->dispatchMouseDown(int(at.x), int(at.y));
        EXPECT_EQ(editor_view::HeldObject(*shop_) == object, c.lifts) << "what a press there does";
        CloseShop();
    }
}

// The drag sign's label ("Drag me to a new place!") is read whole wherever the object under the
// pointer stands: by the right hedge (level 6's bought lantern stands there, and a pot put there)
// it moves left just so far that its bubble ends on the screen; on the open lawn it stands where
// it always stood, beside the object. Frames drawn with and without the label show where it lies.
TEST_F(ShopTest, TheDragLabelIsReadWholeByTheScreensEdge) {
    const VR50::TVec2 kBeside(100, 24);
    const struct {
        const char* name;
        const char* bought;  // the object is the upgrade's, bought; else a pot at `pot`
        VR50::TVec2 pot;
        bool byTheEdge;
    } cases[] = {
        {"level6_lantern_by_the_right_hedge", "dec_light", {}, true},
        {"level6_pot_by_the_right_hedge", nullptr, {860, 330}, true},
        {"level6_pot_on_the_lawn", nullptr, {400, 330}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenShop(6);
        std::shared_ptr<KMapObject> object;
        if (c.bought) {
            SetMoney(Price(c.bought) + 100);
            Press(Slot(c.bought));
            ASSERT_TRUE(yes_) << "the object's place is clear";
            yes_();
            yes_ = nullptr;
            object = std::dynamic_pointer_cast<KMapObject>(stage_->getMap()->findChild(
                KUpgrade::getLocationName(stage_->getUpgradesHandler()->findUpgrade(c.bought)),
                -1));
        } else {
            object = AddPot(int(c.pot.x), int(c.pot.y), 0);
        }
        ASSERT_NE(object, nullptr);
        shop_->selectTab(KGameEditorUser::kPotTab);
        WaitTreeLoaded(tutorial_->entity, stage_);
        // Hit tests follow the last drawn frame.
        (void)DrawFrame(tutorial_->entity, 0xFF000000u);
        VR50::TVec2 at(-1, -1);
        ASSERT_TRUE(level_player::ClickPoint(object, &at)) << "no point finds it alone";
        shop_->dispatchMouseMove(int(at.x), int(at.y));
        const auto label = std::dynamic_pointer_cast<KGameSprite>(shop_->findChild("pop", 2));
        ASSERT_NE(label, nullptr) << "no drag sign at " << at.x << "," << at.y;
        const d3d9test::Pixels with = DrawFrame(tutorial_->entity, 0xFF000000u);
        label->setVisible(false);
        const d3d9test::Pixels without = DrawFrame(tutorial_->entity, 0xFF000000u);
        label->setVisible(true);
        if (const char* keep = std::getenv("VR50_SCREENSHOT_DIR")) {
            EXPECT_TRUE(
                d3d9test::WritePng(std::string(keep) + "/drag_label_" + c.name + ".png", with));
        }
        int left = int(with.width), right = -1, top = int(with.height), bottom = -1;
        for (unsigned y = 0; y < with.height; ++y) {
            for (unsigned x = 0; x < with.width; ++x) {
                if (with.At(x, y) == without.At(x, y)) continue;
                left = std::min(left, int(x));
                right = std::max(right, int(x));
                top = std::min(top, int(y));
                bottom = std::max(bottom, int(y));
            }
        }
        ASSERT_GE(right, 0) << "the label is not drawn";
        // Its bubble's outline lies inside its picture: the whole label leaves a margin.
        EXPECT_GT(left, 0);
        EXPECT_LT(right, int(with.width) - 1) << "the label is cut off at the right edge";
        EXPECT_GT(top, 0);
        EXPECT_LT(bottom, int(with.height) - 1);
        std::shared_ptr<KGameTextSprite> text;
        for (const auto& child : *label->getChildren()) {
            if (!text) text = std::dynamic_pointer_cast<KGameTextSprite>(child.second);
        }
        ASSERT_NE(text, nullptr);
        // The text's box (200 pixels wide, around its position) on the screen.
        EXPECT_GE(text->getWorldPosition().x - 100, 0.0f);
        EXPECT_LE(text->getWorldPosition().x + 100, float(with.width));
        if (c.byTheEdge) {
            EXPECT_GT(right, int(with.width) - 40) << "moved further than needed";
        } else {
            EXPECT_EQ(label->getWorldPosition(), object->getWorldPosition() + kBeside);
        }
        CloseShop();
    }
}

// An object the player sets down never lies where a station hides it: wherever the placement
// check lets it down around venue 4's clothes rack, a drawn frame shows it where the pointer
// finds it alone and a press there finds it. (The lantern was let down at 120,468, wholly under
// the rack, and no press lifted it again.)
TEST_F(ShopTest, NoObjectIsSetDownWhereAStationHidesIt) {
    // Pointers putting the object over the rack (at 105,440, its picture to 185,596) and around.
    // The lantern is what the player keeps and moves (the table stays on its place).
    const char* const items[] = {"dec_light"};
    for (const char* item : items) {
        SCOPED_TRACE(item);
        OpenShop(33);
        SetMoney(Price(item) + 100);
        Press(Slot(item));
        ASSERT_TRUE(yes_) << "the object's place is clear";
        yes_();
        yes_ = nullptr;
        const auto object = std::dynamic_pointer_cast<KMapObject>(stage_->getMap()->findChild(
            KUpgrade::getLocationName(stage_->getUpgradesHandler()->findUpgrade(item)), -1));
        ASSERT_NE(object, nullptr) << "bought";
        WaitTreeLoaded(tutorial_->entity, stage_);
        int taken = 0;
        for (int y = 390; y <= 620; y += KGameEditor::kSnapY) {
            for (int x = 5; x <= 245; x += KGameEditor::kSnapX) {
                shop_->pickUp(object);
                ASSERT_EQ(editor_view::HeldObject(*shop_), object);
                shop_->dragTo(x, y);
                const VR50::TVec2 there = object->getPosition();
                if (!shop_->isPlacementAllowed()) {
                    shop_->returnToStart();
                    continue;
                }
                ASSERT_TRUE(shop_->place());
                ++taken;
                (void)DrawFrame(tutorial_->entity, 0xFF000000u);
                VR50::TVec2 at(-1, -1);
                EXPECT_TRUE(level_player::ClickPoint(object, &at) &&
                            KGameEditor::objectAt(stage_->getMap(), int(at.x), int(at.y)) == object)
                    << "let down at " << there.x << "," << there.y << " where no press finds it";
            }
        }
        EXPECT_GT(taken, 0) << "the object finds room around the rack";
        CloseShop();
    }
}

}  // namespace
}  // namespace stage_test
