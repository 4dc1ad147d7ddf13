// The deploy rectangle: while the editor holds a map object, a translucent grid of cell tiles
// over its stand rectangle, green where the object may stand and red where it may
// not, with a no-entry sign over the object while the place is refused. Its placement check is
// the one rule by which the editor decides whether a held object may be put down: the cells
// under it, and for a pot the room its grown plant takes above it, which must leave every
// station and seed packet in sight.
//
// The editor adds it to the held object (over its pictures) and then calls buildOverlay; the check
// tests the cells under the rectangle's own world position. Tile (i, j) of the overlay's texture
// has its top-left corner at (20 + 40 i, 13 + 26 j). Held by the editor and the object's child
// lists; main thread only.
#pragma once

#include <memory>

#include "core/base/Color.h"
#include "core/base/Rect.h"
#include "core/base/Vector.h"
#include "game/entity/KEntityInput.h"

class KGameSprite;
class KMap;
class KMapObject;
class KStage;

class KRectDeploy : public KEntityInput {
public:
    static constexpr int kCellWidth = 40;
    static constexpr int kCellHeight = 26;
    static constexpr int kMarginX = 20;
    static constexpr int kMarginY = 13;
    // Cells (after the added row) outside 1..30 on either axis are refused outright.
    static constexpr float kFirstCell = 1.0f;
    static constexpr float kLastCell = 30.0f;
    static const VR50::TColorF kAllowed;
    static const VR50::TColorF kRefused;

    // Corners in cells relative to the object's cell, inclusive.
    KRectDeploy(VR50::TVec2 firstCorner, VR50::TVec2 secondCorner, std::weak_ptr<KStage> stage,
                std::shared_ptr<KMapObject> object);
    ~KRectDeploy() override;

    // Takes the rectangle and its sign off the object: the sign hangs on the object itself, so
    // one left shown by the last refused place would go on standing beside it.
    void detach();

    // Makes the all-green grid and the hidden sign (on the object). Once, after being added.
    void buildOverlay();
    void paintCell(VR50::TVec2 cell, VR50::TColorF colour);
    // True when the object may NOT stand where it is now; repaints the tiles and shows or hides
    // the sign. Without a stage or map the place is refused. The home cell, once set, is always
    // allowed.
    bool checkPlacement();
    // The place an object lifted off the garden came from (its position there): the cell it
    // stood on takes it back whatever the rules say of that place now (a garden saved by an
    // older shop, a station set beside it since).
    void setHome(VR50::TVec2 position);
    // Whether the object stands on its home cell now.
    bool isAtHome();
    // Whether the object's picture, where the object stands now, covers or hides behind one of
    // the player's own objects or a decoration (with plantRoom, a pot's picture reaches up to
    // where its grown plant will stand).
    static bool CoversPlayersObject(KMap& map, const std::shared_ptr<KMapObject>& object,
                                    bool plantRoom);
    // The first of those objects it covers, or null.
    static std::shared_ptr<KMapObject> CoveredObject(KMap& map,
                                                     const std::shared_ptr<KMapObject>& object,
                                                     bool plantRoom);
    // The first of the player's pots whose picture covers a quarter of the picture in the rect
    // (or of its own), or null: a decoration put there would lie under the pot.
    static std::shared_ptr<KMapObject> PotOverPicture(KMap& map, const VR50::TRect& picture);
    // Whether two pictures have more than a sliver in common: a quarter of the smaller.
    static bool CoverEachOther(const VR50::TRect& a, const VR50::TRect& b);
    // Where the object's picture is seen, where the object stands now: the box of the pixels of
    // its picture at least half opaque, in screen pixels; empty without a picture.
    static VR50::TRect SeenPicture(const std::shared_ptr<KMapObject>& object);
    // The first other pot of the map whose seen picture shares a pixel with the pot's, or null.
    static std::shared_ptr<KMapObject> PotSeenUnder(KMap& map,
                                                    const std::shared_ptr<KMapObject>& pot);
    // Whether the object's picture, where the object stands now, lies inside the garden's
    // picture (the screen).
    static bool InsidePicture(const std::shared_ptr<KMapObject>& object);
    // Whether the object is a station of the garden (or a seed packet): what the gardener goes
    // to, not a pot, plant or decoration.
    static bool IsStation(const std::shared_ptr<KMapObject>& object);
    // The first station whose picture and the object's, where it stands now, share more than a
    // sliver (CoverEachOther), or null.
    static std::shared_ptr<KMapObject> StationCovering(KMap& map,
                                                       const std::shared_ptr<KMapObject>& object);
    // Whether the plant grown in the pot, standing where the pot is now, would cover a station
    // or a seed packet of the map: its picture would hide it and take the clicks meant for it.
    static bool PlantWouldCoverStation(KMap& map, const std::shared_ptr<KMapObject>& pot);

    std::shared_ptr<KGameSprite> getGridSprite() const { return grid_; }
    std::shared_ptr<KGameSprite> getForbiddenSign() const { return sign_; }
    VR50::TVec2 getFirstCorner() const { return first_; }
    VR50::TVec2 getSecondCorner() const { return second_; }

private:
    int columns() const;
    int rows() const;
    // The whole cell of a position on the map, or (-1, -1) without a map.
    VR50::TVec2 cellOf(VR50::TVec2 position) const;

    VR50::TVec2 first_;
    VR50::TVec2 second_;
    std::weak_ptr<KStage> stage_;
    // Weak: the rectangle is the object's child.
    std::weak_ptr<KMapObject> object_;
    std::shared_ptr<KGameSprite> grid_;
    std::shared_ptr<KGameSprite> sign_;
    bool hasHome_ = false;
    VR50::TVec2 home_;
};
