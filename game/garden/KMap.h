// The play area of a level: a display entity holding the level's map objects as children, the
// walk grid (kept in the A* search), the obstacle lists that feed the grid, and the venue's
// scenery baked into one picture. The stage creates it at (0, 0) with 35 x 35 cells of 40 x 26
// pixels and keeps it as its child.
//
// Positions are map pixels; cell positions are pixels divided by the cell size, fractions kept,
// truncated when a cell is indexed. Cell rectangles include both corners. Owner tags of blocked
// cells: -1 none, 0 walk obstacle (and the outside of the editor's placement areas), 1 map
// object, 2 edit or edit-decoration obstacle; 3 answers for a cell outside the grid.
//
// Main thread only.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <vector>

#include "core/base/Rect.h"
#include "core/base/Vector.h"
#include "core/base/str.h"
#include "game/entity/KEntityInput.h"
#include "platform/texture/Texture.h"

class KAStart;
class KBagSeeds;
class KGameSprite;
class KLevelStage;
class KLoaderMapObjects;
class KMapObject;
class KMapObjectDecoration;
struct sDecData;
struct sPotData;

struct sMapObstacle {
    // Cells; both corners included.
    VR50::TRect rect;
    // 0 for walk obstacles; the asset id for the edit kinds.
    int value = 0;
};

class KMap : public KEntityInput {
public:
    static constexpr int kOwnerNone = -1;
    static constexpr int kOwnerWalk = 0;
    static constexpr int kOwnerObject = 1;
    static constexpr int kOwnerEdit = 2;
    static constexpr int kOwnerOutside = 3;

    using ObstacleList = std::list<std::shared_ptr<sMapObstacle>>;

    KMap(VR50::TVec2 position, VR50::TVec2 gridSize, VR50::TVec2 cellSize);
    ~KMap() override;

    // Takes the stage from the input parent, blocks the walk obstacles, reads the venue's
    // obstacle pictures into the lists and makes the scenery root. Call once the map is the
    // stage's child and the level's obstacle sections are read.
    void setUp();
    std::weak_ptr<KLevelStage> getStage() const { return stage_; }
    std::shared_ptr<KMap> getSharedThis();
    // The map-object factory; the stage makes it right after adding the map as its child.
    void createLoaderMapObjects();
    std::shared_ptr<KLoaderMapObjects> getLoaderMapObjects() const { return loaderMapObjects_; }

    VR50::TVec2 getGridSize() const { return gridSize_; }
    VR50::TVec2 getCellSize() const { return cellSize_; }
    VR50::TVec2 pixelToCell(VR50::TVec2 pixel) const;
    // The pixel centre of the cell.
    VR50::TVec2 cellToPixel(VR50::TVec2 cell) const;

    int getCellOwner(int x, int y) const;
    // True for a cell outside the grid.
    bool isCellBlocked(int x, int y) const;

    // Ignored whole when the bottom-right corner lies outside the grid; cells left of or above
    // the grid are skipped.
    void blockCells(VR50::TVec2 topLeft, VR50::TVec2 bottomRight, int owner);
    void releaseCells(VR50::TVec2 topLeft, VR50::TVec2 bottomRight, bool force);
    void blockRect(VR50::TRect rect, int owner);
    // Never forced.
    void releaseRect(VR50::TRect rect);
    void setCellsExtraCost(VR50::TVec2 topLeft, VR50::TVec2 bottomRight, int cost);
    // Every cell free, without owner or occupants.
    void freeAllCells();

    // The lists take effect only through the apply operations.
    void addWalkObstacle(VR50::TVec2 topLeft, VR50::TVec2 bottomRight);
    void addEditObstacle(VR50::TVec2 topLeft, VR50::TVec2 bottomRight, int value);
    void addEditDecObstacle(VR50::TVec2 topLeft, VR50::TVec2 bottomRight, int value);
    void applyWalkObstacles(bool block);
    void applyEditObstacles(bool block);
    void applyEditDecObstacles(bool block);
    const ObstacleList& getWalkObstacles() const { return walkObstacles_; }
    const ObstacleList& getEditObstacles() const { return editObstacles_; }
    const ObstacleList& getEditDecObstacles() const { return editDecObstacles_; }
    // Reads one-cell obstacles from a picture laid over the 1024 x 768 screen: grey or black
    // pixels are edit obstacles (value grey / 17), green ones edit-decoration obstacles
    // (green / 17 - 1), pure blue ones walk obstacles. Nothing when the pixels cannot be locked.
    void loadObstacleImage(const VR50::TTextureHandle& texture, VR50::TVec2 offset);
    // Back to the play grid: everything freed, walk obstacles and the map objects blocked again.
    void rebuildObstacles();

    // Top-left pixel of every cell from the start's to the goal's. Empty when the goal cell is
    // blocked or a point lies outside the grid; only the goal's cell when it cannot be reached.
    std::list<VR50::TVec2> findPath(VR50::TVec2 from, VR50::TVec2 to);
    std::shared_ptr<KAStart> getPathSearch() const { return search_; }

    // Debug views, each a toggle: the first call adds it as a named child at depth 1000, the next
    // removes it. Each shows the map as it was when the view was built, drawn into one picture.
    // Cell outlines ("showGrid"):
    void toggleShowGrid();
    // Blocked cells with the owner tag, 3 for all ("showAllMapObstacles"); cells first blocked by
    // a map object in green, the others in blue:
    void toggleShowObstacles(int owner);
    // The obstacle rectangle of every map object ("showRectObjects"):
    void toggleShowObjectRects();
    // The four stand points of every map object ("showStandLocPlayer"):
    void toggleShowStandPoints();

    // The parent of the venue's scenery layers; created by setUp.
    std::shared_ptr<KGameSprite> getSceneryRoot() const { return sceneryRoot_; }
    std::shared_ptr<KGameSprite> getSceneryPicture() const { return sceneryPicture_; }
    // Renders the scenery root into one 1024 x 768 picture behind the map objects, over the
    // screen's backdrop when one is set (see KGameSpriteReBuild).
    void rebuildScenery();
    // The opaque full-screen picture the game screen shows under the level, or none; held
    // weakly, for the pictures made from now on. The owner (the game window that set it) is
    // the one that may take it back: a screen made again sets its own before the old one goes.
    static void setScreenBackdrop(const std::shared_ptr<VR50::TTexture>& backdrop,
                                  const void* owner);
    static void dropScreenBackdrop(const void* owner);
    // Made ahead of the next new scenery picture, where no frame of a level waits (the loading
    // dialog's wait): new render targets' storage, zero-filled by the driver page by page, was a
    // third of a level's load on two busy cores. Each call makes one of the picture's two
    // targets (with alpha, then opaque) and answers whether it made one. The next new picture
    // takes them; a picture with no backdrop lets the opaque one go.
    static bool makeSceneryTargetAhead();
    // The game screen's backdrop, held until the next new scenery picture: the screen's image
    // finds it loaded (its decode is not the load's), and the picture is drawn over it.
    static void holdSceneryBackdrop(std::shared_ptr<VR50::TTexture> backdrop);
    // What was made or held ahead and not taken goes (at the shutdown, before the device).
    static void dropSceneryAhead();
    // Whether the scenery picture, made over the backdrop, is drawn this frame where it covers
    // the whole screen at full opacity: the map and every entity above it visible, up to root.
    bool hidesScreen(const KEntityDisplay* root) const;

    // How many objects the garden holds side by side: its grid's cells over the smallest stand
    // area a player's object has (two by two cells: a small pot, a lantern). A saved map of
    // more is not the player's.
    int getObjectCapacity() const;

    // The registry of map objects. Queries walk the display children in ascending depth and
    // answer new lists; subtype -1 matches every subtype.
    std::list<std::shared_ptr<KMapObject>> getAllObjects();
    std::list<std::shared_ptr<KMapObject>> getObjects(int type, int subtype);
    std::shared_ptr<KMapObject> findObject(int type, int subtype);
    // The first object of the type whose hit test takes the screen point.
    std::shared_ptr<KMapObject> findObjectAt(int type, VR50::TVec2 point);
    // Whether an object of another kind that has requests asks for exactly this kind.
    bool isItemRequested(int type, int subtype);
    // Adds at the object's sort depth and tells the object.
    void addObject(std::shared_ptr<KMapObject> object);
    // Takes the object off the map and releases its cells.
    void removeObject(std::shared_ptr<KMapObject> object);
    // Shows the normal picture of the stations of exactly this type and subtype.
    void unhighlightObjects(int type, int subtype);
    // Offers or withdraws the returnable stations of the kind; unless forced, only those in
    // group highlight.
    void setGrabHighlight(int type, int subtype, bool on, bool force);

    // Decoration records (four, made by the constructor), seed bags and pot data.
    void addDecoration(int index, const VR50::str& image, const VR50::str& name, VR50::TRect rect,
                       bool flag);
    // Empty for an index without a record.
    std::shared_ptr<sDecData> getDecData(int index);
    // A new decoration of the record; the caller puts it on the map.
    std::shared_ptr<KMapObjectDecoration> createDecoration(int index, VR50::TVec2 position);
    // A new returnable seed bag of the plant; the caller puts it on the map.
    std::shared_ptr<KBagSeeds> createBagSeeds(int plantIndex);
    void addPotData(std::shared_ptr<sPotData> record);
    // Empty for an index outside the table.
    std::shared_ptr<sPotData> getPotData(int index) const;
    int getPotDataCount() const { return int(potData_.size()); }

    // Stand locations and the editor's placement grids.
    // Gives every object (but pots) that stands wholly inside one of the venue's stand locations
    // that location's point as stand point 0, and stand index 0.
    void assignStandLocations();
    // How far an object is lowered while it blocks its placement rectangle: six rows less its
    // stand rectangle's rows.
    VR50::TVec2 getPlacementOffset(std::shared_ptr<KMapObject> object);
    // Free cells become blocked (tag 0), blocked cells not owned by objects lose one blocking.
    void invertFreeCells();
    // The placement grids: free cells are the places where a decoration (a pot) may go.
    void prepareDecorationPlaces(bool block);
    void preparePotPlaces(bool block);
    // The editor's grid for placing pots: the walk obstacles and the venue's edit obstacles
    // (paths, rugs) blocked, and every object's placement rectangle, a pot's with four free rows
    // above and below it. With playersOnly, the placement rectangles of the player's own objects
    // alone (KMapObject::isSavedInMapFile), without the free rows: the cells they stand on.
    void rebuildEditGrid(bool block, bool playersOnly = false);
    // Removes the placement view and, when show is set, builds it again.
    void showEditFreeLocations(bool show);
    std::shared_ptr<KGameSprite> getTutorialPotImage() const { return tutorialPotImage_; }

private:
    void addDefaultDecorations();
    void prepareObjectPlaces(bool potVariant, bool playersOnly = false);

    std::shared_ptr<KGameSprite> sceneryRoot_;
    std::shared_ptr<KGameSprite> sceneryPicture_;
    std::shared_ptr<KAStart> search_;
    std::weak_ptr<KLevelStage> stage_;
    VR50::TVec2 gridSize_;
    VR50::TVec2 cellSize_;
    ObstacleList walkObstacles_;
    ObstacleList editObstacles_;
    ObstacleList editDecObstacles_;
    std::shared_ptr<KLoaderMapObjects> loaderMapObjects_;
    std::shared_ptr<KGameSprite> tutorialPotImage_;
    std::map<int, std::shared_ptr<sDecData>> decorations_;
    std::vector<std::shared_ptr<sPotData>> potData_;
};
