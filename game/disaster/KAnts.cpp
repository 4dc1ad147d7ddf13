/*
 * Walks a column of ant sprites across the map to a plant, in two legs made of timed tweens.
 * sendColumn creates the sprites, lines them up and sends them to the entrance cell; when the
 * leader gets there, the second leg follows path_ to the plant. Arrivals drive the rest: the first
 * informs the plant, later ones hide the ant ahead, and the last takes this object off the map.
 * The tweens hang below mover_, so renewing it drops whatever is left of the leg before.
 */
#include "game/disaster/KAnts.h"

#include <cmath>

#include "game/core/KGameGlobal.h"
#include "game/core/Milliseconds.h"
#include "game/entity/Curves.h"
#include "game/entity/KInterpolator.h"
#include "game/garden/KMap.h"
#include "game/garden/KPlant.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/SpriteFactory.h"

using VR50::TVec2;

const TVec2 KAnts::kRowStart(0.0f, 520.0f);
const TVec2 KAnts::kEntranceCell(3.0f, 20.0f);

KAnts::KAnts(std::weak_ptr<KMap> map, std::weak_ptr<KPlant> plant)
    : map_(std::move(map)), plant_(std::move(plant)) {}

KAnts::~KAnts() = default;

std::shared_ptr<KAnts> KAnts::sharedAnts() {
    return std::static_pointer_cast<KAnts>(sharedUpdate());
}

void KAnts::infestPlant() {
    if (const std::shared_ptr<KPlant> plant = plant_.lock()) plant->addAntsRequest();
}

void KAnts::sendColumn() {
    for (int i = 0; i < kColumnSize; ++i) {
        std::shared_ptr<KGameAnimatedSprite> ant = CreateAnimatedSprite("events/ant.xml");
        // Without the picture the column still walks and reaches the plant, unseen.
        if (!ant) ant = std::make_shared<KGameAnimatedSprite>();
        addChild(ant, 0);
        ant->setAnimation("main");
        ants_.push_back(std::move(ant));
    }
    // The row has to stand before the walk starts, because walkAnt measures each leg from the
    // ant's current position.
    placeRow(kRowStart);
    const std::shared_ptr<KPlant> plant = plant_.lock();
    walkTo(plant ? plant->getStandPoint() : TVec2());
}

void KAnts::clearColumn() {
    for (const std::shared_ptr<KGameAnimatedSprite>& ant : ants_) removeChild(ant);
}

void KAnts::placeRow(TVec2 start) {
    const std::shared_ptr<KMap> map = map_.lock();
    if (!map) return;
    // The round trip through the cell moves the leader to the pixel the map gives for its cell.
    // The others line up to its left, kSpacing apart, so ants_[0] is the front.
    TVec2 at = map->cellToPixel(map->pixelToCell(start));
    for (const std::shared_ptr<KGameAnimatedSprite>& ant : ants_) {
        ant->setPosition(at);
        at.x -= kSpacing;
    }
}

void KAnts::renewMover() {
    // This can run from the finish callback of a tween below the old mover, as in
    // onEntranceReached, hence the deferred removal.
    if (mover_) removeChildDeferred(mover_);
    mover_ = std::make_shared<KEntityUpdate>();
    addChild(mover_, 0);
}

void KAnts::walkTo(TVec2 target) {
    renewMover();
    const std::shared_ptr<KMap> map = map_.lock();
    if (!map) return;
    const TVec2 entrance = map->cellToPixel(kEntranceCell);
    // The map answers the cells' corners; the ants walk through their centres, so that every
    // ant steps whole cells from where the row put it and the column keeps its spacing.
    path_ = map->findPath(entrance, target);
    for (TVec2& point : path_) point = map->cellToPixel(map->pixelToCell(point));
    // Spreads the configured time over the path's points plus 3: 10000 ms and 17 points give 10000
    // / 20 = 500 ms per cell. The 3 also keeps the divisor above zero when the path is empty.
    msPerCell_ = DelayMs(DelayMsFromWholeSeconds(KGameGlobal::getInt("timeTakesAnt", 0)) /
                         double(path_.size() + 3));
    const std::weak_ptr<KAnts> weak = sharedAnts();
    // Copied: a walk that ends at once may renew the list's walkers while this loop runs.
    const std::vector<std::shared_ptr<KGameAnimatedSprite>> ants = ants_;
    for (size_t i = 0; i < ants.size(); ++i) {
        std::function<void()> onDone;
        // Only the leader's arrival starts the second leg; the others carry no callback, as their
        // first leg is dropped at that moment.
        if (i == 0) {
            onDone = [weak] {
                if (const std::shared_ptr<KAnts> self = weak.lock()) self->onEntranceReached();
            };
        }
        walkAnt(ants[i], {entrance}, std::move(onDone));
    }
}

// Handles one point per call: it tweens the ant to the front point and passes the remaining ones
// to itself as the tween's finish callback, so onDone runs once, after the last point.
void KAnts::walkAnt(const std::shared_ptr<KGameAnimatedSprite>& ant, std::list<TVec2> points,
                    std::function<void()> onDone) {
    if (points.empty()) {
        // An empty path (the plant's cell cannot be reached): the ant is there already.
        if (onDone) onDone();
        return;
    }
    const std::shared_ptr<KMap> map = map_.lock();
    const TVec2 from = ant->getPosition();
    const TVec2 next = points.front();
    points.pop_front();
    std::function<void()> then = std::move(onDone);
    if (!points.empty()) {
        const std::weak_ptr<KAnts> weak = sharedAnts();
        then = [weak, ant, rest = std::move(points), done = std::move(then)] {
            if (const std::shared_ptr<KAnts> self = weak.lock()) self->walkAnt(ant, rest, done);
        };
    }
    TVec2 cells = map ? map->pixelToCell(next - from) : TVec2();
    cells = TVec2(std::fabs(cells.x), std::fabs(cells.y));
    // The y distance counts only when x is less than a whole cell: a leg of 3 cells across and 2
    // down takes 3 steps, which at 500 ms per cell is 1500 ms.
    const int steps = int(cells.x) > 0 ? int(cells.x) : int(cells.y);
    const int ms = DelayMs(double(msPerCell_) * steps);
    if (steps <= 0 || ms <= 0 || !mover_) {
        // Less than a cell to go, or no time per cell: a tween of 0 ms would never end.
        ant->placeAt(next);
        // Runs inside this call, so a chain of such short legs nests once per point and the walk
        // may be over before walkAnt returns.
        if (then) then();
        return;
    }
    const std::weak_ptr<KGameAnimatedSprite> weakAnt = ant;
    mover_->addChild(std::make_shared<KInterpolator<TVec2>>(
                         unsigned(ms), 0, [from, next](float t) { return LerpVec2(from, next, t); },
                         [weakAnt](TVec2 at) {
                             if (const auto walking = weakAnt.lock()) walking->placeAt(at);
                         },
                         std::move(then)),
                     0);
}

void KAnts::onEntranceReached() {
    // Followers still heading for the entrance lose those tweens here; otherwise two tweens would
    // set the same ant's position. Each continues from where it stands.
    renewMover();
    const std::weak_ptr<KAnts> weak = sharedAnts();
    std::function<void()> onDone = [weak] {
        if (const std::shared_ptr<KAnts> self = weak.lock()) self->onFirstAntArrived();
    };
    const std::vector<std::shared_ptr<KGameAnimatedSprite>> ants = ants_;
    for (size_t i = 0; i < ants.size(); ++i) {
        if (i + 1 == ants.size()) {
            onDone = [weak] {
                if (const std::shared_ptr<KAnts> self = weak.lock()) self->onLastAntArrived();
            };
        }
        // Uses the callback prepared in the round before. With three ants, ant 0 informs the
        // plant, ant 1 hides ant 0, and ant 2 ends the walk.
        walkAnt(ants[i], path_, std::move(onDone));
        const std::weak_ptr<KGameAnimatedSprite> arrived = ants[i];
        onDone = [weak, arrived] {
            const std::shared_ptr<KAnts> self = weak.lock();
            if (const std::shared_ptr<KGameAnimatedSprite> ant = arrived.lock(); self && ant) {
                self->hideAnt(ant);
            }
        };
    }
}

void KAnts::onFirstAntArrived() {
    if (const std::shared_ptr<KPlant> plant = plant_.lock()) plant->onAntsArrived(false);
}

void KAnts::hideAnt(const std::shared_ptr<KGameAnimatedSprite>& ant) {
    if (ant) ant->setVisible(false);
}

void KAnts::onLastAntArrived() {
    const std::shared_ptr<KMap> map = map_.lock();
    // Deferred because the call comes from a tween below this very object, and made only while the
    // map is still its parent.
    if (map && getParent() == map) map->removeChildDeferred(sharedAnts());
}
