/*
 * Turns mouse and key events into edits of a shared entity tree. A press picks a named object,
 * moves drag it, and the release lets it go while lastPicked_ still remembers it for a later save.
 * The key handlers keep Control and Shift as held flags, which change what other input does.
 * Snapping, the grid picture and the info text share one cell size. Writing goes through the
 * SceneLoader singleton and needs a file name the constructor accepted.
 */
#include "game/editor/KStageEdit.h"

#include <algorithm>

#include "core/base/Color.h"
#include "core/base/Log.h"
#include "game/core/GameXml.h"
#include "game/core/KGameGlobal.h"
#include "game/core/SceneLoader.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KRectRender.h"
#include "game/sprite/SpriteEffects.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KStageFlow.h"
#include "platform/texture/Texture.h"

using VR50::str;
using VR50::TVec2;

namespace {

constexpr int kGridWidth = 1024;
constexpr int kGridHeight = 768;
// The grid's lines: one-pixel red outlines of each cell.
constexpr int kGridLine = 1;
const VR50::TColorF kGridColour(1.0f, 0.0f, 0.0f, 1.0f);
// A cell never shrinks below one pixel: snapping divides by it.
constexpr float kMinCell = 1.0f;

// Plain char may be signed: 0x87 would then arrive as -121 and never equal 135, so the key is
// converted before comparing.
bool IsKey(char key, unsigned char code) {
    return static_cast<unsigned char>(key) == code;
}

}  // namespace

KStageEdit::KStageEdit(std::shared_ptr<KEntityDisplay> stage, str sceneFile,
                       std::weak_ptr<KStageTutorial> tutorial)
    : stage_(std::move(stage)), tutorial_(std::move(tutorial)) {
    // The file is data the developer may mistype: one that leaves the assets folder is never
    // read or written.
    if (isXmlPathInsideAssets(sceneFile)) {
        // An accepted name is the only way sceneFile_ becomes non-empty; while it is empty, F5
        // skips the load and save() answers false.
        sceneFile_ = std::move(sceneFile);
        SceneLoader::getInstance()->load(sceneFile_, false);
    } else {
        VR50::LogError(__func__, "scene file '%s' lies outside the assets folder; nothing is saved",
                       sceneFile.c_str());
    }
    if (const std::shared_ptr<KStageTutorial> popUps = tutorial_.lock()) {
        infoPopUp_ = popUps->showPopUp(kInfoPopUp);
    }
}

KStageEdit::~KStageEdit() = default;

void KStageEdit::onUpdate(int) {
    updateInfoPanel();
}

bool KStageEdit::onMouseDown(int x, int y) {
    if (inactive_) return true;
    std::shared_ptr<KEntityDisplay> picked = FindSpriteAt(stage_, x, y, 1);
    if (!picked) return true;
    // A hit on an unnamed part counts as a hit on its nearest named ancestor; without one nothing
    // is picked.
    if (picked->getName().IsEmpty()) picked = findNamedAncestor(picked);
    if (!picked) return true;
    if (picked == dragged_ || isHidden(picked)) return true;
    dragged_ = picked;
    // Keeping the gap between object and mouse stops a free drag from jumping: an object at (300,
    // 200) pressed at (290, 195) gives (10, 5), so a move to (400, 300) places it at (410, 305).
    dragOffset_ = dragged_->getWorldPosition() - TVec2(float(x), float(y));
    // With Control held the press hides the object instead of dragging it. dragged_ is cleared so
    // that the next move does not carry it along, and lastPicked_ keeps the earlier pick.
    if (control_) {
        dragged_->setVisible(false);
        hidden_.push_back(dragged_);
        dragged_.reset();
    }
    if (dragged_) lastPicked_ = dragged_;
    return true;
}

bool KStageEdit::onMouseUp(int, int) {
    if (!inactive_) {
        dragged_.reset();
        dragOffset_ = TVec2(0.0f, 0.0f);
    }
    return true;
}

bool KStageEdit::onMouseMove(int x, int y) {
    mouse_ = TVec2(float(x), float(y));
    // Answering false lets dispatchMouseMove offer the move to the input children. mouse_ is
    // already updated by now, so the info panel follows the mouse even while the overlay is
    // inactive.
    if (inactive_) return false;
    if (!dragged_) return true;
    TVec2 position = mouse_ + dragOffset_;
    // Snapping ignores dragOffset_. With 40 by 26 cells a mouse at (110, 60) is in column 2, row
    // 2, which gives 2 * 40 + 20 = 100 and 2 * 26 + 13 = 65.
    if (snap_) {
        // The centre of the cell under the mouse.
        const int column = int(mouse_.x / gridCell_.x);
        const int row = int(mouse_.y / gridCell_.y);
        position = TVec2(float(int(float(column) * gridCell_.x + gridCell_.x / 2.0f)),
                         float(int(float(row) * gridCell_.y + gridCell_.y / 2.0f)));
    }
    dragged_->setWorldPosition(position);
    return true;
}

bool KStageEdit::onKeyDown(char key) {
    if (!KGameGlobal::isCheatMode()) return false;
    if (inactive_) {
        if (key == 'E') inactive_ = false;
        return false;
    }
    if (IsKey(key, kKeyShift)) {
        shift_ = true;
        return true;
    }
    if (IsKey(key, kKeyControl)) {
        control_ = true;
        return true;
    }
    if (IsKey(key, kKeyF5)) {
        if (sceneFile_.IsNotEmpty()) SceneLoader::getInstance()->load(sceneFile_, false);
        SceneLoader::getInstance()->rebuildTree(stage_);
        return true;
    }
    switch (key) {
        case '+':
        case '-':
            changeDepthAndGrid(key == '+');
            return true;
        case 'A':
            if (dragged_) (void)save(dragged_);
            return true;
        case 'E':
            inactive_ = true;
            return true;
        case 'G':
            snap_ = !snap_;
            showMessage("move changed");
            return true;
        case 'H':
            setGridVisible(!gridShown_);
            return true;
        case 'I':
            AddEntityBoundsOverlay(stage_);
            return true;
        case 'R':
            if (dragged_) (void)AddSpriteBoundsOverlay(dragged_);
            return true;
        case 's':
            clearHidden();
            [[fallthrough]];
        case 'S': {
            // Without Control only the last picked object is saved; with none picked there is
            // nothing to save.
            const std::shared_ptr<KEntityDisplay> root = control_ ? stage_ : lastPicked_;
            if (!root) return true;
            const bool saved = save(root);
            // A failed write is not reported as saved.
            if (!saved) {
                showMessage("Not saved");
            } else if (control_) {
                showMessage("Saved all");
            } else {
                showMessage(str("Saved selected ") + root->getName());
            }
            // The file has just changed, so it is loaded again; after a failed write there is
            // nothing new to read.
            if (saved) SceneLoader::getInstance()->load(sceneFile_, true);
            return true;
        }
        case 'T':
            if (dragged_) AddEntityBoundsOverlay(dragged_);
            return true;
        case 'U':
            (void)AddSpriteBoundsOverlay(stage_);
            return true;
        default:
            return false;
    }
}

// Releases are recorded without checking inactive_ or cheat mode, so a modifier held while the
// overlay is switched off does not stay set. The answer is false so that other handlers see the
// release too.
bool KStageEdit::onKeyUp(char key) {
    if (IsKey(key, kKeyShift)) shift_ = false;
    if (IsKey(key, kKeyControl)) control_ = false;
    return false;
}

void KStageEdit::changeDepthAndGrid(bool grow) {
    if (dragged_) {
        if (const std::shared_ptr<KEntityDisplay> parent = dragged_->getParent()) {
            // Adding the child again under its own parent moves it, after any siblings already at
            // the new depth: 10 becomes 510 with +, then 509 with -. Its local position is not
            // touched.
            parent->addChild(dragged_, dragged_->getDepth() + (grow ? kRaiseDepth : -1));
        }
    }
    const float step = grow ? 1.0f : -1.0f;
    const char* const change = grow ? "Increase" : "Decrease";
    // The two modifiers are checked separately, so holding both changes width and height in one
    // key press. At the lower limit, 1 - 1 = 0 is raised back to 1.
    if (shift_) {
        gridCell_.x = std::max(kMinCell, gridCell_.x + step);
        showMessage(str::Format("%s width grid %d", change, int(gridCell_.x)));
    }
    if (control_) {
        gridCell_.y = std::max(kMinCell, gridCell_.y + step);
        showMessage(str::Format("%s height grid %d", change, int(gridCell_.y)));
    }
}

bool KStageEdit::save(const std::shared_ptr<KEntityDisplay>& root) {
    VR50_FAIL_IF(sceneFile_.IsEmpty(), false, "no scene file inside the assets folder to save to");
    return SceneLoader::getInstance()->saveTree(root, sceneFile_);
}

// The picture is made on the first show and kept in gridHolder_; hiding only takes it out of the
// children. The overlay must already be owned by a shared pointer, because addChild takes one to
// itself.
void KStageEdit::setGridVisible(bool show) {
    gridShown_ = show;
    if (!show) {
        if (gridHolder_) removeChild(gridHolder_);
        return;
    }
    if (gridHolder_) {
        addChild(gridHolder_, 0);
        return;
    }
    // Drawn once, with the cell size of this moment.
    gridHolder_ = std::make_shared<KEntityDisplay>();
    const VR50::TTextureHandle texture =
        VR50::TTexture::Create(kGridWidth, kGridHeight, true, VR50::kTextureManaged);
    if (texture) {
        for (int i = 0; float(i) < gridCells_.x; ++i) {
            for (int j = 0; float(j) < gridCells_.y; ++j) {
                const int left = int(float(i) * gridCell_.x);
                const int top = int(float(j) * gridCell_.y);
                KRectRender::KRectRenderFromCorners(left, top, left + int(gridCell_.x),
                                                    top + int(gridCell_.y), kGridLine, kGridColour)
                    ->render(texture);
            }
        }
    }
    const std::shared_ptr<KGameSprite> grid = CreateSpriteFromAsset(str());
    if (texture) grid->getSprite()->SetTexture(texture);
    gridHolder_->addChildNamed(grid, "grid", -1);
    grid->setPosition(getPosition() + TVec2(kGridWidth / 2.0f, kGridHeight / 2.0f) -
                      gridCell_ / 2.0f);
    addChild(gridHolder_, 0);
}

void KStageEdit::showMessage(const str& text) {
    const std::shared_ptr<KStageTutorial> popUps = tutorial_.lock();
    if (!popUps) {
        VR50::LogWarning("%s: %s", kMessagePopUp, text.c_str());
        return;
    }
    SetChildText(popUps->showPopUp(kMessagePopUp), kMessageText, text);
}

void KStageEdit::clearHidden() {
    hidden_.clear();
}

// An entry whose object is gone locks to null, so it cannot match a live entity. The caller must
// not pass null, which would match such an entry.
bool KStageEdit::isHidden(const std::shared_ptr<KEntityDisplay>& entity) const {
    return std::any_of(
        hidden_.begin(), hidden_.end(),
        [&entity](const std::weak_ptr<KEntityDisplay>& hidden) { return hidden.lock() == entity; });
}

// Climbs one parent at a time and gives null when the root is passed without finding a name, so
// callers must check the result.
std::shared_ptr<KEntityDisplay> KStageEdit::findNamedAncestor(
    std::shared_ptr<KEntityDisplay> entity) {
    while (entity && entity->getName().IsEmpty()) entity = entity->getParent();
    return entity;
}

str KStageEdit::infoText() const {
    str text = str::Format("X = %d Y = %d<br>gridX = %d gridY = %d", int(mouse_.x), int(mouse_.y),
                           int(mouse_.x / gridCell_.x), int(mouse_.y / gridCell_.y));
    if (lastPicked_) {
        const TVec2 at = lastPicked_->getPosition();
        text +=
            str::Format("<br> Selected Items x = %d y = %d<br> DrawSpec = ", int(at.x), int(at.y)) +
            lastPicked_->getName();
    }
    return text;
}

void KStageEdit::updateInfoPanel() {
    if (infoPopUp_) SetChildText(infoPopUp_, kInfoText, infoText());
}
