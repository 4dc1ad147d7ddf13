// What the stations the player drags from (soil, headphones) share: the picture that follows the
// pointer and the pot a held item is over. Main thread only.
#pragma once
#include <memory>

class KGameSprite;
class KMap;
class KPot;

// The station's picture as it hangs from the pointer: drawn from its top-left corner.
std::shared_ptr<KGameSprite> MakeHeldItemPicture(const char* image);

// The pot under a held item at (x, y): first a pot whose screen rectangle, raised by `raise`
// pixels, holds the point (the item is held above the pot), then one the point hits itself.
std::shared_ptr<KPot> FindPotUnderHeldItem(KMap& map, int x, int y, int raise);
