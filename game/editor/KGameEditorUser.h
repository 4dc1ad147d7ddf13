// The player's editor between two levels: the garden shop. Over the plain editor it offers only
// what the level gives (its new map objects and the pot packs of its choice dialog) and what the
// shop sells (the level's upgrades), pays with the level's money, shows prices, locks and item
// descriptions, sends refused objects flying back to where they came from, and keeps the level
// tutorials' restrictions on what may be touched.
//
// Its members are defined in files by concern: life, money, prices and slot locks in
// KGameEditorUser.cpp; the pot layout, editing grids and the pots shade in
// KGameEditorUserLayout.cpp; taking, lifting, dragging and flying back in KGameEditorUserDrag.cpp;
// hover, item descriptions, the location warning and the tutorial gates in
// KGameEditorUserHover.cpp; the shop's slots and purchases in KGameEditorUserShop.cpp; the pot
// choice dialog, the screen, the shop phase and the debug keys in KGameEditorUserScreen.cpp.
//
// Made by the start-up's editor link for the game's main object whenever it enters edit mode for
// the player; the link is the owner through which the editor reaches the tutorial layer. Timers
// and tweens the editor leaves on the tutorial layer hold it weakly, so one that fires after edit
// mode ended does nothing. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "core/base/Color.h"
#include "core/base/Vector.h"
#include "core/base/str.h"
#include "game/editor/KGameEditor.h"
#include "game/garden/KPlacement.h"

class KButton;
class KButtonEditSet;
class KEntityDisplay;
class KEntityUpdate;
class KGameSprite;
class KGameTextSprite;
class KMapObject;
class KPot;
class KUpgrade;

class KGameEditorUser : public KGameEditor {
public:
    using PotPack = std::vector<int>;

    // Tabs of the shop: pots, then upgrades.
    static constexpr int kPotTab = 0;
    static constexpr int kUpgradeTab = 1;
    static constexpr int kTabCount = 2;
    // A pot is shown this many cell rows above the row it is dragged over.
    static constexpr int kPotRowOffset = 3;
    static constexpr int kFlyBackMs = 500;
    // The pointer zone of the descriptions, in screen pixels: the shelf along the screen's
    // bottom, up to the right edge of its continue button.
    static constexpr int kDescriptionTop = 590;
    static constexpr int kDescriptionRight = 1000;
    // The top edge of the shelf's panel of slots, under the tab cards, in screen pixels.
    static constexpr int kShelfTop = 645;
    // The level-3 lesson's target box of the pot move, bounds included.
    static constexpr int kTargetLeft = 320, kTargetRight = 360;
    static constexpr int kTargetTop = 440, kTargetBottom = 470;
    // Depths of the shop's own children.
    static constexpr int kMoneyCounterDepth = 1000;
    static constexpr int kOrnamentsDepth = 500;
    static constexpr int kDragSpriteDepth = 99999;
    // The held object (its own pictures hidden behind the drag image) over the drag sprite, so
    // that its no-entry sign is seen over the pot the pointer carries.
    static constexpr int kHeldOverDragDepth = kDragSpriteDepth + 1;
    // The deploy rectangle on the drag sprite: this far below it, named so.
    static constexpr int kDeployDrop = KPlacement::kCellsDrop;
    static constexpr const char* kDeployRectName = "deployrect";
    static constexpr int kShadeDepth = 1300;
    static constexpr int kRaisedPotDepth = 1500;
    static constexpr int kPotChoiceDepth = 50;
    // The tutorial pop-up, and its text, that refuses leaving while pots wait in their slots.
    static constexpr const char* kPlaceAllPopUp = "PLACEALL";
    static constexpr const char* kPlaceAllText = "Place all Pots!";
    static constexpr const char* kMoneyTextName = "edit_money";
    static constexpr const char* kPotChoiceName = "edit_select_pots";
    static constexpr const char* kShadeName = "blackLayer";
    static constexpr const char* kTargetPotName = "allowed";
    // The item description, and the location warning in its place, on the editor layer: named
    // (and placed) by this placement.
    static constexpr const char* kDescriptionName = "edit_desciption";
    // The picture of a refused object on its way back, while it flies.
    static constexpr const char* kFlyingName = "flying_back";

    explicit KGameEditorUser(std::shared_ptr<KEditorOwner> owner);
    ~KGameEditorUser() override;

    // ---- life (KGameEditorUser.cpp) ----
    // The picture of the catalogue's name; a missing one is logged once and gives a sprite that
    // draws nothing, so the shop still works while pictures are missing.
    static std::shared_ptr<KGameSprite> makeSprite(const VR50::str& name);
    // The first of the names that has a picture, tried quietly: a fallback chain logs only when
    // none has one.
    static std::shared_ptr<KGameSprite> makeFirstSprite(const std::vector<VR50::str>& names);
    void hideAcroTexts(bool now);
    void clearAcroTexts();
    void showOrnaments();
    void showEditorUi();
    void onPotChoiceClicked(int index);
    void cancelUpgradePreview(std::shared_ptr<KUpgrade> upgrade);

    // ---- money, prices and slot locks (KGameEditorUser.cpp) ----
    static VR50::str getUpgradeId(const std::shared_ptr<KUpgrade>& upgrade);
    int getObjectUpgradePrice(const VR50::str& id) const;
    int getObjectPrice(const std::shared_ptr<KMapObject>& object) const;
    // The level's balance, never below 0 as the shop shows and spends it.
    int getMoney() const;
    void spendMoney(int amount);
    void refund(int amount);
    void payForObject(const std::shared_ptr<KMapObject>& object);
    void updateMoneyText();
    void refreshSlotLocks();
    void buildSlots() override;

    // ---- pot layout, editing grids and the pots shade (KGameEditorUserLayout.cpp) ----
    void arrangePots();
    bool areAllPotsPlaced() const;
    void prepareDecorationGrid();
    void rebuildObstacles() override;
    void setPotsShade(bool on);

    // ---- taking, lifting, dragging and flying back (KGameEditorUserDrag.cpp) ----
    void takeFromSlot(std::weak_ptr<KButtonEditSet> slot) override;
    bool canPickUp(std::shared_ptr<KMapObject> object) override;
    // Also the lessons' gate: a pot level 3's lesson keeps in place shows no sign.
    bool liftsOnPress(const std::shared_ptr<KMapObject>& object) override;
    void pickUp(std::shared_ptr<KMapObject> object) override;
    void dragTo(int x, int y) override;
    void removeObject(std::shared_ptr<KMapObject> object) override;
    void onRecycle() override;
    void startDrag();
    void endDrag();
    void returnToStart();
    void flyBack();
    void onFlyBackDone(std::shared_ptr<KMapObject> object, std::shared_ptr<KGameSprite> sprite);
    bool isPlacementAllowed() const;
    // The shop's own refusal of the held object's place, part of the deploy rectangle's answer:
    // the pointer above the garden's top line (a press there is no drop) or on a slot or button
    // of the shelf (the press goes to it), the shelf over the object, the level-3 lesson's
    // marked place missed; kTaken otherwise.
    KPlacement::Verdict shopRefusal() const;
    std::shared_ptr<KButtonEditSet> findPurchasedSlot(const VR50::str& itemName) const;

    // ---- hover, descriptions, the warning, the tutorial gates (KGameEditorUserHover.cpp) ----
    void createDescriptionText(VR50::TColorF colour, VR50::TColorF outline, int outlineWidth);
    void showItemDescription(std::weak_ptr<KButtonEditSet> slot, bool show);
    // The red warning in the description's place, or null without an editor layer.
    std::shared_ptr<KGameTextSprite> showWarning(const VR50::str& label);
    void showLocationNotAllowed();
    // An object upgrade's own place is taken: says so and lights up the object in the way (the
    // player moves it, then buys) while the message stands.
    void showPlaceTaken(const std::shared_ptr<KMapObject>& holder);
    bool dispatchMouseMove(int x, int y) override;
    void decorateTutorialPopUps();
    // False when the level-3 lesson keeps the pointer off the object.
    bool hoverGate(const std::shared_ptr<KMapObject>& object) const;
    // False when the level-3 lesson forbids lifting the object.
    bool pickUpGate(const std::shared_ptr<KMapObject>& object) const;
    // False when the level-3 lesson's first move after a press skips this move.
    bool dropTest(int x, int y);
    static bool inTargetBox(int x, int y);
    // The level-3 lesson's drag watch: set by every accepted press, cleared by the first test.
    static void setDragWatch(bool on);
    // The pot the level-3 lesson moves: the one its factory named so.
    static bool isLessonPot(const std::shared_ptr<KMapObject>& object);
    // The level-3 lesson's move step runs: drops count only on the marked place.
    bool inMoveStep() const;

    // ---- the shop's slots and purchases (KGameEditorUserShop.cpp) ----
    void buildShopSlots();
    void onShopSlotPressed(std::weak_ptr<KButtonEditSet> slot, std::shared_ptr<KUpgrade> upgrade);
    void selectTab(int tab) override;
    void continuePurchase();
    void askBuyUpgrade();
    bool onMouseDown(int x, int y) override;
    bool onMouseUp(int x, int y) override;
    // A right click with something in the hand sends it back where it came from.
    bool onMouseRightDown(int x, int y) override;
    void onPurchaseConfirmed(std::shared_ptr<KUpgrade> upgrade);
    // Whether the object of an object upgrade, standing on its own place, would cover one of
    // the player's pots or objects there.
    bool upgradePlaceTaken(const std::shared_ptr<KUpgrade>& upgrade) const;
    // The player's object in that place, or null.
    std::shared_ptr<KMapObject> upgradePlaceHolder(const std::shared_ptr<KUpgrade>& upgrade) const;
    // False (nothing changed) without a target pot or when the factory makes no such pot.
    bool automatePot(std::shared_ptr<KUpgrade> upgrade);
    void askBuyHeldObject();
    bool place() override;

    // ---- the pot choice, the screen, the shop phase, debug keys (KGameEditorUserScreen.cpp) ----
    void showPotChoice();
    void onPotChoiceDone();
    void addPotPack(PotPack pack);
    void addPot(int kind);
    bool placeHeldAtFreeCell(VR50::TVec2 step, VR50::TVec2 gridSize);
    void buildUi() override;
    void startShopPhase() override;
    void endShopPhase() override;
    void leaveEditMode() override;
    // The first slot whose pot the level gives and the player can take now, or empty.
    std::shared_ptr<KButtonEditSet> findWaitingPot() const;
    // Continue refused: the waiting pot's tab on show, its slot in sight and described.
    void showWaitingPot();
    // Escape with something in the hand sends it back where it came from; the developer's keys
    // in cheat mode.
    bool onKeyDown(char key) override;
    // Level 3, once its pot choice is over: the shop's lesson starts with the move of the
    // lesson's pot, or with the tabs when that pot cannot stand on the marked place.
    void startPotLesson();
    // Whether the lesson's pot, lifted, would be taken on the marked place; it stays where it
    // stood either way.
    bool canMoveLessonPotToTarget();

private:
    std::shared_ptr<KGameEditorUser> sharedEditor();
    std::weak_ptr<KGameEditorUser> weakEditor() { return sharedEditor(); }
    // The tutorial layer's entity (timers, tweens, dialogs), or the editor itself without one.
    std::shared_ptr<KEntityUpdate> tutorialTimers();
    std::shared_ptr<KEntityInput> tutorialLayer() const;
    bool tutorialActive() const;
    VR50::str tutorialState() const;
    void tutorialEvent(const VR50::str& event);
    int currentVenue() const;
    // The upgrade a slot offers, empty when the slot has none or it has gone.
    static std::shared_ptr<KUpgrade> slotUpgrade(const std::shared_ptr<KButtonEditSet>& slot);
    // The level's pot packs.
    std::vector<PotPack> potPacks() const;
    void questionTail(const std::shared_ptr<KUpgrade>& upgrade, bool replacing);
    void removeDragSprite();
    // The visible slot of the shown tab under the point, or null: the shelf is drawn over the
    // garden, so a slot takes the pointer before a pot standing under it.
    std::shared_ptr<KButtonEditSet> slotAt(int x, int y) const;
    // The held object would stand with the middle of its picture under the shelf, where only
    // its top would show and no press could reach the rest.
    bool heldUnderShelf() const;
    // The visible button of the shelf (continue, a tab, an arrow) under the point, or null.
    std::shared_ptr<KButton> shelfButtonAt(int x, int y) const;

    std::vector<std::shared_ptr<KButton>> potChoiceButtons_;
    // The level-3 lesson's pot, found when the lesson starts.
    std::shared_ptr<KMapObject> lessonPot_;
    std::shared_ptr<KGameSprite> moneyCounter_;
    std::shared_ptr<KButtonEditSet> pressedSlot_;
    std::shared_ptr<KGameTextSprite> descriptionText_;
    std::shared_ptr<KButtonEditSet> describedSlot_;
    std::shared_ptr<KButtonEditSet> hoveredSlot_;
    bool pickedFromMap_ = false;
    // The held object was lifted off the garden by the player: the cells it came from take it
    // back (its deploy rectangle's home).
    bool liftedOffGarden_ = false;
    // The pointer's cell of the press that lifted it: while the pointer stays there the object
    // stays on its place, so a second press there puts it back.
    bool hasLiftCell_ = false;
    VR50::TVec2 liftCell_;
    // Where the pointer was last dragged to.
    VR50::TVec2 pointer_;
    // placeHeldAtFreeCell is trying cells: the drags are its own, not the player's pointer.
    bool seekingCell_ = false;
    bool previewApplied_ = false;
    VR50::TVec2 dragStart_;
    std::shared_ptr<KPot> targetPot_;
    int selectedPotChoice_ = 0;
    bool warningShown_ = false;
    // Counts the place-taken messages: only the last one's timer puts the light out.
    int placeTakenShown_ = 0;
    bool flyingBack_ = false;
    bool choosingTargetPot_ = false;
    std::weak_ptr<KButtonEditSet> lastDescribedSlot_;
    bool potChoiceDone_ = false;
};
