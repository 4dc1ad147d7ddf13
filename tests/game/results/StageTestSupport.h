// A real level stage on the built content for the results, record and developer-key tests: the
// map fixture's GL device, pictures, profile and script state, the placements, a default game
// logic whose tree holds a tutorial stand-in and the stage under it, and the game-state pairs the
// stage sends, caught on a recording sink.
#pragma once

#include <lua.hpp>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/files/Settings.h"
#include "game/core/KGameAudio.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KGameInput.h"
#include "game/core/KGameLogic.h"
#include "game/entity/KEntityInput.h"
#include "game/garden/MapObjectTestSupport.h"
#include "game/sprite/KFxFactory.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/sprite/TFxSpriteAnimTask.h"
#include "game/stage/KStage.h"
#include "platform/text/TextRenderer.h"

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

class StageTest : public garden_test::MapObjectTest {
protected:
    void SetUp() override {
        MapObjectTest::SetUp();
        if (HasFatalFailure()) return;
        OpenProfile();
        OpenScript("");
        VR50::TTextRenderer::Install();
        SceneLoader::getInstance()->load("drawspecification.xml", true);
        logic_ = KGameLogic::getInstance("default");
        logic_->addChild(tutorial_->entity, 0);
        KGameGlobal::getInstance()->replay = false;
        KStage::setStateSink([this](const str& key, const str& value) {
            pairs_.emplace_back(key.c_str(), value.c_str());
        });
    }

    void TearDown() override {
        KStage::setStateSink(nullptr);
        KGameInput::releaseInstance();
        tutorial_.reset();
        KGameAudio::getInstance()->clearSounds();
        KGameAudio::getInstance()->stopBackgroundMusic();
        KGameLogic::clearInstances();
        KFxFactory::clear();
        if (TFxSpriteAnimTask* task = TFxSpriteAnimTask::GetShared()) {
            (void)TFxSpriteAnimTask::GetTaskList().Remove(task);
            delete task;
        }
        VR50::TTextRenderer::Uninstall();
        ClearPlacements();
        CloseProfileAndScript();
        MapObjectTest::TearDown();
    }

    void SetLevel(int level) {
        lua_pushnumber(state_, level);
        lua_setglobal(state_, "gCurrentLevel");
    }
    double CurrentLevel() {
        lua_getglobal(state_, "gCurrentLevel");
        const double value = lua_tonumber(state_, -1);
        lua_pop(state_, 1);
        return value;
    }

    // The level's stage under the tutorial entity, started as the game main starts it; the
    // intro stays away.
    std::shared_ptr<KStage> Start(int level) {
        SetLevel(level);
        auto stage = std::make_shared<KStage>();
        stage->setFlowLinks(tutorial_, std::weak_ptr<KStageMain>());
        tutorial_->entity->addChild(stage, 0);
        EXPECT_TRUE(stage->startLevel(false));
        EXPECT_FALSE(stage->isLevelFailed());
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

    std::shared_ptr<KGameLogic> logic_;
    std::shared_ptr<InfoTutorial> tutorial_ = std::make_shared<InfoTutorial>();
    std::vector<std::pair<std::string, std::string>> pairs_;
};

}  // namespace stage_test
