// The level's rain: a warning counts down the last 10 s before it, grey clouds roll in 5 s ahead
// with a storm, the rain waters every plant that asks for water while it falls, and when it stops
// the clouds fade and a rainbow shows for 8 s.
#include <memory>

#include "core/base/Log.h"
#include "core/image/DrawSpec.h"
#include "core/particles/LuaParticleSystem.h"
#include "core/script/Script.h"
#include "game/core/KGameWiring.h"
#include "game/entity/Curves.h"
#include "game/entity/KInterpolator.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPlantHandler.h"
#include "game/garden/KPot.h"
#include "game/garden/MapItemType.h"
#include "game/level/KRequest.h"
#include "game/sprite/KFxSprite.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/sprite/TFxSprite.h"
#include "platform/sound/SoundInstance.h"

namespace {

constexpr int kWarningSeconds = 10;
constexpr int kWarningLeadMs = kWarningSeconds * 1000;
constexpr int kCloudsLeadMs = 5000;
constexpr int kCloudsFadeInMs = 3000;
constexpr int kCloudsFadeOutMs = 3000;
constexpr int kStormAfterCloudsMs = 1000;
constexpr int kStormEndAfterRainMs = 2000;
constexpr float kWeatherStormFadeSeconds = 3.0f;
// The drops already falling land before the effect goes.
constexpr int kRainLingerMs = 500;
constexpr int kRainbowFadeInMs = 2000;
constexpr int kRainbowStayMs = 3000;
constexpr int kRainbowFadeOutMs = 3000;
constexpr int kExplicitCentre = 8;
constexpr int kWater = 5;
const VR50::TVec2 kRainbowCorner(1024.0f, 0.0f);

std::shared_ptr<KInterpolator<float>> AlphaTween(int ms, float from, float to, bool ease,
                                                 const std::shared_ptr<KGameSprite>& sprite,
                                                 std::function<void()> onDone) {
    const std::weak_ptr<KGameSprite> weak = sprite;
    return std::make_shared<KInterpolator<float>>(
        unsigned(ms), 0,
        [from, to, ease](float t) { return ease ? EaseInOutQuad(from, to, t) : Lerp(from, to, t); },
        [weak](float alpha) {
            if (const std::shared_ptr<KGameSprite> locked = weak.lock()) locked->setAlpha(alpha);
        },
        std::move(onDone));
}

// A picture of the sky, drawn from its top left or top right corner. The pictures are made at the
// size they show: stretching small ones up blurs or blocks their edges.
std::shared_ptr<KGameSprite> SkySprite(const char* asset, bool rightEdge) {
    // An empty picture when the asset is missing, so the weather keeps its timing.
    std::shared_ptr<KGameSprite> sprite = KMapObject::makePicture(asset);
    VR50::TDrawSpec& spec = sprite->getDrawSpec();
    float width = 0.0f;
    if (rightEdge && sprite->getSprite() && sprite->getSprite()->GetTexture()) {
        width = float(sprite->getSprite()->GetTexture()->GetWidth());
    }
    spec.center = VR50::TVec2(width, 0.0f);
    spec.flags = kExplicitCentre;
    sprite->setAlpha(0.0f);
    return sprite;
}

// Removes the child from the map once nothing iterates it.
std::function<void()> RemoveFromMap(const std::weak_ptr<KMap>& map,
                                    const std::weak_ptr<KEntityDisplay>& child) {
    return [map, child] {
        const std::shared_ptr<KMap> lockedMap = map.lock();
        const std::shared_ptr<KEntityDisplay> lockedChild = child.lock();
        if (lockedMap && lockedChild && lockedChild->getParent() == lockedMap) {
            lockedMap->removeChild(lockedChild);
        }
    };
}

}  // namespace

void KPlantHandler::scheduleRain(int time, int duration) {
    after(time - kCloudsLeadMs, [](KPlantHandler& handler) { handler.bringClouds(); });
    after(time - kWarningLeadMs, [duration](KPlantHandler& handler) {
        const std::weak_ptr<KPlantHandler> weak = handler.sharedHandler();
        std::function<void()> start = [weak, duration] {
            if (const std::shared_ptr<KPlantHandler> locked = weak.lock()) {
                locked->startRain(duration);
            }
        };
        if (handler.hooks_.showWarning) {
            handler.hooks_.showWarning(kWarningSeconds, "rain", std::move(start), false);
            return;
        }
        KGameWiring::missing("KPlantHandler::showWarning");
        // Without a warning panel the rain still comes when its countdown would have ended.
        handler.after(kWarningLeadMs, [duration](KPlantHandler& h) { h.startRain(duration); });
    });
}

void KPlantHandler::bringClouds() {
    // An earlier rain's clouds stop fading where they are; the new clouds replace them.
    if (auto fading = std::dynamic_pointer_cast<KEntityUpdate>(findChild("fadeOutClouds", 2))) {
        removeChildDeferred(fading);
    }
    const std::shared_ptr<KMap> map = lockMap();
    if (!map) return;
    while (const std::shared_ptr<KEntityDisplay> old = map->findChild("clouds", 2)) {
        map->removeChild(old);
    }
    std::shared_ptr<KGameSprite> clouds = SkySprite("misc/clouds", false);
    clouds->setName("clouds");
    map->addChild(clouds, kCloudsDepth);
    clouds->setPosition(VR50::TVec2(0.0f, 0.0f));
    addChild(AlphaTween(kCloudsFadeInMs, 0.0f, 1.0f, false, clouds, nullptr), 0);
    after(kStormAfterCloudsMs, [](KPlantHandler& handler) { handler.setStormSound(true); });
}

void KPlantHandler::setStormSound(bool on) {
    if (stormSound_) {
        stormSound_->Stop(kWeatherStormFadeSeconds);
        stormSound_.reset();
    }
    if (on) stormSound_ = PlaySoundAsset("audio/sfx/sfx_storm", false);
}

void KPlantHandler::startRain(int duration) {
    if (raining_) {
        // One rain at a time: this one waits for the sky to clear.
        after(kRetryMs, [duration](KPlantHandler& handler) { handler.startRain(duration); });
        return;
    }
    const std::shared_ptr<KMap> map = lockMap();
    if (map) {
        std::shared_ptr<KGameSprite> rain = CreateFxSprite("fx/rain.lua");
        if (!rain) rain = std::make_shared<KGameSprite>(VR50::TVec2());
        map->addChild(rain, kRainDepth);
        rain->setPosition(VR50::TVec2(0.0f, 0.0f));
        rain->setName("rain");
    }
    raining_ = true;
    after(
        duration, [](KPlantHandler& handler) { handler.removeRain(); }, "removeRain");
}

void KPlantHandler::waterPlants() {
    const std::shared_ptr<KMap> map = lockMap();
    if (!map) return;
    for (const std::shared_ptr<KMapObject>& object : map->getObjects(kItemPot, -1)) {
        const auto pot = std::dynamic_pointer_cast<KPot>(object);
        const std::shared_ptr<KPlant> plant = pot ? pot->getPlant() : nullptr;
        if (!plant) continue;
        for (const std::shared_ptr<KRequest>& request : plant->getRequests(false)) {
            if (request && request->type == kWater) (void)plant->doAction(request);
        }
    }
}

void KPlantHandler::removeRain() {
    const std::shared_ptr<KMap> map = lockMap();
    raining_ = false;
    after(kStormEndAfterRainMs, [](KPlantHandler& handler) { handler.setStormSound(false); });
    if (!map) return;

    if (const std::shared_ptr<KEntityDisplay> rain = map->findChild("rain", -1)) {
        // The script stops making drops; those in the air still land.
        const auto effect = std::dynamic_pointer_cast<KFxSprite>(rain);
        const std::shared_ptr<TFxSprite> fx = effect ? effect->getFxSprite() : nullptr;
        VR50::TScript* script = fx ? fx->GetParticleSystem().GetScript() : nullptr;
        if (script != nullptr) (void)script->DoLuaString("gActive = 0;");
        rain->setName("");
        const std::function<void()> remove = RemoveFromMap(map, rain);
        addMessage(remove, kRainLingerMs, 1, "");
    }

    if (auto clouds = std::dynamic_pointer_cast<KGameSprite>(map->findChild("clouds", 2))) {
        std::shared_ptr<KInterpolator<float>> fade =
            AlphaTween(kCloudsFadeOutMs, 1.0f, 0.0f, true, clouds, RemoveFromMap(map, clouds));
        addChildNamed(fade, "fadeOutClouds", 0);
    }

    std::shared_ptr<KGameSprite> rainbow = SkySprite("misc/rainbow", true);
    rainbow->setPosition(kRainbowCorner);
    map->addChild(rainbow, kRainbowDepth);
    const std::weak_ptr<KMap> weakMap = map;
    const std::weak_ptr<KGameSprite> weakRainbow = rainbow;
    addChild(AlphaTween(kRainbowFadeInMs, 0.0f, 1.0f, false, rainbow,
                        [this, weakMap, weakRainbow] {
                            // Runs in this handler's update, so the handler is alive.
                            after(kRainbowStayMs, [weakMap, weakRainbow](KPlantHandler&) {
                                const std::shared_ptr<KMap> lockedMap = weakMap.lock();
                                const std::shared_ptr<KGameSprite> shown = weakRainbow.lock();
                                if (!lockedMap || !shown) return;
                                lockedMap->addChild(
                                    AlphaTween(kRainbowFadeOutMs, 1.0f, 0.0f, false, shown,
                                               RemoveFromMap(weakMap, shown)),
                                    0);
                            });
                        }),
             0);
}
