// Where a map object may stand in the garden: the one answer that the shop's deploy cells, its
// no-entry sign and its drop read (game/editor/KRectDeploy), and by which the level's loader
// places the objects of the player's saved map. Each rule names what it guards against; the
// cells see only an object's feet, so the rules about pictures stand beside them.
//
// The cell rule reads the map's grid as the shop prepares it for the held object
// (PrepareGrid): for a pot, the walk and edit obstacles and every object's room; for anything
// else, the walk grid and the decoration obstacles. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "core/base/Rect.h"
#include "core/base/Vector.h"

class KMap;
class KMapObject;

class KPlacement {
public:
    enum Verdict {
        kTaken,               // it may stand there
        kHome,                // the place it was lifted from, which always takes it back
        kNoMap,               // no map or no object to judge
        kOffGrid,             // its foot is off the cells the editor works on
        kCells,               // a cell under it is a path, a wall, an obstacle or another object's
        kOffPicture,          // its picture leaves the 1024 x 768 screen
        kCoversObject,        // its picture covers one of the player's objects or a decoration
        kHidesStation,        // its picture and a station's share more than a sliver
        kOverPot,             // its seen picture shares a pixel with another pot's
        kPlantOverStation,    // the plant grown in it would cover a station or a seed packet
        kUnderShelf,          // the shop's shelf would hide it (the shop's own rule)
        kPointerAboveGarden,  // the pointer is above the garden, where a press is no drop
        kPointerOnShelf,      // the pointer is on the shop's shelf, which takes the press
        kOutsideLessonPlace   // the level-3 lesson takes its pot only on the marked place
    };

    // The held object's cells stand this far below its position in the shop (under a carried
    // pot's foot), and so does a saved map's object judged where it stands.
    static constexpr int kCellsDrop = 103;
    // Cells (after the added row) outside 1..30 on either axis are refused outright.
    static constexpr float kFirstCell = 1.0f;
    static constexpr float kLastCell = 30.0f;

    Verdict verdict = kNoMap;
    // With kCells: which cells of the stand rectangle are refused, by tile index (i, j).
    std::vector<VR50::TVec2> refusedCells;

    bool taken() const { return verdict == kTaken || verdict == kHome; }
    // What refused it, in words for the log; "taken" for a place that takes it.
    static const char* Describe(Verdict verdict);

    // What a place is judged against: the whole garden (the shop's drop), or the garden's paths
    // and obstacles and the player's own objects (a saved map's record: the level's stations
    // may stand where an earlier level's pot was, and the pots of gardens saved by the game
    // stand beside its stations as they did).
    enum Against { kWholeGarden, kPlayersObjects };

    // The answer for the object where it stands now, its stand cells tested under the pixel
    // `cellsAt` (the object's foot is one row below it). The map's grid must be the one
    // PrepareGrid makes for the object, without the object's own cells.
    static KPlacement Judge(KMap& map, const std::shared_ptr<KMapObject>& object,
                            VR50::TVec2 cellsAt, Against against = kWholeGarden);
    // Prepares the map's grid the cell rule reads for the object; one standing on the map has
    // its own cells left free, as a held one has.
    static void PrepareGrid(KMap& map, const std::shared_ptr<KMapObject>& object,
                            Against against = kWholeGarden);

    // ---- the rules about pictures, also asked on their own ----
    // Whether the object's picture, where the object stands now, covers or hides behind one of
    // the player's own objects or a decoration (with plantRoom, a pot's picture reaches up to
    // where its grown plant will stand). The first of those it covers, or null.
    static std::shared_ptr<KMapObject> CoveredObject(KMap& map,
                                                     const std::shared_ptr<KMapObject>& object,
                                                     bool plantRoom,
                                                     Against against = kWholeGarden);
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
    // Where an object's picture is drawn: its click rectangle, or, for one hit on its picture,
    // the picture's own size from its position.
    static VR50::TRect PictureRect(const std::shared_ptr<KMapObject>& object);
};
