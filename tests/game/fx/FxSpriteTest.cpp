// Fx sprites, the shared fx task, the fx pool and fx entities, with small fx scripts written
// into a temporary assets folder and the engine timer moved by hand.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <vector>

#include "core/anim/Clock.h"
#include "game/entity/KEntityUpdate.h"
#include "game/sprite/KFxFactory.h"
#include "game/sprite/KFxSprite.h"
#include "game/sprite/SpriteTestSupport.h"
#include "game/sprite/TFxSprite.h"
#include "game/sprite/TFxSpriteAnimTask.h"

namespace {

using namespace sprite_test;

unsigned g_now = 1000;
unsigned ReadNow() {
    return g_now;
}

// Counts its updates and emits nothing; "fx/done.lua" ends itself at its first update.
constexpr const char* kCounter =
    "SetNumParticles(4)\n"
    "gSteps = 0\n"
    "function Update(dt) gSteps = gSteps + 1 end\n";

class FxTest : public GameSpriteTest {
protected:
    void SetUp() override {
        GameSpriteTest::SetUp();
        if (HasFatalFailure()) return;
        g_now = 1000;
        VR50::SetPlatformTimerSource(&ReadNow);
        WriteText("fx/count.lua", kCounter);
        WriteText("fx/done.lua", "function Update(dt) Done() end\n");
        // Places its children when first updated, so the sprites made meanwhile are older.
        WriteText("fx/mainmenu/parent.lua",
                  "SetNumParticles(4)\n"
                  "local placed = false\n"
                  "function Update(dt)\n"
                  "  if placed then return end\n"
                  "  placed = true\n"
                  "  CreateFx{x = 10, y = 20, layer = 2.7, spec = 'count.lua'}\n"
                  "  CreateFx{layer = -0.5, spec = 'count.lua'}\n"
                  "  CreateFx{layer = -1, spec = 'count.lua'}\n"
                  "end\n");
        WriteText("fx/locus.lua",
                  "SetNumParticles(8)\n"
                  "pPosition:Init(dLocus + Vec2(1, 2))\n"
                  "pUp:Init(dUp)\n"
                  "function Update(dt) CreateParticles(1) end\n");
        Scan();
    }
    void TearDown() override {
        KFxFactory::clear();
        // Ends the shared task with whatever it still holds.
        if (TFxSpriteAnimTask* task = TFxSpriteAnimTask::GetShared()) {
            (void)TFxSpriteAnimTask::GetTaskList().Remove(task);
            delete task;
        }
        VR50::SetPlatformTimerSource(nullptr);
        GameSpriteTest::TearDown();
    }

    // Moves the engine timer and runs the task list once.
    static void RunTasksAfter(unsigned ms) {
        g_now += ms;
        TFxSpriteAnimTask::GetTaskList().Run(VR50::TTask::kUpdatePass);
    }
    static int Steps(TFxSprite& fx) {
        lua_State* state = fx.GetParticleSystem().GetScript()->GetState();
        lua_getglobal(state, "gSteps");
        const int n = int(lua_tointeger(state, -1));
        lua_pop(state, 1);
        return n;
    }
    void DrawOnce(VR50::TSprite& sprite) {
        ASSERT_TRUE(renderer_->BeginDraw());
        ASSERT_TRUE(renderer_->Begin2d());
        sprite.Draw(VR50::TDrawSpec(), -1);
        renderer_->End2d();
        renderer_->EndDraw(1);
    }
};

TEST_F(FxTest, TaskStepsWholeTwelveMillisecondsAtMostFour) {
    const auto fx = CreateTFxSprite(0, "fx/count.lua");
    ASSERT_EQ(fx->GetScriptName(), VR50::str("fx/count.lua"));
    ASSERT_NE(TFxSpriteAnimTask::GetShared(), nullptr);
    const auto idle = CreateTFxSprite(0, "fx/count.lua");
    DrawOnce(*fx);
    struct Case {
        unsigned after;
        int steps;
    };
    // 30 ms: two steps, the 6 ms left over are dropped (the next run measures from now).
    const std::vector<Case> cases = {{30, 2}, {15, 1}, {23, 1}, {500, 4}, {47, 3}, {48, 4}};
    int total = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        RunTasksAfter(c.after);
        total += c.steps;
        EXPECT_EQ(Steps(*fx), total);
        // Started but never drawn: never advanced.
        EXPECT_EQ(Steps(*idle), 0);
    }
}

// A sprite started again while the task still lists it (a pooled effect handed out again before
// the task dropped its finished run) is listed once and stepped once per step, not twice.
TEST_F(FxTest, ASpriteStartedAgainIsListedOnce) {
    const auto fx = CreateTFxSprite(0, "fx/count.lua");
    TFxSpriteAnimTask* task = TFxSpriteAnimTask::GetShared();
    ASSERT_NE(task, nullptr);
    ASSERT_EQ(task->GetSpriteCount(), 1u);
    ASSERT_TRUE(fx->Start("fx/count.lua", task, false));
    EXPECT_EQ(task->GetSpriteCount(), 1u);
    DrawOnce(*fx);
    RunTasksAfter(30);
    EXPECT_EQ(Steps(*fx), 2) << "two 12 ms steps in 30 ms, each taken once";
}

TEST_F(FxTest, DoneSpriteLeavesItsParentAndTheLastOneEndsTheSharedTask) {
    const auto parent = CreateTFxSprite(0, "");
    const auto child = CreateTFxSprite(0, "fx/done.lua");
    ASSERT_TRUE(parent->AddChild(child));
    TFxSpriteAnimTask* first = TFxSpriteAnimTask::GetShared();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(TFxSpriteAnimTask::GetTaskList().Contains(first));
    DrawOnce(*parent);
    RunTasksAfter(15);  // the script declares itself done
    EXPECT_TRUE(child->GetParticleSystem().IsDone());
    EXPECT_EQ(child->GetParent(), parent.get());
    RunTasksAfter(15);  // the task drops it, and itself with it
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_TRUE(parent->GetChildren().IsEmpty());
    EXPECT_EQ(TFxSpriteAnimTask::GetShared(), nullptr);
    EXPECT_TRUE(TFxSpriteAnimTask::GetTaskList().IsEmpty());
    TFxSpriteAnimTask* second = CreateFxAnimTask();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(TFxSpriteAnimTask::GetTaskList().Contains(second));
}

TEST_F(FxTest, ReleasedSpriteLeavesTheTask) {
    auto fx = CreateTFxSprite(0, "fx/count.lua");
    TFxSpriteAnimTask* task = TFxSpriteAnimTask::GetShared();
    ASSERT_EQ(task->GetSpriteCount(), 1u);
    fx.reset();
    RunTasksAfter(15);
    EXPECT_EQ(TFxSpriteAnimTask::GetShared(), nullptr);
}

TEST_F(FxTest, CreateFxPlacesChildrenInTheFolderOnTheCallingSprite) {
    const auto parent = CreateTFxSprite(0, "fx/mainmenu/parent.lua");
    EXPECT_EQ(parent->GetFolder(), VR50::str("fx"));
    // Made after the parent: a "last sprite" global would name this one.
    const auto later = CreateTFxSprite(0, "fx/count.lua");
    DrawOnce(*parent);
    RunTasksAfter(15);
    EXPECT_TRUE(later->GetChildren().IsEmpty());
    std::vector<int> layers;
    for (auto it = parent->GetChildren().Begin(); it != parent->GetChildren().End(); ++it) {
        const auto child = std::dynamic_pointer_cast<TFxSprite>(*it);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->GetScriptName(), VR50::str("fx/count.lua"));
        EXPECT_EQ(child->GetFolder(), VR50::str("fx"));
        layers.push_back(child->GetLayer());
        if (child->GetLayer() == 2) {
            EXPECT_EQ(child->GetDrawSpec().transform[2][0], 10.0f);
            EXPECT_EQ(child->GetDrawSpec().transform[2][1], 20.0f);
        }
    }
    // Sorted by layer: 2.7 became 2 and -0.5 became 0.
    EXPECT_EQ(layers, (std::vector<int>{-1, 0, 2}));
}

// With one script state for every system the globals are bound again by the sprite whose
// script runs: the children still go to the calling sprite, not to the sprite made last.
TEST_F(FxTest, InASharedScriptStateCreateFxStillNamesTheCallingSprite) {
    VR50::SetSetting(VR50::str("lpsonescript"), VR50::str("1"));
    const auto parent = CreateTFxSprite(0, "fx/mainmenu/parent.lua");
    const auto later = CreateTFxSprite(0, "fx/count.lua");
    DrawOnce(*parent);
    RunTasksAfter(15);
    VR50::SetSetting(VR50::str("lpsonescript"), VR50::str("0"));
    EXPECT_TRUE(later->GetChildren().IsEmpty());
    size_t children = 0;
    for (auto it = parent->GetChildren().Begin(); it != parent->GetChildren().End(); ++it) {
        ++children;
    }
    EXPECT_EQ(children, 3u);
}

// Children of negative layers are drawn before the parent's own picture, the others after it.
TEST_F(FxTest, ChildLayersDrawBehindOrInFrontOfTheParent) {
    WritePng("fx/red.png", 16, 16, [](int, int) { return 0xFFE02020u; });
    WritePng("fx/blue.png", 16, 16, [](int, int) { return 0xFF2040E0u; });
    Scan();
    const TTextureHandle red = TTexture::Get("fx/red");
    const TTextureHandle blue = TTexture::Get("fx/blue");
    ASSERT_TRUE(WaitLoaded(red) && WaitLoaded(blue));
    for (int layer : {-1, 0, 2}) {
        SCOPED_TRACE(layer);
        const auto parent = CreateTFxSprite(0, "");
        parent->SetTexture(red);
        parent->GetDrawSpec().transform[2][0] = 20.0f;
        parent->GetDrawSpec().transform[2][1] = 20.0f;
        const auto child = CreateTFxSprite(layer, "");
        child->SetTexture(blue);
        ASSERT_TRUE(parent->AddChild(child));
        d3d9test::Pixels pixels;
        ASSERT_TRUE(renderer_->BeginDraw());
        device_->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, kBackground, 1.0f, 0);
        ASSERT_TRUE(renderer_->Begin2d());
        parent->Draw(VR50::TDrawSpec(), -1);
        renderer_->End2d();
        renderer_->GetData()->FlushDrawCache();
        pixels = d3d9test::ReadTarget(device_);
        renderer_->EndDraw(1);
        EXPECT_EQ(pixels.At(20, 20) & 0xFFFFFFu, layer < 0 ? 0xE02020u : 0x2040E0u);
    }
}

TEST_F(FxTest, LocusAndUpFollowTheDrawnTransform) {
    const auto fx = CreateTFxSprite(0, "fx/locus.lua");
    EXPECT_EQ(fx->GetLocus().x, 400.0f);
    EXPECT_EQ(fx->GetUp().y, -1.0f);
    VR50::TDrawSpec parent;
    parent.transform[2][0] = 100.0f;
    parent.transform[2][1] = 50.0f;
    // Turned a quarter: the up direction becomes (-1, 0).
    fx->GetDrawSpec().transform = VR50::TMat3(0, 1, 0, -1, 0, 0, 30, 40, 1);
    ASSERT_TRUE(renderer_->BeginDraw());
    ASSERT_TRUE(renderer_->Begin2d());
    fx->Draw(parent, -1);
    renderer_->End2d();
    renderer_->EndDraw(1);
    EXPECT_FLOAT_EQ(fx->GetLocus().x, 130.0f);
    EXPECT_FLOAT_EQ(fx->GetLocus().y, 90.0f);
    EXPECT_FLOAT_EQ(fx->GetUp().x, -1.0f);
    EXPECT_FLOAT_EQ(fx->GetUp().y, 0.0f);
    RunTasksAfter(15);
    ASSERT_EQ(fx->GetParticleSystem().GetParticleCount(), 1u);
    float* record = nullptr;
    fx->GetParticleSystem().GetCollection().WalkLive([&](float* r) {
        record = r;
        return true;
    });
    ASSERT_NE(record, nullptr);
    // pPosition (first member), then pUp.
    EXPECT_FLOAT_EQ(record[0], 131.0f);
    EXPECT_FLOAT_EQ(record[1], 92.0f);
    EXPECT_FLOAT_EQ(record[2], -1.0f);
    EXPECT_FLOAT_EQ(record[3], 0.0f);
}

TEST_F(FxTest, PoolReusesFreeSpritesInCreationOrder) {
    auto a = CreateFxSprite("fx/count.lua");
    auto b = CreateFxSprite("fx/count.lua");
    const auto spriteA = a->getFxSprite();
    const auto spriteB = b->getFxSprite();
    ASSERT_NE(spriteA, nullptr);
    ASSERT_NE(spriteA, spriteB);
    const auto keep = std::make_shared<KFxSprite>(VR50::TVec2(), "fx/count.lua", false);
    const auto spriteKeep = keep->getFxSprite();
    EXPECT_EQ(KFxFactory::getInstance()->getPoolSize(), 3u);
    // Destroyed in the other order: reuse still follows creation order.
    b.reset();
    a.reset();
    EXPECT_TRUE(spriteA->GetParticleSystem().IsDone());
    auto c = CreateFxSprite("fx/count.lua");
    auto d = CreateFxSprite("fx/count.lua");
    EXPECT_EQ(c->getFxSprite(), spriteA);
    EXPECT_EQ(d->getFxSprite(), spriteB);
    // Restarted before the task ran: each still has one entry, so one step per run.
    EXPECT_EQ(TFxSpriteAnimTask::GetShared()->GetSpriteCount(), 3u);
    // Restarted: running again and waiting for a draw.
    EXPECT_FALSE(spriteA->GetParticleSystem().IsDone());
    EXPECT_FALSE(spriteA->IsActive());
    // Not recycled: its entry stays in use, so a third request makes a new sprite.
    auto e = CreateFxSprite("fx/count.lua");
    EXPECT_NE(e->getFxSprite(), spriteKeep);
    EXPECT_EQ(KFxFactory::getInstance()->getPoolSize(), 4u);
    // A restarted pooled sprite can still place children.
    auto parent = CreateFxSprite("fx/mainmenu/parent.lua");
    const auto parentFx = parent->getFxSprite();
    parent.reset();
    parent = CreateFxSprite("fx/mainmenu/parent.lua");
    ASSERT_EQ(parent->getFxSprite(), parentFx);
    DrawOnce(*parentFx);
    RunTasksAfter(15);
    EXPECT_FALSE(parentFx->GetChildren().IsEmpty());
    KFxFactory::clear();
    EXPECT_EQ(KFxFactory::getInstance()->getPoolSize(), 0u);
}

TEST_F(FxTest, TrailModeMovesTheTransformAndNotTheEmitter) {
    const auto root = std::make_shared<KEntityDisplay>();
    const auto fx = CreateFxSprite("fx/count.lua");
    root->addChild(fx, 0);
    fx->setTrailMode(true);
    fx->setEntityPosition(VR50::TVec2(200, 100));
    EXPECT_EQ(fx->getFxSprite()->GetEmitterPosition().x, 0.0f);
    ASSERT_TRUE(renderer_->BeginDraw());
    ASSERT_TRUE(renderer_->Begin2d());
    root->draw(1.0f);
    renderer_->End2d();
    renderer_->EndDraw(1);
    const VR50::TDrawSpec& spec = fx->getFxSprite()->GetDrawSpec();
    EXPECT_EQ(spec.transform[2][0], 200.0f);
    EXPECT_EQ(spec.transform[2][1], 100.0f);
    EXPECT_EQ(fx->getFxSprite()->GetEmitterPosition().x, 0.0f);
    EXPECT_EQ(fx->getFxSprite()->GetEmitterPosition().y, 0.0f);

    const auto other = CreateFxSprite("fx/count.lua");
    root->setPosition(VR50::TVec2(5, 7));
    root->addChild(other, 0);
    other->setPosition(VR50::TVec2(200, 100));
    EXPECT_EQ(other->getFxSprite()->GetEmitterPosition().x, 205.0f);
    EXPECT_EQ(other->getFxSprite()->GetEmitterPosition().y, 107.0f);
}

TEST_F(FxTest, TimedFxLeavesItsOwnerAfterTheOwnersUpdateTime) {
    const auto owner = std::make_shared<KEntityUpdate>();
    const auto fx = CreateTimedFx("fx/count.lua", 1500, owner);
    auto present = [&] {
        for (const auto& [depth, child] : *owner->getChildren()) {
            if (child == fx) return true;
        }
        return false;
    };
    ASSERT_TRUE(present());
    EXPECT_EQ(fx->getDepth(), 0);
    owner->update(1400);
    EXPECT_TRUE(present());
    owner->getGameState()->setState(1);
    owner->update(1000);
    EXPECT_TRUE(present());
    owner->getGameState()->setState(0);
    owner->update(100);
    owner->update(1);
    EXPECT_FALSE(present());
}

}  // namespace
