/*
 * Switches the background music, stops sound groups and restarts kept sounds. Both music setters
 * compare with the same currentMusic, stop the music group before starting a new sound and then
 * store the new name, so game and menu music replace each other. Scripts reach the same single
 * object through the globals bound when it is made. A timed flag is turned back by a message on an
 * entity that an installed function supplies.
 */
#include "game/sprite/KGameAudio.h"

#include "game/core/KGameWiring.h"
#include "game/core/ScriptBinding.h"
#include "game/entity/KEntityUpdate.h"
#include "game/sprite/KGameAsset.h"
#include "game/sprite/KGameLibrary.h"
#include "platform/sound/Sound.h"
#include "platform/sound/SoundManager.h"

namespace {

std::shared_ptr<KGameAudio> g_audio;

void StopGroup(int group) {
    if (VR50::TSoundManager* manager = VR50::TSoundManager::Instance()) {
        manager->StopSounds(group);
    }
}

}  // namespace

KGameAudio::KGameAudio() = default;
KGameAudio::~KGameAudio() = default;

std::shared_ptr<KGameAudio> KGameAudio::getInstance() {
    if (!g_audio) {
        // The pointer is set before binding because bindScriptGlobals calls getInstance itself;
        // with it still empty, the two would call each other without end.
        g_audio = std::make_shared<KGameAudio>();
        bindScriptGlobals();
    }
    return g_audio;
}

void KGameAudio::bindScriptGlobals() {
    const std::shared_ptr<KGameAudio> audio = getInstance();
    game::BindGameGlobal("setBackgroundMusic", audio, &KGameAudio::setBackgroundMusic);
    game::BindGameGlobal("setBackgroundMusicMainMenu", audio,
                         &KGameAudio::setBackgroundMusicMainMenu);
}

void KGameAudio::setBackgroundMusic(const VR50::str& name) {
    if (name != currentMusic) {
        stopMusicGroup();
        if (!name.IsEmpty()) {
            const auto sound = std::dynamic_pointer_cast<KGameAssetSound>(
                KGameLibrary::getInstance()->getAsset(name));
            if (sound && sound->getSound()) (void)sound->getSound()->Play(true, 0.0f);
        }
    }
    // Stored even when no sound was found, so asking again for the same unknown name does nothing.
    currentMusic = name;
}

void KGameAudio::setBackgroundMusicMainMenu(const VR50::str& file) {
    if (file == currentMusic) return;
    stopMusicGroup();
    // Opened in the music group: a music-group stop must stop it, and the effects volume must
    // not govern it.
    menuMusic = VR50::TSound::Get(file + VR50::str("?group=1,music=1"), false);
    if (menuMusic) (void)menuMusic->Play(true, 0.0f);
    currentMusic = file;
}

void KGameAudio::stopBackgroundMusic() {
    setBackgroundMusic(VR50::str());
}

void KGameAudio::stopMusicGroup() {
    StopGroup(kMusicGroup);
}

void KGameAudio::stopEffectGroup() {
    if (!holdEffects) StopGroup(kEffectGroup);
}

void KGameAudio::keepSound(const std::shared_ptr<KGameAssetSound>& sound, bool loop) {
    keptSounds[sound] = loop;
}

void KGameAudio::forgetSound(const std::shared_ptr<KGameAssetSound>& sound) {
    keptSounds.erase(sound);
}

void KGameAudio::replaySounds() {
    for (const auto& [sound, loop] : keptSounds) {
        if (!sound || !sound->getSound()) continue;
        // A kept sound that a held effect group left playing is started once, not twice.
        sound->getSound()->Stop();
        (void)sound->getSound()->Play(loop, 0.0f);
    }
}

namespace {
// A function-local static is built on first use, so the owner can be installed before the audio
// object exists.
std::function<std::shared_ptr<KEntityUpdate>()>& TimerOwner() {
    static std::function<std::shared_ptr<KEntityUpdate>()> owner;
    return owner;
}
}  // namespace

void KGameAudio::setTimerOwner(std::function<std::shared_ptr<KEntityUpdate>()> owner) {
    TimerOwner() = std::move(owner);
}

bool KGameAudio::hasTimerOwner() {
    return bool(TimerOwner());
}

void KGameAudio::setTimedFlag(bool value, int milliseconds) {
    timedFlag = value;
    if (!TimerOwner()) {
        KGameWiring::missing("KGameAudio::timerOwner");
        return;
    }
    const std::shared_ptr<KEntityUpdate> owner = TimerOwner()();
    if (!owner) return;
    // The message holds only the value, not this object, and looks the singleton up when it fires:
    // setTimedFlag(true, 500) sets true now and false after 500 milliseconds.
    owner->addMessage([value] { KGameAudio::getInstance()->timedFlag = !value; }, milliseconds, 1,
                      "");
}
