#include "game/screen/KGame.h"

#include "game/core/KGameGlobal.h"
#include "game/core/KGameLogic.h"
#include "game/core/ScriptBinding.h"
#include "game/screen/KGameMain.h"
#include "game/sprite/SpriteFactory.h"

struct KGame::Binder {
    KGame* window;
    void playSound(const VR50::str& name) { window->playSound(name); }
};

KGame::KGame() : binder_(std::make_shared<Binder>(Binder{this})) {
    game::BindGameGlobal("playSound", binder_, &Binder::playSound);
}

KGame::~KGame() = default;

void KGame::playSound(const VR50::str& name) {
    (void)PlaySoundAsset(name, false);
}

void KGame::PostChildrenInit(VR50::TWindowStyle& style) {
    KWindow::PostChildrenInit(style);
    KGameLogic::clearInstances();
    auto main = std::make_shared<KGameMain>();
    KGameLogic::getDefault()->addChild(main, 0);
    (void)main->init(false);
    game::BindGameGlobal("isOnEditorMode", main, &KGameMain::isOnEditorMode);
    KGameGlobal::getInstance()->setPauseOnEvent(true);
}
