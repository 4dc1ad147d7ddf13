// The garden editor: the entity that runs the garden's edit mode between a level's set-up and
// its play. It takes the level's stage as its child and freezes it on each of its ticks, lays its
// screen over it (tabs of item slots, a continue button with its ready-to-start question, a
// recycle basket, scroll arrows) and lets the player take items from slots, lift objects off the
// map, drag them on a 40 x 26 cell grid and put them down where their deploy rectangle allows.
//
// This plain editor offers every item the map's object loader knows, free of charge; it is the
// developer's editor (the key Q in cheat mode). The player's editor and shop derive from it and
// override its virtual operations; the base versions stay usable from the overrides.
//
// Made by the start-up's editor link for the game's main object, which owns it (through
// KEditorOwner) for as long as edit mode lasts. The stage is held weakly. Main thread only.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "core/base/Vector.h"
#include "core/base/str.h"
#include "game/entity/KEntityInput.h"

class KButton;
class KButtonEditSet;
class KEditorOwner;
class KGameSprite;
class KMap;
class KMapObject;
class KRectDeploy;
class KStage;
class KUpgrade;

class KGameEditor : public KEntityInput {
public:
    using Action = std::function<void()>;
    using SlotList = std::list<std::shared_ptr<KButtonEditSet>>;

    // Depths of the editor's own children.
    static constexpr int kStageDepth = 0;
    static constexpr int kLayerDepth = 50;
    static constexpr int kControlDepth = 51;
    static constexpr int kHeldDepth = 1000;
    static constexpr int kHoverDepth = 600;
    // The deploy rectangle's depth in its held object: over the object's pictures (depth 0).
    static constexpr int kDeployDepth = 1;
    // The drag grid, in pixels.
    static constexpr int kSnapX = 40;
    static constexpr int kSnapY = 26;
    // Presses above this line are swallowed while the player's editor drags a picture.
    static constexpr int kDragTopLine = 230;
    // Objects are lifted off the map from this level on.
    static constexpr int kFirstLiftLevel = 3;
    static constexpr int kNoStandPoint = 4;
    static constexpr int kTypePot = 22;
    // Engine key codes.
    static constexpr unsigned char kKeyShift = 0x87;
    static constexpr unsigned char kKeyControl = 0x88;
    static constexpr unsigned char kKeyEscape = 27;
    // The string-table label of the continue button's question.
    static constexpr const char* kReadyLabel = "ready_start_level";

    // What the editor reaches of groups above it; the start-up installs it.
    struct Hooks {
        // The confirmation box: the text, then the actions of its two buttons; false when the
        // box cannot open.
        std::function<bool(const VR50::str& text, Action yes, Action no)> confirm;
    };
    static void setHooks(Hooks hooks);
    static const Hooks& getHooks();

    explicit KGameEditor(std::shared_ptr<KEditorOwner> owner);
    ~KGameEditor() override;

    // Keeps the stage (weakly) and makes it the editor's child at depth 0.
    void attachStage(std::shared_ptr<KStage> stage);
    std::shared_ptr<KStage> getStage() const { return stage_.lock(); }
    std::shared_ptr<KMap> getMap() const;

    void update(int dt) override;

    // ---- lifecycle ----
    virtual void startShopPhase();
    virtual void endShopPhase();
    virtual void rebuildObstacles();
    virtual void leaveEditMode();
    void showContinueButton(bool show);
    // The script functions' effects. Editing off stops the editor's screen layer (its run
    // state): the shelf and its buttons neither run nor take presses until editing is on again.
    void enableEdit(bool on);
    void enableContinueButton(bool on);

    // ---- screen, tabs and confirmation ----
    virtual void buildUi();
    void addTab();
    virtual void selectTab(int tab);
    bool isTabFullyShown(int tab) const;
    Action makeConfirm(const VR50::str& text, Action yes, bool readyQuestion = false);
    // readyQuestion: the continue button's ready-to-start question, during which the game
    // screen's pause button is disabled.
    void askConfirm(const VR50::str& text, Action yes, Action no, bool readyQuestion = false);
    void afterConfirm(const Action& action);

    // ---- slots and scrolling ----
    virtual void buildSlots();
    std::shared_ptr<KButtonEditSet> createSlot(const VR50::str& itemName, const VR50::str& image,
                                               int tab);
    void dressSlot(const VR50::str& itemName, const std::shared_ptr<KButtonEditSet>& slot,
                   const VR50::str& icon, const VR50::str& selectedIcon, bool lockedLook);
    void placeSlot(const std::shared_ptr<KButtonEditSet>& slot, int index);
    void scrollBack();
    void scrollForward();
    bool canScrollBack() const;
    bool canScrollForward() const;
    void shiftSlotRight(const std::shared_ptr<KButtonEditSet>& slot);
    void shiftSlotLeft(const std::shared_ptr<KButtonEditSet>& slot);

    // ---- object placement ----
    virtual void takeFromSlot(std::weak_ptr<KButtonEditSet> slot);
    virtual bool canPickUp(std::shared_ptr<KMapObject> object);
    // Whether a press on the object lifts it now: the one rule the press and the hover's sign
    // (the drag cursor and "Drag me to a new place!") both follow, so that what the player can
    // lift says so under the pointer and nothing else does.
    virtual bool liftsOnPress(const std::shared_ptr<KMapObject>& object);
    // False when the held object's place is refused (it stays held).
    virtual bool place();
    virtual bool checkReachability(std::shared_ptr<KMapObject> object);
    virtual void createDeployRect(std::shared_ptr<KMapObject> object);
    // The object's deploy rectangle, hung on it without its grid and sign: its placement check
    // alone, for a place sought without the player's hand.
    std::shared_ptr<KRectDeploy> makeDeployRect(const std::shared_ptr<KMapObject>& object);
    virtual void onRecycle();
    virtual void removeObject(std::shared_ptr<KMapObject> object);
    virtual void pickUp(std::shared_ptr<KMapObject> object);
    virtual void dragTo(int x, int y);
    int isReachable(std::shared_ptr<KMapObject> object);
    static std::shared_ptr<KMapObject> objectAt(const std::shared_ptr<KMap>& map, int x, int y);

    // ---- input ----
    bool onMouseDown(int x, int y) override;
    bool onMouseUp(int x, int y) override;
    bool dispatchMouseMove(int x, int y) override;
    bool onKeyDown(char key) override;
    bool onKeyUp(char key) override;

    // ---- what the editor link reads ----
    std::shared_ptr<KButton> getContinueButton() const { return continueButton_; }

protected:
    std::shared_ptr<KEditorOwner> getOwner() const { return owner_.lock(); }
    bool isEditEnabled() const;
    int currentLevel() const;
    // The price test of a press: too dear locked slots under the point ask for money.
    void testSlotPrices(int x, int y);
    void registerScriptFunctions();

    std::shared_ptr<KButton> continueButton_;
    std::weak_ptr<KStage> stage_;
    std::shared_ptr<KEntityInput> editorLayer_;
    std::shared_ptr<KEntityInput> controlLayer_;
    std::shared_ptr<KMapObject> heldObject_;
    std::shared_ptr<KRectDeploy> deployRect_;
    std::weak_ptr<KEditorOwner> owner_;
    std::shared_ptr<KGameSprite> tabHighlight_;
    std::shared_ptr<KGameSprite> dragSprite_;
    std::shared_ptr<KButton> recycleBasket_;
    std::shared_ptr<KUpgrade> selectedUpgrade_;
    SlotList currentSlots_;
    std::vector<std::shared_ptr<KEntityInput>> tabPages_;
    std::vector<SlotList> tabSlots_;
    std::vector<std::shared_ptr<KButton>> tabButtons_;
    VR50::TVec2 dragPosition_;
    int currentTab_ = -1;
    bool shift_ = false;
    bool control_ = false;
    bool snap_ = false;
    bool dialogOpen_ = false;
    std::shared_ptr<KGameSprite> hoverLabel_;
};
