// The editor's life: construction, the stage hand-over, the per-tick freeze of the stage and the
// steps around edit mode. The screen is KGameEditorScreen.cpp, the slots KGameEditorSlots.cpp,
// the object handling KGameEditorPlacement.cpp and the input KGameEditorInput.cpp.
#include "game/editor/KGameEditor.h"

#include "game/core/ScriptBinding.h"
#include "game/editor/KEditorOwner.h"
#include "game/entity/KGameState.h"
#include "game/garden/KMap.h"
#include "game/gardener/KPlayerHandler.h"
#include "game/gardener/KPlayerMaren.h"
#include "game/sprite/KGameAudio.h"
#include "game/stage/KStage.h"

namespace {

KGameEditor::Hooks& EditorHooks() {
    static KGameEditor::Hooks hooks;
    return hooks;
}

constexpr int kRunning = 0;
constexpr int kPaused = 1;

}  // namespace

void KGameEditor::setHooks(Hooks hooks) {
    EditorHooks() = std::move(hooks);
}

const KGameEditor::Hooks& KGameEditor::getHooks() {
    return EditorHooks();
}

KGameEditor::KGameEditor(std::shared_ptr<KEditorOwner> owner) : owner_(owner) {}

KGameEditor::~KGameEditor() = default;

void KGameEditor::registerScriptFunctions() {
    // Globals of the window script for the editor's pop-up scripts; they hold this editor weakly,
    // and a later editor's registration replaces them.
    const auto self = std::dynamic_pointer_cast<KGameEditor>(sharedDisplay());
    game::BindGameGlobal("enableEdit", self, &KGameEditor::enableEdit);
    game::BindGameGlobal("enableContinueButton", self, &KGameEditor::enableContinueButton);
}

void KGameEditor::attachStage(std::shared_ptr<KStage> stage) {
    registerScriptFunctions();
    stage_ = stage;
    if (stage) addChild(stage, kStageDepth);
}

std::shared_ptr<KMap> KGameEditor::getMap() const {
    const std::shared_ptr<KStage> stage = stage_.lock();
    return stage ? stage->getMap() : nullptr;
}

int KGameEditor::currentLevel() const {
    const std::shared_ptr<KStage> stage = stage_.lock();
    return stage ? stage->getCurrentLevel() : 0;
}

void KGameEditor::update(int dt) {
    const std::shared_ptr<KStage> stage = stage_.lock();
    const std::shared_ptr<KGameAudio> audio = KGameAudio::getInstance();
    // Pausing the stage would stop the editor's own effect sounds.
    audio->setHoldEffects(true);
    if (stage && stage->getGameState()->getCurrent() != kPaused) {
        stage->getGameState()->setState(kPaused);
    }
    audio->setHoldEffects(false);
    KEntityInput::update(dt);
    // Between ticks the stage runs, so it accepts the input the editor passes on.
    if (getGameState()->getCurrent() != kPaused && stage) stage->getGameState()->setState(kRunning);
}

void KGameEditor::enableEdit(bool on) {
    if (editorLayer_) editorLayer_->getGameState()->setState(on ? kRunning : kPaused);
}

bool KGameEditor::isEditEnabled() const {
    return editorLayer_ && editorLayer_->getGameState()->getCurrent() == kRunning;
}

void KGameEditor::startShopPhase() {
    enableEdit(true);
    rebuildObstacles();
}

void KGameEditor::rebuildObstacles() {
    const std::shared_ptr<KMap> map = getMap();
    if (!map) return;
    map->rebuildObstacles();
    // Paths and rugs take no objects: the editor sees the venue's edit obstacles too.
    map->applyEditObstacles(true);
}

void KGameEditor::endShopPhase() {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (!stage) return;
    if (const std::shared_ptr<KMap> map = stage->getMap()) map->rebuildObstacles();
    if (const std::shared_ptr<KPlayerHandler> handler = stage->getPlayerHandler()) {
        if (const std::shared_ptr<KPlayerMaren> player = handler->getPlayer()) {
            player->setVisible(true);
        }
    }
    // Edit mode ended from the confirmation box, whose open tick left the stage paused: the
    // garden runs again rather than standing frozen.
    if (stage->getGameState()->getCurrent() == kPaused) stage->getGameState()->setState(kRunning);
}

void KGameEditor::leaveEditMode() {
    if (const std::shared_ptr<KEditorOwner> owner = owner_.lock()) owner->setEditMode(false, true);
}

void KGameEditor::enableContinueButton(bool) {
    if (const std::shared_ptr<KEditorOwner> owner = owner_.lock()) owner->updateSkipButton(true);
}

void KGameEditor::showContinueButton(bool show) {
    if (!controlLayer_) return;
    if (const std::shared_ptr<KEntityDisplay> button =
            controlLayer_->findChild("edit_button_next", -1)) {
        button->setVisible(show);
    }
}
