// The game's main object with stand-ins for the stage, the editors, the level-editor overlay,
// the skip button and the confirm box: the shop rule per level, the edit-mode switch, the end of
// a won level, the skip-tutorial flow and the developer keys behind cheat mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/files/Settings.h"
#include "game/core/CheatMode.h"
#include "game/core/KGameLogic.h"
#include "game/screen/KGameFlow.h"
#include "game/screen/KGameMain.h"

namespace {

std::vector<std::string>* g_log = nullptr;

void Note(const std::string& line) {
    if (g_log != nullptr) g_log->push_back(line);
}

class FakeStage : public KMainStage {
public:
    FakeStage(int level, bool loads) : level_(level), loads_(loads) {}
    std::shared_ptr<KEntityInput> getEntity() override { return entity_; }
    bool startLevel(bool checkOnly) override {
        Note(checkOnly ? "check" : "start");
        return loads_;
    }
    int getCurrentLevel() override { return level_; }
    void saveGameData() override { Note("save"); }
    void stopLevelSound() override { Note("stop sound"); }
    void setTutorialSkipped(bool skipped) override { Note(skipped ? "skipped" : "not skipped"); }
    void onTutorialEnded() override { Note("clock runs"); }

    std::shared_ptr<KEntityInput> entity_ = std::make_shared<KEntityInput>();

private:
    int level_;
    bool loads_;
};

class FakeEditor : public KMainEditor {
public:
    explicit FakeEditor(bool user) : user_(user) {}
    std::shared_ptr<KEntityInput> getEntity() override { return entity_; }
    bool isUserEditor() const override { return user_; }
    void attachStage(const std::shared_ptr<KEntityInput>& stage) override {
        entity_->addChild(stage, 0);
    }
    void buildEditor() override { Note(user_ ? "build shop" : "build editor"); }
    void finishEditing() override { Note("finish editing"); }
    void onLeaveEditMode() override { Note(user_ ? "leave shop" : "leave editor"); }
    void deselectButton() override { Note("deselect"); }

private:
    std::shared_ptr<KEntityInput> entity_ = std::make_shared<KEntityInput>();
    bool user_;
};

bool HasChild(const std::shared_ptr<KEntityDisplay>& parent,
              const std::shared_ptr<KEntityDisplay>& child) {
    for (const auto& entry : *parent->getChildren()) {
        if (entry.second == child) return true;
    }
    return false;
}

class MainObject : public ::testing::Test {
protected:
    void SetUp() override {
        g_log = &log_;
        KGameLogic::clearInstances();
        KGameFlow::releaseInstance();
        KGameMain::Services services;
        services.makeStage = [this](const std::shared_ptr<KGameMain>&) {
            stage_ = std::make_shared<FakeStage>(level_, levelLoads_);
            return stage_;
        };
        services.makeEditor = [](const std::shared_ptr<KGameMain>&, bool user) {
            return std::make_shared<FakeEditor>(user);
        };
        services.makeLevelEditor = [](const std::shared_ptr<KEntityInput>&) {
            return std::make_shared<KEntityInput>();
        };
        services.makeSkipButton = [this](std::function<void()> onClick) {
            click_ = std::move(onClick);
            Note("skip button");
            return std::make_shared<KEntityInput>();
        };
        services.confirm = [this](const VR50::str& text, std::function<void()> ok,
                                  std::function<void()> cancel) {
            Note(std::string("confirm ") + text.c_str());
            ok_ = std::move(ok);
            cancel_ = std::move(cancel);
        };
        services.setTutorialState = [](const VR50::str& state) {
            Note(std::string("tutorial '") + state.c_str() + "'");
        };
        KGameMain::setServices(services);
    }
    void TearDown() override {
        game_test::SetCheatMode(false);
        KGameMain::setServices({});
        KGameLogic::clearInstances();
        KGameFlow::releaseInstance();
        g_log = nullptr;
    }

    std::shared_ptr<KGameMain> Start(int level) {
        level_ = level;
        auto main = std::make_shared<KGameMain>();
        KGameLogic::getDefault()->addChild(main, 0);
        EXPECT_TRUE(main->init(false));
        return main;
    }

    int level_ = 1;
    bool levelLoads_ = true;
    std::shared_ptr<FakeStage> stage_;
    std::vector<std::string> log_;
    std::function<void()> click_, ok_, cancel_;
};

// The first level of a venue builds the shop and leaves it at once; the others open in it.
TEST_F(MainObject, OnlyTheFirstLevelOfAVenueSkipsTheShop) {
    struct Case {
        int level;
        bool shop;
    };
    for (const Case& c : {Case{1, false}, Case{11, false}, Case{41, false}, Case{2, true},
                          Case{12, true}, Case{50, true}}) {
        SCOPED_TRACE(c.level);
        log_.clear();
        auto main = Start(c.level);
        EXPECT_EQ(main->isOnEditorMode(), c.shop);
        if (c.shop) {
            ASSERT_TRUE(main->getEditor());
            EXPECT_TRUE(main->getEditor()->isUserEditor());
            EXPECT_TRUE(HasChild(main->getEditor()->getEntity(), stage_->entity_));
            EXPECT_EQ(log_, (std::vector<std::string>{"start", "build shop"}));
        } else {
            EXPECT_FALSE(main->getEditor());
            EXPECT_TRUE(HasChild(main->getTutorial(), stage_->entity_));
            EXPECT_EQ(log_, (std::vector<std::string>{"start", "build shop", "leave shop"}));
        }
        KGameLogic::clearInstances();
    }
}

TEST_F(MainObject, SwitchingToTheModeItIsInDoesNothing) {
    auto main = Start(12);
    const auto shop = main->getEditor();
    main->setEditMode(true, false);
    EXPECT_EQ(main->getEditor(), shop) << "the second argument is ignored";
    main->setEditMode(false, true);
    main->setEditMode(false, false);
    EXPECT_FALSE(main->isOnEditorMode());
    EXPECT_TRUE(HasChild(main->getTutorial(), stage_->entity_));
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "leave shop"), 1);
}

// A won level saves first, drops every logic (and so the level's tree), then moves on: to the
// comic after a venue's last level (it goes on to the next venue), else straight to the next
// level, never by the venue map.
TEST_F(MainObject, AWonLevelLeadsToTheComicOrTheNextLevel) {
    for (int level : {30, 31, 49, 50}) {
        SCOPED_TRACE(level);
        KGameFlow::releaseInstance();
        auto flow = KGameFlow::getInstance();
        flow->addScreen("game");
        flow->addScreen("comic");
        flow->addScreen("metamap");
        // The game screen again, under its own name here so that the move is seen.
        flow->addScreen("next level");
        flow->addTransition("goComic2", "game", "comic", false, 0, 0, "", "");
        flow->addTransition("goGame", "game", "next level", false, 0, 0, "", "");
        flow->addTransition("goMetaMap", "game", "metamap", false, 0, 0, "", "");
        flow->setStartScreen("game");
        std::weak_ptr<KGameMain> main = Start(level);
        log_.clear();
        main.lock()->onLevelEnd();
        EXPECT_TRUE(main.expired());
        // The last save is the main object's own, as it goes (the stage saves once per level).
        EXPECT_EQ(log_, (std::vector<std::string>{"save", "stop sound", "save"}));
        EXPECT_EQ(flow->getCurrentName(), level % 10 == 0 ? "comic" : "next level");
    }
}

// The level check answers whether the level loads, and makes no tutorial: the tutorial of the
// screen the check runs over stays the one in use.
TEST_F(MainObject, ALevelCheckAnswersWhetherTheLevelLoadsAndMakesNoTutorial) {
    KGameMain::Services services = KGameMain::getServices();
    int tutorialsMade = 0;
    services.makeTutorial = [&tutorialsMade] {
        ++tutorialsMade;
        return std::make_shared<KEntityInput>();
    };
    KGameMain::setServices(services);
    for (bool loads : {true, false}) {
        SCOPED_TRACE(loads);
        levelLoads_ = loads;
        log_.clear();
        auto main = std::make_shared<KGameMain>();
        KGameLogic::getDefault()->addChild(main, 0);
        EXPECT_EQ(main->init(true), loads);
        EXPECT_EQ(tutorialsMade, 0);
        EXPECT_FALSE(main->isOnEditorMode());
        EXPECT_EQ(log_, std::vector<std::string>{"check"});
        KGameLogic::getDefault()->removeChild(main);
    }
    levelLoads_ = true;
    Start(2);
    EXPECT_EQ(tutorialsMade, 1);
}

// Every way out of a level stops its sound before the next screen; the ways that keep a won
// level (the map after a win, the comic after a venue's last level) save it first, the retry and
// the plain way back to the map do not.
TEST_F(MainObject, EachWayOutStopsTheLevelsSoundAndSavesOnlyAWin) {
    struct Case {
        const char* name;
        void (KGameMain::*way)();
        const char* screen;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"goComic2", &KGameMain::goComic2, "comic", {"save", "stop sound"}},
        {"goGame", &KGameMain::goGame, "game again", {"stop sound"}},
        {"goMetaMap", &KGameMain::goMetaMap, "metamap", {"save", "stop sound"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KGameFlow::releaseInstance();
        auto flow = KGameFlow::getInstance();
        flow->addScreen("game");
        flow->addScreen(c.screen);
        flow->addTransition(c.name, "game", c.screen, false, 0, 0, "", "");
        flow->setStartScreen("game");
        auto main = Start(12);
        log_.clear();
        ((*main).*c.way)();
        EXPECT_EQ(log_, c.log);
        EXPECT_EQ(flow->getCurrentName(), c.screen);
        KGameLogic::clearInstances();
    }
}

// When the stage finds the level over, the skip button goes with its question: a skip confirmed
// later would start the clock of a level that has ended.
TEST_F(MainObject, ALevelOverTakesTheSkipButtonAndItsQuestion) {
    auto main = Start(2);
    main->startTutorial("intro", 0, nullptr);
    ASSERT_TRUE(click_);
    click_();
    ASSERT_TRUE(main->isSkipAsked());
    log_.clear();
    main->onLevelOver();
    EXPECT_FALSE(main->isSkipAsked());
    EXPECT_EQ(log_, std::vector<std::string>{"deselect"}) << "the shop's button is free again";

    // A tutorial started for the next step before the end made no button; it is not made now.
    auto first = Start(1);
    first->startTutorial("intro", 0, nullptr);
    ASSERT_TRUE(first->isSkipButtonPending());
    first->onLevelOver();
    log_.clear();
    first->createSkipButton();
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "skip button"), 0);
}

TEST_F(MainObject, TheSkipButtonWaitsOnTheFirstLevelAndIsMadeOnce) {
    auto main = Start(1);
    main->startTutorial("intro", 100, nullptr);
    EXPECT_TRUE(main->isSkipButtonPending());
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "skip button"), 0);
    main->createSkipButton();
    main->createSkipButton();
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "skip button"), 1);
    EXPECT_TRUE(main->findChild(KGameMain::kSkipButtonName, -1));

    auto level2 = Start(2);
    level2->startTutorial("intro", 100, nullptr);
    EXPECT_FALSE(level2->isSkipButtonPending()) << "made at once after level 1";
}

TEST_F(MainObject, CancelKeepsTheTutorialConfirmEndsIt) {
    auto main = Start(2);
    main->startTutorial("intro", 0, nullptr);
    ASSERT_TRUE(click_);
    click_();
    EXPECT_TRUE(main->isSkipAsked());
    cancel_();
    EXPECT_FALSE(main->isSkipAsked());
    log_.clear();
    click_();
    ok_();
    EXPECT_EQ(log_, (std::vector<std::string>{"confirm sure_to_skip", "skipped", "tutorial ''",
                                              "deselect", "clock runs"}));

    // Ended by the stage without a click: not counted as skipped.
    auto other = Start(2);
    log_.clear();
    other->endTutorial(true);
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "skipped"), 0);
}

TEST_F(MainObject, DeveloperKeysActOnlyInCheatMode) {
    for (bool cheat : {false, true}) {
        SCOPED_TRACE(cheat);
        game_test::SetCheatMode(cheat);
        auto main = Start(2);
        const auto tutorial = main->getTutorial();
        EXPECT_FALSE(main->onKeyDown(KGameMain::kKeyEditMode)) << "keys go on to others";
        EXPECT_EQ(main->isOnEditorMode(), !cheat);
        main->onKeyDown(KGameMain::kKeyEditMode);
        EXPECT_TRUE(main->isOnEditorMode());
        if (cheat) {
            ASSERT_TRUE(main->getEditor());
            EXPECT_FALSE(main->getEditor()->isUserEditor()) << "Q opens the plain editor";
        }
        main->setEditMode(false, false);
        main->onKeyDown(KGameMain::kKeyLevelEditor);
        EXPECT_EQ(main->isLevelEditorOpen(), cheat);
        EXPECT_EQ(stage_->entity_->getGameState()->getCurrent(), cheat ? 1 : 0);
        EXPECT_EQ(HasChild(main, tutorial), !cheat);
        main->onKeyDown(KGameMain::kKeyLevelEditor);
        EXPECT_FALSE(main->isLevelEditorOpen());
        EXPECT_TRUE(HasChild(main, tutorial));
        EXPECT_EQ(stage_->entity_->getGameState()->getCurrent(), 0);
        KGameLogic::clearInstances();
    }
}

}  // namespace
