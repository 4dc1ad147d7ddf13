// What the game played, as the engine's sound manager holds it: the virtual sound device, a
// manager without a sound thread (so finished sounds stay held until the test ends) and Ogg
// support. Made before the game's asset list is read, so that its sounds find their files.
#pragma once

#include <memory>
#include <string>

#include "game/sprite/KGameAsset.h"
#include "game/sprite/SpriteFactory.h"
#include "platform/sound/OggDataSource.h"
#include "platform/sound/Sound.h"
#include "platform/sound/SoundManager.h"
#include "sound/SoundTestSupport.h"

class PlayedSounds {
public:
    PlayedSounds() : backend_("virtual") {
        VR50::RegisterOggSupport();
        manager_ = std::make_unique<VR50::TSoundManager>();
    }

    // How many times the game's sound asset of that name has been played.
    int count(const std::string& name) const {
        const std::shared_ptr<KGameAssetSound> asset = GetSoundAsset(name.c_str());
        if (!asset || !asset->getSound()) return 0;
        int n = 0;
        for (const auto& sound : manager_->GetInstanceSounds()) n += sound == asset->getSound();
        return n;
    }
    bool played(const std::string& name) const { return count(name) > 0; }
    // How many times the named sound played while the action ran.
    template <class Action>
    int during(const std::string& name, Action action) const {
        const int before = count(name);
        action();
        return count(name) - before;
    }
    // Every sound played so far.
    size_t total() const { return manager_->GetInstanceCount(); }

private:
    VR50::soundtest::TBackend backend_;
    std::unique_ptr<VR50::TSoundManager> manager_;
};
