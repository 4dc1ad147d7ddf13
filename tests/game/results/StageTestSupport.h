// A real level stage on the built content. StageWorldTest is the world any such stage runs in
// (the map fixture's GL device, pictures, profile and script state, the text renderer, the
// placements and the default game logic, with the engine's virtual sound device and the built
// strings in the game's string table where a test needs them); StageTest, for the results,
// record and developer-key tests, adds a default game logic whose tree holds a tutorial stand-in
// and the stage under it. EngineStageTest runs the engine itself, for stages that need its
// game-state hub and window script.
#pragma once

#include <lua.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/files/Settings.h"
#include "core/files/StringTable.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KGameInput.h"
#include "game/core/KGameLogic.h"
#include "game/entity/KEntityInput.h"
#include "game/garden/KMap.h"
#include "game/garden/MapObjectTestSupport.h"
#include "game/sprite/KFxFactory.h"
#include "game/sprite/KGameAudio.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/sprite/TFxSpriteAnimTask.h"
#include "game/stage/KStage.h"
#include "oslayer/dxut/dxut.h"
#include "platform/EngineHarness.h"
#include "platform/sound/OggDataSource.h"
#include "platform/sound/SoundManager.h"
#include "platform/sprite/Sprite.h"
#include "platform/text/TextRenderer.h"
#include "sound/SoundTestSupport.h"
#include "support/DeviceCallbacks.h"
#include "support/Waiting.h"

namespace stage_test {

using VR50::str;
using VR50::TVec2;

// The tutorial as the stage sees it: every pop-up kind is a box with the text child
// "tab_textInfo", as the tutorial data builds the developer's info boxes.
class InfoTutorial : public KStageTutorial {
public:
    std::shared_ptr<KEntityUpdate> getEntity() override { return entity; }
    std::shared_ptr<KEntityDisplay> showPopUp(const str& kind) override {
        const std::string name = kind.c_str();
        shown.push_back(name);
        std::shared_ptr<KEntityInput>& box = boxes[name];
        if (!box) {
            box = std::make_shared<KEntityInput>();
            auto text =
                CreateTextSprite("", "fonts/coaster_black.mvec", 18, VR50::TRect(0, 0, 300, 60), 0,
                                 VR50::TColorF(0, 0, 0, 1), false, 0, VR50::TColorF(0, 0, 0, 0));
            if (text) box->addChildNamed(text, "tab_textInfo", 1);
        }
        if (!box->getParent()) entity->addChild(box, 100);
        return box;
    }
    void closePopUp(const str& kind) override {
        closed.push_back(kind.c_str());
        const auto it = boxes.find(kind.c_str());
        if (it != boxes.end() && it->second->getParent()) entity->removeChild(it->second);
    }
    void setStateCallback(const str&, std::function<void()>) override {}
    void onEvent(const str&) override {}
    void runLevelTutorial(int) override {}

    // The text of an open box; "<closed>" when the box is not up.
    std::string text(const std::string& kind) const {
        const auto it = boxes.find(kind);
        if (it == boxes.end() || !it->second->getParent()) return "<closed>";
        auto label =
            std::dynamic_pointer_cast<KGameTextSprite>(it->second->findChild("tab_textInfo", 2));
        return label ? label->getText().c_str() : "<no text>";
    }

    std::shared_ptr<KEntityInput> entity = std::make_shared<KEntityInput>();
    std::map<std::string, std::shared_ptr<KEntityInput>> boxes;
    std::vector<std::string> shown, closed;
};

// Waits until every picture of the tree has loaded; with the stage, bakes its scenery again, so
// a frame shows the whole level.
inline void WaitTreeLoaded(const std::shared_ptr<KEntityDisplay>& root,
                           const std::shared_ptr<KStage>& stage = nullptr) {
    std::vector<std::shared_ptr<KEntityDisplay>> open{root};
    if (stage && stage->getMap() && stage->getMap()->getSceneryRoot()) {
        open.push_back(stage->getMap()->getSceneryRoot());
    }
    while (!open.empty()) {
        const std::shared_ptr<KEntityDisplay> at = open.back();
        open.pop_back();
        if (auto sprite = std::dynamic_pointer_cast<KGameSprite>(at)) {
            if (VR50::TTextureHandle texture = sprite->getSprite()->GetTexture()) {
                (void)test_support::WaitUntil(
                    [&] { return texture->GetLoadState() != VR50::TAsset::kNotLoaded; });
            }
        }
        for (const auto& child : *at->getChildren()) open.push_back(child.second);
    }
    if (stage && stage->getMap()) stage->getMap()->rebuildScenery();
}

// The text of the named text sprite below the root; "<none>" when there is none.
inline std::string TextOf(const std::shared_ptr<KEntityDisplay>& root, const char* name) {
    auto text = std::dynamic_pointer_cast<KGameTextSprite>(root->findChild(name, -1));
    return text ? text->getText().c_str() : std::string("<none>");
}

class StageWorldTest : public garden_test::MapObjectTest {
protected:
    void SetUp() override {
        if (withSound_) {
            backend_.emplace("virtual");
            // Before the catalogue is read, so its sounds find their Ogg files.
            VR50::RegisterOggSupport();
        }
        MapObjectTest::SetUp();
        if (HasFatalFailure()) return;
        OpenProfile();
        OpenScript(script_.c_str());
        VR50::TTextRenderer::Install();
        audio_ = KGameAudio::getInstance();
        if (withSound_) {
            sound_ = std::make_unique<VR50::TSoundManager>();
            audio_->stopBackgroundMusic();
            audio_->clearSounds();
        }
        SceneLoader::getInstance()->load("drawspecification.xml", true);
        logic_ = KGameLogic::getInstance("default");
        // The built strings, loaded as the platform loads them at start-up.
        if (withStrings_) {
            ASSERT_TRUE(VR50::LoadGameStrings(VR50::GameStringTable()));
        }
    }

    // A fixture lets its own stand-ins go first, then calls this.
    void TearDown() override {
        VR50::GameStringTable().Clear();
        if (audio_) {
            audio_->clearSounds();
            audio_->stopBackgroundMusic();
        }
        logic_.reset();
        KGameLogic::clearInstances();
        // The effect pool and the effects' task go before the device that drew them.
        KFxFactory::clear();
        if (TFxSpriteAnimTask* task = TFxSpriteAnimTask::GetShared()) {
            (void)TFxSpriteAnimTask::GetTaskList().Remove(task);
            delete task;
        }
        sound_.reset();
        VR50::TTextRenderer::Uninstall();
        ClearPlacements();
        CloseProfileAndScript();
        MapObjectTest::TearDown();
    }

    // The level's stage under the parent entity with its flow links, started as the game main
    // starts it.
    std::shared_ptr<KStage> StartStage(int level, const std::shared_ptr<KEntityDisplay>& parent,
                                       const std::weak_ptr<KStageTutorial>& tutorial,
                                       const std::weak_ptr<KStageMain>& main) {
        auto stage = MakeStage(level, parent, tutorial, main);
        EXPECT_TRUE(stage->startLevel(false));
        EXPECT_FALSE(stage->isLevelFailed());
        return stage;
    }

    size_t Playing() const { return sound_->GetInstanceCount(); }

    // What a fixture sets in its constructor: the script state's prelude, the engine's virtual
    // sound device and the built strings behind the stage's labels.
    std::string script_;
    bool withSound_ = false;
    bool withStrings_ = false;

    std::optional<VR50::soundtest::TBackend> backend_;
    std::unique_ptr<VR50::TSoundManager> sound_;
    std::shared_ptr<KGameAudio> audio_;
    std::shared_ptr<KGameLogic> logic_;
};

class StageTest : public StageWorldTest {
protected:
    void SetUp() override {
        StageWorldTest::SetUp();
        if (HasFatalFailure()) return;
        logic_->addChild(tutorial_->entity, 0);
        KGameGlobal::getInstance()->replay = false;
    }

    void TearDown() override {
        KGameInput::releaseInstance();
        tutorial_.reset();
        StageWorldTest::TearDown();
    }

    void SetLevel(int level) { SetScriptNumber("gCurrentLevel", level); }
    double CurrentLevel() { return ScriptNumber("gCurrentLevel"); }

    // The level's stage under the tutorial entity, started as the game main starts it; the
    // intro stays away.
    std::shared_ptr<KStage> Start(int level) {
        auto stage = StartStage(level, tutorial_->entity, tutorial_, std::weak_ptr<KStageMain>());
        tutorial_->entity->removeMessage("showPopUpIntro");
        return stage;
    }

    // The stage leaves the tree and goes.
    void Drop(std::shared_ptr<KStage>& stage) {
        tutorial_->entity->removeChild(stage);
        stage.reset();
    }

    // Runs the game logic for ms in ticks of 16 ms.
    void Run(int ms) {
        for (int t = 0; t < ms; t += KGameLogic::kTickLength)
            logic_->update(KGameLogic::kTickLength);
    }

    std::shared_ptr<InfoTutorial> tutorial_ = std::make_shared<InfoTutorial>();
};

class EngineStageTest : public platform_test::EngineTest {
protected:
    // The finished engine leaves its device callbacks with the framework; the GL tests that
    // share this program make devices of their own afterwards.
    void TearDown() override {
        test_support::ForgetDeviceCallbacks();
        EngineTest::TearDown();
    }
};

}  // namespace stage_test
