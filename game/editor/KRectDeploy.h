// The deploy rectangle: while the editor holds a map object, a translucent grid of cell tiles
// over its stand rectangle, green where the object may stand and red where it may not, with a
// no-entry sign over the object while the place is refused. What it shows and what a drop does
// are one answer (answer(), over the garden's KPlacement): what shows green is taken, and what
// is refused shows red.
//
// The editor adds it to the held object (over its pictures) and then calls buildOverlay; the check
// tests the cells under the rectangle's own world position. Tile (i, j) of the overlay's texture
// has its top-left corner at (20 + 40 i, 13 + 26 j). Held by the editor and the object's child
// lists; main thread only.
#pragma once

#include <functional>
#include <memory>

#include "core/base/Color.h"
#include "core/base/Rect.h"
#include "core/base/Vector.h"
#include "game/entity/KEntityInput.h"
#include "game/garden/KPlacement.h"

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
    // The placement answer where the object stands now (KPlacement::Judge with the cells under
    // the rectangle's own world position): a pointer whose press goes elsewhere refuses it;
    // then its home cell, once set, always takes it; then the owner's other refusals, then the
    // garden's. The cells, the sign and every drop read this one answer.
    KPlacement answer();
    // Shows the answer and gives it: every tile green and the sign hidden where the object is
    // taken; where it is refused the sign shows and the refused cells are red (all of them when
    // a rule about pictures or the owner's refuses it). Without a stage or map it is refused.
    KPlacement showAnswer();
    // True when the object may NOT stand where it is now (showAnswer's answer, refused).
    bool checkPlacement();
    // The place an object lifted off the garden came from (its position there): the cell it
    // stood on takes it back whatever the rules say of that place now (a garden saved by an
    // older shop, a station set beside it since).
    void setHome(VR50::TVec2 position);
    // The owner's own refusal, asked before the garden's rules (the shop's shelf, its lesson's
    // marked place): kTaken when the owner has nothing against the place.
    using OwnerRule = std::function<KPlacement::Verdict()>;
    void setOwnerRule(OwnerRule rule) { ownerRule_ = std::move(rule); }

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
    OwnerRule ownerRule_;
};
