// The type codes map objects carry (KMapObject::getType); -1 is none.
#pragma once

// Gives kinds of map object fixed int codes. The values are written out and have gaps, for example
// between 1 and 3, so a code can't serve as a dense index.
enum MapItemType : int {
    kItemNone = -1,
    kItemPlant = 0,
    kItemSeedBag = 1,
    kItemSoil = 3,
    kItemRadio = 4,
    kItemWater = 5,
    kItemShovel = 6,
    kItemVaporizer = 8,
    kItemScissors = 9,
    kItemHeadphoneStation = 11,
    kItemPerfume = 14,
    kItemIce = 15,
    kItemCloth = 16,
    kItemFertilizer = 17,
    kItemBirdFood = 18,
    kItemBeverage = 19,
    kItemBirdHouse = 20,
    kItemTrash = 21,
    kItemPot = 22,
    kItemDecoration = 23,
    kItemPlantDispenser = 25,
    kItemHeadphones = 26,
    kItemAntiAnt = 27,
    kItemAntiBugMixed = 32,
};
