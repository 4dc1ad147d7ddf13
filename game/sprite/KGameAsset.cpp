/*
 * Defines the defaulted constructor and destructor of the asset base class.
 */
#include "game/sprite/KGameAsset.h"

KGameAsset::KGameAsset() = default;
KGameAsset::~KGameAsset() = default;
