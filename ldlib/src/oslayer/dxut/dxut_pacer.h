// Frame pacing of the framework: frames start no faster than the display shows them. Where
// presents wait for the retrace (vsync) the retrace paces the frames and the pacer only stops a
// driver that ignores the request; where they do not, the pacer waits out the rest of each frame.
#pragma once

#include <cstdint>

namespace dxut {

class FramePacer {
public:
    // periodNs: the display's frame time, 0 for no display to follow (no cap). With vsync the
    // least gap between frames is a little under the period, so that a wait never makes a frame
    // miss the retrace it would have caught.
    void SetPeriod(std::uint64_t periodNs, bool vsync) {
        const std::uint64_t gap = vsync ? periodNs - periodNs / 10 : periodNs;
        if (gap != gap_) started_ = false;
        gap_ = gap;
    }

    // How long to wait from now before the next frame may start.
    std::uint64_t WaitNs(std::uint64_t nowNs) const {
        return started_ && gap_ != 0 && next_ > nowNs ? next_ - nowNs : 0;
    }

    // A frame starts now. The schedule keeps its cadence through waits that end a little early
    // or late; a frame later than a whole gap starts a new schedule, so slow frames are not
    // followed by a burst of fast ones.
    void Started(std::uint64_t nowNs) {
        if (!started_ || nowNs > next_ + gap_) {
            next_ = nowNs + gap_;
        } else {
            next_ += gap_;
        }
        started_ = true;
    }

private:
    std::uint64_t gap_ = 0;
    std::uint64_t next_ = 0;
    bool started_ = false;
};

}  // namespace dxut
