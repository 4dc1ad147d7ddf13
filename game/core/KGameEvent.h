#pragma once

// A game input event: what the input recorder keeps, writes to the record file and executes on
// the default game logic. Codes: 1 mousedown, 2 mouseup, 3 mousemove, 4 keyup, 5 keydown,
// 6 randomnumber (never made), 7 mouserightdown, 8 mouserightup, 9 mouserightmove (never made),
// 10 mouseleave. Held by shared pointers; main thread only.

class KGameEvent {
public:
    enum Code {
        kMouseDown = 1,
        kMouseUp = 2,
        kMouseMove = 3,
        kKeyUp = 4,
        kKeyDown = 5,
        kRandomNumber = 6,
        kMouseRightDown = 7,
        kMouseRightUp = 8,
        kMouseRightMove = 9,
        kMouseLeave = 10,
        kUnknown = 11,  // what an unknown name maps to
    };

    virtual ~KGameEvent() = default;
    // Performs the event on the default logic; the base does nothing.
    virtual void execute() {}

    // Milliseconds of logic time since recording or playback started.
    int getTime() const { return time_; }
    int getType() const { return type_; }

protected:
    KGameEvent(int type, int time) : time_(time), type_(type) {}

private:
    int time_ = 0;
    int type_ = 0;
};
