/*
 * Keeps a table of cursor pictures and hot spots and passes the requested one to an output when it
 * differs from the one shown. setCursor only records a request, and update does the showing, so
 * several requests between two updates cost one change. A request is accepted only once the table
 * has slots, and update also needs the sprite that a load or reset creates. The state is one
 * static CursorState.
 */
#include "game/sprite/KGameCursor.h"

#include <algorithm>

#include "core/base/str.h"
#include "platform/app/Platform.h"

namespace {

const char* const kImageNames[KGameCursor::kStandardKinds] = {
    "cursor/cursor_custom",    "cursor/cursor_over",       "cursor/cursor_drag",
    "cursor/cursor_over_drag", "cursor/puntero_onrelease",
};

struct CursorState {
    VR50::TTextureHandle images[KGameCursor::kMaxImages];
    VR50::TPoint hotSpots[KGameCursor::kMaxImages];
    // -1 means that no table has been filled yet; otherwise this is the number of slots in use.
    int count = -1;
    std::shared_ptr<VR50::TSprite> sprite;
    int requested = -1;
    int shown = -1;
    std::shared_ptr<KCursorOutput> output;
};

CursorState& State() {
    static CursorState state;
    return state;
}

// Writes slots 0 to 4 with pictures or empty handles. The count becomes at least 5: from -1 it
// goes to 5, while 6 stays 6.
void FillStandardSlots(bool withImages) {
    CursorState& s = State();
    for (int i = 0; i < KGameCursor::kStandardKinds; ++i) {
        s.images[i] =
            withImages ? VR50::TTexture::Get(VR50::str(kImageNames[i])) : VR50::TTextureHandle();
        s.hotSpots[i] = VR50::TPoint(0, 0);
    }
    // Slots added after the standard five (the zoom cursor) keep their kinds.
    s.count = std::max(s.count, int(KGameCursor::kStandardKinds));
    // The new sprite has not been given the cursor picture yet, so shown is reset to make the next
    // update do it even if the requested kind is unchanged.
    s.sprite = VR50::TSprite::Create(0);
    s.shown = -1;
}

}  // namespace

bool KCursorOutput::useCustomCursor() {
    return useCustomHook ? useCustomHook() : true;
}

bool KCursorOutput::hasFocus() {
    VR50::TPlatform* platform = VR50::TPlatform::Get();
    return platform != nullptr && platform->HasFocus();
}

void KCursorOutput::setCustomImage(const std::shared_ptr<VR50::TSprite>& sprite,
                                   VR50::TVec2 hotSpot) {
    if (customImageHook) customImageHook(sprite, hotSpot);
}

void KCursorOutput::setHardwareCursor(const VR50::TTextureHandle& texture, VR50::TPoint hotSpot) {
    if (VR50::TPlatform* platform = VR50::TPlatform::Get()) {
        platform->SetCursor(texture, hotSpot.x, hotSpot.y);
    }
}

void KCursorOutput::showHardwareCursor(bool show) {
    if (VR50::TPlatform* platform = VR50::TPlatform::Get()) platform->ShowCursor(show);
}

void KGameCursor::clearImages() {
    CursorState& s = State();
    for (int i = 0; i < kMaxImages; ++i) {
        s.images[i].reset();
        s.hotSpots[i] = VR50::TPoint(0, 0);
    }
    s.count = -1;
}

void KGameCursor::loadCursors() {
    FillStandardSlots(true);
}

void KGameCursor::resetCursors() {
    FillStandardSlots(false);
}

void KGameCursor::init() {
    // Clearing sets count to -1, so slots added earlier are dropped here, unlike with a direct
    // load or reset, and must be added again after init.
    clearImages();
    if (getOutput().useCustomCursor()) {
        loadCursors();
    } else {
        resetCursors();
    }
    // Comes after the fill, because setCursor ignores kind 0 while count is -1.
    setCursor(0);
}

int KGameCursor::addCursorImage(const VR50::TTextureHandle& texture, int hotX, int hotY) {
    CursorState& s = State();
    // Before a load, count is -1 and the image takes slot 0, which a later load overwrites; after
    // init the first one added takes slot 5.
    const int index = s.count < 0 ? 0 : s.count;
    if (index >= kMaxImages) return -1;
    s.images[index] = texture;
    s.hotSpots[index] = VR50::TPoint(hotX, hotY);
    s.count = index + 1;
    return index;
}

void KGameCursor::setHotspot(int index, int x, int y) {
    if (index < 0 || index >= kMaxImages) return;
    State().hotSpots[index] = VR50::TPoint(x, y);
}

void KGameCursor::setCursor(int kind) {
    CursorState& s = State();
    if (kind < 0 || kind >= s.count) return;
    s.requested = kind;
}

void KGameCursor::update() {
    CursorState& s = State();
    if (s.requested == s.shown || s.requested < 0 || !s.sprite) return;
    KCursorOutput& out = getOutput();
    // Without focus, shown stays as it was, so a later update tries again and the request is not
    // lost.
    if (!out.hasFocus()) return;
    const VR50::TTextureHandle image = s.images[s.requested];
    const VR50::TPoint hot = s.hotSpots[s.requested];
    s.sprite->SetTexture(image);
    if (out.useCustomCursor()) {
        out.setCustomImage(s.sprite, VR50::TVec2(float(hot.x), float(hot.y)));
        out.showHardwareCursor(false);
    } else {
        out.setCustomImage(nullptr, VR50::TVec2());
        out.setHardwareCursor(s.sprite->GetTexture(), hot);
        out.showHardwareCursor(true);
    }
    s.shown = s.requested;
}

void KGameCursor::releaseAll() {
    CursorState& s = State();
    s.sprite.reset();
    for (VR50::TTextureHandle& image : s.images) image.reset();
    // Nothing is in the table or shown any more; a later init starts afresh.
    s.count = -1;
    s.requested = -1;
    s.shown = -1;
}

void KGameCursor::setOutput(std::shared_ptr<KCursorOutput> output) {
    State().output = std::move(output);
}

KCursorOutput& KGameCursor::getOutput() {
    CursorState& s = State();
    // Made on demand, so after setOutput(nullptr) the next call here puts a default output in
    // place.
    if (!s.output) s.output = std::make_shared<KCursorOutput>();
    return *s.output;
}

int KGameCursor::getCount() {
    return State().count;
}

int KGameCursor::getRequestedKind() {
    return State().requested;
}

int KGameCursor::getShownKind() {
    return State().shown;
}

VR50::TTextureHandle KGameCursor::getImage(int index) {
    if (index < 0 || index >= kMaxImages) return VR50::TTextureHandle();
    return State().images[index];
}

VR50::TPoint KGameCursor::getHotspot(int index) {
    if (index < 0 || index >= kMaxImages) return VR50::TPoint(0, 0);
    return State().hotSpots[index];
}

std::shared_ptr<VR50::TSprite> KGameCursor::getCursorSprite() {
    return State().sprite;
}
