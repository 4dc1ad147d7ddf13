#include "game/core/KGameLogic.h"

#include <algorithm>
#include <map>

#include "core/files/Settings.h"
#include "game/core/KGameInput.h"
#include "game/core/KGameWiring.h"
#include "game/core/ScriptBinding.h"
#include "game/entity/KGameState.h"
#include "platform/window/ModalWindow.h"
#include "platform/window/WindowManager.h"

namespace {

std::map<VR50::str, std::shared_ptr<KGameLogic>>& Instances() {
    static std::map<VR50::str, std::shared_ptr<KGameLogic>> instances;
    return instances;
}

VR50::TClockHandle& GameClock() {
    static VR50::TClockHandle clock;
    return clock;
}

KGameLogic::Hooks& LogicHooksStore() {
    static KGameLogic::Hooks hooks;
    return hooks;
}

constexpr const char* kDefaultName = "default";

}  // namespace

KGameLogic::KGameLogic() {
    if (!GameClock()) {
        GameClock() = VR50::TClock::Create();
        GameClock()->Resume();
    }
}

KGameLogic::~KGameLogic() = default;

std::shared_ptr<KGameLogic> KGameLogic::getInstance(const VR50::str& name) {
    auto& instances = Instances();
    const auto it = instances.find(name);
    if (it != instances.end()) return it->second;
    auto logic = std::make_shared<KGameLogic>();
    instances.emplace(name, logic);
    // Each new logic takes the global over, so it always pauses the one made last.
    game::BindGameGlobal("PauseAnimations", logic, &KGameLogic::pause);
    return logic;
}

std::shared_ptr<KGameLogic> KGameLogic::getDefault() {
    return getInstance(kDefaultName);
}

void KGameLogic::clearInstances() {
    // Move the map out first: destroying a tree may run code that asks for a logic again. The
    // map taken out lives on the heap: GCC 12 takes a local map's header, which its root node
    // points back to, for a dangling pointer (-Werror=dangling-pointer).
    auto dropped = std::make_unique<std::map<VR50::str, std::shared_ptr<KGameLogic>>>();
    dropped->swap(Instances());
    dropped.reset();
}

VR50::TClockHandle KGameLogic::getClock() {
    return GameClock();
}

void KGameLogic::setHooks(Hooks hooks) {
    LogicHooksStore() = std::move(hooks);
}

const KGameLogic::Hooks& KGameLogic::getHooks() {
    return LogicHooksStore();
}

void KGameLogic::update(int dt) {
    // The speed is truncated before it scales the frame: a speed below 1 runs no tick at all.
    timeAccount_ += static_cast<int>(speed_) * dt;
    // A negative speed must not pile up a debt of time that freezes the game once it is undone.
    timeAccount_ = std::clamp(timeAccount_, 0, kMaxTicksPerFrame * tickLength_);
    while (timeAccount_ >= tickLength_) {
        savePreviousPosition();
        KEntityUpdate::update(tickLength_);
        timeAccount_ -= tickLength_;
    }
}

void KGameLogic::draw() {
    KEntityDisplay::draw(static_cast<float>(timeAccount_) / static_cast<float>(tickLength_));
}

void KGameLogic::onUpdate(int /*dt*/) {
    if (KGameInput::hasInstance()) KGameInput::getInstance()->update();
}

bool KGameLogic::onKeyDown(char key) {
    if (VR50::IsSettingOn(VR50::kSettingCheatMode) && key == kKeyF5) {
        if (LogicHooksStore().reloadPlacements) {
            LogicHooksStore().reloadPlacements();
        } else {
            KGameWiring::missing("KGameLogic::reloadPlacements");
        }
    }
    return KEntityInput::onKeyDown(key);
}

void KGameLogic::pause(bool paused) {
    setPaused(paused);
    if (LogicHooksStore().pauseSounds) {
        LogicHooksStore().pauseSounds(paused);
    } else {
        KGameWiring::missing("KGameLogic::pauseSounds");
    }
}

void KGameLogic::setPaused(bool paused) {
    if (LogicHooksStore().pauseEffects) {
        LogicHooksStore().pauseEffects(paused);
    } else {
        KGameWiring::missing("KGameLogic::pauseEffects");
    }
    VR50::TWindowManager* manager = VR50::TWindowManager::Instance();
    VR50::TModalWindow* top = manager != nullptr ? manager->GetTopModal() : nullptr;
    if (paused) {
        if (top != nullptr && top->GetClock()) (void)top->GetClock()->Pause();
        (void)GameClock()->Pause();
        getGameState()->setState(1);
    } else {
        if (top != nullptr && top->GetClock()) top->GetClock()->Resume();
        GameClock()->Resume();
        getGameState()->setState(0);
    }
}

int KGameLogic::getLogicTime() const {
    return getElapsed();
}
