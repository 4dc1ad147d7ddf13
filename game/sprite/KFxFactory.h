// The fx pool: every fx sprite the game's effects have used, by script name. A request hands
// out the first free sprite of that script (restarted) in the order they were made, or makes a
// new one; the pool never shrinks, so it holds per script as many sprites as were ever in use
// at once. One process-wide object, freed at shutdown. Main thread only.
#pragma once

#include <map>
#include <memory>

#include "core/base/str.h"

class TFxSprite;

class KFxFactory {
public:
    struct Entry {
        std::shared_ptr<TFxSprite> sprite;
        bool inUse = false;
    };

    static std::shared_ptr<KFxFactory> getInstance();
    // Drops the process-wide holder; the pool goes with its last holder.
    static void clear();

    // A started fx sprite for the script, now in use.
    std::weak_ptr<TFxSprite> acquire(const VR50::str& script);
    // Frees the sprite's entries; an expired pointer or a sprite not pooled changes nothing.
    void release(const std::weak_ptr<TFxSprite>& sprite);

    size_t getPoolSize() const { return pool_.size(); }
    const std::multimap<VR50::str, Entry>& getPool() const { return pool_; }

private:
    // Entries of one name keep their insertion order.
    std::multimap<VR50::str, Entry> pool_;
};
