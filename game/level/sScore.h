#pragma once

// One score table: points per action, indexed by a sub-kind (a request kind for table 3).

#include <vector>

#include "core/base/str.h"

struct sScore {
    std::vector<int> values{0};
    bool flag = false;
    VR50::str name;
};
