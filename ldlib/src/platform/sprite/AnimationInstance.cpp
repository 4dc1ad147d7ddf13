/*
 * Turns clock readings into a position among a timeline's key frames. The base class stores just a
 * start and a pause time and works out the elapsed time on demand; the 2D class adds a key frame
 * cursor and a time balance. Update measures the time since the last call, and Step executes key
 * frames until one answers a wait, which is charged to the balance. StepLua runs a key frame's
 * text and reads its commands back from the global table thisAnim. A switch to another texture
 * leaves that texture for the owner to collect after Update.
 */
#include "platform/sprite/AnimationInstance.h"

#include <lua.hpp>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include "core/base/Log.h"
#include "core/base/TypedFormat.h"
#include "core/script/LuaObjectWrapper.h"
#include "core/script/Script.h"
#include "platform/texture/AnimatedTexture.h"
#include "platform/window/WindowManager.h"

namespace VR50 {

namespace {

constexpr int kMaxStepMs = 200;      // a timeline never advances more per update
constexpr int kNotSet = -100;        // a Lua command field that was not given
constexpr int kMaxZeroSteps = 4096;  // key frames run without waiting before a loop is assumed

// Not owned, and handed out without a check, so it must be replaced or set to null before the
// script is destroyed.
TScript* gLuaScript = nullptr;

str FromView(std::string_view bytes) {
    return str(bytes.data(), static_cast<int>(bytes.size()));
}

// The text between the first "<" and the ">" after it; empty without "<".
str TextInAngleBrackets(const str& text) {
    // "hero<walk>" gives "walk", and so does "hero<walk", because a missing ">" takes the rest of
    // the text.
    const std::string_view whole = text.View();
    const size_t open = whole.find('<');
    if (open == std::string_view::npos) return str();
    const size_t close = whole.find('>', open + 1);
    return FromView(whole.substr(
        open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1));
}

// Texts of Lua key frames that did not compile (main thread only).
std::set<std::string>& UncompilableKeyFrames() {
    // Shared by all instances and never emptied here, so a text that failed once is skipped
    // wherever it occurs again.
    static std::set<std::string> texts;
    return texts;
}

// A text safe inside a single-quoted Lua string.
std::string QuoteForLua(std::string_view text) {
    std::string out;
    for (char ch : text) {
        if (ch == '\'' || ch == '\\') out += '\\';
        // A quoted Lua string may not span lines, so a real line break becomes the two characters
        // of its escape.
        if (ch == '\n') {
            out += "\\n";
            continue;
        }
        out += ch;
    }
    return out;
}

int LeadingInt(const str& text) {
    return text.ToInt(0);
}

}  // namespace

// ---- TAnimationInstance ------------------------------------------------------------------------

TAnimationInstance::TAnimationInstance(const TAnimationHandle& animation, const TClockHandle& clock)
    : animation_(animation), clock_(clock) {
    if (!clock_) {
        clock_ = TClock::Create();
        clock_->Resume();
    }
    // The clock may have been running for long: created at clock time 5000, the instance still
    // starts with an elapsed time of 0.
    start_ = clock_->GetTime();
}

TAnimationInstance::~TAnimationInstance() = default;

void TAnimationInstance::Update() {
    const int now = clock_->GetTime();
    // With start_ at 5000 and the clock put back to 3000, the unsigned difference in GetElapsedMs
    // would wrap to 4294965296; moving start_ makes it 0.
    if (now < start_) start_ = now;
}

uint32_t TAnimationInstance::GetElapsedMs() const {
    // A pause freezes the end of the measurement: started at 1000 and paused at 1600, the answer
    // stays 600 while the clock runs on.
    const int at = pausedAt_ != 0 ? pausedAt_ : clock_->GetTime();
    return static_cast<uint32_t>(at) - static_cast<uint32_t>(start_);
}

float TAnimationInstance::GetElapsed() const {
    return float(double(GetElapsedMs()) / 1000.0);
}

float TAnimationInstance::GetPlayTime() const {
    const int now = clock_->GetTime();
    if (now < start_) return 0.0f;
    float seconds = float(double(now - start_) / 1000.0);
    const float duration = animation_ ? animation_->GetDuration() : 0.0f;
    // The inner max keeps the upper bound from falling below the lower one, for which std::clamp
    // is undefined. Without an animation the answer is 0.
    return std::clamp(seconds, 0.0f, std::max(duration, 0.0f));
}

void TAnimationInstance::SetElapsed(float seconds) {
    if (seconds < 0.0f) seconds = 0.0f;
    const int now = clock_->GetTime();
    start_ = now - int(seconds * 1000.0f);
    // While paused, time is measured up to pausedAt_, so it has to move along with start_ or the
    // elapsed time would not come out as the seconds asked for.
    if (pausedAt_ != 0) pausedAt_ = now;
}

void TAnimationInstance::Pause(bool pause) {
    const int now = clock_->GetTime();
    if (pause) {
        if (pausedAt_ == 0) pausedAt_ = now;
    } else if (pausedAt_ != 0) {
        // Moves the start by the length of the pause: started at 1000, paused at 1600 and resumed
        // at 2600, start_ becomes 2000 and 600 ms stay elapsed.
        start_ += now - pausedAt_;
        pausedAt_ = 0;
    }
}

void TAnimationInstance::SetAnimation(const TAnimationHandle& animation) {
    animation_ = animation;
}

void TAnimationInstance::SetClock(const TClockHandle& clock) {
    clock_ = clock;
}

void TAnimationInstance::Stop() {
    pausedAt_ = 0;
    animation_.reset();
}

// ---- T2dAnimationInstance ----------------------------------------------------------------------

T2dAnimationInstance::T2dAnimationInstance(const TAnimationHandle& animation,
                                           const TClockHandle& clock)
    : TAnimationInstance(animation, clock), timeline_(FindT2dAnimation(animation)) {
    lastTime_ = int(GetElapsedMs());
}

T2dAnimationInstance::~T2dAnimationInstance() {
    // The script is a plain pointer and may have been destroyed before this instance; the shared
    // flag tells whether it can still be called.
    if (luaEntryMade_ && luaScript_ != nullptr && luaScriptAlive_ && *luaScriptAlive_) {
        const std::string text = "gAnimData[ '" + std::string(GetLuaKey().View()) + "' ]=nil;";
        luaScript_->DoLuaString(text.c_str());
    }
}

T2dAnimationInstanceHandle T2dAnimationInstance::Create(const TAnimationHandle& animation,
                                                        const TClockHandle& clock) {
    return std::make_shared<T2dAnimationInstance>(animation, clock);
}

std::shared_ptr<T2dAnimation> T2dAnimationInstance::FindT2dAnimation(
    const TAnimationHandle& animation) {
    if (!animation) return std::shared_ptr<T2dAnimation>();
    if (animation->IsClass(T2dAnimation::ClassId())) {
        return std::static_pointer_cast<T2dAnimation>(animation);
    }
    // Unwraps one layer per call until a 2D timeline turns up or a wrapper holds nothing; wrappers
    // must not form a ring.
    return FindT2dAnimation(animation->GetWrappedAnimation());
}

void T2dAnimationInstance::SetLuaScript(TScript* script) {
    gLuaScript = script;
}

TScript* T2dAnimationInstance::GetLuaScript() {
    if (gLuaScript != nullptr) return gLuaScript;
    TWindowManager* manager = TWindowManager::Instance();
    return manager != nullptr ? manager->GetWindowScript() : nullptr;
}

str T2dAnimationInstance::GetLuaKey() const {
    char key[32];
    std::snprintf(key, sizeof key, "0x%08" PRIxPTR, reinterpret_cast<uintptr_t>(this));
    return str(key);
}

TTextureHandle T2dAnimationInstance::TakePendingTexture() {
    TTextureHandle texture = std::move(pendingTexture_);
    pendingTexture_.reset();
    return texture;
}

// Exchanges the timeline but leaves the cursor, frame and playing flag alone; SwitchToTimeline
// resets the first two itself.
void T2dAnimationInstance::SetAnimation(const TAnimationHandle& animation) {
    timeline_ = FindT2dAnimation(animation);
    TAnimationInstance::SetAnimation(animation);
}

void T2dAnimationInstance::SetClock(const TClockHandle& clock) {
    // Must be read before the exchange, while start_ still belongs to the old clock; SetElapsed
    // then works out a start for the new one.
    const float elapsed = GetElapsed();
    TAnimationInstance::SetClock(clock);
    SetElapsed(elapsed);
}

void T2dAnimationInstance::SetElapsed(float seconds) {
    TAnimationInstance::SetElapsed(seconds);
    playing_ = true;
    position_ = 0;
    timeLeft_ = 0;
    // Without this, the next Update would take the jump itself for time that has passed.
    lastTime_ = int(GetElapsedMs());
    if (seconds != 0.0f) {
        WriteLogLine(
            str("Vireo doesn't support arbitrary time offsets within a keyframed animation; "
                "rewinding."));
    }
}

void T2dAnimationInstance::Pause(bool pause) {
    const bool wasPaused = IsPaused();
    TAnimationInstance::Pause(pause);
    if (!wasPaused || pause) return;
    // Any other key frame simply goes on with the rest of its wait. A pause key frame has no wait
    // that could run out, so the cursor has to be moved past it here.
    if (GetCurrentKeyFrame().time != T2dKeyFrame::kTimePause) return;
    ++position_;
    if (AtEnd()) return;
    timeLeft_ -= StepUntilWait();
}

// Answers a copy, which stays valid when a step switches timelines and the old one is released. A
// position without a key frame gives a default one.
T2dKeyFrame T2dAnimationInstance::GetCurrentKeyFrame() const {
    if (timeline_) {
        if (const T2dKeyFrame* k = timeline_->GetKeyFrameAt(position_)) return *k;
    }
    return T2dKeyFrame();
}

// Not a plain query: on reaching the end it goes back to the last key frame and stops playing, so
// callers leave at once when it answers true. With 5 key frames, position 5 becomes 4; with none,
// 0 becomes -1.
bool T2dAnimationInstance::AtEnd() {
    const int count = timeline_ ? timeline_->GetKeyFrameCount() : 0;
    if (position_ != count) return false;
    position_ = count - 1;
    playing_ = false;
    return true;
}

int T2dAnimationInstance::StepUntilWait() {
    // Jumps that loop without any waiting key frame would spin here for ever: such a timeline
    // stops playing instead.
    for (int i = 0; i < kMaxZeroSteps; ++i) {
        const int wait = Step();
        if (wait != 0) return wait;
    }
    WriteLogLine(str("Animation failure: Timeline %s loops without waiting; stopped."),
                 timeline_ ? timeline_->GetName() : str());
    playing_ = false;
    return 1;
}

int T2dAnimationInstance::Step() {
    const T2dKeyFrame k = GetCurrentKeyFrame();
    switch (k.kind) {
        case T2dKeyFrame::kFrame:
            // Frame -1 means "not started": shown, it would restart the timeline every update.
            frame_ = std::max(k.frame, 0);
            [[fallthrough]];
        case T2dKeyFrame::kDelay: {
            if (k.time == T2dKeyFrame::kTimePause) {
                Pause(true);
                // The answer only has to differ from 0, so that StepUntilWait stops; the pause
                // itself does the holding.
                return 1;
            }
            const int d = timeline_ ? timeline_->GetKeyFrameTime(k, defaultTime_) : 0;
            return d == 0 ? 1 : d;
        }
        case T2dKeyFrame::kJumpTo: {
            position_ = LeadingInt(k.argument);
            const int count = timeline_ ? timeline_->GetKeyFrameCount() : 0;
            if (position_ < 0 || position_ >= count) {
                WriteLogLine(str("Animation failure: Timeline %s has a jumpto command that "
                                 "references an illegal keyframe %d"),
                             timeline_ ? timeline_->GetName() : str(), position_);
                position_ = 0;
            }
            return AtEnd() ? 1 : 0;
        }
        case T2dKeyFrame::kSwitchToTimeline:
            // A successful switch leaves the cursor at -1. Answering 1 gets out of StepUntilWait,
            // so that Update can start the new timeline.
            if (SwitchToTimeline(k.argument)) return 1;
            WriteLogLine(str("Animation switch-to command has invalid target animation %s"),
                         k.argument);
            // Executing it again would fail again: go on with the next key frame.
            ++position_;
            return AtEnd() ? 1 : 0;
        case T2dKeyFrame::kLua:
            return StepLua(k);
        case T2dKeyFrame::kComment:
        default:
            ++position_;
            return AtEnd() ? 1 : 0;
    }
}

// Takes "walk" for a timeline of the current texture or "hero<walk>" for one of the texture
// "hero". Nothing is changed until the target has been found, so after a failure the old timeline
// can go on. The -1 values and restarted_ tell Update to begin afresh.
bool T2dAnimationInstance::SwitchToTimeline(const str& name) {
    TAnimationHandle found;
    TTextureHandle otherTexture;
    const std::string_view whole = name.View();
    const size_t lastOpen = whole.rfind('<');
    if (lastOpen == std::string_view::npos) {
        std::shared_ptr<TAnimatedTexture> owner = timeline_ ? timeline_->GetOwner() : nullptr;
        if (!owner) return false;
        found = owner->GetAnimation(name);
    } else {
        otherTexture = TAnimatedTexture::Get(FromView(whole.substr(0, lastOpen)), true);
        TAnimatedTextureHandle animated = CastToAnimatedTexture(otherTexture);
        if (!animated) return false;
        found = animated->GetAnimation(TextInAngleBrackets(name));
    }
    if (!found) return false;
    if (otherTexture) pendingTexture_ = otherTexture;
    SetAnimation(found);
    position_ = -1;
    frame_ = -1;
    restarted_ = true;
    return true;
}

void T2dAnimationInstance::MakeLuaEntry() {
    lua_State* L = luaScript_->GetOwnState();
    // The window library makes gAnimData; a state without it gets an empty one.
    lua_getglobal(L, "gAnimData");
    const bool exists = lua_istable(L, -1);
    lua_pop(L, 1);
    if (!exists) {
        lua_newtable(L);
        lua_setglobal(L, "gAnimData");
    }
    // The key consists of hex digits and "0x", so it can stand between the quotes without
    // QuoteForLua.
    const std::string text = "gAnimData[ '" + std::string(GetLuaKey().View()) +
                             "' ] = { defaultframetime = " + std::to_string(defaultTime_) +
                             "; stack={}; }";
    luaScript_->DoLuaString(text.c_str());
    luaEntryMade_ = true;
}

int T2dAnimationInstance::StepLua(const T2dKeyFrame& keyFrame) {
    // A key frame that asked for a delay or a texture frame stays current while it waits. When it
    // is stepped again, it moves to the stored position without running its text a second time.
    if (resumePending_) {
        resumePending_ = false;
        position_ = resumePosition_;
        return Step();
    }
    int result = 0;
    int next = position_ + 1;
    // Looked up once and then kept, since the gAnimData entry lives in that state; a later
    // SetLuaScript does not move this instance.
    if (luaScript_ == nullptr) {
        luaScript_ = GetLuaScript();
        if (luaScript_ != nullptr) luaScriptAlive_ = luaScript_->GetAliveFlag();
    }
    if (luaScript_ == nullptr || !luaScriptAlive_ || !*luaScriptAlive_) {
        WriteLogLine(str("Animation Lua key frame skipped: no script state"));
        position_ = next;
        return AtEnd() ? 1 : 0;
    }
    if (!luaEntryMade_) MakeLuaEntry();

    str name = timeline_ ? timeline_->GetName() : str();
    if (timeline_) {
        if (std::shared_ptr<TAnimatedTexture> owner = timeline_->GetOwner()) {
            name = TypedFormat(str("%s<%s>"), owner->GetName(), name);
        }
    }
    // A key frame whose text does not compile was reported when it first ran; running it
    // again would only report it again, every time the timeline passes it.
    std::set<std::string>& broken = UncompilableKeyFrames();
    const std::string argument(keyFrame.argument.View());
    if (broken.count(argument) != 0) {
        position_ = next;
        return AtEnd() ? 1 : 0;
    }
    // thisAnim is pointed at this instance's entry first, so the fields the key frame's text sets
    // on it belong to this instance. The name is quoted as data, while the argument is appended as
    // code.
    const std::string text = "thisAnim = gAnimData[ '" + std::string(GetLuaKey().View()) +
                             "' ] ; thisAnim.current={ a='" + QuoteForLua(name.View()) +
                             "', kf=" + std::to_string(position_) + " }; " + argument;
    // Only texts that do not compile are remembered; an error while running may depend on the
    // script's state, so such a text is tried again.
    if (luaScript_->DoLuaString(text.c_str()) == LUA_ERRSYNTAX) (void)broken.insert(argument);

    lua_State* L = luaScript_->GetOwnState();
    str jumpTo;
    str switchTo;
    double delay = kNotSet;
    double textureFrame = kNotSet;
    double defaultTime = kNotSet;
    lua_getglobal(L, "thisAnim");
    if (lua_istable(L, -1)) {
        // Reads a command and clears it, so that it acts once; left in place, the next Lua key
        // frame would obey it again. Numbers are accepted too, which allows jumpto = 3. Each call
        // leaves the stack as it found it, with the table on top.
        auto takeText = [L](const char* field, str& out) {
            lua_getfield(L, -1, field);
            if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
                out = LuaToStr(nullptr, L, -1);
            }
            const bool set = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (set) {
                lua_pushnil(L);
                lua_setfield(L, -2, field);
            }
        };
        auto takeNumber = [L](const char* field, double& out) {
            lua_getfield(L, -1, field);
            if (lua_isnumber(L, -1)) out = lua_tonumber(L, -1);
            const bool set = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (set) {
                lua_pushnil(L);
                lua_setfield(L, -2, field);
            }
        };
        takeText("jumpto", jumpTo);
        takeText("switchtotimeline", switchTo);
        takeNumber("delay", delay);
        takeNumber("textureframe", textureFrame);
        takeNumber("defaulttime", defaultTime);
    }
    lua_pop(L, 1);

    // Stored before the waits are resolved below, so a new default time already applies to this
    // key frame.
    if (defaultTime != kNotSet) defaultTime_ = int(defaultTime);
    if (switchTo.IsNotEmpty()) {
        if (SwitchToTimeline(switchTo)) {
            result = 1;
            // Keeps the cursor at -1 when it is stored at the end, unless a jumpto names a start
            // in the new timeline.
            next = -1;
        } else {
            WriteLogLine(str("Animation Lua command failed: switchtotimeline target timeline "
                             "[%s] not found."),
                         switchTo);
        }
    }
    if (jumpTo.IsNotEmpty()) {
        next = LeadingInt(jumpTo);
        // A 0 from a text that does not begin with "0" means it was no number: "3" jumps to key
        // frame 3, "0" to the first, and "run" is looked up by name. After a switch the lookup is
        // in the new timeline.
        if (next == 0 && jumpTo.View().front() != '0') {
            next = timeline_ ? timeline_->FindFrame(jumpTo) : -1;
        }
    }
    const int32_t resolvedDefault =
        timeline_ ? timeline_->ResolveTime(T2dKeyFrame::kTimeDefault, defaultTime_) : 0;
    // At position 4 with a delay and no jump, 5 is stored for later and the cursor stays at 4 for
    // the wait.
    if (delay != kNotSet) {
        resumePosition_ = next;
        next = position_;
        resumePending_ = true;
        if (int(delay) == T2dKeyFrame::kTimePause) {
            Pause(true);
            result = 1;
        } else {
            result = timeline_ ? timeline_->ResolveTime(int(delay), defaultTime_) : 0;
        }
    }
    if (textureFrame != kNotSet) {
        // A delay has already stored where to go on, and next no longer holds that target, so it
        // must not be stored twice. The frame is shown for the delay if one was given, else for
        // the default time.
        if (!resumePending_) {
            resumePosition_ = next;
            resumePending_ = true;
        }
        next = position_;
        frame_ = std::max(int(textureFrame), 0);
        if (delay == kNotSet) result = resolvedDefault;
    }
    position_ = next;
    return AtEnd() ? 1 : result;
}

void T2dAnimationInstance::Update() {
    TAnimationInstance::Update();
    const int now = int(GetElapsedMs());
    // A timeline that has not started must run its first key frame even when no time has passed.
    if (now == lastTime_ && position_ != -1) return;
    if (!playing_) return;

    bool haveDt = false;
    int dt = 0;
    for (;;) {  // restart loop
        if (IsPaused()) return;
        if (position_ == -1 || frame_ == -1) {
            if (position_ == -1) position_ = 0;
            frame_ = 0;
            timeLeft_ = 0;
            timeLeft_ -= StepUntilWait();
            if (restarted_) {
                // The first key frame switched timelines itself, so the start is repeated for the
                // new one.
                restarted_ = false;
                if (!playing_) return;
                continue;
            }
        }
        if (!haveDt) {
            // Measured once per call, so a restart goes on with what is left. After a stall of
            // 5000 ms, 200 are played and the rest is dropped, because lastTime_ still moves to
            // now.
            dt = std::clamp(now - lastTime_, 0, kMaxStepMs);
            haveDt = true;
        }
        bool restart = false;
        while (!restart) {  // advance loop
            const T2dKeyFrame k = GetCurrentKeyFrame();
            // timeLeft_ holds the open wait as a negative number. After a 100 ms frame it is -100;
            // an update of 30 ms makes it -70. One of 90 ms then ends the wait with 20 left over,
            // the next 100 ms frame is charged, and the balance is stored as -80.
            if (!playing_ || timeLeft_ + dt < 0) {
                timeLeft_ += dt;
                lastTime_ = now;
                return;
            }
            // When the time is 0 the cursor stays and the same key frame is stepped again, which
            // is how a waiting Lua key frame gets to its stored position.
            if (timeline_ && timeline_->GetKeyFrameTime(k, defaultTime_) != 0) {
                ++position_;
                if (AtEnd()) return;
            }
            dt += timeLeft_;
            timeLeft_ = 0;
            timeLeft_ -= StepUntilWait();
            if (IsPaused()) {
                restarted_ = false;
                return;
            }
            if (restarted_) {
                restarted_ = false;
                if (!playing_) return;
                // The time left over from the finished timeline carries into the new one.
                restart = true;
            }
        }
    }
}

}  // namespace VR50
