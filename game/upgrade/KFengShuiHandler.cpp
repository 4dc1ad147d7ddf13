/*
 * Keeps the zones of a level, shows their images on the map and grows tokens from the objects
 * inside them. Rectangles and on/off flags lie in two lists with the same index, which addZone
 * extends together. The map is reached through the stage, so attachToStage must come before
 * showing zones or starting tokens. startTokens queues one timer per matching object and zone, and
 * createToken then queues its own successor.
 */
#include "game/upgrade/KFengShuiHandler.h"

#include "core/base/Log.h"
#include "game/core/KGameGlobal.h"
#include "game/core/Milliseconds.h"
#include "game/core/WeakBind.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/KTokenPlant.h"
#include "game/sprite/KFxSprite.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/upgrade/KUpgradeStage.h"

using VR50::str;
using VR50::TRect;
using VR50::TVec2;

KFengShuiHandler::KFengShuiHandler() = default;

KFengShuiHandler::~KFengShuiHandler() = default;

void KFengShuiHandler::attachToStage() {
    // The handler must already be a child of the stage. With a parent of another type stage_ stays
    // empty, getMap gives null, and the zone overlay and the tokens do nothing. The pointer is
    // weak because the stage holds this handler.
    stage_ = std::dynamic_pointer_cast<KUpgradeStage>(getInputParent());
}

std::shared_ptr<KMap> KFengShuiHandler::getMap() const {
    const std::shared_ptr<KUpgradeStage> stage = stage_.lock();
    return stage ? stage->getMap() : nullptr;
}

int KFengShuiHandler::tokenIntervalMs() {
    return DelayMsFromWholeSeconds(KGameGlobal::getInt("createtokenFengshuiTime", 0));
}

void KFengShuiHandler::addZone(TRect cells) {
    // Taken before the push, so the first zone reads "zone0". The order in which zones are added
    // decides which profile value belongs to which zone.
    const int index = int(zones_.size());
    zones_.push_back(cells);
    zoneOn_.push_back(KGameGlobal::getUserInt(str::Format("zone%d", index), 0) != 0);
}

TRect KFengShuiHandler::getZone(int index) const {
    return index >= 0 && index < int(zones_.size()) ? zones_[size_t(index)] : TRect();
}

bool KFengShuiHandler::isZoneOn(int index) const {
    return index >= 0 && index < int(zoneOn_.size()) && zoneOn_[size_t(index)];
}

// Changes the flag in memory only and does not write the profile. Token timers already running do
// not look at it; they change at the next startTokens.
void KFengShuiHandler::setZoneActive(int index, bool on) {
    if (index < 0 || index >= int(zoneOn_.size())) return;
    zoneOn_[size_t(index)] = on;
}

void KFengShuiHandler::setAllZonesActive(bool on) {
    for (size_t i = 0; i < zoneOn_.size(); ++i) zoneOn_[i] = on;
}

std::shared_ptr<KGameSprite> KFengShuiHandler::createZoneSprite(int index) {
    if (index < 0 || index >= int(zones_.size())) return nullptr;
    std::shared_ptr<KGameSprite> sprite = CreateSpriteFromAsset(kZoneImage);
    if (!sprite) return nullptr;
    const TRect& zone = zones_[size_t(index)];
    const int left = zone.left * kCellWidth;
    const int top = zone.top * kCellHeight;
    // The far corner cell belongs to the zone, hence the + 1. Columns 2 to 4 span pixels 80 to 200
    // and centre on 140; a zone of row 1 alone spans 26 to 52 and centres on 39.
    const int right = (zone.right + 1) * kCellWidth;
    const int bottom = (zone.bottom + 1) * kCellHeight;
    sprite->setPositionXY((right - left) / 2 + left, (bottom - top) / 2 + top);
    return sprite;
}

void KFengShuiHandler::showZones(bool show) {
    const std::shared_ptr<KMap> map = getMap();
    if (!map) return;
    if (overlay_) map->removeChild(overlay_);
    overlay_.reset();
    if (!show) return;
    overlay_ = CreateSpriteFromAsset(str());
    if (!overlay_) return;
    // The zone images hang under this one sprite, so removing it takes them all off the map
    // together.
    map->addChild(overlay_, kOverlayDepth);
    for (int i = 0; i < int(zones_.size()); ++i) {
        if (!zoneOn_[size_t(i)]) continue;
        if (const std::shared_ptr<KGameSprite> image = createZoneSprite(i)) {
            overlay_->addChild(image, 0);
        }
    }
}

void KFengShuiHandler::startTokens() {
    // Comes first, so old timers stop even when there is no map. Without it, each restart would
    // add a second chain of tokens for the same objects.
    removeMessage(kTokenTimer);
    const std::shared_ptr<KMap> map = getMap();
    if (!map) return;
    if (effects_) map->removeChild(effects_);
    effects_ = std::make_shared<KEntityDisplay>(TVec2(0, 0));
    map->addChild(effects_, kEffectsDepth);
    const int interval = tokenIntervalMs();
    const auto self = std::static_pointer_cast<KFengShuiHandler>(sharedInput());
    // Runs on across zones, so no two first tokens fall together. With an interval of 30 s the
    // first three come after 30, 35 and 40 s.
    int delayOffset = 0;
    for (size_t i = 0; i < zones_.size(); ++i) {
        if (!zoneOn_[i]) continue;
        const TRect& zone = zones_[i];
        // A copy: the timers and effects below must not walk a list they change.
        const auto children = *map->getChildren();
        for (const auto& entry : children) {
            const auto object = std::dynamic_pointer_cast<KMapObject>(entry.second);
            if (!object) continue;
            const TVec2 cell = map->pixelToCell(object->getPosition());
            const int cx = int(cell.x), cy = int(cell.y);
            const TRect rect = object->getObstacleRect();
            // The obstacle rectangle is relative to the object's cell, so the cell is added before
            // comparing. In a zone of columns 2 to 5, an object at column 3 reaching from -1 to 1
            // covers 2 to 4 and counts; at column 5 it would reach 6 and is skipped.
            if (zone.left > rect.left + cx || zone.top > rect.top + cy ||
                zone.right < rect.right + cx || zone.bottom < rect.bottom + cy) {
                continue;
            }
            const TVec2 stand = object->getStandPoint();
            addMessage(weakBind(self, &KFengShuiHandler::createToken, stand + TVec2(0, kTokenRise),
                                stand, interval),
                       interval + delayOffset, 1, kTokenTimer);
            delayOffset += kStaggerMs;
            // The timer is already queued, so an effect that cannot be made costs only the glow,
            // not the token.
            if (const std::shared_ptr<KFxSprite> effect = CreateFxSprite(kEffectScript)) {
                effects_->addChild(effect, kEffectDepth);
                effect->setPosition(object->getPosition());
            }
        }
    }
}

// Each token queues the next as a single message, so the chain lasts until startTokens cancels the
// timers or the map is gone.
void KFengShuiHandler::createToken(TVec2 position, TVec2 landing, int repeat) {
    const std::shared_ptr<KMap> map = getMap();
    if (!map) return;
    const auto token = std::make_shared<KTokenPlant>(position, landing);
    map->addChild(token, kTokenDepth);
    token->setup();
    // repeat serves only as a switch here. The delay below is read afresh from the global, so a
    // changed interval applies from the next token on.
    if (repeat == -1) return;
    const auto self = std::static_pointer_cast<KFengShuiHandler>(sharedInput());
    addMessage(weakBind(self, &KFengShuiHandler::createToken, position, landing, repeat),
               tokenIntervalMs(), 1, kTokenTimer);
}

void KFengShuiHandler::showZonesForEditing() {
    for (int i = 0; i < int(zones_.size()); ++i) {
        if (const std::shared_ptr<KGameSprite> image = createZoneSprite(i)) {
            addChild(image, kEditingDepth);
        }
    }
}
