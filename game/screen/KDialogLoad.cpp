#include "game/screen/KDialogLoad.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/script/LuaObjectWrapper.h"
#include "game/core/FileBytes.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KGameLogic.h"
#include "game/core/SceneLoader.h"
#include "game/core/ScriptBinding.h"
#include "game/core/Venues.h"
#include "game/garden/KMap.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/KGameLibrary.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KStage.h"
#include "platform/render/Renderer.h"
#include "platform/sprite/AnimatedSprite.h"
#include "platform/texture/AnimatedTexture.h"
#include "platform/texture/Texture.h"
#include "platform/window/WindowManager.h"

using VR50::str;

namespace {

int ScriptInt(const char* name) {
    lua_State* state = game::GameScriptState();
    if (state == nullptr) return 0;
    lua_getglobal(state, name);
    const int value = VR50::LuaToInt(nullptr, state, -1);
    lua_pop(state, 1);
    return value;
}

str ScriptText(const char* name) {
    lua_State* state = game::GameScriptState();
    if (state == nullptr) return str();
    lua_getglobal(state, name);
    const str value = lua_isstring(state, -1) ? VR50::LuaToStr(nullptr, state, -1) : str();
    lua_pop(state, 1);
    return value;
}

void SetScriptInt(const char* name, int value) {
    if (lua_State* state = game::GameScriptState()) {
        lua_pushnumber(state, value);
        lua_setglobal(state, name);
    }
}

void SetScriptText(const char* name, const str& value) {
    if (lua_State* state = game::GameScriptState()) {
        lua_pushlstring(state, value.c_str(), size_t(value.ByteLength()));
        lua_setglobal(state, name);
    }
}

}  // namespace

// What the dialog's timers reach: the dialog while it lives.
struct KDialogLoad::Binder {
    KDialogLoad* dialog;
};

KDialogLoad::KDialogLoad() : binder_(std::make_shared<Binder>(Binder{this})) {}

KDialogLoad::~KDialogLoad() {
    // A dialog taken down before it closed (its screen swapped away) must not leave the game
    // without its pause on focus loss.
    if (!closed_) KGameGlobal::getInstance()->setPauseOnEvent(true);
    binder_.reset();
    animation_.reset();
    holder_.reset();
}

std::vector<str> KDialogLoad::pagesFor(int level) {
    return {str::Format("map/venue%d", VenueOfLevel(std::max(level, 1))),
            KStage::getIntroCardMap(std::max(level, 1))};
}

void KDialogLoad::PostChildrenInit(VR50::TWindowStyle& style) {
    KGameGlobal::getInstance()->setPauseOnEvent(false);
    KWindow::PostChildrenInit(style);
    SetTimer(16, 1);
    KGameLogic::clearInstances();
    holder_ = std::make_shared<KEntityUpdate>();
    KGameLogic::getDefault()->addChild(holder_, 0);

    level_ = ScriptInt("gCurrentLevel");
    // Its decode starts now, on the loader's thread.
    backdrop_ = VR50::TTexture::Get(kGameBackdrop);
    const str group = VenueAssetGroup(ScriptInt("gLoadAssets"), level_);
    previousGroup_ = ScriptText("gLastLevelLoad");
    const int done = ScriptInt("gDoneLoadGeneral");

    animation_ = CreateAnimatedSprite(str());
    if (const std::shared_ptr<VR50::TAnimatedSprite> sprite = animation_->getAnimatedSprite()) {
        const VR50::TTextureHandle texture = VR50::TAnimatedTexture::Get(kAnimation, true);
        sprite->SetTexture(texture);
        // The run is her walk to the right: the frames from "walkright01" on.
        if (auto* animated = dynamic_cast<VR50::TAnimatedTexture*>(texture.get())) {
            const auto& frames = animated->GetData().file.frames;
            int length = 0;
            for (size_t i = 0; i < frames.size(); ++i) {
                if (frames[i].name.Substr(0, 9) != str("walkright") ||
                    frames[i].name.Length() != int(strlen("walkright01"))) {
                    if (length > 0) break;
                    continue;
                }
                if (length == 0) runBase_ = int(i);
                ++length;
            }
            runLength_ = length > 0 ? length : 1;
        }
    }
    holder_->addChild(animation_, 0);
    animation_->setPosition(VR50::TVec2(220, 190));
    runFrame_ = kFirstFrame;
    showRunFrame();

    const std::weak_ptr<Binder> weak = binder_;
    auto later = [weak](void (KDialogLoad::*step)()) {
        return [weak, step] {
            if (const std::shared_ptr<Binder> binder = weak.lock()) (binder->dialog->*step)();
        };
    };
    const std::shared_ptr<KGameLogic> logic = KGameLogic::getDefault();
    if (done == 1 && group.IsEmpty()) {
        logic->addMessage(later(&KDialogLoad::queuePages), 700 - kPageLeadMs, 1, str());
        logic->addMessage(later(&KDialogLoad::closeDialog), 700, 1, str());
    } else if (previousGroup_ != group || previousGroup_.IsEmpty()) {
        group_ = group;
        SetScriptText("gLastLevelLoad", group);
        SetScriptInt("gDoneLoadGeneral", 1);
        logic->addMessage(later(&KDialogLoad::startLoading), 1000, 1, str());
    } else {
        logic->addMessage(later(&KDialogLoad::closeDialog), 0, 1, str());
    }
}

void KDialogLoad::showRunFrame() {
    if (!animation_) return;
    if (const std::shared_ptr<VR50::TAnimatedSprite> sprite = animation_->getAnimatedSprite()) {
        sprite->SetFrame(runBase_ + (runFrame_ - kFirstFrame) % runLength_);
    }
}

void KDialogLoad::queuePages() {
    pages_.clear();
    const std::shared_ptr<KGameLibrary> library = KGameLibrary::getInstance();
    for (const str& name : pagesFor(level_)) {
        if (std::shared_ptr<VR50::TTexture> page = library->getPicture(name)) {
            pages_.push_back(std::move(page));
        }
    }
    if (backdrop_) {
        pages_.push_back(backdrop_);
        KMap::holdSceneryBackdrop(backdrop_);
    }
    targetsDue_ = true;
}

void KDialogLoad::preloadPage() {
    for (auto it = pages_.begin(); it != pages_.end(); ++it) {
        const uint32_t state = (*it)->GetLoadState();
        if (state == VR50::TAsset::kNotLoaded) continue;  // the loader has not made it yet
        const std::shared_ptr<VR50::TTexture> page = std::move(*it);
        pages_.erase(it);
        if (state == VR50::TAsset::kLoaded) page->PreLoad();
        return;
    }
    // A tick with no page ready makes a target.
    if (targetsDue_) targetsDue_ = KMap::makeSceneryTargetAhead();
}

void KDialogLoad::startLoading() {
    loading_ = true;
    const std::shared_ptr<KGameLibrary> library = KGameLibrary::getInstance();
    // A list that cannot be read gives no rows: the dialog then closes after its last wait.
    (void)library->openAssetList(kAssetList);
    if (previousGroup_.IsNotEmpty()) {
        library->removeGroup(previousGroup_);
    } else {
        SceneLoader::getInstance()->load("drawspecification.xml", false);
    }
}

bool KDialogLoad::OnTimer() {
    // Once closed, the window only waits to be destroyed: clearing the flag again after the
    // close (in this tick or a later one) would leave the game without its pause on focus loss.
    if (closed_) return true;
    KGameGlobal::getInstance()->setPauseOnEvent(false);
    (void)KWindow::OnTimer();
    if (closed_) return true;
    preloadPage();
    // The level's first draws build their programs and the driver's code for them here, where
    // the main thread waits, from the states earlier runs drew.
    if (warming_) {
        VR50::TRenderer* renderer = VR50::TRenderer::Existing();
        // A first run ever has no record of its own: it builds the states of the shipped one
        // (the device takes it only before its first warm-up).
        if (renderer && !seeded_) {
            seeded_ = true;
            if (std::optional<std::string> seed = ReadFileBytes(kDrawStateSeed))
                renderer->SeedWarmUpDraws(std::move(*seed));
        }
        warming_ = renderer && renderer->WarmUpDraws(kWarmUpMs);
    }
    if (loading_) {
        const std::shared_ptr<KGameLibrary> library = KGameLibrary::getInstance();
        for (int n = 0; n < kRowsPerTick; ++n) {
            if (library->loadNextAsset(group_)) continue;
            loading_ = false;
            const std::weak_ptr<Binder> weak = binder_;
            KGameLogic::getDefault()->addMessage(
                [weak] {
                    if (const std::shared_ptr<Binder> binder = weak.lock()) {
                        binder->dialog->queuePages();
                    }
                },
                1000 - kPageLeadMs, 1, str());
            KGameLogic::getDefault()->addMessage(
                [weak] {
                    if (const std::shared_ptr<Binder> binder = weak.lock()) {
                        binder->dialog->closeDialog();
                    }
                },
                1000, 1, str());
            return true;
        }
        runFrame_ = runFrame_ > kLastFrame - 1 ? kFirstFrame : runFrame_ + 1;
        showRunFrame();
    }
    return true;
}

void KDialogLoad::closeDialog() {
    closed_ = true;
    KGameGlobal::getInstance()->setPauseOnEvent(true);
    if (VR50::TWindowManager* manager = VR50::TWindowManager::Instance()) {
        manager->DoPopModal("DialogLoad");
    }
}
