// A decoration of the map (a table, a lamp ...), made from one of the map's decoration records.
// It blocks its cells and consumes clicks on its picture without doing anything.
#pragma once

#include <memory>

#include "core/base/Vector.h"
#include "game/garden/KMapObject.h"

struct sDecData;

class KMapObjectDecoration : public KMapObject {
public:
    static constexpr int kType = 23;

    KMapObjectDecoration(int index, VR50::TVec2 position, std::shared_ptr<sDecData> record);
    ~KMapObjectDecoration() override;

    // The base set-up, then the record's stand-rectangle adjustment, then the cells are blocked.
    void setup() override;
    void onClicked() override;

    std::shared_ptr<sDecData> getRecord() const { return record_; }

private:
    std::shared_ptr<sDecData> record_;
};
