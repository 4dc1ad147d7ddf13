// The bird house: while idle it asks for bird food; food brought by the gardener calls a bird in
// from the far side of the screen, every plant on the map gains "incrementHeartsBirds" hearts
// when it lands, and after its stay it flies off again, after which the house asks anew. Food
// brought while the bird is flying off sends it straight back. Its set-up puts the venue's bird
// food bag on the map through the map's factory.
//
// The bird is a sprite on the map; its tweens and the stay timer belong to the house, so they run
// only while the house is updated. Main thread only.
#pragma once

#include <functional>
#include <list>
#include <memory>

#include "core/base/Vector.h"
#include "game/garden/KMapObject.h"

class KGameSprite;
class KGameState;
class KRequest;

class KBirdHouse : public KMapObject {
public:
    enum eStym { stIdle = 0, stVisit = 1, evStayOver = 0, evFood = 1 };
    static constexpr int kFlightMs = 2000;
    static constexpr int kStayMs = 3000;
    static constexpr int kBirdDepth = 900;
    // Houses left of this x call the bird in from the right.
    static constexpr float kLeftHalf = 400.0f;

    explicit KBirdHouse(VR50::TVec2 position);
    ~KBirdHouse() override;

    void setup() override;
    // The food request while idle; nothing while the bird visits.
    std::list<std::shared_ptr<KRequest>> getRequests(bool peek) override;
    // Food delivered: the bird is called and the house's sound plays.
    bool doAction(std::shared_ptr<KRequest> request) override;

    int getVisitState() const;
    std::shared_ptr<KGameSprite> getBird() const { return bird_; }

private:
    void onBirdComes();
    void onBirdArrived();
    void onBirdLeaves();
    void flyBird(VR50::TVec2 to, const VR50::str& name, std::function<void()> onDone);

    std::shared_ptr<KGameState> state_;
    std::shared_ptr<KRequest> request_;
    std::shared_ptr<KGameSprite> bird_;
};
