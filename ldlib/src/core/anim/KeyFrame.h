#pragma once

// One key frame of a 2D timeline: a value copied into its timeline's list.

#include <cstdint>

#include "core/base/str.h"

namespace VR50 {

struct T2dKeyFrame {
    // What a key frame does when an animation instance executes it.
    enum TKind : int32_t {
        kFrame = 0,             // show the frame for the key frame's time
        kJumpTo = 1,            // continue at the key frame the argument names
        kSwitchToTimeline = 2,  // continue with the timeline the argument names
        kLua = 3,               // run the argument as Lua code
        kDelay = 4,             // wait for the key frame's time, frame unchanged
        kComment = 5,           // the argument is a comment; costs no time
    };

    // Special times, in milliseconds.
    static constexpr int32_t kTimePause = -1;    // wait until resumed; counts as 0 ms
    static constexpr int32_t kTimeDefault = -2;  // the timeline's default frame time

    int32_t time = 0;   // milliseconds, or kTimePause / kTimeDefault
    int32_t frame = 0;  // texture frame index from 0; -1 shows none
    int32_t kind = kFrame;
    str label;     // target of jumps; may be empty
    str argument;  // jump target ("%d;%s" once resolved), timeline name, Lua code or comment

    friend bool operator==(const T2dKeyFrame& a, const T2dKeyFrame& b) {
        return a.time == b.time && a.frame == b.frame && a.kind == b.kind && a.label == b.label &&
               a.argument == b.argument;
    }
    friend bool operator!=(const T2dKeyFrame& a, const T2dKeyFrame& b) { return !(a == b); }
};

}  // namespace VR50
