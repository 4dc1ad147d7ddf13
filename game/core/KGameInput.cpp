#include "game/core/KGameInput.h"

#include "game/entity/KEntityInput.h"

namespace {

std::shared_ptr<KGameInput>& Instance() {
    static std::shared_ptr<KGameInput> instance;
    return instance;
}

}  // namespace

std::shared_ptr<KGameInput> KGameInput::getInstance() {
    std::shared_ptr<KGameInput>& instance = Instance();
    if (!instance) instance = std::make_shared<KGameInput>();
    return instance;
}

bool KGameInput::hasInstance() {
    return Instance() != nullptr;
}

void KGameInput::releaseInstance() {
    Instance().reset();
}

void KGameInput::setHoveredEntity(const std::shared_ptr<KEntityInput>& entity) {
    const std::shared_ptr<KEntityInput> previous = hoveredEntity_.lock();
    if (previous && previous != entity) previous->onMouseLeave();
    if (entity) hoveredEntity_ = entity;
}
