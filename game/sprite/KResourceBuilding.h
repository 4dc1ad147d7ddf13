// Objects whose textures must be made again after the rendering device was reset. Objects are
// never deleted through this interface.
#pragma once

class KResourceBuilding {
public:
    virtual void rebuild() = 0;

protected:
    KResourceBuilding() = default;
    ~KResourceBuilding() = default;
    KResourceBuilding(const KResourceBuilding&) = default;
    KResourceBuilding& operator=(const KResourceBuilding&) = default;
};
