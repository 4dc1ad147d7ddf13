/*
 * Ties one level run to the life of a game window. Once the window's children are ready, it clears
 * the old logic, hands the picture behind the window to the map, then hangs a new main object
 * under the default logic and initialises it. Ending a run therefore takes two steps: the main
 * object is removed from its parent in the logic, and main_ lets go of it. The list of live
 * windows lets the shutdown do this before the windows themselves are destroyed.
 */
#include "game/screen/KGame.h"

#include <algorithm>
#include <vector>

#include "game/garden/KMap.h"
#include "game/screen/KGameStage.h"
#include "platform/controls/Image.h"
#include "platform/texture/Texture.h"

#include "game/core/KGameGlobal.h"
#include "game/core/KGameLogic.h"
#include "game/core/ScriptBinding.h"
#include "game/screen/KGameMain.h"
#include "game/sprite/SpriteFactory.h"

// The script binding takes a shared pointer, so this small object stands in for the window. The
// window owns it through binder_, and the raw pointer back needs no ownership of its own.
struct KGame::Binder {
    KGame* window;
    void playSound(const VR50::str& name) { window->playSound(name); }
};

KGame::KGame() : binder_(std::make_shared<Binder>(Binder{this})) {
    game::BindGameGlobal("playSound", binder_, &Binder::playSound);
}

namespace {

// The game windows alive, for the shutdown's early end of their level runs.
std::vector<KGame*> g_liveGames;

// The dialog's opaque picture drawn before this window (behind it in the list) exactly under
// it: at its corner, of its size, unscaled, unturned and at full opacity.
std::shared_ptr<VR50::TTexture> FindBackdrop(const VR50::TWindow& window) {
    const VR50::TWindow* parent = window.GetParent();
    if (parent == nullptr) return nullptr;
    const auto& children = parent->GetChildren();
    auto it = std::find(children.begin(), children.end(), &window);
    if (it == children.end()) return nullptr;
    const VR50::TRect at = window.GetScreenRect();
    // The search starts just past this window's own entry, so pictures in front of it are never
    // considered, and the first match wins.
    for (++it; it != children.end(); ++it) {
        const auto* image = dynamic_cast<const VR50::TImage*>(*it);
        if (image == nullptr || !image->HidesWhatIsBehind()) continue;
        const VR50::TRect r = image->GetScreenRect();
        const std::shared_ptr<VR50::TTexture>& texture = image->GetTexture();
        // The texture's own size is compared with the window's: an 800 by 600 window accepts only
        // an 800 by 600 texture at the same corner.
        if (r.left == at.left && r.top == at.top && int(texture->GetWidth()) == window.GetWidth() &&
            int(texture->GetHeight()) == window.GetHeight() && image->GetScale() == 1.0f &&
            image->GetDrawMode() == 0 && !image->IsRotated()) {
            return texture;
        }
    }
    return nullptr;
}

}  // namespace

KGame::~KGame() {
    g_liveGames.erase(std::remove(g_liveGames.begin(), g_liveGames.end(), this), g_liveGames.end());
    KMap::dropScreenBackdrop(this);
    // The level's tree leaves the logic with its screen, even when no screen after it clears it.
    if (main_) {
        if (const std::shared_ptr<KEntityDisplay> parent = main_->getParent()) {
            parent->removeChild(main_);
        }
    }
}

void KGame::releaseLevelRuns() {
    for (KGame* game : g_liveGames) {
        if (!game->main_) continue;
        if (const std::shared_ptr<KEntityDisplay> parent = game->main_->getParent()) {
            parent->removeChild(game->main_);
        }
        // With main_ empty, the window's destructor later finds nothing to detach. The window
        // stays in the list, so the loop is undisturbed.
        game->main_.reset();
    }
}

// Any gap in the chain from main object to map, as before the run is made or after its release,
// answers false, and the backdrop is still drawn.
bool KGame::HidesWhatIsBehind() const {
    const std::shared_ptr<KGameMain>& main = main_;
    const auto link = main ? std::dynamic_pointer_cast<KGameStage>(main->getStage()) : nullptr;
    const std::shared_ptr<KStage> stage = link ? link->getStage() : nullptr;
    const std::shared_ptr<KMap> map = stage ? stage->getMap() : nullptr;
    return map && map->hidesScreen(KGameLogic::getDefault().get());
}

void KGame::playSound(const VR50::str& name) {
    (void)PlaySoundAsset(name, false);
}

void KGame::PostChildrenInit(VR50::TWindowStyle& style) {
    KWindow::PostChildrenInit(style);
    // The clearing comes before the new main object is added, or it would take the new run away
    // with the old one.
    KGameLogic::clearInstances();
    // Set before init below, which builds the stage and with it the scenery that uses the
    // backdrop.
    KMap::setScreenBackdrop(FindBackdrop(*this), this);
    auto main = std::make_shared<KGameMain>();
    main_ = main;
    // A repeated initialisation must not list the window twice.
    if (std::find(g_liveGames.begin(), g_liveGames.end(), this) == g_liveGames.end()) {
        g_liveGames.push_back(this);
    }
    KGameLogic::getDefault()->addChild(main, 0);
    (void)main->init(false);
    game::BindGameGlobal("isOnEditorMode", main, &KGameMain::isOnEditorMode);
    KGameGlobal::getInstance()->setPauseOnEvent(true);
}
