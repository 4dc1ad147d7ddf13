// The shop's pictures, placements and texts as the running game loads them: the garden editor's
// screen over a level with the shop's pieces put together the way the shop builds them (money
// counter, store sign, ornaments, tab captions and tags, upgrade slots in each of their looks,
// the description line, the pots shade), and the pot pack dialog of the level that offers one.
// Both are compared with reference frames (VR50_UPDATE_REFERENCES=1 rewrites them). A content
// check ties the shipped level files to the art: every upgrade a level sells has its slot icon,
// its blocked icon and its description, and every pack's pot picture has its placement.
#include <tinyxml.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/base/Color.h"
#include "core/files/File.h"
#include "game/core/GameXml.h"
#include "game/core/SceneLoader.h"
#include "game/editor/EditorView.h"
#include "game/editor/KButtonEditSet.h"
#include "game/editor/KEditorOwner.h"
#include "game/editor/KGameEditor.h"
#include "game/editor/KGameEditorUser.h"
#include "game/editor/KRectDeploy.h"
#include "game/garden/KLoaderMapObjects.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/KPot.h"
#include "game/gardener/KPlayerHandler.h"
#include "game/gardener/KPlayerMaren.h"
#include "game/hud/KButton.h"
#include "game/results/StageTestSupport.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KLoadGame.h"

namespace stage_test {
namespace {

using VR50::TColorF;
using VR50::TRect;

const char* const kFont = "fonts/highlander.mvec";
// Where the pointer carries the lifted pot: over the seed bags.
const VR50::TVec2 kCarriedAt(640, 416);

TColorF Rgb(int r, int g, int b) {
    return TColorF(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
}

class NoOwner : public KEditorOwner {
public:
    void setEditMode(bool, bool) override {}
    void updateSkipButton(bool) override {}
    std::shared_ptr<KEntityInput> getTutorialLayer() override { return nullptr; }
    std::shared_ptr<KEntityDisplay> showTutorialPopUp(const VR50::str&) override { return nullptr; }
    void closeTutorialPopUp(const VR50::str&) override {}
    void setTutorialPopUpShown(bool) override {}
    std::shared_ptr<KEntityDisplay> getTutorialStatePopUp(const VR50::str&) override {
        return nullptr;
    }
    void startTutorial(const VR50::str&) override {}
};

// How a slot of the shop looks: on sale, too dear, waiting for harvests, bought, or new.
enum class Look { kOnSale, kTooDear, kHarvest, kBought, kNew };

struct Offer {
    const char* name;
    int price;
    Look look;
};

// The plain editor with the shop's upgrade slots on its upgrades tab instead of the loader's
// items, dressed as the shop dresses them.
class ShopLook : public KGameEditor {
public:
    ShopLook(std::shared_ptr<KEditorOwner> owner, int tab, std::vector<Offer> offers)
        : KGameEditor(std::move(owner)), tab_(tab), offers_(std::move(offers)) {}

    void buildSlots() override {
        const int tab = tab_;
        for (const Offer& offer : offers_) {
            const str image = str("editor/buttons/") + offer.name;
            // The level's new pots keep their own icon in every look; upgrades grey theirs.
            const bool newPot = str(offer.name).Find("pot") == 0;
            const str block = newPot ? image : str("editor/buttons/item_block/") + offer.name;
            auto slot = std::make_shared<KButtonEditSet>(image, image, image, image, block,
                                                         VR50::TVec2(0, 0));
            tabPages_[tab]->addChild(slot, 0);
            const bool harvest = offer.look == Look::kHarvest;
            dressSlot(offer.name, slot, image, block, harvest);
            slot->initPriceLabel();
            slot->setItemName(offer.name);
            if (harvest) {
                // Two of the four tomatoes harvested.
                auto plant = CreateSpriteFromAsset("mapitems/plants/2/ico_upgrade");
                slot->addChild(plant, 0);
                plant->applySpec("bt_edit_unblock_ico");
                auto count = CreateTextSprite("2/4", kFont, 20, TRect(0, 0, 100, 50), 0,
                                              TColorF(0, 0, 0, 1), false, 0, TColorF(0, 0, 0, 0));
                plant->addChild(count, 0);
                count->applySpec("bt_edit_unblock_text");
            } else {
                auto coin = CreateSpriteFromAsset("editor/moneyicon");
                slot->addChild(coin, 0);
                coin->applySpec("bt_edit_unblock_ico");
                slot->setPrice(offer.price);
            }
            tabSlots_[tab].push_back(slot);
            placeSlot(slot, int(tabSlots_[tab].size()));
            if (offer.look == Look::kNew) {
                auto badge = CreateSpriteFromAsset("editor/startnewupgrade");
                slot->addChild(badge, 0);
                badge->applySpec("bt_edit_new");
                auto glow = CreateSpriteFromAsset("editor/startnewupgrade_h");
                badge->addChild(glow, 0);
                glow->setAlpha(0.4f);
            }
            // The locked look is the selected state.
            if (offer.look != Look::kOnSale && offer.look != Look::kNew) slot->processEvent(5);
        }
    }

private:
    int tab_;
    std::vector<Offer> offers_;
};

class ShopArt : public StageTest {
protected:
    ShopArt() { withStrings_ = true; }

    void TearDown() override {
        if (editor_) tutorial_->entity->removeChild(editor_);
        editor_.reset();
        stage_.reset();
        StageTest::TearDown();
    }

    // The level under the shop-dressed editor, its gardener out of the way as during the shop.
    void OpenShop(int level, int tab, std::vector<Offer> offers) {
        stage_ = Start(level);
        tutorial_->entity->removeChild(stage_);
        editor_ = std::make_shared<ShopLook>(owner_, tab, std::move(offers));
        editor_->attachStage(stage_);
        editor_->buildUi();
        tutorial_->entity->addChild(editor_, 0);
        editor_view::RecycleBasket(*editor_)->setVisible(false);
        stage_->getPlayerHandler()->getPlayer()->setVisible(false);
        auto ornaments = CreateSpriteFromAsset("editor/ornaments/ornaments");
        editor_->addChild(ornaments, 500);
        ornaments->applySpec("ornaments");
    }

    std::shared_ptr<KGameTextSprite> Caption(const char* key, int size, int w, int h, int flags,
                                             TColorF colour, int outline, TColorF edge) {
        const str text = VR50::GameStringTable().GetString(key);
        EXPECT_NE(text, "#####") << key;
        return CreateTextSprite(text, kFont, size, TRect(0, 0, w, h), flags, colour, outline > 0,
                                outline, edge);
    }

    void AddMoneyCounter(int balance) {
        auto counter = CreateSpriteFromAsset("editor/moneycounter");
        editor_->addChild(counter, 1000);
        counter->applySpec("edit_money_backgound");
        auto coin = CreateSpriteFromAsset("editor/moneyicon");
        counter->addChild(coin, 0);
        coin->applySpec("countermoneyicon");
        auto money = CreateTextSprite("", kFont, 30, TRect(0, 0, 100, 32), 0, TColorF(1, 1, 1, 1),
                                      false, 2, TColorF(1, 0, 0, 1));
        counter->addChild(money, 10);
        money->applySpec("edit_money");
        money->setText(str::Format("<outline color=\"000000\" size=1>%d</outline>", balance));
    }

    void AddStoreSign() {
        auto sign = CreateSpriteFromAsset("editor/store");
        editor_view::EditorLayer(*editor_)->addChild(sign, 0);
        sign->applySpec("store");
        auto caption =
            Caption("garden_store", 24, 200, 50, 0, Rgb(254, 237, 223), 2, Rgb(81, 0, 0));
        sign->addChild(caption, 0);
        caption->applySpec("garden_store_label");
    }

    void AddTabCaptions() {
        const std::shared_ptr<KEntityInput> control = editor_view::ControlLayer(*editor_);
        auto upgrades = Caption("upgrades", 14, 70, 50, 0, Rgb(68, 23, 2), 1, TColorF(1, 1, 1, 1));
        control->addChild(upgrades, 350);
        upgrades->applySpec("editor_upg_label");
        auto pots = Caption("pots", 14, 50, 50, 0, Rgb(68, 23, 2), 1, TColorF(1, 1, 1, 1));
        control->addChild(pots, 350);
        pots->applySpec("editor_pots_label");
        auto tag = CreateSpriteFromAsset("editor/newupgrades");
        control->addChild(tag, 250);
        tag->applySpec("bt_edit_new_tab_2");
    }

    // An item's description in white, or with no item the location warning in red.
    void AddDescription(const char* item) {
        auto text = CreateTextSprite("", kFont, 20, TRect(0, 0, 600, 100), 0,
                                     item ? TColorF(1, 1, 1, 1) : TColorF(1, 0, 0, 1), true, 2,
                                     TColorF(0, 0, 0, 1));
        text->setText(item ? VR50::GameStringTable().GetString(str(item) + "_desc")
                           : VR50::GameStringTable().GetString("Location_Not_Allowed"));
        editor_view::EditorLayer(*editor_)->addChild(text, 10);
        text->applySpec("edit_desciption");
    }

    // The dark layer over the garden while the upgrades tab is shown; the pots stand above it.
    void ShadeThePots() {
        const std::shared_ptr<KMap> map = stage_->getMap();
        auto shade = CreateSpriteFromAsset("mapitems/black");
        map->addChild(shade, 1300);
        shade->getDrawSpec().transform.Scale(1024, 768);
        shade->setAlpha(0.72f);
        shade->setPositionXY(512, 384);
        for (const std::shared_ptr<KMapObject>& pot : map->getObjects(KGameEditor::kTypePot, -1)) {
            map->addChild(pot, pot->getSortDepth() + 1500);
        }
    }

    void Expect(const char* reference) {
        WaitTreeLoaded(tutorial_->entity, stage_);
        const d3d9test::Pixels frame = DrawFrame(tutorial_->entity, 0xFF000000u);
        if (const char* folder = std::getenv("VR50_SCREENSHOT_DIR"); folder && *folder) {
            d3d9test::WritePng(std::string(folder) + "/" + reference + ".png", frame);
        }
        d3d9test::ExpectMatchesReference(frame, reference, 4, 600);
    }

    std::shared_ptr<NoOwner> owner_ = std::make_shared<NoOwner>();
    std::shared_ptr<KStage> stage_;
    std::shared_ptr<ShopLook> editor_;
};

// The upgrades a level file sells: each record with a type, by its object id when it has one.
void CollectUpgrades(const TiXmlElement* parent, std::set<std::string>& names) {
    for (const TiXmlElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (!e->Attribute("type")) {
            CollectUpgrades(e, names);
            continue;
        }
        const char* id = e->Attribute("id");
        names.insert(id && *id ? id : e->Value());
    }
}

// The upgrades tab over venue 1's garden: the shelf with one slot in each look (on sale with the
// NEW badge, on sale, too dear, waiting for two more tomatoes, bought), the tab captions and the
// tab's NEW tag, the money counter, the store sign under the garland, an item's description over
// the lawn, and the garden darkened with its pots raised.
TEST_F(ShopArt, TheUpgradesTabDrawsEverySlotLookWithTheCounterSignAndGarland) {
    OpenShop(5, 1,
             {{"water_fast", 4, Look::kNew},
              {"roof_walk_fast", 8, Look::kOnSale},
              {"water_faster", 12, Look::kTooDear},
              {"fengshui", 15, Look::kHarvest},
              {"mist_fast", 4, Look::kBought},
              {"roof_talk_faster", 10, Look::kOnSale}});
    editor_->selectTab(1);
    AddMoneyCounter(10);
    AddStoreSign();
    AddTabCaptions();
    AddDescription("water_fast");
    ShadeThePots();
    Expect("shop_upgrades_tab");
}

// The pots tab as a pot is carried: the pot's slot under the pointer, a bought one, the
// decorations in their looks, the pot over the seed bags as the pointer carries it with its red
// cells and the no-entry sign, and the red warning of a refused place.
TEST_F(ShopArt, ThePotsTabWithAPotUnderThePointerAndTheWarning) {
    OpenShop(5, 0,
             {{"pot2", 6, Look::kOnSale},
              {"pot1", 3, Look::kBought},
              {"dec_light", 5, Look::kOnSale},
              {"dec_table", 6, Look::kNew},
              {"rosearch", 12, Look::kHarvest},
              {"pot3", 9, Look::kTooDear}});
    editor_view::TabSlots(*editor_)[0].front()->processEvent(1);
    AddMoneyCounter(8);
    AddStoreSign();
    AddTabCaptions();
    AddDescription(nullptr);
    // A pot of the garden lifted and carried over the seed bags: the place is refused, so its
    // cells are red and the no-entry sign stands over the picture the pointer carries.
    const auto held = std::dynamic_pointer_cast<KPot>(
        stage_->getMap()->getLoaderMapObjects()->createPot(VR50::TVec2(560, 364), str(), 0, 1));
    ASSERT_TRUE(held);
    editor_->pickUp(held);
    editor_->dragTo(kCarriedAt.x, kCarriedAt.y);
    const auto rect = editor_view::DeployRect(*editor_);
    ASSERT_TRUE(rect);
    if (const auto own = held->getSprite()) own->setVisible(false);
    if (const auto own = held->getCurrentSprite()) own->setVisible(false);
    auto drag = CreateSpriteFromAsset("");
    editor_->addChild(drag, KGameEditorUser::kDragSpriteDepth);
    auto pot = CreateSpriteFromAsset(str::Format("editor/dragobject/pot%dv1", held->getCapacity()));
    pot->getDrawSpec().center = VR50::TVec2(0, 0);
    pot->getDrawSpec().flags = VR50::kDrawExplicitCenter;
    drag->addChild(pot, 100);
    drag->setPosition(held->getPosition());
    // The shop's cells ride on the carried picture, under the pot's foot; the sign stands over it.
    held->removeChild(rect);
    drag->addChildNamed(rect, KGameEditorUser::kDeployRectName, 0);
    rect->setPosition(VR50::TVec2(0, float(KGameEditorUser::kDeployDrop)));
    editor_->addChild(held, KGameEditorUser::kHeldOverDragDepth);
    ASSERT_TRUE(rect->checkPlacement()) << "the seed bags take the place";
    Expect("shop_pots_tab");
}

// The pack dialog of the level that offers packs, as it opens over the garden: the board with
// its title ribbon, the first pack chosen with its gold frame, its pot, DONE, and Flo beside it.
TEST_F(ShopArt, ThePackDialogShowsTheLevelsPackChosenWithFloBesideIt) {
    OpenShop(2, 1, {});
    editor_view::EditorLayer(*editor_)->setVisible(false);
    auto dialog = std::make_shared<KEntityInput>();
    dialog->applySpec("edit_select_pots");
    dialog->addChild(CreateSpriteFromAsset("editor/selectpot/dialog"), 0);
    auto title = Caption("pot_select", 22, 500, 70, 1, Rgb(218, 255, 245), 2, Rgb(23, 57, 50));
    dialog->addChild(title, 0);
    title->applySpec("select_pot_message");
    auto pack = CreateSpriteFromAsset("editor/selectpot/box");
    dialog->addChild(pack, 0);
    pack->applySpec("edit_button_pot_1_1");
    auto caption =
        CreateTextSprite(VR50::GameStringTable().GetString("PACK") + " 1", kFont, 28,
                         TRect(0, 0, 100, 70), 1, Rgb(218, 255, 245), true, 2, Rgb(23, 57, 50));
    pack->addChild(caption, 0);
    caption->applySpec("select_pot_bt_text");
    auto chosen = CreateSpriteFromAsset("editor/selectpot/box_h");
    pack->addChild(chosen, 0);
    auto pot = CreateSpriteFromAsset("editor/selectpot/v1/pot1");
    pack->addChild(pot, 0);
    pot->applySpec("select_pot_lvl2_1");
    auto done = CreateSpriteFromAsset("buttons/button1");
    dialog->addChild(done, 80);
    auto doneText = Caption("DONE", 28, 100, 70, 1, TColorF(0.96f, 1.0f, 0.84f, 1.0f), 2,
                            TColorF(0.003f, 0.27f, 0.003f, 1.0f));
    done->addChild(doneText, 0);
    doneText->applySpec("text_button_small1");
    done->applySpec("select_pot_bt_done");
    auto flo = CreateSpriteFromAsset("editor/selectpot/flo");
    dialog->addChild(flo, 0);
    flo->applySpec("flo_loc");
    tutorial_->entity->addChild(dialog, 50);
    Expect("shop_pack_dialog");
    tutorial_->entity->removeChild(dialog);
}

// Every upgrade a shipped level sells has its slot icon, its blocked icon and its description;
// every pot of a level's packs has its picture in every venue and a placement on its card.
TEST_F(ShopArt, EveryUpgradeAndPackOfTheShippedLevelsHasItsArt) {
    std::set<std::string> upgrades;
    std::vector<std::pair<int, std::vector<std::vector<int>>>> packs;
    for (int level = 1; level <= 50; ++level) {
        for (const char* suffix : {"", "_hard"}) {
            const str file = str::Format("level%d%s.xml", level, suffix);
            if (!VR50::FileExists(str(KLoadGame::kLevelFolder) + file)) continue;
            // As the level loader reads it: with its includes merged.
            const std::shared_ptr<sDocumentData> document =
                loadXmlDocument(KLoadGame::kLevelFolder, file, true, nullptr);
            str error;
            ASSERT_FALSE(findXmlError(document, error)) << error.c_str();
            const TiXmlElement* root = document->root;
            ASSERT_NE(root, nullptr) << file.c_str();
            if (const TiXmlElement* list = root->FirstChildElement("upgrades")) {
                CollectUpgrades(list, upgrades);
            }
            const TiXmlElement* newPots = root->FirstChildElement("newPots");
            if (!newPots || *suffix) continue;
            std::vector<std::vector<int>> groups;
            for (const TiXmlElement* g = newPots->FirstChildElement(); g;
                 g = g->NextSiblingElement()) {
                groups.emplace_back();
                for (const TiXmlElement* p = g->FirstChildElement(); p;
                     p = p->NextSiblingElement()) {
                    groups.back().push_back(std::atoi(p->GetText() ? p->GetText() : "0"));
                }
            }
            packs.emplace_back(level, groups);
        }
    }
    ASSERT_FALSE(upgrades.empty());
    for (const std::string& name : upgrades) {
        SCOPED_TRACE(name);
        EXPECT_NE(GetAssetTexture(str("editor/buttons/") + name.c_str()), nullptr);
        EXPECT_NE(GetAssetTexture(str("editor/buttons/item_block/") + name.c_str()), nullptr);
        EXPECT_NE(VR50::GameStringTable().GetString(str(name.c_str()) + "_desc"), "#####");
    }
    SceneLoader& loader = *SceneLoader::getInstance();
    for (const auto& [level, groups] : packs) {
        ASSERT_LE(groups.size(), 3u) << "level " << level << ": the dialog has cards for 3 packs";
        EXPECT_TRUE(loader.hasPlacement(
            str::Format("edit_button_pot_%d_%d", int(groups.size()), int(groups.size()))));
        int picture = 1;
        for (const std::vector<int>& group : groups) {
            for (int pot : group) {
                SCOPED_TRACE(testing::Message() << "level " << level << " picture " << picture);
                EXPECT_TRUE(
                    loader.hasPlacement(str::Format("select_pot_lvl%d_%d", level, picture++)));
                for (int venue = 1; venue <= 5; ++venue) {
                    EXPECT_NE(
                        GetAssetTexture(str::Format("editor/selectpot/v%d/pot%d", venue, pot)),
                        nullptr);
                }
            }
        }
    }
}

}  // namespace
}  // namespace stage_test
