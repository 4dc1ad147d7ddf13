// The game as one campaign, in the real game (headless): a new player names herself in the
// chooser, starts the backyard's first level from the real venue map and plays every level of the
// backyard and the seaside in order, through each result and each shop (in each venue one
// purchase, in its first shop, its lesson over, that sells her one: what stands in the garden
// first): a won level's Continue leads straight into the next level, and after each venue's last
// level through its comic into the next venue; the run ends in the rooftop's first level. Nothing
// of a level may stay once it is left: when the next level is there, the level's stage and
// tutorial are gone, and the process's memory at the last such arrival is near the first's.
//
// The levels are played by the scripted player of the recorded runs (deliveries back to back, no
// waiting for the gardener to stand idle between them) and replayed from the records it wrote
// (`records/level<N>.txt`; VR50_UPDATE_REFERENCES=1 plays and records them again). A level runs on
// the game's logic alone; the screens between levels are drawn.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/File.h"
#include "game/core/KGameInput.h"
#include "game/editor/EditorView.h"
#include "game/editor/KGameEditorUser.h"
#include "game/garden/KMap.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/KDialogMetaMap.h"
#include "game/screen/LevelPlayer.h"
#include "game/screen/ShopPassSupport.h"
#include "game/upgrade/KUpgrade.h"
#include "game/upgrade/KUpgradesHandler.h"
#include "oslayer/d3d9/d3d9_device.h"
#include "oslayer/dxut/dxut.h"
#include "platform/app/GameState.h"
#include "support/Waiting.h"

#if defined(__SANITIZE_ADDRESS__)
#define CAMPAIGN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CAMPAIGN_SANITIZED 1
#endif
#endif

namespace {

using namespace game_run;
using level_player::LevelPlayer;
using level_player::MessageCloser;
using VR50::TVec2;

// The first level of the rooftop, where the campaign ends.
constexpr int kLastLevel = 21;
// A stuck run ends when neither its level nor its phase has moved on for this many frames and
// for the hang limit of wall time: a level's play takes at most about 50,000 frames (the
// venues' last levels), and the waits on the loader take wall time however cheap their frames
// are, so only a run that goes nowhere meets both.
constexpr int kStallFrames = 120000;

bool Updating() {
    const char* update = std::getenv("VR50_UPDATE_REFERENCES");
    return update != nullptr && std::string(update) == "1";
}

std::string RecordFile(int level) {
    return std::string(VR50_TEST_DIR) + "/records/level" + std::to_string(level) + ".txt";
}

// The process's resident memory in kB, once the allocator has handed back to the system what
// it keeps of freed blocks (so what is counted is what the game still holds).
long ResidentKb() {
    (void)malloc_trim(0);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// The kB the device's pictures take: the CPU copies of its textures other than render targets
// and the GL copies made of them (the GL driver keeps its copies in the process's memory). A
// render target (a stage's baked scenery) counts as the game's own memory.
long TextureKb() {
    d3d9::IDirect3DDevice9* device = dxut::DXUTGetD3D9Device();
    d3d9::IDirect3DTexture9* probe = nullptr;
    if (device == nullptr || device->CreateTexture(1, 1, 1, 0, d3d9::D3DFMT_A8R8G8B8,
                                                   d3d9::D3DPOOL_MANAGED, &probe, nullptr) != 0) {
        return 0;
    }
    // Every texture of the device, found through the state its textures share.
    const std::shared_ptr<d3d9::detail::Shared> shared = d3d9::detail::DataOf(probe)->shared;
    probe->Release();
    std::size_t bytes = 0;
    std::lock_guard<std::mutex> lock(shared->mutex);
    for (d3d9::detail::TextureData* texture : shared->textures) {
        if (texture->IsRenderTarget()) continue;
        std::lock_guard<std::mutex> own(texture->mutex);
        for (const d3d9::detail::Image& image : texture->images) {
            bytes += image.pixels.size() * sizeof(image.pixels[0]) + image.packed.size();
            if (texture->gpu) bytes += std::size_t(image.width) * image.height * 4;
        }
    }
    return long(bytes >> 10);
}

// Whether an upgrade stands in the garden once bought (a decoration or a placed object).
bool StandsInGarden(const std::shared_ptr<KUpgrade>& upgrade) {
    return upgrade &&
           (upgrade->kind == KUpgrade::kDecoration || upgrade->kind == KUpgrade::kObject);
}

// The shop as the campaign's player passes it: in a buying shop, one thing bought first (the
// first she can afford of what stands in the garden, on whichever tab and page; where the shop
// offers nothing of that sort, the first upgrade she can afford; the pass answers the price's
// question with yes), then the pass's own way out. Lessons are left to the pass: she buys only
// once the shop is quiet.
class CampaignShop {
public:
    explicit CampaignShop(bool buy) : buy_(buy) {}

    bool next(const std::shared_ptr<KGameMain>& main, TVec2* click, bool* due) {
        *due = false;
        const std::shared_ptr<KGameEditorUser> shop = RunningShop(main);
        if (buy_ && !picked_ && shop && editor_view::EditEnabled(*shop) &&
            !editor_view::HeldObject(*shop)) {
            const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
            const std::shared_ptr<KEntityInput> layer = main->getTutorial();
            const bool quiet = tutorial && !tutorial->isActive() &&
                               !tutorial->findPopUp("CONFIRM") && layer &&
                               !layer->findChild(KGameEditorUser::kPotChoiceName, 2);
            if (quiet && ++calls_ < ShopPass::kPace) return true;
            if (quiet) {
                calls_ = 0;
                *due = true;
                if (pick(shop, click)) return true;
                // Nothing she can afford: a later shop of the venue tries again.
                picked_ = true;
                *due = false;
            }
        }
        return pass_.next(main, click, due);
    }

private:
    // The slot to buy from, by the tab it is on: garden things first.
    bool pick(const std::shared_ptr<KGameEditorUser>& shop, TVec2* click) {
        const auto& tabs = editor_view::TabSlots(*shop);
        bool gardenOffered = false;
        for (size_t tab = 0; tab < tabs.size(); ++tab) {
            for (const auto& slot : tabs[tab]) {
                gardenOffered = gardenOffered || StandsInGarden(slot->getUpgrade().lock());
            }
        }
        for (size_t tab = 0; tab < tabs.size(); ++tab) {
            for (const auto& slot : tabs[tab]) {
                const std::shared_ptr<KUpgrade> upgrade = slot->getUpgrade().lock();
                if (!upgrade || (gardenOffered && !StandsInGarden(upgrade)) ||
                    slot->isPurchased() || slot->getPrice() <= 0 ||
                    slot->getPrice() > shop->getMoney()) {
                    continue;
                }
                if (editor_view::CurrentTab(*shop) != int(tab)) {
                    *click = editor_view::TabButtons(*shop)[tab]->getWorldPosition();
                    return true;
                }
                if (!slot->isVisible()) {
                    // On a later page of the tab.
                    if (++pages_ > kPageLimit) return false;
                    const auto nextPage =
                        editor_view::ControlLayer(*shop)->findChild("edit_button_nextO", -1);
                    if (!nextPage) return false;
                    *click = nextPage->getWorldPosition();
                    return true;
                }
                picked_ = true;
                *click = slot->getWorldPosition();
                return true;
            }
        }
        return false;
    }

    static constexpr int kPageLimit = 4;
    bool buy_;
    bool picked_ = false;
    int calls_ = 0;
    int pages_ = 0;
    ShopPass pass_;
};

// What the run saw of one level.
struct LevelSeen {
    std::string end;  // the level's end state
    int potsAtIntro = -1, potsInPlay = -1;
    std::string bought;  // what the level's shop sold her (its pending purchases at the end)
};

class CampaignRun : public ReplayRun {
protected:
    enum Phase { kToFirstLevel, kLevel, kResult, kDone };

    // Plays (recording) or replays the campaign from a new profile up to `lastLevel`'s intro.
    void RunCampaign(int lastLevel) {
        const bool recording = Updating();
        std::map<int, std::string> records;
        if (!recording) {
            for (int level = 1; level < lastLevel; ++level) {
                records[level] = ReadText(RecordFile(level));
                ASSERT_FALSE(records[level].empty()) << RecordFile(level);
            }
        }
        MenuToLevel toFirst(1, false, "Maren");
        Phase phase = kToFirstLevel;
        int level = 1, frames = 0, at = 0, ticks = 0;
        std::unique_ptr<LevelPlayer> player;
        std::unique_ptr<CampaignShop> shop;
        MessageCloser closeMessage;
        std::weak_ptr<KStage> leftStage;
        std::weak_ptr<KTutorial> leftTutorial;
        bool drawFrame = true;
        // Where the screens' trail stood as the level's result came up.
        size_t resultAt = 0;
        const auto quit = [] { VR50::TPlatform::Get()->PostQuit(0); };
        // The record of the level about to start, and whether it replays.
        const auto prepare = [&](int next) {
            const bool replaying = !recording && next < lastLevel;
            KGameGlobal::getInstance()->replay = replaying;
            if (!replaying) return;
            VR50::TFile file;
            const std::string& record = records[next];
            EXPECT_TRUE(file.Open(KStage::getRecordFileName(next), 1));
            EXPECT_EQ(file.Write(record.data(), int(record.size())), int(record.size()));
            EXPECT_TRUE(file.Close());
        };
        int movedLevel = 0, movedFrame = 0;
        Phase movedPhase = phase;
        auto movedAt = std::chrono::steady_clock::now();
        game_.update = [&](float elapsed) {
            game::onAppUpdate(elapsed);
            ++frames;
            if (level != movedLevel || phase != movedPhase) {
                movedLevel = level;
                movedPhase = phase;
                movedFrame = frames;
                movedAt = std::chrono::steady_clock::now();
            } else if (frames - movedFrame > kStallFrames &&
                       std::chrono::steady_clock::now() - movedAt > test_support::kHangLimit) {
                ADD_FAILURE() << "the campaign stopped making progress at level " << level;
                return quit();
            }
            screens_.Frame();
            const std::string top = TopName();
            switch (phase) {
                case kToFirstLevel:
                    drawFrame = true;
                    if (frames == 5) prepare(1);
                    if (toFirst.step(frames)) {
                        phase = kLevel;
                        player = std::make_unique<LevelPlayer>(true);
                        shop = nullptr;
                    }
                    return;
                case kLevel: {
                    const std::shared_ptr<KStage> stage = RunningStage();
                    // The game screen, or the message over it that a venue's last level ends with.
                    if ((top != "game" && top != "ok") || !stage ||
                        stage->getCurrentLevel() != level) {
                        return;
                    }
                    drawFrame = false;
                    LevelSeen& seen = seen_[level];
                    if (seen.potsAtIntro < 0) {
                        seen.potsAtIntro = int(level_player::Pots(stage).size());
                        if (level > 1) arrive(level - 1, leftStage, leftTutorial);
                        leftStage = stage;
                        leftTutorial = KTutorial::getInstance();
                    }
                    if (level == lastLevel) {
                        // The rooftop's first level is there: the campaign is over.
                        if (!PopUpAt("INTRO", kIntroX, kIntroY)) {
                            KGameLogic::getDefault()->setSpeed(5.0f);
                            return;
                        }
                        residentAtEnd_ = ResidentKb();
                        phase = kDone;
                        return quit();
                    }
                    if (!shop) {
                        // Each venue's shops until one of them sells her something.
                        const int venue = (level - 1) / 10;
                        shop = std::make_unique<CampaignShop>(purchases_.count(venue) == 0);
                    }
                    levelSlice(stage, recording, *player, *shop, closeMessage, ticks);
                    if (!level_player::EndShown()) return;
                    seen.end = LevelEnd::read(stage).text();
                    if (const auto upgrades = stage->getUpgradesHandler()) {
                        for (const VR50::str& name : upgrades->getPendingPurchases()) {
                            seen.bought += std::string(name.c_str()) + " ";
                            const bool garden = StandsInGarden(upgrades->findUpgrade(name));
                            auto bought = purchases_.find((level - 1) / 10);
                            if (bought == purchases_.end() || (garden && !bought->second.garden)) {
                                Purchase& purchase = purchases_[(level - 1) / 10];
                                purchase = Purchase();
                                purchase.level = level;
                                purchase.name = name.c_str();
                                purchase.garden = garden;
                            }
                        }
                    }
                    if (recording) {
                        records[level] = SavedRecord(level);
                    } else if (KGameInput::getInstance()->getMode() == KGameInput::kPlaying) {
                        // The level's clicks are over; Continue is the player's own.
                        KGameInput::getInstance()->stop();
                    }
                    if (level == 1) residentAfterFirst_ = ResidentKb();
                    std::printf("level %d: %s", level, seen.end.c_str());
                    if (seen.end.rfind("won 1\n", 0) != 0) {
                        ADD_FAILURE() << "level " << level << " was not won: " << seen.end;
                        return quit();
                    }
                    prepare(level + 1);
                    phase = kResult;
                    at = frames;
                    resultAt = screens_.Mark();
                    return;
                }
                case kResult: {
                    drawFrame = true;
                    // The card's tally runs on the logic: quicker at five ticks a frame.
                    KGameLogic::getDefault()->setSpeed(5.0f);
                    // Continue leads straight into the next level; after a venue's last level its
                    // comic leads into the next venue.
                    if (top == "game" && RunningStage() &&
                        RunningStage()->getCurrentLevel() == level + 1) {
                        if (screens_.Saw("comic", resultAt)) ++comics_;
                        if (screens_.Saw("metamap", resultAt)) mapAfter_.push_back(level);
                        nextLevel(level, player, shop);
                        phase = kLevel;
                        return;
                    }
                    if (frames > at + 5 && (frames - at) % 30 == 0 && level_player::EndShown()) {
                        PressAct("the result's Continue", kContinueX, kContinueY,
                                 [] { return !level_player::EndShown(); });
                    }
                    return;
                }
                case kDone:
                    return;
            }
        };
        game_.draw = [&] {
            if (!drawFrame && shotDue_.empty()) return;
            game::onAppDraw();
            if (!shotDue_.empty()) Shoot(shotDue_);
            shotDue_.clear();
        };
        EXPECT_EQ(Run(""), 0);
        KGameGlobal::getInstance()->replay = false;
        EXPECT_EQ(phase, kDone) << "the campaign ended at level " << level;
        if (recording) {
            for (const auto& [number, record] : records) {
                std::ofstream(RecordFile(number), std::ios::binary) << record;
            }
        }
    }

    void nextLevel(int& level, std::unique_ptr<LevelPlayer>& player,
                   std::unique_ptr<CampaignShop>& shop) {
        ++level;
        player = std::make_unique<LevelPlayer>(true);
        shop = nullptr;
    }

    // Up to one slice of the level's logic, tick by tick, the player's clicks between the ticks
    // (recording) or the record's (replaying); stops at the level's end or a message's wait.
    void levelSlice(const std::shared_ptr<KStage>& stage, bool recording, LevelPlayer& player,
                    CampaignShop& shop, MessageCloser& closeMessage, int& ticks) {
        const auto stop = [&] {
            if (level_player::EndShown() || !shotDue_.empty()) return true;
            if (recording ? player.AnswerMessage() : (closeMessage(), level_player::MessageDue())) {
                return true;
            }
            LevelSeen& seen = seen_[stage->getCurrentLevel()];
            // Tick by tick: a shop can come and go within one slice.
            watchPurchase(stage, stage->getCurrentLevel());
            if (seen.potsInPlay < 0 && stage->isPlaying() && Gardener(stage)) {
                seen.potsInPlay = int(level_player::Pots(stage).size());
            }
            return false;
        };
        const auto play = [&](TVec2* point) { return playerStep(stage, player, shop, point); };
        RunLogicSlice(stop, recording ? std::function<bool(TVec2*)>(play) : nullptr, ticks);
    }

    // The level's player, with the campaign's shop in place of the plain pass once the intro
    // has been started.
    static bool playerStep(const std::shared_ptr<KStage>& stage, LevelPlayer& player,
                           CampaignShop& shop, TVec2* point) {
        VR50::TGameState* state = VR50::TGameState::Instance();
        const bool shopTime = state != nullptr && state->GetState("UpgradeTime") == "1";
        if (shopTime && !PopUpAt("INTRO", kIntroX, kIntroY)) {
            bool due = false;
            if (shop.next(FindGameMain(), point, &due)) return due && point->x >= 0;
        }
        return player.Step(stage, point);
    }

    // The next level's arrival after a won level, as soon as its stage is there: what is left of
    // the level before, and the memory with one level loaded.
    struct Arrival {
        int afterLevel = 0;
        bool levelGone = false;
        int current = 0;  // the script's current level
        long resident = 0;
        long pictures = 0;  // of it, the device's textures
    };

    void arrive(int afterLevel, const std::weak_ptr<KStage>& leftStage,
                const std::weak_ptr<KTutorial>& leftTutorial) {
        Arrival arrival;
        arrival.afterLevel = afterLevel;
        arrival.levelGone = leftStage.expired() && leftTutorial.expired();
        arrival.current = int(KDialogMetaMap::scriptNumber("gCurrentLevel"));
        arrival.resident = ResidentKb();
        arrival.pictures = TextureKb();
        arrivals_.push_back(arrival);
    }

    // A venue's purchase, and what the venue's later levels showed of it.
    struct Purchase {
        int level = 0;
        std::string name;
        bool garden = false;    // it stands in the garden
        int checkedIn = 0;      // the later level whose garden was looked at
        bool standing = false;  // that level's map held it
        TVec2 at;               // where it stood there
        bool shopSeen = false;  // a later shop of the venue was up
        bool offeredAgain = false;
    };

    // In the levels after a venue's purchase: the later shops do not offer it again, and a
    // garden thing stands in the next level's garden at its placement.
    void watchPurchase(const std::shared_ptr<KStage>& stage, int level) {
        const auto found = purchases_.find((level - 1) / 10);
        if (found == purchases_.end() || level <= found->second.level) return;
        Purchase& purchase = found->second;
        const std::shared_ptr<KGameEditorUser> shop = RunningShop(FindGameMain());
        if (shop && editor_view::EditEnabled(*shop)) {
            purchase.shopSeen = true;
            for (const auto& slots : editor_view::TabSlots(*shop)) {
                for (const auto& slot : slots) {
                    const std::shared_ptr<KUpgrade> upgrade = slot->getUpgrade().lock();
                    if (upgrade && std::string(upgrade->name.c_str()) == purchase.name &&
                        !slot->isPurchased()) {
                        purchase.offeredAgain = true;
                    }
                }
            }
        }
        if (purchase.checkedIn != 0 || !purchase.garden || !stage->isPlaying()) return;
        purchase.checkedIn = level;
        const std::shared_ptr<KUpgradesHandler> upgrades = stage->getUpgradesHandler();
        const std::shared_ptr<KUpgrade> upgrade =
            upgrades ? upgrades->findUpgrade(purchase.name.c_str()) : nullptr;
        const std::shared_ptr<KMap> map = stage->getMap();
        if (!upgrade || !map) return;
        // A decoration stands in the scenery, which the map draws from a picture of it once
        // built (so it is not among the map's children); an object stands on the map.
        const VR50::str where = KUpgrade::getLocationName(upgrade);
        std::shared_ptr<KEntityDisplay> placed;
        if (const auto scenery = map->getSceneryRoot()) placed = scenery->findChild(where, -1);
        if (!placed || placed == map->getSceneryRoot()) placed = map->findChild(where, -1);
        if (!placed || placed == map) return;
        purchase.standing = true;
        purchase.at = placed->getPosition();
        // The garden with it, to be looked at (drawn only then: a replay draws no level frame).
        const char* folder = std::getenv("VR50_SCREENSHOT_DIR");
        if (folder != nullptr && *folder != '\0') {
            shotDue_ = "campaign_" + purchase.name + "_in_level" + std::to_string(level);
        }
    }

    std::map<int, LevelSeen> seen_;
    std::vector<Arrival> arrivals_;
    std::vector<int> mapAfter_;  // the levels after which the venue map came up
    std::string shotDue_;        // the frame to write at the next draw
    int comics_ = 0;
    // Each venue's purchase, by venue (0 the backyard).
    std::map<int, Purchase> purchases_;
    long residentAfterFirst_ = -1;
    long residentAtEnd_ = -1;

    // What every campaign run must show, up to `lastLevel`.
    void ExpectTheCampaign(int lastLevel) {
        for (int level = 1; level < lastLevel; ++level) {
            SCOPED_TRACE(level);
            EXPECT_EQ(seen_[level].end.rfind("won 1\n", 0), 0u) << seen_[level].end;
        }
        // After every level the next one, straight on (a venue's last through its comic), never
        // by the venue map; nothing of the level left is there.
        std::vector<int> expected;
        for (int level = 1; level < lastLevel; ++level) expected.push_back(level);
        std::vector<int> after;
        for (const Arrival& arrival : arrivals_) {
            SCOPED_TRACE(arrival.afterLevel);
            after.push_back(arrival.afterLevel);
            EXPECT_TRUE(arrival.levelGone) << "the level's stage or tutorial outlived its screen";
            EXPECT_EQ(arrival.current, arrival.afterLevel + 1);
        }
        EXPECT_EQ(after, expected);
        EXPECT_TRUE(mapAfter_.empty()) << "the map came up after level " << mapAfter_.front();
        EXPECT_EQ(comics_, (lastLevel - 1) / 10) << "each venue's end goes through its comic";
        // What the venues' shops sold her, each something for its garden; what she bought is not
        // offered again.
        for (int venue = 0; venue < (lastLevel - 1) / 10; ++venue) {
            SCOPED_TRACE(venue + 1);
            const auto found = purchases_.find(venue);
            if (found == purchases_.end()) {
                ADD_FAILURE() << "venue " << venue + 1 << "'s shops sold her nothing";
                continue;
            }
            const Purchase& purchase = found->second;
            std::printf("venue %d: level %d's shop sold %s%s", venue + 1, purchase.level,
                        purchase.name.c_str(), purchase.garden ? "" : " (not in the garden)\n");
            if (purchase.garden) {
                std::printf(", standing at (%.0f, %.0f) in level %d\n", purchase.at.x,
                            purchase.at.y, purchase.checkedIn);
            }
            EXPECT_TRUE(purchase.shopSeen) << "no later shop of the venue to look in";
            EXPECT_FALSE(purchase.offeredAgain) << purchase.name << " was offered again";
        }
        // What she bought for a garden is seen at its placement in the venue's next level (not at
        // the garden's corner, where a missing placement puts it).
        for (const auto& [venue, purchase] : purchases_) {
            SCOPED_TRACE(venue + 1);
            EXPECT_TRUE(purchase.garden) << purchase.name << " does not stand in the garden";
            EXPECT_NE(purchase.checkedIn, 0);
            EXPECT_TRUE(purchase.standing) << purchase.name << " is not in the garden";
            EXPECT_FALSE(purchase.at.x == 0 && purchase.at.y == 0)
                << purchase.name << " stands at the garden's corner, not at its placement";
        }
        std::printf("resident memory: %ld kB after level 1, %ld kB at level %d\n",
                    residentAfterFirst_, residentAtEnd_, lastLevel);
        // The memory is compared between arrivals within a venue (one through a comic brings a
        // new venue's pictures and scenery).
        std::vector<Arrival> inVenue;
        for (const Arrival& arrival : arrivals_) {
            std::printf("  level %d after level %d: %ld kB, %ld kB of it pictures\n",
                        arrival.afterLevel + 1, arrival.afterLevel, arrival.resident,
                        arrival.pictures);
            if (arrival.afterLevel % 10 != 0) inVenue.push_back(arrival);
        }
        ASSERT_FALSE(inVenue.empty());
#ifndef CAMPAIGN_SANITIZED
        // No level is kept. Each arrival holds one level (its stage, its tree and its baked
        // scenery). What a venue's arrivals gain is its pictures: the GL copies its levels make
        // the first time they draw one (about 1.5 MB over a venue), kept while it is played and
        // gone with it; and the first venue shows every kind of screen for the first time. So
        // from the second venue's first arrival on, the memory apart from the pictures stays near
        // that arrival's (a stage kept per level adds its tree and its baked scenery at each).
        // The whole run's last arrival is near its first too, with room for the GL copies of the
        // large pictures, which the idle rule lets go on its own timing, and for what the
        // backyard shows for the first time after its first level (a stage kept per level adds
        // 60 MB over the run). Beside heavy work on the other cores the arrivals of the second
        // venue have come out up to 9 MB apart; a stage kept per level passes 12 MB by its third
        // level. The sanitizer's quarantine keeps freed memory, so it is not measured there, nor
        // over one venue alone.
        if (lastLevel > 11) {
            const auto apart = [](const Arrival& arrival) {
                return arrival.resident - arrival.pictures;
            };
            const auto second =
                std::find_if(inVenue.begin(), inVenue.end(),
                             [](const Arrival& arrival) { return arrival.afterLevel > 10; });
            ASSERT_NE(second, inVenue.end());
            for (auto arrival = second; arrival != inVenue.end(); ++arrival) {
                SCOPED_TRACE(arrival->afterLevel);
                EXPECT_LT(apart(*arrival) - apart(*second), kResidentSlackKb)
                    << "memory apart from the pictures since the second venue's first arrival";
            }
            EXPECT_LT(inVenue.back().resident - inVenue.front().resident, kRunSlackKb);
        }
#endif
    }

    static constexpr long kResidentSlackKb = 12 * 1024;
    static constexpr long kRunSlackKb = 24 * 1024;
};

#ifndef CAMPAIGN_SANITIZED
// The backyard and the seaside in order, into the rooftop's first level.
TEST_F(CampaignRun, TwoVenuesFromTheFirstStartIntoTheThird) {
    RunCampaign(kLastLevel);
    ExpectTheCampaign(kLastLevel);
}
#endif

// The backyard alone, through its comic into the seaside's first level: the chained run the
// sanitizers check (the whole campaign costs too much there).
TEST_F(CampaignRun, TheBackyardIntoTheSeaside) {
    if (Updating()) GTEST_SKIP() << "the records come from the whole campaign's run";
    RunCampaign(11);
    ExpectTheCampaign(11);
}

#ifndef CAMPAIGN_SANITIZED
// The game's end: level 50 won (its committed record replayed, from a profile that has won every
// level before it), the result's Continue leads through the last comic, which has no movie
// player, to the main menu: never into a level 51, which has no file.
TEST_F(CampaignRun, TheLastLevelWonLeadsToTheMainMenu) {
    const level_player::LevelCase* last = nullptr;
    for (const level_player::LevelCase& c : level_player::kLevelCases) {
        if (c.level == 50 && !c.hard) last = &c;
    }
    ASSERT_NE(last, nullptr);
    const std::string record = ReadText(level_player::RecordPath(*last));
    ASSERT_FALSE(record.empty()) << level_player::RecordPath(*last);
    LevelReplay replay;
    replay.level = 50;
    replay.setUp = [last] {
        level_player::BringGarden(*last);
        for (int level = 1; level < 50; ++level) {
            KGameGlobal::setUserInt(VR50::str::Format("win_level%d", level), 1);
        }
    };
    MessageCloser closeMessage;
    size_t fromResult = 0;  // where the screens' trail stood as the result came up
    std::string end;
    int frames = 0, ticks = 0, at = 0, menuAt = 0;
    const auto quit = [] { VR50::TPlatform::Get()->PostQuit(0); };
    const auto start = std::chrono::steady_clock::now();
    game_.update = [&](float elapsed) {
        game::onAppUpdate(elapsed);
        ++frames;
        if (frames == 5) {
            VR50::TFile file;
            EXPECT_TRUE(file.Open(KStage::getRecordFileName(50), 1));
            EXPECT_EQ(file.Write(record.data(), int(record.size())), int(record.size()));
            EXPECT_TRUE(file.Close());
        }
        StartLevel(frames, replay, true);
        if (frames > kStallFrames &&
            std::chrono::steady_clock::now() - start > test_support::kHangLimit) {
            ADD_FAILURE() << "stuck after " << screens_.Path(fromResult);
            return quit();
        }
        if (frames < 10) return;
        const std::string top = TopName();
        if (end.empty()) {
            const std::shared_ptr<KStage> stage = RunningStage();
            if (!stage || stage->getCurrentLevel() != 50) return;
            RunLogicSlice(
                [&] {
                    return level_player::EndShown() || (closeMessage(), level_player::MessageDue());
                },
                nullptr, ticks);
            if (!level_player::EndShown()) return;
            end = LevelEnd::read(stage).text();
            if (KGameInput::getInstance()->getMode() == KGameInput::kPlaying) {
                KGameInput::getInstance()->stop();
            }
            at = frames;
            screens_.Frame();
            fromResult = screens_.Mark() - 1;
            return;
        }
        screens_.Frame();
        if (top == "mainmenu") {
            // Its buttons come with its first frames.
            if (menuAt == 0) menuAt = frames;
            if (frames < menuAt + 30) return;
            Shoot("last_level_main_menu");
            return quit();
        }
        if (top == "game" && !level_player::EndShown()) {
            ADD_FAILURE() << "a level started after the last: " << screens_.Path(fromResult);
            return quit();
        }
        KGameLogic::getDefault()->setSpeed(5.0f);
        if ((frames - at) % 30 == 0 && level_player::EndShown()) {
            PressAct("the result's Continue", kContinueX, kContinueY,
                     [] { return !level_player::EndShown(); });
        }
    };
    game_.draw = [&] {
        if (!end.empty()) game::onAppDraw();
    };
    EXPECT_EQ(Run(""), 0);
    KGameGlobal::getInstance()->replay = false;
    EXPECT_EQ(end.rfind("won 1\n", 0), 0u) << end;
    EXPECT_EQ(screens_.Names(fromResult), (std::vector<std::string>{"game", "comic", "mainmenu"}));
}
#endif

#ifndef CAMPAIGN_SANITIZED
// What the seaside's shops sell stands where it belongs in the next level: the palm in its
// painted tyres in the plain tyre planter's place, the paper lanterns along the railing in the
// plain railing's. The level-16 record replayed a few seconds for a player who bought them at
// levels 12 and 15; with VR50_SCREENSHOT_DIR set the garden is written as
// "seaside_bought_decorations".
TEST_F(CampaignRun, TheSeasidesBoughtDecorationsStandInItsGarden) {
    const level_player::LevelCase c = level_player::LevelCases(16, 16).front();
    LevelReplay replay;
    replay.record = level_player::RecordPath(c);
    replay.level = c.level;
    replay.setUp = [c] {
        level_player::BringGarden(c);
        KGameGlobal::setUserInt("upgrade2_tirepalm", 12);
        KGameGlobal::setUserInt("upgrade2_fencelights", 15);
    };
    const auto playing = [](const std::shared_ptr<KStage>& stage, int ms) {
        return stage->isPlaying() && stage->getElapsed() > ms;
    };
    bool shot = false;
    replay.shot = [&](const std::shared_ptr<KStage>& stage) {
        if (shot || !playing(stage, 2000)) return std::string();
        shot = true;
        return std::string("seaside_bought_decorations");
    };
    replay.end = [&](const std::shared_ptr<KStage>& stage) {
        if (!playing(stage, 3000)) return std::string();
        const std::shared_ptr<KGameSprite> root = stage->getMap()->getSceneryRoot();
        std::ostringstream out;
        for (const char* name : {"tirepalm_loc", "fencelights_loc", "backtire", "Afence"}) {
            const std::shared_ptr<KEntityDisplay> found = root->findChild(name, -1);
            out << name << " " << (found != nullptr);
            if (found) out << " " << found->getPosition().x << " " << found->getPosition().y;
            out << "\n";
        }
        return out.str();
    };
    EXPECT_EQ(Replay(replay),
              "tirepalm_loc 1 -382 -174\nfencelights_loc 1 0 -204\nbacktire 0\nAfence 0\n");
}
#endif

}  // namespace
