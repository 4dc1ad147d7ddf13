/*
 * Draws the tile grid into one texture and repaints it from a placement answer worked out on
 * demand. buildOverlay creates the sprites that later calls recolour and show or hide, so
 * showAnswer has nothing to paint before it has run. showAnswer asks answer() once, then drives
 * both tiles and sign from that result, and checkPlacement reduces it to a bool. The stage and the
 * object are held weakly and locked again for each question, so either may disappear while the
 * rectangle lives.
 */
#include "game/editor/KRectDeploy.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KRectRender.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KStage.h"
#include "platform/sprite/Sprite.h"
#include "platform/texture/Texture.h"

using VR50::TColorF;
using VR50::TVec2;

const TColorF KRectDeploy::kAllowed(0.48627451f, 0.98823529f, 0.0f, 1.0f);
const TColorF KRectDeploy::kRefused(1.0f, 0.0f, 0.0f, 1.0f);

namespace {
constexpr const char* kSignAsset = "editor/forbidden";
constexpr float kGridAlpha = 0.5f;
constexpr int kRimWidth = 2;
// Multiplies red, green and blue but not alpha: a full red of 1.0 gets a rim of 0.55, equally
// opaque.
constexpr float kRimShade = 0.55f;
// The sign stands above the object's top-left corner.
const TVec2 kSignCentre(0.0f, -50.0f);
}  // namespace

KRectDeploy::KRectDeploy(TVec2 firstCorner, TVec2 secondCorner, std::weak_ptr<KStage> stage,
                         std::shared_ptr<KMapObject> object)
    : first_(firstCorner),
      second_(secondCorner),
      stage_(std::move(stage)),
      object_(std::move(object)) {}

KRectDeploy::~KRectDeploy() = default;

void KRectDeploy::detach() {
    // The sign is asked for its actual parent, because buildOverlay may have hung it on the
    // rectangle's parent or on the rectangle itself.
    if (sign_) {
        if (const std::shared_ptr<KEntityDisplay> parent = sign_->getParent()) {
            parent->removeChild(sign_);
        }
    }
    if (const std::shared_ptr<KEntityDisplay> parent = getParent()) {
        // Stays last: the parent may hold the final reference to this rectangle, so no member
        // should be touched afterwards.
        parent->removeChild(sharedDisplay());
    }
}

// The index of the last column, not a count, which is why loops run to it inclusively: corners at
// x = -1 and x = 1 give 2, meaning three tiles.
int KRectDeploy::columns() const {
    return int(second_.x - first_.x);
}

int KRectDeploy::rows() const {
    return int(second_.y - first_.y);
}

void KRectDeploy::buildOverlay() {
    // Both must be checked for negatives before the sizes are cast to unsigned: w = -2 works out
    // at -20 pixels, which would wrap to a huge width. With w = 2 and h = 0 the texture is 140 by
    // 39.
    const int w = columns();
    const int h = rows();
    // A stand rectangle whose corners are swapped makes no grid; the sign still works.
    const VR50::TTextureHandle texture =
        w >= 0 && h >= 0 ? VR50::TTexture::Create(uint32_t((w + 1) * kCellWidth + kMarginX),
                                                  uint32_t((h + 1) * kCellHeight + kMarginY), true,
                                                  VR50::kTextureManaged)
                         : VR50::TTextureHandle();
    grid_ = CreateSpriteFromAsset(VR50::str());
    if (texture) grid_->getSprite()->SetTexture(texture);
    addChild(grid_, 0);
    for (int i = 0; i <= w; ++i) {
        for (int j = 0; j <= h; ++j) paintCell(TVec2(float(i), float(j)), kAllowed);
    }
    // The first corner may be negative, so the grid is shifted by whole cells while tile indices
    // still start at zero.
    grid_->setPosition(TVec2(first_.x * kCellWidth, first_.y * kCellHeight));
    grid_->getDrawSpec().center = TVec2(0.0f, 0.0f);
    grid_->getDrawSpec().flags = VR50::kDrawExplicitCenter;
    grid_->setAlpha(kGridAlpha);

    sign_ = CreateSpriteFromAsset(kSignAsset);
    if (!sign_) return;  // no picture: the deploy goes on without its sign
    // Needs the rectangle to have its parent already; otherwise the sign becomes the rectangle's
    // own child and its offset is measured from there.
    if (const std::shared_ptr<KEntityInput> parent = getInputParent()) {
        parent->addChild(sign_, 0);
    } else {
        addChild(sign_, 0);
    }
    sign_->setVisible(false);
    sign_->getDrawSpec().center = kSignCentre;
    sign_->getDrawSpec().flags = VR50::kDrawExplicitCenter;
}

// The cell is a zero-based tile index counted from the first corner, not a map cell or an offset
// from the object.
void KRectDeploy::paintCell(TVec2 cell, TColorF colour) {
    if (!grid_) return;
    const VR50::TTextureHandle texture = grid_->getSprite()->GetTexture();
    if (!texture) return;
    const int left = kMarginX + kCellWidth * int(cell.x);
    const int top = kMarginY + kCellHeight * int(cell.y);
    const std::shared_ptr<KRectRender> tile = KRectRender::KRectRenderFromCorners(
        left, top, left + kCellWidth, top + kCellHeight, KRectRender::kFilled, colour);
    tile->render(texture);
    // A darker rim on each tile, so the cells read as a grid and not as one block.
    const VR50::TColorF rim(colour.r * kRimShade, colour.g * kRimShade, colour.b * kRimShade,
                            colour.a);
    // Drawn after the fill, which covers the same rectangle and would otherwise hide the rim.
    KRectRender::KRectRenderFromCorners(left, top, left + kCellWidth, top + kCellHeight, kRimWidth,
                                        rim)
        ->render(texture);
}

TVec2 KRectDeploy::cellOf(TVec2 position) const {
    const std::shared_ptr<KStage> stage = stage_.lock();
    const std::shared_ptr<KMap> map = stage ? stage->getMap() : nullptr;
    if (!map) return TVec2(-1.0f, -1.0f);
    const TVec2 c = map->pixelToCell(position);
    // Floor rather than an int cast, which would round -0.5 to 0 and merge the cells on either
    // side of the origin.
    return TVec2(std::floor(c.x), std::floor(c.y));
}

void KRectDeploy::setHome(TVec2 position) {
    // The cell is worked out now, not at comparison time, so the map must already be reachable
    // through the stage.
    home_ = cellOf(position);
    hasHome_ = true;
}

KPlacement KRectDeploy::answer() {
    const std::shared_ptr<KStage> stage = stage_.lock();
    const std::shared_ptr<KMap> map = stage ? stage->getMap() : nullptr;
    const std::shared_ptr<KMapObject> object = object_.lock();
    KPlacement answer;
    if (!map || !object) return answer;
    // With no rule set, the owner counts as having no objection.
    const KPlacement::Verdict owners = ownerRule_ ? ownerRule_() : KPlacement::kTaken;
    // A press the pointer gives to something else puts nothing down, not even at home.
    if (owners == KPlacement::kPointerAboveGarden || owners == KPlacement::kPointerOnShelf) {
        answer.verdict = owners;
        return answer;
    }
    // Both sides are floored, so exact comparison is sound and any position inside the home cell
    // matches.
    if (hasHome_ && cellOf(object->getPosition()) == home_) {
        answer.verdict = KPlacement::kHome;
        return answer;
    }
    if (owners != KPlacement::kTaken) {
        answer.verdict = owners;
        return answer;
    }
    return KPlacement::Judge(*map, object, getWorldPosition());
}

KPlacement KRectDeploy::showAnswer() {
    const KPlacement shown = answer();
    const bool taken = shown.taken();
    // Refused by its cells, the refused ones are red; refused by anything else, every cell is:
    // green over a refused place would tell the player yes.
    for (int i = 0; i <= columns(); ++i) {
        for (int j = 0; j <= rows(); ++j) {
            bool red = !taken;
            if (shown.verdict == KPlacement::kCells) {
                const TVec2 cell = TVec2(float(i), float(j));
                // Refused cells are matched as tile indices: with a first corner of (-1, 0), a
                // refused (0, 0) reddens the leftmost tile.
                red = std::find(shown.refusedCells.begin(), shown.refusedCells.end(), cell) !=
                      shown.refusedCells.end();
            }
            paintCell(TVec2(float(i), float(j)), red ? kRefused : kAllowed);
        }
    }
    if (sign_) sign_->setVisible(!taken);
    return shown;
}

bool KRectDeploy::checkPlacement() {
    // Asking also repaints the tiles and updates the sign.
    return !showAnswer().taken();
}
