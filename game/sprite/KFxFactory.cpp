/*
 * Keeps fx sprites for reuse under their script names. acquire() marks an entry as in use and
 * release() clears the mark; the pool holds owning pointers while callers get weak ones, which
 * they lock to keep a sprite.
 */
#include "game/sprite/KFxFactory.h"

#include "game/sprite/TFxSprite.h"
#include "game/sprite/TFxSpriteAnimTask.h"

namespace {
std::shared_ptr<KFxFactory> g_fxFactoryInstance;
}  // namespace

std::shared_ptr<KFxFactory> KFxFactory::getInstance() {
    if (!g_fxFactoryInstance) g_fxFactoryInstance = std::make_shared<KFxFactory>();
    return g_fxFactoryInstance;
}

void KFxFactory::clear() {
    g_fxFactoryInstance.reset();
}

std::weak_ptr<TFxSprite> KFxFactory::acquire(const VR50::str& script) {
    const auto range = pool_.equal_range(script);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second.inUse) continue;
        it->second.inUse = true;
        (void)it->second.sprite->Start(script, CreateFxAnimTask(), true);
        return it->second.sprite;
    }
    const std::shared_ptr<TFxSprite> sprite = CreateTFxSprite(1, script, nullptr);
    // The hint at the end of the equal range puts the new entry behind the others of its name.
    pool_.emplace_hint(range.second, script, Entry{sprite, true});
    return sprite;
}

void KFxFactory::release(const std::weak_ptr<TFxSprite>& sprite) {
    const std::shared_ptr<TFxSprite> locked = sprite.lock();
    if (!locked) return;
    for (auto& [name, entry] : pool_) {
        if (entry.sprite == locked) entry.inUse = false;
    }
}
