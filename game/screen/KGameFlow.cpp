/*
 * Runs the screens as a state machine: a screen's position in the list is also its state number,
 * and a transition's name is an event. Loading fills the screen list, the state machine and a
 * table of records indexed by source screen and event. A transition looks up its record, saves
 * screen and music if it is modal, sends the event, shows the screen that is then current, and
 * sets the music last. The transitions must be loaded before a start screen can be chosen by name.
 */
#include "game/screen/KGameFlow.h"

#include <cstdlib>

#include "core/base/Log.h"
#include "game/core/KDataParser.h"
#include "game/core/ScriptBinding.h"
#include "game/sprite/KGameAudio.h"
#include "game/sprite/KGameCursor.h"
#include "game/sprite/SpriteFactory.h"
#include "platform/window/ModalWindow.h"
#include "platform/window/WindowManager.h"

namespace {

std::shared_ptr<KGameFlow> g_flow;

// Empty text gives 0, so a level row without a second value gets 0 for it.
int ToInt(const VR50::str& text) {
    return std::atoi(text.c_str());
}

}  // namespace

// After releaseInstance a further call makes a new flow with no screens and binds the script
// globals again, so the transitions would have to be loaded anew.
std::shared_ptr<KGameFlow> KGameFlow::getInstance() {
    if (!g_flow) {
        g_flow = std::make_shared<KGameFlow>();
        game::BindGameGlobal("doTransition", g_flow, &KGameFlow::go);
        game::BindGameGlobal("closeModal", g_flow, &KGameFlow::closeModal);
        game::BindGameGlobal("currentScreen", g_flow, &KGameFlow::getCurrentName);
    }
    return g_flow;
}

void KGameFlow::releaseInstance() {
    g_flow.reset();
}

bool KGameFlow::loadTransitions(const char* fileName) {
    KDataParser parser;
    if (!parser.load(VR50::str(fileName))) return false;
    const std::shared_ptr<KDataParser::Rows>& rows = parser.getRows();
    for (const KDataParser::Row& row : *rows) {
        // Rows with fewer than two columns, such as blank lines, are passed over without a
        // warning.
        if (row.size() <= 1) continue;
        // Columns a row lacks read as empty; but a row without both of its screens would make a
        // screen of no name, whose script "scripts/.lua" does not exist.
        auto column = [&row](size_t n) { return n <= row.size() ? row[n - 1] : VR50::str(); };
        // Columns count from 1 here: column(3), the target, is row[2].
        const VR50::str name = column(1), from = column(2), to = column(3);
        if (from.IsEmpty() || to.IsEmpty()) {
            VR50::LogWarning("%s: transition \"%s\" names no %s screen; left out", fileName,
                             name.c_str(), from.IsEmpty() ? "source" : "target");
            continue;
        }
        const VR50::str modal = column(4), music = column(5), v1 = column(6), v2 = column(7);
        const VR50::str text = column(8);
        addScreen(from);
        // A filled sixth column is what makes the target a level screen; otherwise it is added as
        // a plain one.
        if (v1.IsNotEmpty()) {
            addScreenLevel(to, ToInt(v1), ToInt(v2), text);
        } else {
            addScreen(to);
        }
        addTransition(name, from, to, modal == "yes", ToInt(v1), ToInt(v2), text, music);
    }
    return true;
}

// An unknown name leaves the current state as it was.
void KGameFlow::setStartScreen(const VR50::str& name) {
    const int index = findScreen(name);
    if (index >= 0) state.setState(index);
}

// A name is added only once, and screens are only ever appended, so an index handed to the state
// machine stays valid.
void KGameFlow::addScreen(const VR50::str& name) {
    if (findScreen(name) < 0) screens.push_back(createScreen(name));
}

std::shared_ptr<KGameScreen> KGameFlow::createScreen(const VR50::str& name) {
    return std::make_shared<KGameScreen>(name);
}

std::shared_ptr<KGameScreenLevel> KGameFlow::createScreenLevel(const VR50::str& name) {
    return std::make_shared<KGameScreenLevel>(name);
}

void KGameFlow::addScreenLevel(const VR50::str& name, int value1, int value2,
                               const VR50::str& text) {
    // The kind of a screen is settled when it is first added. For a level screen already listed,
    // the newer values and text replace the old ones.
    if (findScreen(name) < 0) screens.push_back(createScreenLevel(name));
    if (std::shared_ptr<KGameScreenLevel> level = getScreenLevel(findScreen(name))) {
        level->value1 = value1;
        level->value2 = value2;
        level->text = text;
    }
}

void KGameFlow::addTransition(const VR50::str& name, const VR50::str& from, const VR50::str& to,
                              bool modal, int value1, int value2, const VR50::str& text,
                              const VR50::str& music) {
    const int source = findScreen(from);
    const int target = findScreen(to);
    const int event = state.addEventName(name);
    if (source < 0 || target < 0) return;
    // Both levels of the table grow on demand: source 2 with event 5 needs at least 3 rows, and 6
    // records in row 2. The gaps hold default records, which are not modal and have no text or
    // music. A later record for the same source and name replaces the earlier one.
    if (transitions.size() <= size_t(source)) transitions.resize(size_t(source) + 1);
    std::vector<sTransition>& row = transitions[size_t(source)];
    if (row.size() <= size_t(event)) row.resize(size_t(event) + 1);
    row[size_t(event)] = sTransition{modal, value1, value2, text, music};
    state.addTransition(source, event, target);
}

// An unknown name, a source without a row and an event past the row's end all give the default
// record, so callers need no check.
sTransition KGameFlow::getTransition(int from, const VR50::str& name) const {
    const int event = state.findEventName(name);
    if (from < 0 || event < 0 || size_t(from) >= transitions.size()) return sTransition();
    const std::vector<sTransition>& row = transitions[size_t(from)];
    return size_t(event) < row.size() ? row[size_t(event)] : sTransition();
}

void KGameFlow::doTransition(const VR50::str& name, bool) {
    const int current = state.getCurrent();
    // The record belongs to the screen being left, so it is read before the change below moves the
    // state.
    const sTransition record = getTransition(current, name);
    const std::shared_ptr<KGameAudio> audio = KGameAudio::getInstance();
    // Only a stored record can be modal, so the index pushed here is a real screen. The music is
    // saved now because the new track is set further down.
    if (record.modal) {
        modalStack.push_back(current);
        musicStack.push_back(audio->getBackgroundMusic());
    }
    if (record.text.IsNotEmpty()) {
        changeScreenLevel(name, record.value1, record.value2, record.text, record.modal);
    } else {
        changeScreen(name, record.value1, record.value2, record.modal);
    }
    // This one transition goes silent, whatever music its record names.
    if (name != "goComic2") {
        audio->setBackgroundMusic(record.music);
    } else {
        audio->stopBackgroundMusic();
    }
    // A hand cursor left by the screen that closed must not stick on the next one.
    KGameCursor::setCursor(0);
    audio->setTimedFlag(true, 5000);
    playTransitionSound();
}

void KGameFlow::go(const VR50::str& name) {
    doTransition(name, true);
}

// Restores the flow's state and music only; no window is closed here.
void KGameFlow::closeModal() {
    playTransitionSound();
    // The stacks always have the same length; nothing was opened modally when they are empty.
    if (modalStack.empty() || musicStack.empty()) return;
    state.setState(modalStack.back());
    modalStack.pop_back();
    // Copied before the pop, which destroys the stacked string.
    const VR50::str music = musicStack.back();
    musicStack.pop_back();
    KGameAudio::getInstance()->setBackgroundMusic(music);
}

void KGameFlow::changeScreen(const VR50::str& name, int value1, int value2, bool modal) {
    // The null text tells changeTo to leave the level's present text alone.
    changeTo(name, value1, value2, nullptr, modal);
}

void KGameFlow::changeScreenLevel(const VR50::str& name, int value1, int value2,
                                  const VR50::str& text, bool modal) {
    changeTo(name, value1, value2, &text, modal);
}

void KGameFlow::changeTo(const VR50::str& name, int value1, int value2, const VR50::str* text,
                         bool modal) {
    const int event = state.findEventName(name);
    // A name that is no known event sends nothing; the state stays, and the current screen is
    // shown again.
    if (event >= 0) state.sendEvent(static_cast<unsigned>(event));
    const int shown = state.getCurrent();
    // The values go into the level screen before it is shown, so that it opens with them. A plain
    // screen has no place for them and gets none.
    if (std::shared_ptr<KGameScreenLevel> level = getScreenLevel(shown)) {
        level->value1 = value1;
        level->value2 = value2;
        if (text != nullptr) level->text = *text;
    }
    if (shown >= 0 && shown < getScreenCount()) showScreen(shown, modal);
}

void KGameFlow::showScreen(int index, bool modal) {
    const std::shared_ptr<KGameScreen> screen = getScreen(index);
    if (!screen) return;
    if (modal) {
        (void)screen->doModal();
        return;
    }
    VR50::TWindowManager* manager = VR50::TWindowManager::Instance();
    // Swapping in a screen abandons every open modal. With two entries on the stack, up to two
    // windows are popped, and the saved screens and music are dropped, not restored. The stacks
    // are emptied even without a window manager, so that a later closeModal cannot return to a
    // screen from before the swap.
    while (!modalStack.empty()) {
        modalStack.pop_back();
        if (!musicStack.empty()) musicStack.pop_back();
        if (manager == nullptr) continue;
        VR50::TModalWindow* top = manager->GetTopModal();
        // The root screen is the bottom of the modal stack and never leaves it.
        if (top != nullptr && top != manager->GetRootWindow()) {
            manager->DoPopModal(top->GetIdString());
        }
    }
    (void)screen->swapToModal();
}

// Returns the index, which is also the state number, or -1 for an unknown name; callers test for a
// negative result.
int KGameFlow::findScreen(const VR50::str& name) const {
    for (size_t i = 0; i < screens.size(); ++i) {
        if (screens[i]->getName() == name) return static_cast<int>(i);
    }
    return -1;
}

std::shared_ptr<KGameScreen> KGameFlow::getScreen(int index) const {
    if (index < 0 || index >= getScreenCount()) return nullptr;
    return screens[size_t(index)];
}

// Null for a plain screen as well as for an index out of range, so one test covers both.
std::shared_ptr<KGameScreenLevel> KGameFlow::getScreenLevel(int index) const {
    return std::dynamic_pointer_cast<KGameScreenLevel>(getScreen(index));
}

VR50::str KGameFlow::getCurrentName() const {
    const std::shared_ptr<KGameScreen> screen = getScreen(state.getCurrent());
    return screen ? screen->getName() : VR50::str();
}

void KGameFlow::playTransitionSound() {
    (void)PlaySoundAsset(VR50::str(kTransitionSound), false);
}
