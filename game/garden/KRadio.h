// The radio: it keeps asking to be switched on, pulsing. The gardener who takes it on shows its
// highlight; one sent elsewhere leaves it pulsing again. Once she has worked "timeTurnOnRadio"
// seconds at it, it plays for "timeReloadRadio" seconds, then asks again.
//
// Main thread only.
#pragma once

#include <list>
#include <memory>

#include "core/base/Vector.h"
#include "game/garden/KMapObject.h"

class KGameState;
class KRequest;

class KRadio : public KMapObject {
public:
    enum eStym { stWaiting = 1, stPlaying = 4, evReloaded = 0, evUntargeted = 3 };

    explicit KRadio(VR50::TVec2 position);
    ~KRadio() override;

    void setup() override;
    // Peeking (the map's hint check) sees nothing and changes nothing. Otherwise, while waiting,
    // the switch-on request, and the radio shows that the gardener is on her way.
    std::list<std::shared_ptr<KRequest>> getRequests(bool peek) override;
    // The gardener went elsewhere.
    void onPlayerLeft() override;
    // Switched on: it plays.
    bool doAction(std::shared_ptr<KRequest> request) override;

    int getRadioState() const;
    std::shared_ptr<KRequest> getSwitchOnRequest() const { return request_; }

private:
    void onWaiting();
    void onPlaying();

    std::shared_ptr<KGameState> state_;
    std::shared_ptr<KRequest> request_;
};
