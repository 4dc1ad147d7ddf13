// Sound assets, instances and the manager, driven by hand: the device is virtual, so no sound
// thread runs and every service pass is the test's; the engine timer moves only when the test
// says so. Without a device the thread runs, and its passes find what the test's find.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "SoundTestSupport.h"
#include "core/assets/AssetManager.h"
#include "core/base/Log.h"
#include "core/files/Settings.h"
#include "platform/sound/OggDataSource.h"
#include "platform/sound/Sound.h"
#include "platform/sound/SoundInstance.h"
#include "platform/sound/SoundInstanceData.h"
#include "platform/sound/SoundManager.h"

namespace VR50::soundtest {
namespace {

// Runs whole sounds from encoded files through assets, instances and the manager, and checks the
// result at the device: buffer volume, buffer status and mixed samples. SetUp writes two Ogg files
// to a temporary folder and creates the asset manager and then the sound manager, which opens the
// device named by the backend. Tests obtain a sound, play it, and call Pass to service the manager
// and mix one chunk; clocks and fades move only through the fake timer. Log text, settings and the
// current manager are shared by the whole process, so TearDown puts them back for the next test.
class SoundManagerTest : public ::testing::Test {
protected:
    explicit SoundManagerTest(const char* backend = "virtual") : backend_(backend) {}

    void SetUp() override {
        VR50_REQUIRE_OGG_ENCODER();
        RegisterOggSupport();
        // Opened before the manager is created, so that messages about opening the device land in
        // this log; the test without a device looks for one.
        OpenLogFile(folder_.Path().c_str());
        ASSERT_TRUE(WriteOgg(folder_, "blip.ogg", 44100 * 3 / 10));  // 0.3 s
        ASSERT_TRUE(WriteOgg(folder_, "long.ogg", 44100 * 3));
        assets_ = std::make_unique<TAssetManager>();
        manager_ = std::make_unique<TSoundManager>();
    }
    void TearDown() override {
        // The manager goes first, because its instances may still hold sounds of the asset
        // manager. TearDown also runs when SetUp gave up early; both pointers are then null and
        // the resets do nothing.
        manager_.reset();
        assets_.reset();
        OpenLogFile(nullptr);
        SetSetting("warnondeadsound", "0");
    }

    TSoundHandle Sound(const std::string& name, const char* options = "") {
        // The true has the sound loaded before Get returns; with false it is only queued at the
        // loader.
        return TSound::Get(folder_.EnginePath(name) + options, true);
    }
    std::string Log() const {
        std::ifstream in(GetLogFilePath().c_str());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static int32_t DeviceVolume(const TSoundInstanceHandle& instance) {
        // Starts at 1, which no attenuation can be (they run from -10000 to 0), so a value that
        // was never written cannot pass for full volume.
        dsound::LONG v = 1;
        EXPECT_EQ(instance->GetData()->GetBuffer()->GetVolume(&v), dsound::DS_OK);
        return v;
    }
    static dsound::DWORD Status(const TSoundInstanceHandle& instance) {
        dsound::DWORD s = 0;
        instance->GetData()->GetBuffer()->GetStatus(&s);
        return s;
    }
    // One sound-thread pass after 30 ms of audio.
    void Pass(std::vector<int16_t>* out = nullptr) {
        // Service runs before the mix, so a sound started just before Pass is heard from the first
        // frame of this chunk. The timer is not moved here: a test that needs a fade or an
        // instance clock to advance must call timer_.Advance itself.
        manager_->Service();
        std::vector<int16_t> chunk(kFramesPerPass * 2);
        // Without a device the chunk keeps its zeros, and out still grows by one pass of silence.
        if (dsound::IDirectSound8* ds = GetDirectSound()) {
            dsound::MixFrames(ds, chunk.data(), kFramesPerPass);
        }
        if (out) out->insert(out->end(), chunk.begin(), chunk.end());
    }

    TFakeTimer timer_;
    TBackend backend_;
    TTempFolder folder_;
    std::unique_ptr<TAssetManager> assets_;
    std::unique_ptr<TSoundManager> manager_;
};

TEST(SoundNames, GroupAndInMemoryOptions) {
    struct Case {
        const char* name;
        const char* file;
        int group;
        bool inMemory;
    };
    // The file name ends at the first question mark. In "audio/x.ogg?sound=1,group=1?inmemory" the
    // unknown option is passed over and the second question mark does not end the options, so the
    // result is group 1, in memory. A group that is empty or not a number gives 0, while a
    // negative one is kept.
    const Case cases[] = {
        {"audio/sfx/ui_write_name.ogg?group=0", "audio/sfx/ui_write_name.ogg", 0, false},
        {"audio/x.ogg?group=0,inmemory", "audio/x.ogg", 0, true},
        {"audio/x.ogg?group=1,music=1", "audio/x.ogg", 1, false},
        {"audio/x.ogg?group=2,music=1", "audio/x.ogg", 2, false},
        {"audio/x.ogg?music=1", "audio/x.ogg", 0, false},
        {"audio/x.ogg?group=", "audio/x.ogg", 0, false},
        {"audio/x.ogg?group=loud", "audio/x.ogg", 0, false},
        {"audio/x.ogg?group=-3", "audio/x.ogg", -3, false},
        {"audio/x.ogg?sound=1,group=1?inmemory", "audio/x.ogg", 1, true},
        {"audio/x.ogg", "audio/x.ogg", 0, false},
        {"inmemory/group=4.ogg", "inmemory/group=4.ogg", 0, false},  // options only after "?"
        {"inmemory/group=4.ogg?group=5", "inmemory/group=4.ogg", 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TSoundName parsed = ParseSoundName(c.name);
        EXPECT_EQ(parsed.fileName, str(c.file));
        EXPECT_EQ(parsed.group, c.group);
        EXPECT_EQ(parsed.inMemory, c.inMemory);
    }
}

TEST_F(SoundManagerTest, OneAssetPerWholeNameAndNothingCachedForMissingFiles) {
    TSoundHandle music = Sound("blip.ogg", "?group=1,music=1");
    ASSERT_TRUE(music);
    EXPECT_EQ(music->GetGroup(), 1);
    EXPECT_FALSE(music->IsInMemory());
    // The options belong to the key the sound is found under, not to its name, so two assets can
    // report the same file.
    EXPECT_EQ(music->GetName(), folder_.EnginePath("blip.ogg"));
    EXPECT_EQ(Sound("blip.ogg", "?group=1,music=1"), music);
    EXPECT_EQ(TSound::Find(folder_.EnginePath("blip.ogg") + "?group=1,music=1"), music);

    TSoundHandle effect = Sound("blip.ogg", "?group=0,inmemory");
    ASSERT_TRUE(effect);
    EXPECT_NE(effect, music);
    EXPECT_TRUE(effect->IsInMemory());

    TSoundHandle bare = Sound("blip", "?inmemory");  // completed with ".ogg"
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->GetName(), folder_.EnginePath("blip.ogg"));
    // The file was written with 44100 * 3 / 10 = 13230 frames, which at 44100 Hz is 0.3 s.
    EXPECT_NEAR(bare->GetLength(), 0.3f, 1e-4f);

    EXPECT_FALSE(TSound::Get("", true));
    // Asked for twice, so that an entry left behind by the first failure would show up as a sound
    // on the second.
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(Sound("missing.ogg", "?group=1"));
    EXPECT_FALSE(TSound::Find(folder_.EnginePath("missing.ogg") + "?group=1"));

    // The asset manager hands sound names to TSound::Get.
    TSoundHandle viaManager =
        CastToSound(assets_->LoadAsset(folder_.EnginePath("blip.ogg") + "?group=4", true, true));
    ASSERT_TRUE(viaManager);
    EXPECT_EQ(viaManager->GetGroup(), 4);

    // Queued at the loader, then finished by Play.
    TSoundHandle queued = TSound::Get(folder_.EnginePath("long.ogg"), false);
    // The name without options has not been used before in this test, so the sound cannot come
    // ready from an earlier load.
    ASSERT_TRUE(queued);
    EXPECT_TRUE(queued->Play(false, 0.0f));
}

TEST_F(SoundManagerTest, AnotherKindOfAssetUnderTheNameIsNotASound) {
    const str name = folder_.EnginePath("blip.ogg") + "?group=3";
    auto other = std::make_shared<TAsset>();
    // A plain TAsset takes the exact key a sound would use. Find has to look at the kind of asset
    // and not only at the name.
    assets_->AddAsset(name, other, false);
    EXPECT_FALSE(TSound::Find(name));
    TSoundHandle sound = TSound::Get(name, true);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->GetGroup(), 3);
    // The sound made by Get has taken over the name, so later lookups no longer meet the plain
    // asset.
    EXPECT_EQ(TSound::Find(name), sound);
}

TEST_F(SoundManagerTest, UndecodableSoundFailsOnceAndPlaysNothing) {
    // Both files exist but hold only a repeated byte, so the asset can be created and it is the
    // decoding that fails.
    ASSERT_TRUE(folder_.Write("bad.ogg", std::vector<uint8_t>(3000, 0x11)));
    ASSERT_TRUE(folder_.Write("voice.spx", std::vector<uint8_t>(3000, 0x11)));
    for (const char* name : {"bad.ogg", "voice.spx"}) {
        SCOPED_TRACE(name);
        TSoundHandle sound = Sound(name);
        ASSERT_TRUE(sound);
        EXPECT_FALSE(sound->Play(false, 0.0f));
        // The second attempt must fail from the remembered load state; trying the file again would
        // add another line to the log counted below.
        EXPECT_FALSE(sound->Play(true, 0.0f));
        EXPECT_EQ(sound->GetLength(), 0.0f);
        EXPECT_EQ(sound->GetLoadState(), TAsset::kLoadFailed);
    }
    const std::string log = Log();
    EXPECT_EQ(Count(log, "TSound Loader: No valid sound file found: " +
                             std::string(folder_.EnginePath("bad.ogg").c_str())),
              1u);
    // Two messages for four Play calls: one for each file.
    EXPECT_EQ(Count(log, "TSound Loader: No valid sound file found"), 2u);
    EXPECT_EQ(manager_->GetInstanceCount(), 0u);
}

TEST_F(SoundManagerTest, PlayedSoundReachesTheDeviceSampleForSample) {
    TSoundHandle sound = Sound("blip.ogg", "?group=0,inmemory");
    ASSERT_TRUE(sound);
    TSoundDataSourceHandle source = sound->GetDataSource();
    std::vector<int16_t> reference(size_t(source->GetByteLength() / 2));
    // The reference is read from the same decoded source the instance uses, so the comparison
    // below is exact and needs no tolerance for the Ogg compression.
    ASSERT_EQ(source->Read(reference.data(), 0, uint32_t(source->GetByteLength())),
              source->GetByteLength());

    std::weak_ptr<TSoundInstance> watch = sound->Play(false, 0.0f);  // the caller lets go
    ASSERT_FALSE(watch.expired());
    std::vector<int16_t> out;
    // 200 passes are 264600 frames, about two rounds of the buffer. The sound is only 13230 frames
    // long, so the limit is reached only if it is never retired.
    for (int pass = 0; pass < 200 && manager_->GetInstanceCount() > 0; ++pass) Pass(&out);
    EXPECT_EQ(manager_->GetInstanceCount(), 0u);
    EXPECT_TRUE(watch.expired());
    ASSERT_GT(out.size(), reference.size());
    // The first pass fills and starts the buffer: the sound, then silence until it is retired.
    for (size_t i = 0; i < reference.size(); ++i) ASSERT_EQ(out[i], reference[i]) << i;
    for (size_t i = reference.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
}

TEST_F(SoundManagerTest, VolumeMapping) {
    struct Case {
        float volume;
        int32_t attenuation;
    };
    // Between 0 and 1 the value is -5000 * (1 - volume), cut towards zero: 0.5 gives -2500, and
    // 1e-6 gives -4999.995, so -4999. Exactly 0 is a case of its own and gives full silence,
    // -10000. Negative volumes go on along the same line, -0.5 giving -7500, until the result is
    // held at -10000; volumes above 1 are held at 0.
    const Case cases[] = {
        {0.0f, -10000},  {1.0f, 0},       {0.5f, -2500},   {0.01f, -4950},
        {1e-6f, -4999},  {2.0f, 0},       {-1.0f, -10000}, {-0.5f, -7500},
        {-2.0f, -10000}, {-3.0f, -10000},  // past the device's range: held at its edge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        EXPECT_EQ(VolumeToAttenuation(c.volume), c.attenuation);
    }

    manager_->SetGroupVolume(1, 0.5f);
    manager_->SetMasterVolume(0.8f);
    // Group -1 stands for the master volume alone. Group 1 gives 0.5 * 0.8 = 0.4, and group 7,
    // never set, counts as 1 and gives 0.8.
    EXPECT_FLOAT_EQ(manager_->GetVolume(-1), 0.8f);
    EXPECT_FLOAT_EQ(manager_->GetVolume(1), 0.4f);
    EXPECT_FLOAT_EQ(manager_->GetVolume(7), 0.8f);
    EXPECT_FLOAT_EQ(manager_->GetEffectiveVolume(1), 0.4f);
    EXPECT_FLOAT_EQ(manager_->GetEffectiveVolume(-1), 0.8f);
}

TEST_F(SoundManagerTest, GroupVolumesReachSoundsAlreadyPlaying) {
    // The sound handles are temporaries that die on this line. The instances play on because, with
    // warnondeadsound off, each keeps its sound alive.
    TSoundInstanceHandle music = Sound("long.ogg", "?group=1")->Play(true, 0.0f);
    TSoundInstanceHandle effect = Sound("long.ogg", "?group=0")->Play(true, 0.0f);
    Pass();
    EXPECT_EQ(DeviceVolume(music), 0);
    manager_->SetGroupVolume(1, 0.5f);  // applied at once, not at the next pass
    EXPECT_EQ(DeviceVolume(music), -2500);
    EXPECT_EQ(DeviceVolume(effect), 0);
    manager_->SetMasterVolume(0.0f);
    EXPECT_EQ(DeviceVolume(music), -10000);
    EXPECT_EQ(DeviceVolume(effect), -10000);
    manager_->SetMasterVolume(1.0f);
    manager_->SetGroupVolume(1, 3.0f);  // a factor above 1 stays within the device's range
    EXPECT_EQ(DeviceVolume(music), 0);
    Pass();
    EXPECT_EQ(DeviceVolume(music), 0);
}

TEST_F(SoundManagerTest, FadesRampOverTheirDuration) {
    TSoundInstanceHandle in = Sound("long.ogg", "?group=1")->Play(true, 1.5f);
    // The fade starts from silence as soon as Play returns, before any pass, so the start cannot
    // be heard at full volume.
    EXPECT_EQ(DeviceVolume(in), -10000);
    timer_.Advance(750);
    Pass();
    // 750 of 1500 ms is a volume of 0.5, hence -2500. The ramp is linear in volume, and the
    // mapping to attenuation comes after it.
    EXPECT_EQ(DeviceVolume(in), -2500);
    timer_.Advance(800);
    Pass();
    EXPECT_EQ(DeviceVolume(in), 0);
    EXPECT_FALSE(in->GetData()->IsFading());

    in->Stop(2.0f);
    timer_.Advance(1000);
    Pass();
    EXPECT_EQ(DeviceVolume(in), -2500);
    EXPECT_FALSE(in->IsDonePlaying());
    EXPECT_NE(Status(in) & dsound::DSBSTATUS_PLAYING, 0u);  // plays on while fading
    // 1000 + 1001 ms is one past the 2000 ms of the fade.
    timer_.Advance(1001);
    Pass();  // the volume pass finds the fade over and stops the instance
    EXPECT_TRUE(in->IsDonePlaying());
    EXPECT_EQ(Status(in), 0u);
    // Stopping and retiring take two passes: the instance stopped in the last one is still listed,
    // and the next Service drops it.
    EXPECT_EQ(manager_->GetInstanceCount(), 1u);
    Pass();
    EXPECT_EQ(manager_->GetInstanceCount(), 0u);

    // Pausing during a fade-in cancels it; resumed, the sound is at full volume next pass.
    TSoundInstanceHandle paused = Sound("long.ogg", "?group=1")->Play(true, 1.0f);
    timer_.Advance(500);
    Pass();
    EXPECT_EQ(DeviceVolume(paused), -2500);
    paused->SetPaused(true);
    EXPECT_FALSE(paused->GetData()->IsFading());
    EXPECT_EQ(Status(paused), 0u);
    paused->SetPaused(false);
    Pass();
    // Had the fade gone on from its 500 ms, this would still read -2500, as the timer has not
    // moved since.
    EXPECT_EQ(DeviceVolume(paused), 0);
}

TEST_F(SoundManagerTest, GlobalPauseHoldsEveryInstanceAndNewOnes) {
    TSoundInstanceHandle a = Sound("long.ogg", "?group=1")->Play(true, 0.0f);
    Pass();
    EXPECT_NE(Status(a) & dsound::DSBSTATUS_PLAYING, 0u);
    manager_->SetPaused(true);
    EXPECT_TRUE(a->IsPaused());
    EXPECT_EQ(Status(a), 0u);
    // The pause freezes the clock of a running instance, so the 400 ms that follow must not appear
    // in it.
    const int heldAt = a->GetClockTime();
    timer_.Advance(400);
    EXPECT_EQ(a->GetClockTime(), heldAt);

    TSoundInstanceHandle b = Sound("blip.ogg", "?group=0")->Play(false, 0.0f);
    EXPECT_TRUE(b->IsPaused());
    Pass();
    EXPECT_EQ(Status(b), 0u);  // nothing heard during the pause
    timer_.Advance(100);
    EXPECT_EQ(b->GetClockTime(), 100);  // but its clock runs from the start

    manager_->SetPaused(false);
    EXPECT_FALSE(a->IsPaused());
    EXPECT_FALSE(b->IsPaused());
    Pass();
    EXPECT_NE(Status(a) & dsound::DSBSTATUS_PLAYING, 0u);
    EXPECT_NE(Status(b) & dsound::DSBSTATUS_PLAYING, 0u);

    // A stopped instance asked to pause is stopped again; asked to resume, nothing happens.
    a->Stop(0.0f);
    // Had the resume gone through to the buffer, the stopped sound would be heard again.
    a->SetPaused(false);
    EXPECT_EQ(Status(a), 0u);
    a->SetPaused(true);
    EXPECT_TRUE(a->IsDonePlaying());

    // A sound that has played out is not started again by a resume before it is retired.
    TSoundInstanceHandle c = Sound("blip.ogg", "?group=1")->Play(false, 0.0f);
    // The loop ends as soon as the data reports done, before another Service could retire the
    // instance. That leaves c stopped but still in the manager, the state the next two calls need.
    for (int pass = 0; pass < 200 && !c->GetData()->IsDone(); ++pass) Pass();
    ASSERT_TRUE(c->GetData()->IsDone());
    manager_->SetPaused(true);
    manager_->SetPaused(false);
    EXPECT_EQ(Status(c), 0u);
}

TEST_F(SoundManagerTest, StoppingByGroupAndBySound) {
    TSoundHandle music = Sound("long.ogg", "?group=1");
    TSoundHandle effect = Sound("long.ogg", "?group=0");
    TSoundInstanceHandle m1 = music->Play(true, 0.0f);
    TSoundInstanceHandle m2 = music->Play(true, 0.0f);
    TSoundInstanceHandle e1 = effect->Play(true, 0.0f);
    TSoundInstanceHandle other = Sound("blip.ogg", "?group=1")->Play(true, 0.0f);
    Pass();
    EXPECT_EQ(manager_->GetInstanceCount(), 4u);
    // Stops both instances of this one asset, and they leave the manager at once, with no pass in
    // between. The blip in the same group plays on, because Stop goes by sound and not by group.
    music->Stop();
    EXPECT_EQ(manager_->GetInstanceCount(), 2u);
    EXPECT_TRUE(m1->IsStopped());
    EXPECT_TRUE(m2->IsDonePlaying());
    EXPECT_FALSE(other->IsStopped());
    manager_->StopSounds(1);
    EXPECT_EQ(manager_->GetInstanceCount(), 1u);
    EXPECT_FALSE(e1->IsStopped());
    // -1 matches every group, here the remaining instance of group 0.
    manager_->StopSounds(-1);
    EXPECT_EQ(manager_->GetInstanceCount(), 0u);
    EXPECT_TRUE(e1->IsStopped());
}

TEST_F(SoundManagerTest, DeadSoundWarningFollowsTheSetting) {
    // With the setting on, an instance does not keep its sound alive, so dropping the last handle
    // leaves it without an owner.
    SetSetting("warnondeadsound", "1");
    TSoundHandle sound = Sound("blip.ogg", "?group=1");
    std::weak_ptr<TSoundInstance> looping = sound->Play(true, 0.0f);
    TSoundHandle effectSound = Sound("blip.ogg", "?group=0");
    std::weak_ptr<TSoundInstance> effect = effectSound->Play(false, 0.0f);
    Pass();
    EXPECT_EQ(manager_->GetInstanceCount(), 2u);
    sound.reset();
    effectSound.reset();
    // One pass is enough for the looping instance to find its sound gone, log the warning and be
    // released. Without this it would loop forever with nobody able to stop it by its sound.
    Pass();
    EXPECT_TRUE(looping.expired());
    EXPECT_EQ(Count(Log(), "::IsDonePlaying() notices no owner - calls Kill."), 1u);
    EXPECT_NE(Log().find(std::string(":") + folder_.EnginePath("blip.ogg").c_str() + "]"),
              std::string::npos);
    // The group-0 effect plays to its end and retires without a warning.
    EXPECT_FALSE(effect.expired());
    for (int pass = 0; pass < 200 && !effect.expired(); ++pass) Pass();
    EXPECT_TRUE(effect.expired());
    EXPECT_EQ(Count(Log(), "notices no owner"), 1u);

    // Without the setting an instance keeps its sound alive and loops on.
    SetSetting("warnondeadsound", "0");
    TSoundHandle kept = Sound("blip.ogg", "?group=2");
    std::weak_ptr<TSound> keptWatch = kept;
    std::weak_ptr<TSoundInstance> keeps = kept->Play(true, 0.0f);
    kept.reset();
    // 30 passes are 39690 frames, three times the 13230 of the sound, so the instance has really
    // looped and not just failed to reach its end.
    for (int i = 0; i < 30; ++i) Pass();
    EXPECT_FALSE(keeps.expired());
    EXPECT_FALSE(keptWatch.expired());
    EXPECT_EQ(Count(Log(), "notices no owner"), 1u);
}

TEST_F(SoundManagerTest, LostBufferIsRestoredByTheVolumePass) {
    TSoundInstanceHandle a = Sound("long.ogg", "?group=1")->Play(true, 0.0f);
    Pass();
    dsound::LoseBuffers(GetDirectSound());
    EXPECT_EQ(Status(a),
              dsound::DSBSTATUS_PLAYING | dsound::DSBSTATUS_LOOPING | dsound::DSBSTATUS_BUFFERLOST);
    // Changing a group volume runs the volume pass at once. The pass has to restore the buffer as
    // well as set the volume, which the -2500 read from the restored buffer confirms.
    manager_->SetGroupVolume(1, 0.5f);
    EXPECT_EQ(Status(a) & dsound::DSBSTATUS_BUFFERLOST, 0u);
    EXPECT_EQ(DeviceVolume(a), -2500);
}

// Records which callback was made and for which instance. It holds the instances by shared
// pointer, so one that has been reported stays alive as long as the listener does.
class TRecordingListener : public TSoundListener {
public:
    void OnSegmentEnded(const std::shared_ptr<TSoundInstance>& instance) override {
        segments.push_back(instance);
    }
    void OnSoundEnded(const std::shared_ptr<TSoundInstance>& instance) override {
        ends.push_back(instance);
    }
    std::vector<std::shared_ptr<TSoundInstance>> segments, ends;
};

TEST_F(SoundManagerTest, EventsWaitForTheirTimeOnTheInstanceClock) {
    TRecordingListener listener;
    TSoundHandle sound = Sound("long.ogg", "?group=1");
    TSoundInstanceHandle instance = sound->Play(true, 0.0f);
    // The later event is queued first on purpose: it must not block the one behind it, which is
    // already due.
    manager_->QueueEvent({instance, &listener, 5000});
    manager_->QueueEvent({instance, &listener, 0});
    manager_->Tick();
    EXPECT_EQ(listener.segments.size(), 0u);  // the first tick processes nothing
    manager_->Tick();
    EXPECT_EQ(listener.segments.size(), 1u);
    EXPECT_EQ(listener.ends.size(), 0u);
    EXPECT_EQ(manager_->GetQueuedEventCount(), 1u);  // moved to the back, still waiting
    // The instance clock now stands at exactly 5000, and an event is due once the clock reaches
    // its time, not only after it.
    timer_.Advance(5000);
    // Two ticks, since a single one may process nothing, as the first tick above showed.
    manager_->Tick();
    manager_->Tick();
    EXPECT_EQ(listener.ends.size(), 1u);
    EXPECT_EQ(manager_->GetQueuedEventCount(), 0u);

    // An event whose sound has gone is dropped without a word.
    SetSetting("warnondeadsound", "1");
    TSoundHandle watched = Sound("blip.ogg", "?group=1");
    TSoundInstanceHandle orphan = watched->Play(true, 0.0f);
    // The test still holds the instance, so what is missing when the event comes up is the sound
    // and not the instance.
    manager_->QueueEvent({orphan, &listener, 0});
    watched.reset();
    assets_->FlushLoader();  // the loader's finished list may still hold it
    manager_->ProcessQueue();
    EXPECT_EQ(listener.segments.size(), 1u);
    EXPECT_EQ(manager_->GetQueuedEventCount(), 0u);
}

TEST_F(SoundManagerTest, SecondSegmentTakesOverTheInstance) {
    TRecordingListener listener;
    TSoundHandle first = Sound("blip.ogg", "?group=1");
    TSoundHandle second = Sound("long.ogg", "?group=1");
    TSoundInstanceHandle instance = first->Play(false, 0.0f);
    // Appended before the first pass, so the refill can run from one segment straight into the
    // next.
    instance->GetData()->AppendSegment(second, second->GetDataSource());
    instance->GetData()->SetListener(&listener);
    // 40 passes are 52920 frames, ample for the 13230 of the first segment.
    for (int pass = 0; pass < 40 && instance->GetSound() == first; ++pass) Pass();
    EXPECT_EQ(instance->GetSound(), second);
    manager_->ProcessQueue();
    EXPECT_EQ(listener.segments.size(), 1u);
    // The listener is a local of this test, while the manager lives until TearDown, so the
    // instance is stopped while its listener still exists.
    manager_->StopSounds(-1);
}

TEST_F(SoundManagerTest, ManagerOwnsTheDeviceWhileItLives) {
    EXPECT_EQ(TSoundManager::Instance(), manager_.get());
    EXPECT_EQ(GetDirectSound(), manager_->GetDeviceData().device);
    std::weak_ptr<TSoundInstance> playing = Sound("long.ogg", "?group=1")->Play(true, 0.0f);
    // Only the manager holds the instance here, so its expiry after the reset shows that the
    // manager let go of it.
    EXPECT_FALSE(playing.expired());
    manager_.reset();  // stops and drops every instance, releases the device
    EXPECT_TRUE(playing.expired());
    EXPECT_EQ(TSoundManager::Instance(), nullptr);
    EXPECT_EQ(GetDirectSound(), nullptr);
}

// The backend is chosen in the constructor because it has to be in place before SetUp creates the
// manager.
class SoundWithoutDeviceTest : public SoundManagerTest {
protected:
    SoundWithoutDeviceTest() : SoundManagerTest("none") {}
};

// With no device there is no play cursor to follow, so an unlooped instance ends by its clock once
// its length has passed. The manager's own thread may also be servicing at any moment, so each
// check must hold whether extra passes have run or not.
TEST_F(SoundWithoutDeviceTest, InstancesStillFinishAndAreReleased) {
    EXPECT_EQ(GetDirectSound(), nullptr);
    EXPECT_NE(Log().find("DX Error: DSERR_NODRIVER"), std::string::npos);
    TSoundHandle sound = Sound("blip.ogg", "?group=1");
    std::weak_ptr<TSoundInstance> once = sound->Play(false, 0.0f);
    std::weak_ptr<TSoundInstance> looping = sound->Play(true, 0.0f);
    EXPECT_NE(Log().find("Warning: No DirectSound handle found. No sound device on system?"),
              std::string::npos);
    manager_->Service();
    timer_.Advance(250);
    manager_->Service();
    // At 250 ms of a 300 ms sound it must still be there, however many passes have run.
    EXPECT_FALSE(once.expired());
    timer_.Advance(100);  // past the 0.3 s length
    manager_->Service();  // the refill finds the time up
    manager_->Service();  // and the next pass retires it
    EXPECT_TRUE(once.expired());
    EXPECT_FALSE(looping.expired());
    // Time never ends a looping instance, so it has to be stopped explicitly, and StopSounds
    // releases it without a further pass.
    manager_->StopSounds(-1);
    EXPECT_TRUE(looping.expired());
}

}  // namespace
}  // namespace VR50::soundtest
