/*
 * Builds the picture a dragged item shows at the pointer and finds the pot beneath it. The search
 * makes two passes over one pot list, so a raised-rectangle match on any pot beats a direct hit on
 * an earlier one.
 */
#include "game/garden/HeldItemDrag.h"

#include <list>
#include "core/base/Rect.h"
#include "core/image/DrawSpec.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/KPot.h"
#include "game/garden/MapItemType.h"
#include "game/sprite/KGameSprite.h"

namespace {
constexpr unsigned kTopLeftDrawMode = 8;
}  // namespace

std::shared_ptr<KGameSprite> MakeHeldItemPicture(const char* image) {
    std::shared_ptr<KGameSprite> picture = KMapObject::makePicture(image);
    if (!picture) return nullptr;
    VR50::TDrawSpec& spec = picture->getDrawSpec();
    spec.center = VR50::TVec2(0.0f, 0.0f);
    spec.flags = kTopLeftDrawMode;
    return picture;
}

std::shared_ptr<KPot> FindPotUnderHeldItem(KMap& map, int x, int y, int raise) {
    const std::list<std::shared_ptr<KMapObject>> pots = map.getObjects(kItemPot, -1);
    const VR50::TPoint point(x, y);
    for (const std::shared_ptr<KMapObject>& object : pots) {
        VR50::TRect area = object->getScreenRect();
        // With raise 40, a rectangle from 100 to 160 is tested as 60 to 120; only the local copy
        // moves.
        area.top -= raise;
        area.bottom -= raise;
        if (area.Contains(point)) return std::dynamic_pointer_cast<KPot>(object);
    }
    for (const std::shared_ptr<KMapObject>& object : pots) {
        if (object->hitTest(x, y)) return std::dynamic_pointer_cast<KPot>(object);
    }
    return nullptr;
}
