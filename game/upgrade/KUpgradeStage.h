// The level stage as the upgrades and the feng-shui zones see it. The stage, a higher group's
// class, implements it; the handlers find it as their input parent.
#pragma once

#include <memory>

class KFengShuiHandler;
class KGameData;
class KMap;

class KUpgradeStage {
public:
    virtual ~KUpgradeStage() = default;
    virtual int getCurrentLevel() = 0;
    virtual int getCurrentVenue() = 0;
    virtual std::shared_ptr<KMap> getMap() const = 0;
    virtual std::shared_ptr<KGameData> getGameData() const = 0;
    // Empty while the stage has none.
    virtual std::shared_ptr<KFengShuiHandler> getFengShuiHandler() const = 0;
};
