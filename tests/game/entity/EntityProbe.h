// Entities that write what happens to them into a shared trace, for the order tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "game/entity/KEntityInput.h"

using Trace = std::vector<std::string>;

class ProbeEntity : public KEntityInput {
public:
    ProbeEntity(std::string tag, std::shared_ptr<Trace> trace)
        : tag_(std::move(tag)), trace_(std::move(trace)) {
        setName(tag_.c_str());
    }
    ~ProbeEntity() override = default;

    void drawSelf(float) override { note("draw"); }
    void onUpdate(int) override {
        note("update");
        if (stateFromHook >= 0) getGameState()->setState(stateFromHook);
    }
    void onPause() override { note("pause"); }
    void onResume() override { note("resume"); }
    bool onMouseDown(int, int) override { return offer("down"); }
    bool onMouseUp(int, int) override { return offer("up"); }
    bool onMouseMove(int, int) override { return offer("move"); }
    bool onKeyDown(char) override { return offer("keydown"); }
    bool onKeyUp(char) override { return offer("keyup"); }
    bool onMouseRightDown(int, int) override { return offer("rightdown"); }
    bool onMouseRightUp(int, int) override { return offer("rightup"); }
    void onMouseLeave() override { note("leave"); }

    bool takes = false;      // what the handlers answer
    int stateFromHook = -1;  // run state the update hook switches to, -1 for none

private:
    void note(const char* what) { trace_->push_back(tag_ + ":" + what); }
    bool offer(const char* what) {
        note(what);
        return takes;
    }

    std::string tag_;
    std::shared_ptr<Trace> trace_;
};

// Builds named probes on demand and keeps them alive for the test.
class ProbeTree {
public:
    ProbeTree() : trace(std::make_shared<Trace>()) {}

    std::shared_ptr<ProbeEntity> operator[](const std::string& tag) {
        for (const auto& probe : probes_) {
            if (probe->getName() == tag.c_str()) return probe;
        }
        probes_.push_back(std::make_shared<ProbeEntity>(tag, trace));
        return probes_.back();
    }

    // The trace so far, then cleared.
    Trace take() {
        Trace taken;
        taken.swap(*trace);
        return taken;
    }

    std::shared_ptr<Trace> trace;

private:
    std::vector<std::shared_ptr<ProbeEntity>> probes_;
};
