/*
 * Walks a lesson state by state and stands between the mouse and the level. setState hides the old
 * pop-up, lets the stage run, runs the new state's enter action and shows its pop-up; onEvent
 * finds the transition to follow. The record of current_ also steers the mouse: its pop-up comes
 * first, then its listed entities, and the rest only when isInputAllowed agrees. update counts the
 * timed freeze, and onUpdate keeps the Pause button in step. The first entity given to
 * addShadeSprite is the one paused, and runLevelTutorial needs it to be the stage.
 */
#include "game/screen/KTutorial.h"

#include "core/base/Log.h"
#include "game/core/WeakBind.h"
#include "game/entity/KGameState.h"
#include "game/hud/KButton.h"
#include "game/hud/KHudServices.h"
#include "game/screen/KGameMain.h"
#include "game/screen/KGameTutorialHandler.h"
#include "game/screen/KPopUpTutorial.h"
#include "game/sprite/KGameCursor.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KStage.h"
#include "platform/controls/Button.h"
#include "platform/controls/Image.h"
#include "platform/window/Window.h"

using VR50::str;

namespace {

// How strongly the Pause button shows while a lesson has it switched off.
constexpr float kPauseOffAlpha = 0.45f;

// The tutorial of the screen shown now. Weak: the screen owns its tutorial, and a tutorial never
// outlives its screen through this slot.
std::weak_ptr<KTutorial>& InstanceSlot() {
    // Built on the first call, so the slot does not depend on the order in which static objects
    // are initialised.
    static std::weak_ptr<KTutorial> instance;
    return instance;
}

// Run states of the tutorial entity (KGameState): 0 runs, 4 is the timed freeze, in which the
// children and timers stand still while presses still arrive.
constexpr int kRunning = 0;
constexpr int kPaused = 1;
constexpr int kFrozen = 4;

// The HUD's view: weak, since the tutorial holds the stage that holds the HUD.
class KHudTutorialLink : public KHudTutorial {
public:
    explicit KHudTutorialLink(std::weak_ptr<KTutorial> tutorial) : tutorial_(std::move(tutorial)) {}

    std::shared_ptr<KEntityUpdate> getEntity() override {
        const std::shared_ptr<KTutorial> tutorial = tutorial_.lock();
        return tutorial ? tutorial->getEntity() : nullptr;
    }
    // When the tutorial has gone, done is dropped without running; nothing may rely on it as the
    // only way to finish a step.
    void showShadeWithCallback(int ms, std::function<void()> done) override {
        if (const std::shared_ptr<KTutorial> tutorial = tutorial_.lock()) {
            tutorial->showShadeWithCallback(ms, std::move(done));
        }
    }
    void setState(const str& state) override {
        if (const std::shared_ptr<KTutorial> tutorial = tutorial_.lock()) {
            (void)tutorial->setState(state);
        }
    }
    void onEvent(const str& event) override {
        if (const std::shared_ptr<KTutorial> tutorial = tutorial_.lock()) tutorial->onEvent(event);
    }

private:
    std::weak_ptr<KTutorial> tutorial_;
};

}  // namespace

KTutorial::KTutorial() = default;

KTutorial::~KTutorial() = default;

std::shared_ptr<KTutorial> KTutorial::make() {
    auto tutorial = std::make_shared<KTutorial>();
    // Filled before init, so getInstance already answers this tutorial while its states load. init
    // stays outside the constructor because no shared pointer to the object exists there yet.
    InstanceSlot() = tutorial;
    tutorial->init();
    return tutorial;
}

std::shared_ptr<KTutorial> KTutorial::getInstance() {
    return InstanceSlot().lock();
}

void KTutorial::destroyInstance() {
    InstanceSlot().reset();
}

std::shared_ptr<KTutorial> KTutorial::sharedTutorial() {
    return std::dynamic_pointer_cast<KTutorial>(sharedDisplay());
}

void KTutorial::init() {
    if (initialised_) return;
    initialised_ = true;
    loadStates();
    popUpLayer_ = std::make_shared<KEntityInput>();
    addChild(popUpLayer_, kPopUpLayerDepth);
}

// ---- the state machine ----

std::shared_ptr<KPopUpTutorial> KTutorial::setState(const str& name) {
    if (const std::shared_ptr<sStateData> old = getStateData(current_)) {
        // Leaving comes before the new name is looked up, so a name that is no state still closes
        // the old pop-up and lets the stage run.
        if (old->popup) {
            old->popup->setVisible(false);
            // The pop-up is hidden first because this removal is deferred. setState can be running
            // inside a mouse press that is still being dispatched, as with anyClickNext.
            if (popUpLayer_) popUpLayer_->removeChildDeferred(old->popup);
            old->popup->removeMessage(kNextTimer);
        }
        // Whether the old state paused the stage or not: a lesson left half-way never leaves
        // the level standing.
        setShadeVisible(false);
    }
    const std::shared_ptr<sStateData> record = getStateData(name);
    if (!record) {
        // Idle is set before the end callback, which therefore finds isActive() false and may
        // start another state itself.
        current_ = kIdle;
        if (endCallback_) {
            // Runs on a copy, since the callback may replace endCallback_ while it is running.
            const std::function<void()> callback = endCallback_;
            callback();
        }
        return nullptr;
    }
    current_ = name;
    if (record->enterCallback) {
        // The callback may enter another state; it runs on a copy.
        const std::function<void()> callback = record->enterCallback;
        callback();
        // If the action of state "A" calls setState("B"), the inner call has already shown B. The
        // outer call then finds current_ is "B" and stops, or A's pop-up would appear during B.
        if (current_ != name) return nullptr;
    }
    return showTutorialPopUp(name);
}

// An event that the current state has no transition for changes nothing, so gameplay can report
// events without knowing which step the lesson is at.
void KTutorial::onEvent(const str& event) {
    const std::shared_ptr<sStateData> record = getStateData(current_);
    if (!record) return;
    // Recorded with an empty target when the state has no transition for it.
    const str target = record->transitions[event];
    if (target.IsNotEmpty()) (void)setState(target);
}

void KTutorial::reload() {
    // Must be a copy: the next setState overwrites current_, and the name is needed again after
    // the records are rebuilt.
    const str remembered = current_;
    (void)setState("End");
    reloadStates();
    (void)setState(remembered);
}

bool KTutorial::setEnterCallback(const str& state, std::function<void()> callback) {
    const std::shared_ptr<sStateData> record = getStateData(state);
    if (!record) {
        VR50::LogWarning("Tutorial: no state \"%s\" for its enter action", state.c_str());
        return false;
    }
    // A state holds one enter action; setting another replaces it.
    record->enterCallback = std::move(callback);
    return true;
}

void KTutorial::setStateCallback(const str& name, std::function<void()> callback) {
    functions_[name] = std::move(callback);
}

void KTutorial::callFunction(const str& name) {
    const auto it = functions_.find(name);
    if (it == functions_.end() || !it->second) return;
    // Copied because the action may register a new function under its own name, which would
    // destroy the one being run.
    const std::function<void()> function = it->second;
    function();
}

// ---- pausing ----

void KTutorial::addShadeSprite(const std::shared_ptr<KEntityUpdate>& entity) {
    shades_.push_back(entity);
}

// Pausing, the input gate and the level lesson all go by the first entity added. Empty before one
// is added and once that one has gone.
std::shared_ptr<KEntityUpdate> KTutorial::firstShade() const {
    return shades_.empty() ? nullptr : shades_.front().lock();
}

void KTutorial::setShadeVisible(bool on) {
    if (const std::shared_ptr<KEntityUpdate> shade = firstShade()) {
        shade->getGameState()->setState(on ? kPaused : kRunning);
    }
}

void KTutorial::showShadeWithCallback(int ms, std::function<void()> done) {
    // Only arms the freeze; update does the counting. Until it ends, dispatchMouseDown still
    // accepts presses while releases and moves are refused.
    getGameState()->setState(kFrozen);
    freezePending_ = true;
    freezeDelay_ = ms;
    freezeDone_ = std::move(done);
}

void KTutorial::update(int dt) {
    if (freezePending_) {
        freezeElapsed_ += dt;
        // The freeze ends on the first update that reaches the delay, not exactly on it: with 500
        // ms and steps of 200, the sums are 200, 400 and 600, so done runs on the third.
        if (freezeElapsed_ >= freezeDelay_) {
            getGameState()->setState(kRunning);
            freezePending_ = false;
            freezeElapsed_ = 0;
            freezeDelay_ = 0;
            // The run state and all freeze fields are reset before done runs, so done may start a
            // new freeze without having it wiped here.
            std::function<void()> done = std::move(freezeDone_);
            freezeDone_ = nullptr;
            if (done) done();
        }
    }
    KEntityInput::update(dt);
}

void KTutorial::onUpdate(int dt) {
    KEntityInput::onUpdate(dt);
    VR50::TWindow* pause = KStage::findPauseButton();
    if (pause == nullptr) return;
    // Pause works only when no lesson state is current and no dialog is up. This is worked out
    // anew at each update, so code that changes either one need not touch the button.
    const bool enabled = !isActive() && !dialogShown_;
    if (((pause->GetFlags() & VR50::kWindowEnabled) != 0) != enabled) pause->SetEnabled(enabled);
    // A window draws the same enabled or not: the switched-off button is faded and loses the
    // pressed or lit look a click left on it, so that it does not look ready to press.
    auto* button = VR50::WindowCast<VR50::TButton>(pause);
    if (button == nullptr) return;
    const bool open = (pause->GetFlags() & VR50::kWindowEnabled) != 0;
    if (!open && button->GetState() != VR50::TButton::kNormal) (void)button->OnMouseLeave();
    const float alpha = open ? 1.0f : kPauseOffAlpha;
    for (int layer = 0; layer < button->GetLayerCount(); ++layer) {
        for (VR50::TWindow* child : button->GetLayer(layer)) {
            auto* image = VR50::WindowCast<VR50::TImage>(child);
            if (image != nullptr && image->GetAlpha() != alpha) image->SetAlpha(alpha);
        }
    }
}

// ---- the input gate ----

bool KTutorial::addInputEntity(const str& state, std::weak_ptr<KEntityInput> entity) {
    const std::shared_ptr<sStateData> record = getStateData(state);
    if (!record) {
        VR50::LogWarning("Tutorial: no state \"%s\" for its clickable entity", state.c_str());
        return false;
    }
    // The first entity listed also closes the general gate: isInputAllowed needs an empty list, so
    // from then on the state lets only its pop-up, its listed entities and the pop-up layer take
    // presses.
    record->inputEntities.push_back(std::move(entity));
    return true;
}

void KTutorial::removeInputEntity(const str& state, const std::shared_ptr<KEntityInput>& entity) {
    const std::shared_ptr<sStateData> record = getStateData(state);
    if (!record || !entity) return;
    auto& list = record->inputEntities;
    for (auto it = list.begin(); it != list.end();) {
        if (it->lock() == entity) {
            // erase answers the next position, so the iterator must not be advanced here as well.
            // The walk goes on to the end, removing an entity that was added twice from both
            // places.
            it = list.erase(it);
        } else {
            ++it;
        }
    }
}

bool KTutorial::isInputAllowed() {
    if (isActive()) {
        const std::shared_ptr<sStateData> record = getStateData(current_);
        if (!record) return true;
        // Any one of the three closes the gate. A state with no pause, no disableInput and one
        // listed entity answers false, yet that entity still gets its press through
        // offerToEntities.
        return !record->disableInput && !record->pauseGame && record->inputEntities.empty();
    }
    // With no lesson running, the gate follows the first shade's run state: closed while it is
    // paused, open when there is no shade.
    const std::shared_ptr<KEntityUpdate> shade = firstShade();
    return !shade || shade->getGameState()->getCurrent() == kRunning;
}

bool KTutorial::offerToEntities(const sStateData& record,
                                const std::function<bool(KEntityInput&)>& offer) {
    // A copy: an entity's handler may change the list.
    const std::vector<std::weak_ptr<KEntityInput>> entities = record.inputEntities;
    for (const auto& weak : entities) {
        // The locked pointer keeps the entity alive while its handler runs, even if the handler
        // makes its owner drop it.
        if (const std::shared_ptr<KEntityInput> entity = weak.lock()) {
            if (offer(*entity)) return true;
        }
    }
    return false;
}

bool KTutorial::dispatchMouseDown(int x, int y) {
    const int run = getGameState()->getCurrent();
    if (run != kRunning && run != kFrozen) return false;
    // Used while the gate is closed: the pop-up layer still gets the press, so a dialog shown over
    // a paused stage can be answered.
    const auto layerOnly = [this, x, y] {
        return popUpLayer_ && popUpLayer_->dispatchMouseDown(x, y);
    };
    if (!isActive()) {
        return isInputAllowed() ? KEntityInput::dispatchMouseDown(x, y) : layerOnly();
    }
    const std::shared_ptr<sStateData> record = getStateData(current_);
    if (!record) return KEntityInput::dispatchMouseDown(x, y);
    // The event may already have moved on to another state. record still holds the old one, so the
    // press goes on to the old pop-up, while the isInputAllowed call at the end judges the new
    // state.
    if (record->overNext && record->popup && record->popup->hitTest(x, y)) onEvent(kNext);
    if (record->popup && record->popup->dispatchMouseDown(x, y)) return true;
    // The pop-up was asked first, so its buttons keep their own actions. Any other press is used
    // up by moving on and never reaches the stage.
    if (record->anyClickNext) {
        onEvent(kNext);
        return true;
    }
    if (offerToEntities(*record,
                        [x, y](KEntityInput& entity) { return entity.dispatchMouseDown(x, y); })) {
        return true;
    }
    return isInputAllowed() ? KEntityInput::dispatchMouseDown(x, y) : layerOnly();
}

bool KTutorial::dispatchMouseUp(int x, int y) {
    // Stricter than for presses: a release during the timed freeze is refused.
    if (getGameState()->getCurrent() != kRunning) return false;
    const auto layerOnly = [this, x, y] {
        return popUpLayer_ && popUpLayer_->dispatchMouseUp(x, y);
    };
    if (!isActive()) return isInputAllowed() ? KEntityInput::dispatchMouseUp(x, y) : layerOnly();
    const std::shared_ptr<sStateData> record = getStateData(current_);
    if (!record) return KEntityInput::dispatchMouseUp(x, y);
    if (record->popup && record->popup->dispatchMouseUp(x, y)) return true;
    if (offerToEntities(*record,
                        [x, y](KEntityInput& entity) { return entity.dispatchMouseUp(x, y); })) {
        return true;
    }
    return isInputAllowed() ? KEntityInput::dispatchMouseUp(x, y) : layerOnly();
}

bool KTutorial::dispatchMouseMove(int x, int y) {
    if (getGameState()->getCurrent() != kRunning) return false;
    const auto layerOnly = [this, x, y] {
        if (popUpLayer_ && popUpLayer_->dispatchMouseMove(x, y)) return true;
        // Nobody took the move, so the cursor returns to 0 and does not keep the look of whatever
        // it was over before.
        KGameCursor::setCursor(0);
        return false;
    };
    if (!isActive()) {
        return isInputAllowed() ? KEntityInput::dispatchMouseMove(x, y) : layerOnly();
    }
    const std::shared_ptr<sStateData> record = getStateData(current_);
    if (!record) return KEntityInput::dispatchMouseMove(x, y);
    if (record->popup && record->popup->dispatchMouseMove(x, y)) return true;
    if (offerToEntities(*record,
                        [x, y](KEntityInput& entity) { return entity.dispatchMouseMove(x, y); })) {
        return true;
    }
    if (!isInputAllowed()) {
        (void)layerOnly();
        return false;
    }
    const bool taken = KEntityInput::dispatchMouseMove(x, y);
    if (!taken) KGameCursor::setCursor(0);
    return taken;
}

// ---- links ----

std::shared_ptr<KHudTutorial> KTutorial::makeHudTutorial() {
    return std::make_shared<KHudTutorialLink>(sharedTutorial());
}

void KTutorial::runLevelTutorial(int level) {
    const auto stage = std::dynamic_pointer_cast<KStage>(firstShade());
    if (!stage) {
        VR50::LogWarning("Tutorial: level %d has no stage for its lesson", level);
        return;
    }
    // The member is what keeps the handler alive. The actions it gives the tutorial hold it weakly
    // and would do nothing if it were a local; running another level's lesson replaces it.
    levelHandler_ = std::make_shared<KGameTutorialHandler>(stage, sharedTutorial());
    levelHandler_->runLevelTutorial();
}

std::shared_ptr<KGameSprite> KTutorial::getPopUpSprite(
    const std::shared_ptr<KEntityDisplay>& popUp) {
    // A pop-up of another type, or an empty pointer, gives an empty sprite.
    const auto message = std::dynamic_pointer_cast<KPopUpMessage>(popUp);
    return message ? message->getSprite() : nullptr;
}

// ---- the pot pack's description ----

void KTutorial::showPotDescription(const str& buttonName) {
    // The button described last is not described again: a cleared text stays empty until the
    // pointer has been over another pack.
    if (buttonName.IsEmpty() || buttonName == lastDescriptionName_) return;
    lastDescriptionName_ = buttonName;
    if (descriptionText_) removeChild(descriptionText_);
    descriptionText_ = CreateTextSpriteFromKey(
        "aaaaaaaaaaaaaaaaaaaaaaaaaaaa", "fonts/highlander.mvec", 22, VR50::TRect(0, 0, 700, 70), 0,
        VR50::TColorF(0.96f, 1.0f, 0.84f, 1.0f), true, 2,
        VR50::TColorF(0.003f, 0.27f, 0.003f, 1.0f));
    if (!descriptionText_) return;
    descriptionText_->applySpec(KButton::kPotDescriptionName);
    // Stays 0 when the parent is not the game main or has no stage, as on a screen without a level
    // run.
    int level = 0;
    if (const auto main = std::dynamic_pointer_cast<KGameMain>(getParent())) {
        if (const std::shared_ptr<KMainStage> stage = main->getStage()) {
            level = stage->getCurrentLevel();
        }
    }
    // One set of texts serves every venue: the level's digit and the pack's number.
    descriptionText_->setText(
        KStage::getLabel(str::Format("select_pot%d_", level % 10) + buttonName.Substr(-1)));
    addChild(descriptionText_, kPotDescriptionDepth);
    descriptionText_->applySpec(KButton::kPotDescriptionName);
}

void KTutorial::clearText() {
    // The empty sprite stays attached until showPotDescription replaces it for another pack.
    if (descriptionText_) descriptionText_->setText(str());
}
