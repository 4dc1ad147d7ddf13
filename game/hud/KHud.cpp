#include "game/hud/KHud.h"

#include <algorithm>
#include <cmath>

#include "core/base/Log.h"
#include "core/base/Rect.h"
#include "core/files/File.h"
#include "core/files/StringTable.h"
#include "game/core/KGameGlobal.h"
#include "game/core/WeakBind.h"
#include "game/entity/Curves.h"
#include "game/entity/KInterpolator.h"
#include "game/gardener/KPlayerMaren.h"
#include "game/hud/KHudButton.h"
#include "game/hud/KProgressAnim.h"
#include "game/level/KGameData.h"
#include "game/level/KLevelSchedule.h"
#include "game/level/KSimulatorClock.h"
#include "game/level/sGoalharvest.h"
#include "game/level/sPlantData.h"
#include "game/sprite/KAnimSp.h"
#include "game/sprite/KFxSprite.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/KGameAsset.h"
#include "game/sprite/KGameLibrary.h"
#include "game/sprite/KGameSpriteReBuild.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/KProgressBar.h"
#include "game/sprite/SpriteFactory.h"
#include "platform/app/Platform.h"
#include "platform/texture/Texture.h"

using VR50::str;
using VR50::TColorF;
using VR50::TRect;
using VR50::TVec2;

namespace {

const char* const kFont = "fonts/highlander.mvec";
const TColorF kBlack(0, 0, 0, 1);
const TColorF kWhite(1, 1, 1, 1);
constexpr int kHAlignCenter = 1;
constexpr int kTokenSteps = 15;

const char* const kBlinkTokenBar = "blink_token_hud";
const char* const kBlinkTokenButton = "blink_token_hud2";
const char* const kBlinkClock = "blink_clock";
const char* const kBlinkExpert = "blink_expert";

std::shared_ptr<KGameTextSprite> MakeText(const str& text, int size, TRect box, int flags) {
    auto sprite =
        CreateTextSprite(text, kFont, size, box, flags, kBlack, false, 0, TColorF(0, 0, 0, 0));
    if (sprite) sprite->rebuild();
    return sprite;
}

// A sprite of the catalogue picture, or a picture-less container when the catalogue lacks it,
// so that what hangs from it is still made.
std::shared_ptr<KGameSprite> MakeSprite(const str& name) {
    if (std::shared_ptr<KGameSprite> sprite = CreateSpriteFromAsset(name)) return sprite;
    VR50::LogWarning("HUD: no picture \"%s\"", name.c_str());
    return CreateSpriteFromAsset(str());
}

bool HasAsset(const str& name) {
    return KGameLibrary::getInstance()->getAsset(name) != nullptr;
}

void SetColour(const std::shared_ptr<KGameSprite>& sprite, const TColorF& colour) {
    if (sprite && sprite->getSprite()) sprite->getDrawSpec().tint = colour;
}

// The tutorial as the HUD sees it while the game has no tutorial overlay: the stage's parent
// layer carries the blinkers, and the shade pauses the stage for its time.
class KHudLayerTutorial : public KHudTutorial {
public:
    KHudLayerTutorial(std::weak_ptr<KHudStage> stage, std::weak_ptr<KHud> hud)
        : stage_(std::move(stage)), hud_(std::move(hud)) {}

    std::shared_ptr<KEntityUpdate> getEntity() override {
        const std::shared_ptr<KHudStage> stage = stage_.lock();
        if (stage) {
            if (std::shared_ptr<KEntityUpdate> layer = stage->getUpdateParent()) return layer;
        }
        return hud_.lock();
    }

    void showShadeWithCallback(int ms, std::function<void()> done) override {
        const std::shared_ptr<KHudStage> stage = stage_.lock();
        const std::shared_ptr<KEntityUpdate> layer = stage ? stage->getUpdateParent() : nullptr;
        if (!layer) {
            // Nothing above the stage runs a timer while it is paused: no freeze, the pay-out
            // follows on the HUD's own clock.
            if (const std::shared_ptr<KHud> hud = hud_.lock())
                hud->addMessage(std::move(done), ms, 1, "");
            return;
        }
        stage->getGameState()->setState(1);
        const std::weak_ptr<KHudStage> weakStage = stage;
        layer->addMessage(
            [weakStage, done = std::move(done)] {
                if (const std::shared_ptr<KHudStage> locked = weakStage.lock()) {
                    locked->getGameState()->setState(0);
                }
                if (done) done();
            },
            ms, 1, "");
    }

    void setState(const str& state) override {
        VR50::LogWarning("HUD: tutorial state \"%s\" asked; the game has no tutorial",
                         state.c_str());
    }

    void onEvent(const str& event) override {
        if (const std::shared_ptr<KHudStage> stage = stage_.lock()) stage->sendTutorialEvent(event);
    }

private:
    std::weak_ptr<KHudStage> stage_;
    std::weak_ptr<KHud> hud_;
};

// The clock dial's wind-back as the level data asks for it.
class KHudClockDial : public KLevelClockDial {
public:
    explicit KHudClockDial(std::weak_ptr<KSimulatorClock> clock) : clock_(std::move(clock)) {}
    void windBack(float fraction) override {
        if (const auto clock = clock_.lock()) clock->addBonusTime(fraction);
    }

private:
    std::weak_ptr<KSimulatorClock> clock_;
};

}  // namespace

KHud::KHud() : paperLayer(std::make_shared<KEntityUpdate>()) {}

KHud::~KHud() = default;

std::shared_ptr<KHud> KHud::sharedHud() {
    return std::dynamic_pointer_cast<KHud>(sharedDisplay());
}

std::shared_ptr<KHudStage> KHud::getStage() const {
    return std::dynamic_pointer_cast<KHudStage>(getInputParent());
}

std::shared_ptr<KGameData> KHud::getGameData() const {
    const std::shared_ptr<KHudStage> stage = getStage();
    return stage ? stage->getGameData() : nullptr;
}

std::shared_ptr<KHudTutorial> KHud::getTutorial() {
    if (hooks_.tutorial) return hooks_.tutorial;
    if (!standInTutorial_) {
        standInTutorial_ = std::make_shared<KHudLayerTutorial>(getStage(), sharedHud());
    }
    return standInTutorial_;
}

std::shared_ptr<KEntityUpdate> KHud::tutorialEntity() {
    const std::shared_ptr<KHudTutorial> tutorial = getTutorial();
    return tutorial ? tutorial->getEntity() : nullptr;
}

TColorF KHud::plantColour(int colourIndex) {
    switch (colourIndex) {
        case 0:
            return TColorF(0, 0, 1, 1);
        case 1:
            return TColorF(1, 0, 0, 1);
        case 2:
            return TColorF(0, 1, 0, 1);
        case 3:
            return TColorF(1, 1, 0, 1);
        default:
            return TColorF(1, 1, 1, 1);
    }
}

// ---- set-up ----

void KHud::createElements() {
    if (elementsCreated) return;
    elementsCreated = true;
    goalSlots.assign(kGoalSlots, nullptr);
    upgradeGoalSlots.assign(kUpgradeSlots, nullptr);
    const std::shared_ptr<KHudStage> stage = getStage();
    if (!stage) {
        VR50::LogWarning("KHud::createElements: the HUD has no stage");
        return;
    }
    const std::shared_ptr<KGameData> data = stage->getGameData();

    // 1 goal number (hidden), also when setGoal made it already.
    if (!goalText) {
        goalText = MakeText("5151", 18, TRect(0, 0, 64, 32), 0);
        if (goalText) {
            stage->addChild(goalText, 50);
            goalText->applySpec("hud_goal_text");
        }
    } else {
        stage->addChild(goalText, 50);
    }
    if (goalText) goalText->setVisible(false);

    // 2 token count
    tokensText = MakeText("20/20", 18, TRect(0, 0, 100, 25), 0);
    if (tokensText) {
        stage->addChild(tokensText, 2000);
        tokensText->applySpec("tokens_number_hud");
    }

    // 3 score (hidden)
    scoreText = MakeText("0", 20, TRect(0, 0, 64, 32), kHAlignCenter);
    if (scoreText) {
        stage->addChild(scoreText, 50);
        scoreText->applySpec("hud_score_text");
        scoreText->setVisible(false);
    }

    // 4 clock base, 5 level clock, 6 start sign
    const std::shared_ptr<KGameSprite> clockBase = MakeSprite("hud/clockbase");
    stage->addChild(clockBase, 0);
    clockBase->applySpec("hud_bar_time");
    KSimulatorClock::Parts parts;
    parts["piece"] = VR50::TTexture::Get("hud/simulatorclock/clock_piece");
    parts["piece2"] = VR50::TTexture::Get("hud/simulatorclock/clock_piece2");
    parts["arrow"] = VR50::TTexture::Get("hud/simulatorclock/arrow");
    parts["stroke"] = VR50::TTexture::Get("hud/simulatorclock/stroke");
    clock = std::make_shared<KSimulatorClock>(parts);
    clockBase->addChild(clock, 0);
    startSign = MakeSprite("hud/start");
    clockBase->addChild(startSign, 9999999);
    const int timeMark = data ? int(data->getExpertTimePercent()) : 0;
    startSign->applySpec(str::Format("start_expert_hud%d", timeMark));

    // 7 level number
    str label = "Level";
    if (VR50::TPlatform* platform = VR50::TPlatform::Get()) {
        if (VR50::TStringTable* table = platform->GetStringTable()) {
            label = table->GetString("LEVEL", str(), str(), str(), str(), str());
        }
    }
    auto levelText = CreateTextSprite(label + str::Format(" %d", stage->getCurrentLevel()), kFont,
                                      14, TRect(0, 0, 100, 25), 0, kBlack, true, 1, kWhite);
    if (levelText) {
        levelText->rebuild();
        stage->addChild(levelText, 2000);
        levelText->applySpec("hud_level");
    }

    // 8 goal bar: never attached, never drawn
    goalBar = std::make_shared<KProgressAnim>("hud/progress.xml", -1);
    goalBar->init();
    goalBar->setToFrame(17);
    goalBar->applySpec("hud_bar_goal");

    // 9 level caption (hidden)
    stateText = MakeText(label + ": ", 18, TRect(0, 0, 64, 32), 0);
    if (stateText) {
        stage->addChild(stateText, 60);
        stateText->applySpec("state_score");
        stateText->setVisible(false);
    }

    // 10 relax meter, 11 its frame, 12 the hearts clock
    tokenBar = std::make_shared<KProgressBar>("hud/tokenback", "hud/tokenbar");
    stage->addChild(tokenBar, 0);
    tokenBar->attachSprites();
    tokenBar->applySpec("hud_stress_clock_bar");
    const std::shared_ptr<KGameSprite> frame = MakeSprite("hud/tokenframe");
    stage->addChild(frame, 0);
    frame->applySpec("tokenframe");
    if (const std::shared_ptr<KGameAnimatedSprite> hearts = CreateAnimatedSprite("hud/heart.xml")) {
        tokenBar->addChild(hearts, 0);
        hearts->setName("hearts_clock");
        hearts->setVisible(false);
    }

    // 13 the goal queue
    buildGoalQueue();

    // 14 bonus button, 15 its inactive look in the same place
    tokenButton = std::make_shared<KHudButton>("hud/bonusbutton/up", "hud/bonusbutton/over",
                                               "hud/bonusbutton/down", str(), str(), TVec2());
    tokenButton->setStateCallback(KHudButton::kClicked,
                                  weakBind(sharedHud(), &KHud::onTokenButtonClicked));
    stage->addChild(tokenButton, 0);
    tokenButton->applySpec("token_button");
    tokenButton->resetImage();
    tokenButton->setVisible(false);
    tokenButtonOff = std::make_shared<KHudButton>("hud/bonusbutton/off", "hud/bonusbutton/off",
                                                  "hud/bonusbutton/off", str(), str(), TVec2());
    stage->addChild(tokenButtonOff, 0);
    tokenButtonOff->applySpec("token_button");
    tokenButtonOff->resetImage();

    // 16, 17 highlights
    highlightBar = MakeSprite("hud/hlbar");
    stage->addChild(highlightBar, 0);
    highlightBar->applySpec("hlbar");
    highlightBar->setVisible(false);
    highlightButton = MakeSprite("hud/bonusbutton/hl");
    stage->addChild(highlightButton, 0);
    highlightButton->applySpec("hlbutton");
    highlightButton->setVisible(false);

    updateTokenBar(data ? data->getVenueTokens() : 0);
}

void KHud::onUpdate(int /*dt*/) {
    updateGoalFaces(true);
}

// ---- goal papers ----

std::shared_ptr<sHudGoal> KHud::buildGoalPaper(const std::shared_ptr<sGoalharvest>& record) {
    auto hudGoal = std::make_shared<sHudGoal>();
    hudGoal->goal = record;
    hudGoal->paper = std::make_shared<KEntityUpdate>();

    const std::shared_ptr<KHudStage> stage = getStage();
    const std::shared_ptr<KLevelSchedule> schedule = stage ? stage->getLevelSchedule() : nullptr;
    const std::shared_ptr<sPlantData> plant =
        schedule ? schedule->getPlantDef(record->plantKind) : nullptr;
    const TColorF colour = plantColour(plant ? plant->color : -1);
    const int customer = plant ? plant->customer : 0;

    const std::shared_ptr<KGameSprite> paper = MakeSprite("hud/bar/paper");
    SetColour(paper, colour);
    hudGoal->paper->addChild(paper, 0);
    paper->addChild(MakeSprite("hud/bar/dialog"), 0);
    const std::shared_ptr<KGameSprite> dialogColour = MakeSprite("hud/bar/dialog_color");
    SetColour(dialogColour, colour);
    paper->addChild(dialogColour, 0);
    const std::shared_ptr<KGameSprite> ticket =
        MakeSprite(str::Format("mapitems/plants/%d/ico_ticket", record->plantKind));
    paper->addChild(ticket, 0);
    ticket->applySpec("hud_goalHarvest");
    hudGoal->countText = MakeText(str::Format("0/%d", record->count), 18, TRect(0, 0, 64, 32), 0);
    if (hudGoal->countText) {
        paper->addChild(hudGoal->countText, 2);
        hudGoal->countText->applySpec("hud_goalHarvest_text");
    }
    paperLayer->addChild(hudGoal->paper, 0);

    auto face = std::make_shared<KAnimSp>(str::Format("customers/%d/anim", customer), 64);
    hudGoal->face = face;
    hudGoal->paper->addChild(face, 0);
    face->attachSprite();
    if (customer == 4) {
        face->setFrameTimes("hey", {1, 1, 2, 1, 2, 1, 2, 1, 10, 1, 1});
    } else if (customer == 5) {
        face->setFrameTimes("hey", {1, 1, 1, 2, 1, 2, 1, 10, 1, 1, 1, 1});
    } else {
        face->setFrameTimes("hey", {1, 1, 1, 1, 1, 2, 1, 10, 1, 1, 1});
    }
    const auto hey = face->ensureSequenceData("hey");
    hey->restartDelay = TVec2(1000, 3000);
    hey->startDelay = TVec2(0, 1000);
    face->setFrameTime("idle", 3, 8);
    face->setFrameTime("idle", 7, 8);
    const auto idle = face->ensureSequenceData("idle");
    idle->restartDelay = TVec2(5000, 10000);
    idle->startDelay = TVec2(200, 2000);
    face->setFrameTime("ok", 3, 11);
    face->setFrameTime("check", 6, 11);
    face->ensureSequenceData("check")->stopFrame = -1;
    face->setFrames("idle");
    face->applySpec(customer == 3 ? "hud_goal_face_young" : "hud_goal_face");
    return hudGoal;
}

void KHud::buildGoalQueue() {
    const std::shared_ptr<KGameData> data = getGameData();
    if (!data) return;
    // The customers come in the order of the list: the next one due lies on top, on
    // goalpaper3, with the only face shown; those due later fan out beneath it along x.
    const std::vector<std::shared_ptr<sGoalharvest>> goals = data->getHarvestGoals();
    const TVec2 base = GetSpecPosition("goalpaper3");
    int k = 0;
    for (const auto& record : goals) {
        const std::shared_ptr<sHudGoal> hudGoal = buildGoalPaper(record);
        paperLayer->addChild(hudGoal->paper, -k);
        if (k == 0) {
            hudGoal->paper->applySpec("goalpaper3");
            hudGoal->face->setVisible(true);
        } else {
            hudGoal->paper->setPosition(base + TVec2(float(k * kQueueSpacing), 0));
            hudGoal->face->setVisible(false);
        }
        ++k;
        goalQueue.push_back(hudGoal);
    }
    refreshQueueImage();
}

void KHud::refreshQueueImage() {
    const std::shared_ptr<KHudStage> stage = getStage();
    const std::shared_ptr<KEntityUpdate> layer = stage ? stage->getHudLayer() : nullptr;
    if (!layer) return;
    for (const auto& queued : goalQueue) {
        const TVec2 at = queued->paper->getPosition();
        queued->paper->setPositionXY(int(at.x), int(at.y));
        // Only the top paper's count can be seen; the renderer draws texts after the pictures of
        // a render target, so the covered papers' counts would show through the top paper.
        if (queued->countText) queued->countText->setVisible(queued == goalQueue.front());
    }
    const std::shared_ptr<KGameSpriteReBuild> image =
        CreateRebuildSprite(paperLayer, kQueueWidth, kQueueHeight);
    layer->removeAllChildren();
    if (!image) return;
    layer->addChild(image, 0);
    if (image->getSprite()) {
        image->getDrawSpec().center = TVec2(0, 0);
        image->getDrawSpec().flags = 8;
    }
    const TVec2 at = image->getPosition();
    image->setPositionXY(int(at.x), int(at.y));
}

std::shared_ptr<sHudGoal> KHud::takeQueuedGoal() {
    std::shared_ptr<sHudGoal> taken;
    if (!goalQueue.empty()) {
        taken = goalQueue.front();
        goalQueue.pop_front();
    }
    if (queueTweenLayer) removeChild(queueTweenLayer);
    queueTweenLayer = std::make_shared<KEntityUpdate>();
    addChild(queueTweenLayer, 0);
    // The rest move up one place and lie one spacing along x from goalpaper3, so that a paper
    // in slot 3 leaves the stack's edge in sight; the next two due show their faces.
    int m = 1;
    const TVec2 base = GetSpecPosition("goalpaper3");
    for (const auto& queued : goalQueue) {
        const TVec2 target = base + TVec2(float(m * kQueueSpacing), 0);
        const TVec2 from = queued->paper->getPosition();
        auto tween = std::make_shared<KInterpolator<TVec2>>(
            kQueueTweenMs, kTweenStepMs,
            [from, target](float t) { return EaseInOutQuadVec2(from, target, t); },
            weakBind(std::static_pointer_cast<KEntityDisplay>(queued->paper),
                     &KEntityDisplay::placeAt),
            nullptr);
        queueTweenLayer->addChild(tween, 0);
        queued->face->setVisible(m <= 2);
        ++m;
    }
    return taken;
}

int KHud::findFreeGoalSlot() {
    for (int i = 0; i < int(goalSlots.size()); ++i) {
        if (!goalSlots[size_t(i)]) return i;
    }
    return -1;
}

void KHud::addGoal(const std::shared_ptr<sGoalharvest>& /*goal*/) {
    const int slot = findFreeGoalSlot();
    if (slot < 0) {
        VR50::LogWarning("KHud::addGoal: every goal slot is taken");
        return;
    }
    const std::shared_ptr<sHudGoal> taken = takeQueuedGoal();
    if (!taken) {
        VR50::LogWarning("KHud::addGoal: no goal paper is queued");
        return;
    }
    taken->face->play("idle", false, str());
    goalSlots[size_t(slot)] = taken;
    const std::shared_ptr<KHudStage> stage = getStage();
    if (stage && !stage->isLevelEndShown()) {
        (void)PlaySoundAsset("audio/sfx/new_customer_upgrade_arrive", false);
    }
    paperLayer->removeChild(taken->paper);
    if (stage) stage->addChild(taken->paper, kSlotDepth);
    taken->face->setVisible(true);
    if (taken->countText) taken->countText->setVisible(true);
    layoutGoalPapers();
    refreshQueueImage();
}

void KHud::layoutGoalPapers() {
    for (int i = 0; i < int(goalSlots.size()); ++i) {
        std::shared_ptr<sHudGoal> record = goalSlots[size_t(i)];
        if (!record) continue;
        int j = i;
        for (int below = i - 1; below >= 0; --below) {
            if (!goalSlots[size_t(below)]) {
                goalSlots[size_t(below)] = record;
                goalSlots[size_t(i)] = nullptr;
                j = below;
                break;
            }
        }
        const str name = str::Format("goalpaper%d", j);
        record->paper->setName(name);
        const TVec2 target = GetSpecPosition(name);
        const TVec2 from = record->paper->getPosition();
        auto tween = std::make_shared<KInterpolator<TVec2>>(
            kSlotTweenMs, kTweenStepMs,
            [from, target](float t) { return EaseInOutQuadVec2(from, target, t); },
            weakBind(std::static_pointer_cast<KEntityDisplay>(record->paper),
                     &KEntityDisplay::placeAt),
            nullptr);
        addChild(tween, 0);
    }
}

std::shared_ptr<sHudGoal> KHud::findGoal(const std::shared_ptr<sGoalharvest>& record) const {
    if (!record) return nullptr;
    for (const auto& slot : goalSlots) {
        if (slot && slot->goal == record) return slot;
    }
    return nullptr;
}

int KHud::indexOfGoalRecord(const std::shared_ptr<sGoalharvest>& record) const {
    if (!record) return -1;
    for (int i = 0; i < int(goalSlots.size()); ++i) {
        if (goalSlots[size_t(i)] && goalSlots[size_t(i)]->goal == record) return i;
    }
    return -1;
}

void KHud::setGoalCount(const std::shared_ptr<sGoalharvest>& record, int delivered) {
    const std::shared_ptr<sHudGoal> hudGoal = findGoal(record);
    if (!hudGoal || !hudGoal->countText) return;
    hudGoal->countText->setText(str::Format("%d", delivered) + str::Format("/%d", record->count));
    hudGoal->face->playThen("ok", "idle", false);
}

void KHud::completeGoal(const std::shared_ptr<sGoalharvest>& record) {
    // A record the HUD never showed has no paper: nothing is counted or animated for it.
    const std::shared_ptr<sHudGoal> hudGoal = findGoal(record);
    if (!hudGoal) return;
    const std::shared_ptr<KHudStage> stage = getStage();
    if (stage) stage->addCompletedGoal();
    const std::shared_ptr<KEntityUpdate> paper = hudGoal->paper;
    if (VR50::FileExists("fx/exp_goal_done.lua")) {
        if (std::shared_ptr<KFxSprite> fx = CreateFxSprite("fx/exp_goal_done.lua")) {
            paper->addChild(fx, 900);
        }
    }
    const std::shared_ptr<KGameAnimatedSprite> done =
        CreateAnimatedSprite("misc/ticket_completed.xml");
    if (done) {
        paper->addChild(done, 90000);
        done->applySpec("goaldoneanim");
        done->setAnimation("main");
    }
    const std::weak_ptr<KEntityUpdate> weakPaper = paper;
    const std::weak_ptr<KGameAnimatedSprite> weakDone = done;
    addMessage(
        [weakPaper, weakDone] {
            const auto locked = weakPaper.lock();
            const auto sprite = weakDone.lock();
            if (locked && sprite) locked->removeChild(sprite);
        },
        kDoneAnimMs, 1, "");
    addMessage(weakBind(sharedHud(), &KHud::finishCompletedGoal, record), kPaperLeavesMs, 1, "");
    (void)PlaySoundAsset("audio/sfx/sfx_objective", false);
    hudGoal->face->play("check", false, str());
}

void KHud::finishCompletedGoal(const std::shared_ptr<sGoalharvest>& record) {
    const int slot = indexOfGoalRecord(record);
    const std::shared_ptr<sHudGoal> hudGoal = findGoal(record);
    if (slot < 0 || !hudGoal) return;
    const float bonus = KGameGlobal::getFloat("haltTimeDoneRequest", 0.0f);
    const std::shared_ptr<KHudStage> stage = getStage();
    if (stage) stage->showTimeBonus(hudGoal->paper->getWorldPosition(), bonus);
    if (const std::shared_ptr<KGameData> data = getGameData()) data->addHaltTime(bonus);
    if (stage) stage->removeChildDeferred(hudGoal->paper);
    goalSlots[size_t(slot)] = nullptr;
    layoutGoalPapers();
}

void KHud::updateGoalFaces(bool carryTest) {
    const std::shared_ptr<KHudStage> stage = getStage();
    const std::shared_ptr<KMapPlayer> player = stage ? stage->getMapPlayer() : nullptr;
    for (const auto& slot : goalSlots) {
        if (!slot || !slot->face) continue;
        const str current = slot->face->getCurrentSequence();
        const bool carried =
            carryTest && player && player->isCarrying(1, slot->goal ? slot->goal->plantKind : -1);
        if (carried) {
            if (current == "idle") slot->face->play("hey", false, str());
        } else if (current == "hey") {
            slot->face->play("idle", false, str());
        }
    }
}

// ---- upgrade papers ----

int KHud::findFreeUpgradeGoalSlot() const {
    for (int i = 0; i < int(upgradeGoalSlots.size()); ++i) {
        if (!upgradeGoalSlots[size_t(i)]) return i;
    }
    return -1;
}

std::shared_ptr<sHudGoalUpgrade> KHud::findUpgradeGoalByPlant(int plantKind) const {
    for (const auto& slot : upgradeGoalSlots) {
        if (slot && slot->upgrade && slot->upgrade->getPlantKind() == plantKind) return slot;
    }
    return nullptr;
}

int KHud::indexOfUpgradeGoal(const std::shared_ptr<sHudGoalUpgrade>& record) const {
    if (!record) return -1;
    for (int i = 0; i < int(upgradeGoalSlots.size()); ++i) {
        if (upgradeGoalSlots[size_t(i)] == record) return i;
    }
    return -1;
}

void KHud::showUpgradeGoal(const std::shared_ptr<KHudUpgrade>& upgrade) {
    if (!upgrade) return;
    // With all six slots taken the paper is left out: replacing slot 0 would leave the older
    // paper on the stage with no record to remove it by.
    const int slot = findFreeUpgradeGoalSlot();
    if (slot < 0) {
        VR50::LogWarning("KHud::showUpgradeGoal: every upgrade slot is taken");
        return;
    }
    const std::shared_ptr<KHudStage> stage = getStage();
    auto record = std::make_shared<sHudGoalUpgrade>();
    record->paper = MakeSprite("hud/upgrades/paper");
    record->paper->addChild(MakeSprite("hud/upgrades/frontpaper"), 0);
    const std::shared_ptr<KGameSprite> lock = MakeSprite("hud/upgrades/lock");
    record->paper->addChild(lock, 0);
    lock->applySpec("goal_upgrade_lock");
    record->paper->applySpec(str::Format("goalpaper%d", slot));
    upgradeGoalSlots[size_t(slot)] = record;

    const int plant = upgrade->getPlantKind();
    const str plantIcon = str::Format("mapitems/plants/%d/", plant) + "ico_upgrade";
    if (HasAsset(plantIcon)) {
        const std::shared_ptr<KGameSprite> icon = MakeSprite(plantIcon);
        record->paper->addChild(icon, 0);
        icon->applySpec("hud_goalUpgradeHarvest");
    }
    str upgradeIcon = "hud/upgrades/" + upgrade->getImageName();
    if (!HasAsset(upgradeIcon)) upgradeIcon = "editor/buttons/" + upgrade->getImageName();
    if (HasAsset(upgradeIcon)) {
        const std::shared_ptr<KGameSprite> icon = MakeSprite(upgradeIcon);
        record->paper->addChild(icon, 0);
        icon->applySpec("hud_goalUpgradeIco");
    }
    const std::shared_ptr<KGameData> data = getGameData();
    const int harvested = data ? data->getTotalHarvest(plant) : 0;
    record->countText =
        MakeText(str::Format("%d", harvested) + str::Format("/%d", upgrade->getRequiredHarvest()),
                 13, TRect(0, 0, 64, 32), 0);
    if (record->countText) {
        record->paper->addChild(record->countText, 2);
        record->countText->applySpec("hud_goalUpgradeHarvest_text");
    }
    if (stage) stage->addChild(record->paper, 0);
    record->upgrade = upgrade;
}

void KHud::updateUpgradeGoal(int plantKind) {
    const std::shared_ptr<sHudGoalUpgrade> record = findUpgradeGoalByPlant(plantKind);
    if (!record) return;
    const std::shared_ptr<KGameData> data = getGameData();
    const int harvested = data ? data->getTotalHarvest(record->upgrade->getPlantKind()) : 0;
    if (record->countText) {
        record->countText->setText(str::Format("%d", harvested) +
                                   str::Format("/%d", record->upgrade->getRequiredHarvest()));
    }
    if (record->upgrade->getRemainingHarvest() > 0) return;
    const int slot = indexOfUpgradeGoal(record);
    if (slot >= 0) upgradeGoalSlots[size_t(slot)] = nullptr;
    if (const std::shared_ptr<KHudStage> stage = getStage()) stage->removeChild(record->paper);
}

// ---- relax meter ----

int KHud::tokenStep() const {
    const std::shared_ptr<KGameData> data = getGameData();
    return data ? data->getTokenRank() : 1;
}

int KHud::tokensForRank(int rank) const {
    return KGameData::tokensForRank(rank);
}

int KHud::extraTokens() const {
    const std::shared_ptr<KGameData> data = getGameData();
    return data ? data->getExtraTokens() : 0;
}

void KHud::setTokensText(int done, int size) {
    if (tokensText) tokensText->setText(str::Format("%d/", done) + str::Format("%d", size));
}

void KHud::armBonus(bool setRelaxLevel) {
    if (!tokenButton || tokenButton->isVisible()) return;
    if (tokenButtonOff) tokenButtonOff->setVisible(false);
    tokenButton->setVisible(true);
    tokenButton->resetImage();
    bonusReady = true;
    if (tokenBar) tokenBar->setValue(1.0f, true);
    blinkTokenBarFull(true);
    if (tokensText) tokensText->setVisible(false);
    if (setRelaxLevel) relaxLevel = tokenStep();
    if (!bonusReadyAnim) {
        bonusReadyAnim = CreateAnimatedSprite("misc/bonus_ready.xml");
        if (bonusReadyAnim) {
            tokenButton->addChild(bonusReadyAnim, 0);
            bonusReadyAnim->applySpec("bonus_ready");
        }
    }
    if (bonusReadyAnim) bonusReadyAnim->setAnimation("main");
}

void KHud::updateTokenBar(int venueTokens) {
    if (bonusReady || !tokenBar) return;
    int tokens = venueTokens;
    const int s = tokenStep();
    const int prev = tokensForRank(s - 1);
    const int next = tokensForRank(s);
    int inStep = tokens - prev;
    float value = 0.0f;
    const bool beyond = s > kTokenSteps && tokens != tokensForRank(kTokenSteps);
    if (beyond) {
        tokens = extraTokens();
        // A fifteenth step of size 0 (from data) leaves the meter empty.
        const int size = tokensForRank(kTokenSteps + 1);
        value = size > 0 ? float(tokens) / float(size) : 0.0f;
        if (tokenButton && tokenButton->isVisible()) return;
    } else if (inStep < 0) {
        inStep = 0;
        value = 0.0f;
    } else {
        // A step of size 0 or less (missing or damaged thresholds) shows an empty meter.
        value = next - prev > 0 ? float(tokens - prev) / float(next - prev) : 0.0f;
    }
    if (KGameGlobal::getUserInt("last_level_full_tokenbar", 0) == 1) {
        value = 1.0f;
        KGameGlobal::setUserInt("last_level_full_tokenbar", 0);
        armBonus(true);
        bonusReady = true;
    }
    tokenBar->setValue(value, true);
    if (s > kTokenSteps) {
        setTokensText(extraTokens(), tokensForRank(kTokenSteps + 1));
    } else {
        setTokensText(inStep, next - prev);
    }
    if (value != 1.0f && tokensText) tokensText->setVisible(true);
    checkRelaxLevelUp();
    if (tokens > 0) blinkTokenBar(true);
}

void KHud::checkRelaxLevelUp() {
    const int s = tokenStep();
    const bool full = tokenBar && tokenBar->getValue() >= 1.0f;
    if (full || (relaxLevel != s && relaxLevel != -1)) {
        const bool wasVisible = tokenButton && tokenButton->isVisible();
        armBonus(false);
        const std::shared_ptr<KHudStage> stage = getStage();
        const int level = stage ? stage->getCurrentLevel() : 0;
        if (!wasVisible && (level == 3 || level == 4) && s == 2) {
            if (const auto tutorial = getTutorial()) tutorial->setState("TUTORIAL_TOKEN_START");
        }
        return;
    }
    relaxLevel = s;
}

void KHud::onTokenButtonClicked() {
    // A second click cannot pay twice: the first hides the button and disarms the bonus.
    if (!bonusReady) return;
    const int s = tokenStep();
    const std::shared_ptr<KHudStage> stage = getStage();
    const auto maren =
        std::dynamic_pointer_cast<KPlayerMaren>(stage ? stage->getMapPlayer() : nullptr);
    if (maren) maren->startZen();
    relaxLevel = s;
    if (tokenButton) tokenButton->setVisible(false);
    if (highlightBar) highlightBar->setVisible(false);
    if (highlightButton) highlightButton->setVisible(false);
    if (tokenButtonOff) tokenButtonOff->setVisible(true);
    bonusReady = false;
    (void)PlaySoundAsset("audio/sfx/sfx_relax_meter_click", false);
    if (tokenBar) tokenBar->setValue(0.0f, true);
    if (const auto tutorial = getTutorial()) {
        tutorial->showShadeWithCallback(kRelaxShadeMs,
                                        weakBind(sharedHud(), &KHud::applyRelaxBonus));
    }
    if (const std::shared_ptr<KGameData> data = getGameData()) data->setExtraTokens(0);
    if (tokenStep() > kTokenSteps) setTokensText(extraTokens(), tokensForRank(kTokenSteps + 1));
}

void KHud::applyRelaxBonus() {
    const std::shared_ptr<KHudStage> stage = getStage();
    const auto maren =
        std::dynamic_pointer_cast<KPlayerMaren>(stage ? stage->getMapPlayer() : nullptr);
    if (maren) maren->endZen();
    if (hooks_.addHeartsToAllPlants) {
        hooks_.addHeartsToAllPlants(KGameGlobal::getInt("incrementHeartsStressClock", 0), true);
    }
    if (tokenBar && VR50::FileExists("fx/leaf.lua")) {
        if (std::shared_ptr<KFxSprite> leaf = CreateFxSprite("fx/leaf.lua")) {
            tokenBar->addChild(leaf, 0);
            leaf->setWorldPosition(leaf->getWorldPosition() + TVec2(80, 25));
        }
    }
    if (const std::shared_ptr<KEntityUpdate> entity = tutorialEntity()) {
        entity->addMessage(weakBind(sharedHud(), &KHud::hideHeartsClock), 0, 1, "");
    }
    removeBlinker(kBlinkTokenBar);
    removeBlinker(kBlinkTokenButton);
    blinkTokenBarFull(false);
    if (stage)
        stage->showTimeBonus(TVec2(50, 680), float(KGameGlobal::getInt("haltTimePowerTokens", 0)));
    if (tokenButtonOff) tokenButtonOff->setVisible(true);
    if (tokensText) tokensText->setVisible(true);
    if (const auto tutorial = getTutorial()) tutorial->onEvent("click_token_button");
    if (bonusReadyAnim) bonusReadyAnim->stopAnimation();
}

void KHud::hideHeartsClock() {
    if (tokenBar) {
        if (const auto hearts = tokenBar->findChild("hearts_clock", -1)) hearts->setVisible(false);
    }
    checkRelaxLevelUp();
}

void KHud::removeBlinker(const char* name) {
    const std::shared_ptr<KEntityUpdate> entity = tutorialEntity();
    if (!entity) return;
    const auto found = std::dynamic_pointer_cast<KEntityUpdate>(entity->findChild(name, -1));
    if (!found) return;
    // Blinkers are switched off from timers and tween callbacks, inside the tutorial entity's
    // update; the removal waits for its end, and the name goes at once so that a blinker
    // switched on again in the same tick is not taken for the old one.
    if (auto owner = std::dynamic_pointer_cast<KEntityUpdate>(found->getParent())) {
        owner->removeChildDeferred(found);
    }
    found->setName(str());
}

void KHud::blink(const char* name, const std::shared_ptr<KGameSprite>& target, int duration,
                 int repeats, std::function<void()> onDone) {
    const std::shared_ptr<KEntityUpdate> entity = tutorialEntity();
    if (!entity || !target) return;
    auto tween = std::make_shared<KInterpolator<float>>(
        unsigned(duration), 0u, repeats, [](float t) { return EaseInOutQuad(1.0f, 0.0f, t); },
        weakBind(target, &KGameSprite::setAlpha), std::move(onDone));
    entity->addChildNamed(tween, name, 0);
}

void KHud::blinkTokenBar(bool on) {
    removeBlinker(kBlinkTokenBar);
    if (highlightBar) highlightBar->setVisible(false);
    if (!on || !highlightBar) return;
    highlightBar->setVisible(true);
    blink(kBlinkTokenBar, highlightBar, 300, 5, weakBind(sharedHud(), &KHud::blinkTokenBar, false));
}

void KHud::blinkTokenBarFull(bool on) {
    removeBlinker(kBlinkTokenButton);
    if (highlightButton) highlightButton->setVisible(false);
    if (!on || !highlightButton) return;
    highlightButton->setVisible(true);
    blink(kBlinkTokenButton, highlightButton, 300, -1, nullptr);
    (void)PlaySoundAsset("audio/sfx/sfx_relax_meter_full", false);
}

// ---- clock, score, hints ----

void KHud::setScore(int score, bool /*flag*/) {
    if (!scoreText) return;
    scoreText->setText(str::Format("%d", score));
    if (!goalBar) return;
    // A goal of 0 (from data) shows the bar empty instead of dividing by it.
    const int over = score > goal && expertGoal != 0 ? expertGoal : goal;
    const float value = over > 0 ? float(score) / float(over) : 0.0f;
    goalBar->setValue(value, goal > score);
}

void KHud::setGoal(int value) {
    if (!goalText) {
        goalText = MakeText("5151", 15, TRect(0, 0, 64, 32), 0);
        if (goalText) {
            goalText->applySpec("hud_goal_text");
            goalText->setVisible(false);
        }
    }
    if (goalText) goalText->setText(str::Format("%d", value));
    goal = value;
}

void KHud::enterExpertMode() {
    if (goalBar) {
        goalBar->setToFrame(32);
        goalBar->setFromFrame(17);
    }
    if (goalText) goalText->setText(str::Format("%d", expertGoal));
}

void KHud::setClockValue(float fractionDone) {
    if (clock) clock->setValue(fractionDone);
}

std::shared_ptr<KLevelClockDial> KHud::getClockDial() {
    if (!clock) return nullptr;
    return std::make_shared<KHudClockDial>(clock);
}

void KHud::blinkClock(bool on, int repeats, bool blinkStartSign, int durationMs) {
    const std::shared_ptr<KEntityUpdate> entity = tutorialEntity();
    if (!entity) return;
    if (!on) {
        removeBlinker(kBlinkClock);
        return;
    }
    if (entity->findChild(kBlinkClock, -1)) return;
    if (!blinkStartSign || !startSign) return;
    blink(kBlinkClock, startSign, durationMs, repeats, nullptr);
}

void KHud::blinkExpert(bool on, const str& image) {
    const std::shared_ptr<KEntityUpdate> entity = tutorialEntity();
    if (!entity) return;
    if (!on) {
        removeBlinker(kBlinkExpert);
        return;
    }
    if (entity->findChild(kBlinkExpert, -1)) return;
    const std::shared_ptr<KGameSprite> sprite = MakeSprite(image);
    addChild(sprite, 0);
    sprite->applySpec("clock_expert_tutorial");
    blink(kBlinkExpert, sprite, 1000, -1, nullptr);
}
