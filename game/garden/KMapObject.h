// Base of everything that stands on the level map: pots, plants, stations, decorations and the
// critter aids. An object has a type code and subtype (the item kind), three cell rectangles
// relative to its grid position (obstacle, stand, blocked), a click rectangle in pixels relative
// to its position, four stand points where the gardener works at it, and four pictures: normal,
// highlight, current (the one of the two displayed) and an overlay that pulses while another
// object asks for this object's kind.
//
// Every picture is drawn with its top-left corner on the object's position (centre (0, 0), draw
// flags kDrawExplicitCenter); the overlay takes the centre it is given.
//
// Calling order: the subclass constructor sets type, subtype and the normal picture; the creator
// places the object, adds it to the map, then calls setup, then blockMapCells. The map and stage
// links come from the entity tree in setup, so the object must be on the map first.
//
// Held by shared pointers; main thread only (update, input and draw passes).
#pragma once

#include <array>
#include <list>
#include <memory>

#include "core/base/Rect.h"
#include "core/base/Vector.h"
#include "core/base/str.h"
#include "game/entity/KEntityInput.h"
#include "game/garden/KMapGridObject.h"

class KMap;
class KGameSprite;
class KLevelStage;
class KRequest;
class KCarryingItem;

class KMapObject : public KEntityInput, public KMapGridObject {
public:
    static constexpr int kStandPoints = 4;
    // Type code that the base itself tests: soil fades when the gardener works at it.
    static constexpr int kTypeSoil = 3;
    // Milliseconds of the object's own update time between two request checks.
    static constexpr int kRequestCheckInterval = 600;

    KMapObject();
    ~KMapObject() override;

    void onUpdate(int dt) override;
    bool onMouseDown(int x, int y) override;
    // Never takes the event: a map object never becomes the hovered entity.
    bool onMouseMove(int x, int y) override;

    // Once, after the object was added to the map: links, picture, rectangles from the picture.
    virtual void setup();
    virtual void onAddedToMap();
    virtual void resetState();
    virtual void onPlayStart();
    // Sends the gardener to the stand point in use.
    virtual void onClicked();
    virtual void onPlayerAction();
    virtual void onPlayerLeft();
    virtual void onHover();
    virtual bool isSelectable();
    // Screen pixels: the current picture's pixels (alpha at least the hit threshold), else the
    // click rectangle.
    virtual bool hitTest(int x, int y);
    virtual void addRequest(std::shared_ptr<KRequest> request);
    // Whether the object handled the request the gardener fulfils here.
    virtual bool doAction(std::shared_ptr<KRequest> request);
    // Empty when there is nothing to take.
    virtual std::shared_ptr<KCarryingItem> takeItem();
    virtual void onExtraAction();
    // Displays the highlight picture (when there is one) or the normal picture.
    virtual void setHighlighted(bool on);
    virtual std::list<std::shared_ptr<KRequest>> getRequests(bool all);
    virtual VR50::TVec2 getStandPoint();
    virtual VR50::TVec2 getMapPosition();
    // Where the action queue shows its check image for a click on the object.
    virtual VR50::TVec2 getCheckPosition() { return getWorldPosition(); }
    virtual void onStateChanged(int state);

    int getType() const { return type_; }
    void setType(int type) { type_ = type; }
    int getSubtype() const { return subtype_; }
    void setSubtype(int subtype) { subtype_ = subtype; }
    int getStandPos() const { return standPos_; }
    // Only 0..3 name a stand point; anything else (a damaged map file) is refused with a warning.
    void setStandPos(int index);
    int getLevel() const { return level_; }
    void setLevel(int level) { level_ = level; }
    int getState() const { return state_; }
    // The map-object name (the item name saved in the map files); not the entity name.
    VR50::str getName() const { return objectName_; }
    void setName(const VR50::str& name) { objectName_ = name; }
    // The object has left the map (a lost or replaced plant, a vanished token): the gardener
    // neither serves it nor counts it any more, though a timer may still hold it.
    bool hasLeftMap() const { return leftMap_; }
    void markLeftMap() { leftMap_ = true; }
    bool isAllLevels() const { return allLevels_; }
    void setAllLevels(bool on) { allLevels_ = on; }
    // Written to the player's own map at the level's end and back in her next garden: her pots
    // and the decorations she keeps. The player's shop lifts only these.
    bool isSavedInMapFile() const { return savedInMapFile_; }
    void setSavedInMapFile(bool on) { savedInMapFile_ = on; }
    bool canGiveItem() const { return canGiveItem_; }
    void setPulseOnRequest(bool on) { pulseOnRequest_ = on; }
    bool isPulseOnRequest() const { return pulseOnRequest_; }
    // Other objects' request checks (a station's pulse) look at this object's requests only
    // when set: plants and pots set it.
    bool hasRequests() const { return hasRequests_; }
    void setRequestCheckEnabled(bool on) { requestCheckEnabled_ = on; }
    void setRectsFromImage(bool on) { rectsFromImage_ = on; }
    bool isHighlighted() const { return highlighted_; }
    bool isOverlayPulsing() const { return overlayPulsing_; }
    void setHitAlphaThreshold(int alpha) { hitAlpha_ = alpha; }
    int getHitAlphaThreshold() const { return hitAlpha_; }

    VR50::TRect getObstacleRect() override { return obstacleRect_; }
    void setObstacleRect(int left, int top, int right, int bottom);
    VR50::TRect getStandRect() const { return standRect_; }
    VR50::TRect getSavedStandRect() const { return savedStandRect_; }
    VR50::TRect getBlockedRect() const { return blockedRect_; }
    VR50::TRect getClickRect() const { return clickRect_; }
    void setClickRect(int left, int top, int right, int bottom);
    // Stores the stand rectangle and keeps the obstacle's first corner one cell inside it.
    void setStandRect(int left, int top, int right, int bottom);

    // (-1, -1, -1, -1) re-applies the rectangle blocked last. Cells are blocked only while the
    // map is the object's input parent.
    void blockMapCells(VR50::TRect rect) override;
    void releaseMapCells();
    int getSortDepth();
    // The click rectangle moved by the position; (-1, -1, -1, -1) when there is none.
    VR50::TRect getScreenRect();
    VR50::TVec2 getImageCentre();
    VR50::TVec2 getStandPointAt(int index) override;
    void setStandPoint(int index, VR50::TVec2 offset);
    // The stand point below the obstacle rectangle's middle, moved by a cell offset.
    void placeStandPoint(int index, VR50::TVec2 cellOffset);

    void setImage(const VR50::str& assetName);
    void setHighlightSprite(std::shared_ptr<KGameSprite> sprite);
    void setOverlayImage(const VR50::str& assetName, VR50::TVec2 centre);
    void selectHighlightSprite(bool on);
    void setOverlayPulsing(bool on);

    std::shared_ptr<KGameSprite> getSprite() const { return normalImage_; }
    std::shared_ptr<KGameSprite> getHighlightSprite() const { return highlightImage_; }
    std::shared_ptr<KGameSprite> getCurrentSprite() const { return currentImage_; }
    std::shared_ptr<KGameSprite> getOverlaySprite() const { return overlayImage_; }
    std::shared_ptr<KMap> getMap() const { return map_.lock(); }
    std::shared_ptr<KLevelStage> getStage() const { return stage_.lock(); }
    std::shared_ptr<KMapObject> sharedMapObject();
    // The catalogue picture of the name; a sprite without texture when there is none, so that a
    // missing picture leaves an object that draws nothing rather than no object.
    static std::shared_ptr<KGameSprite> makePicture(const VR50::str& assetName);

protected:
    // The grid position: the position in cells, fractions kept.
    VR50::TVec2 getGridPosition();
    // The request check's gate: map alive, pulsing on request, more than the interval since the
    // last check, checks enabled. Passing it starts a new interval.
    bool requestCheckDue();
    void setHighlightedFlag(bool on) { highlighted_ = on; }
    void setNormalSprite(std::shared_ptr<KGameSprite> sprite);
    void setCanGiveItem(bool on) { canGiveItem_ = on; }
    void setHasRequests(bool on) { hasRequests_ = on; }
    const std::list<std::shared_ptr<KRequest>>& requestList() const { return requests_; }
    // Gives a picture the top-left placement of every map-object picture.
    static void placeTopLeft(const std::shared_ptr<KGameSprite>& sprite);

private:
    int standPos_ = 0;
    int type_ = -1;
    int subtype_ = -1;
    int level_ = -1;
    int state_ = 0;
    VR50::str objectName_;
    bool leftMap_ = false;
    bool highlighted_ = false;
    bool canGiveItem_ = false;
    bool pulseOnRequest_ = false;
    bool rectsFromImage_ = true;
    bool allLevels_ = true;
    bool savedInMapFile_ = false;
    bool overlayPulsing_ = false;
    VR50::TRect obstacleRect_;
    VR50::TRect blockedRect_;
    VR50::TRect standRect_;
    VR50::TRect savedStandRect_;
    VR50::TRect clickRect_{-1, -1, -1, -1};
    std::array<VR50::TVec2, kStandPoints> standPoints_{};
    std::list<std::shared_ptr<KRequest>> requests_;
    std::weak_ptr<KMap> map_;
    std::weak_ptr<KLevelStage> stage_;
    std::shared_ptr<KGameSprite> normalImage_;
    std::shared_ptr<KGameSprite> highlightImage_;
    std::shared_ptr<KGameSprite> currentImage_;
    std::shared_ptr<KGameSprite> overlayImage_;
    int lastRequestCheck_ = 0;
    bool requestCheckEnabled_ = true;
    bool hasRequests_ = false;
    int hitAlpha_ = 1;
};
