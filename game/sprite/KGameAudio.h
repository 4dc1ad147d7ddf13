#pragma once

// The game's music and sound layer over the engine's sound manager: one background music at a
// time (by asset name, or for the main menu straight from a file), stops of the effects group 0
// and the music group 1, and the sounds a stage wants to hear again when play resumes.
//
// A singleton held in a static shared pointer, made by the first getInstance and kept to the end
// of the process; main thread only.

#include <functional>
#include <map>
#include <memory>

#include "core/base/str.h"

namespace VR50 {
class TSound;
}

class KEntityUpdate;
class KGameAssetSound;

class KGameAudio {
public:
    static constexpr int kEffectGroup = 0;
    static constexpr int kMusicGroup = 1;

    // Made on first call; also registers the script globals "setBackgroundMusic" and
    // "setBackgroundMusicMainMenu".
    static std::shared_ptr<KGameAudio> getInstance();
    // Registers those globals in the game's script state as it is now: the object outlives the
    // state it was first bound in when the game starts again in the same process.
    static void bindScriptGlobals();

    KGameAudio();
    ~KGameAudio();
    KGameAudio(const KGameAudio&) = delete;
    KGameAudio& operator=(const KGameAudio&) = delete;

    // Plays the library's sound asset of that name, looping, unless it is already the current
    // music; an empty name or an unknown one only stops the music group.
    void setBackgroundMusic(const VR50::str& name);
    // The main-menu music is a sound file opened in the music group, so the music volume and
    // music-group stops govern it.
    void setBackgroundMusicMainMenu(const VR50::str& file);
    void stopBackgroundMusic();
    VR50::str getBackgroundMusic() const { return currentMusic; }

    void stopMusicGroup();
    // Does nothing while effects are held.
    void stopEffectGroup();
    void setHoldEffects(bool hold) { holdEffects = hold; }

    void keepSound(const std::shared_ptr<KGameAssetSound>& sound, bool loop);
    void forgetSound(const std::shared_ptr<KGameAssetSound>& sound);
    void clearSounds() { keptSounds.clear(); }
    // Plays every kept sound again with its loop flag; the list stays.
    void replaySounds();

    // The flag becomes value; after the milliseconds a one-shot timer on the timer owner's
    // entity turns it back. No owner entity (no level run): the flag keeps the value.
    void setTimedFlag(bool value, int milliseconds);
    // Where the timed flag's timer runs: the tutorial layer of the level run, which the screen
    // group installs.
    static void setTimerOwner(std::function<std::shared_ptr<KEntityUpdate>()> owner);
    static bool hasTimerOwner();
    bool getTimedFlag() const { return timedFlag; }

    size_t getKeptSoundCount() const { return keptSounds.size(); }
    std::shared_ptr<VR50::TSound> getMenuMusic() const { return menuMusic; }

private:
    VR50::str currentMusic;
    std::shared_ptr<VR50::TSound> menuMusic;
    std::map<std::shared_ptr<KGameAssetSound>, bool> keptSounds;
    bool timedFlag = false;
    bool holdEffects = false;
};
