// The stage's pause and resume, its timed sounds and the venue's music and ambience.
#include "core/anim/Clock.h"
#include "game/core/KGameLogic.h"
#include "game/sprite/KGameAsset.h"
#include "game/sprite/KGameAudio.h"
#include "game/sprite/SpriteFactory.h"
#include "game/sprite/TFxSpriteAnimTask.h"
#include "game/stage/KStage.h"
#include "platform/sound/Sound.h"
#include "platform/window/Window.h"
#include "platform/window/WindowManager.h"

using VR50::str;

namespace {

// The effects' animation task steps every 15 ms, counted from now (mode 1).
constexpr int kFxInterval = 15;
constexpr int kFxIntervalMode = 1;

void StopSound(const std::shared_ptr<KGameAssetSound>& sound) {
    if (sound && sound->getSound()) sound->getSound()->Stop();
}

}  // namespace

void KStage::pauseStage() {
    KGameAudio::getInstance()->stopEffectGroup();
    if (TFxSpriteAnimTask* task = CreateFxAnimTask()) task->StopTimer();
    if (VR50::TClockHandle clock = KGameLogic::getClock()) (void)clock->Pause();
}

VR50::TWindow* KStage::findPauseButton() {
    VR50::TWindowManager* manager = VR50::TWindowManager::Instance();
    VR50::TWindow* root = manager ? manager->GetRootWindow() : nullptr;
    return root ? root->FindChildWindow("pause", -1) : nullptr;
}

void KStage::onResume() {
    KGameAudio::getInstance()->replaySounds();
    if (TFxSpriteAnimTask* task = CreateFxAnimTask())
        task->SetInterval(kFxInterval, kFxIntervalMode);
    if (VR50::TClockHandle clock = KGameLogic::getClock()) clock->Resume();
}

void KStage::playTimedSound(const str& name, bool loop, int ms) {
    const std::shared_ptr<KGameAssetSound> sound = GetSoundAsset(name);
    if (!sound || !sound->getSound()) return;
    (void)sound->getSound()->Play(loop, 0.0f);
    // Kept looping whatever `loop` is: a resume within its time plays it on.
    KGameAudio::getInstance()->keepSound(sound, true);
    ++flow_.timedPlays[sound];
    // The timer runs on the tutorial, which counts on while the stage stands still. A stage that
    // is gone has stopped its timed sounds already.
    const std::weak_ptr<KStage> weak = sharedStage();
    flowTimerOwner()->addMessage(
        [weak, sound] {
            if (const std::shared_ptr<KStage> stage = weak.lock()) stage->forgetTimedSound(sound);
        },
        ms, 1, "");
    flow_.timedSound = sound;
}

void KStage::forgetTimedSound(const std::shared_ptr<KGameAssetSound>& sound) {
    if (!sound) return;
    // A sound started again while its first time runs stays until its last time is up.
    const auto entry = flow_.timedPlays.find(sound);
    if (entry != flow_.timedPlays.end() && --entry->second > 0) return;
    if (entry != flow_.timedPlays.end()) flow_.timedPlays.erase(entry);
    KGameAudio::getInstance()->forgetSound(sound);
    // Its time is up: a counting loop must not go on until the stage goes.
    StopSound(sound);
}

str KStage::getVenueMusic(int level) {
    // The letter follows the level number itself, not the level within its venue.
    const char* letter = level < 4 ? "a" : level < 7 ? "b" : level < 10 ? "c" : "a";
    return str::Format("audio/music/hd_%s_venue%d", letter, getVenueOfLevel(level));
}

str KStage::getVenueAmbience(int level) {
    const int venue = getVenueOfLevel(level);
    return venue < 5 ? str::Format("audio/sfx/br_enviro%d_1", venue) : str();
}

void KStage::startVenueSound() {
    KGameAudio::getInstance()->setBackgroundMusic(getVenueMusic(level_));
    if (flow_.ambience) {
        KGameAudio::getInstance()->forgetSound(flow_.ambience);
        StopSound(flow_.ambience);
        flow_.ambience.reset();
    }
    const str name = getVenueAmbience(level_);
    if (name.IsEmpty()) return;
    const std::shared_ptr<KGameAssetSound> ambience = GetSoundAsset(name);
    if (!ambience || !ambience->getSound()) return;
    (void)ambience->getSound()->Play(true, 0.0f);
    // Kept, so a pause silences it and a resume starts it again.
    KGameAudio::getInstance()->keepSound(ambience, true);
    flow_.ambience = ambience;
}

void KStage::stopLevelSound() {
    // A stage that never played a sound leaves the game audio alone (it may not exist yet).
    if (flow_.timedPlays.empty() && !flow_.timedSound && !flow_.ambience) return;
    const std::shared_ptr<KGameAudio> audio = KGameAudio::getInstance();
    for (const auto& entry : flow_.timedPlays) {
        audio->forgetSound(entry.first);
        StopSound(entry.first);
    }
    flow_.timedPlays.clear();
    if (flow_.timedSound) audio->forgetSound(flow_.timedSound);
    if (flow_.ambience) {
        audio->forgetSound(flow_.ambience);
        StopSound(flow_.ambience);
        flow_.ambience.reset();
    }
}
