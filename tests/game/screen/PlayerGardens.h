// The gardens a player brings to a level, as the end of the level before saves them into her
// profile: what the level players and the level bench start from (the records were played so).
// Plain text only, so that a program without the test framework can include it.
#pragma once

namespace level_player {

// The garden level 1 leaves: the backyard's two starting pots and the lesson's pot for two
// plants, which stays with that level alone, in the order a level's end saves them.
inline const char* const kGardenOfLevel1 =
    "<Version><mapobjects>"
    "<pot1><loc><x>200</x><y>312</y></loc><standPos>0</standPos><type>22</type>"
    "<subtype>0</subtype></pot1>"
    "<pot1><loc><x>200</x><y>520</y></loc><standPos>1</standPos><type>22</type>"
    "<subtype>0</subtype></pot1>"
    "<pot2><loc><x>610</x><y>580</y></loc><standPos>0</standPos><type>22</type>"
    "<subtype>1</subtype><allLevels>0</allLevels></pot2>"
    "</mapobjects></Version>";

// The garden level 2 leaves a player who put her pots nowhere else: the two starting pots and
// the small pot of level 2's pack where the shop set it down, in the order a level's end saves
// them (the pot for two plants of level 1 stays with that level).
inline const char* const kGardenOfLevel2 =
    "<Version><mapobjects>"
    "<pot1><loc><x>200</x><y>312</y></loc><standPos>0</standPos><type>22</type>"
    "<subtype>0</subtype></pot1>"
    "<pot1><loc><x>200</x><y>520</y></loc><standPos>1</standPos><type>22</type>"
    "<subtype>0</subtype></pot1>"
    "<pot1><loc><x>560</x><y>572</y></loc><standPos>0</standPos><type>22</type>"
    "<subtype>0</subtype></pot1>"
    "</mapobjects></Version>";

// The garden levels 1 and 2 leave a player who set level 2's pot for two down beside the
// path: two small pots and that pot.
inline const char* const kGardenWithLevelTwosPotForTwo =
    "<Version><mapobjects>"
    "<pot1><loc><x>200</x><y>312</y></loc><standPos>0</standPos><type>22</type>"
    "<subtype>0</subtype></pot1>"
    "<pot1><loc><x>200</x><y>520</y></loc><standPos>1</standPos><type>22</type>"
    "<subtype>0</subtype></pot1>"
    "<pot2><loc><x>640</x><y>520</y></loc><standPos>1</standPos><type>22</type>"
    "<subtype>1</subtype></pot2>"
    "</mapobjects></Version>";

// The garden the backyard's player brings to levels 4 to 10, as level 3 and each level after it
// saves it into her profile: four small pots, level 3's lesson having moved one of level 2's and
// set its gift down (no pot for two plants: level 1's stays with that level).
inline const char* const kBackyardGarden =
    "<Version><mapobjects>"
    "<pot1><loc><x>200</x><y>312</y></loc><standPos>0</standPos><type>22</type>"
    "<subtype>0</subtype></pot1>"
    "<pot1><loc><x>320</x><y>364</y></loc><standPos>0</standPos><type>22</type>"
    "<subtype>0</subtype></pot1>"
    "<pot1><loc><x>120</x><y>416</y></loc><standPos>0</standPos><type>22</type>"
    "<subtype>0</subtype></pot1>"
    "<pot1><loc><x>560</x><y>572</y></loc><standPos>0</standPos><type>22</type>"
    "<subtype>0</subtype></pot1>"
    "</mapobjects></Version>";

// The seaside terrace's two starting pots, as the end of a level saves them.
inline const char* const kSeasideGarden =
    "<Version><mapobjects>"
    "<pot1><loc><x>200</x><y>312</y></loc><standPos>0</standPos><type>22</type>"
    "<subtype>0</subtype></pot1>"
    "<pot2><loc><x>320</x><y>416</y></loc><standPos>1</standPos><type>22</type>"
    "<subtype>1</subtype></pot2>"
    "</mapobjects></Version>";

// The rooftop's three starting pots, where level 21 puts them.
inline const char* const kRooftopGarden =
    "<Version><mapobjects>"
    "<pot1><loc><x>300</x><y>300</y></loc><standPos>0</standPos><type>22</type>"
    "<subtype>0</subtype></pot1>"
    "<pot1><loc><x>600</x><y>300</y></loc><standPos>0</standPos><type>22</type>"
    "<subtype>0</subtype></pot1>"
    "<pot2><loc><x>740</x><y>300</y></loc><standPos>1</standPos><type>22</type>"
    "<subtype>1</subtype></pot2>"
    "</mapobjects></Version>";

// The orchard's two barrel pots as the player's map keeps them after level 31.
inline const char* const kOrchardGarden =
    "<Version><mapobjects>"
    "<pot2><loc><x>400</x><y>494</y></loc><standPos>1</standPos><type>22</type>"
    "<subtype>1</subtype></pot2>"
    "<pot2><loc><x>600</x><y>494</y></loc><standPos>0</standPos><type>22</type>"
    "<subtype>1</subtype></pot2>"
    "</mapobjects></Version>";

// The garden party's four starting urns as the end of level 41 saves them.
inline const char* const kGardenOfLevel41 =
    "<Version><mapobjects>"
    "<pot3><loc><x>760</x><y>312</y></loc><standPos>0</standPos><type>22</type>"
    "<subtype>2</subtype></pot3>"
    "<pot1><loc><x>200</x><y>312</y></loc><standPos>0</standPos><type>22</type>"
    "<subtype>0</subtype></pot1>"
    "<pot1><loc><x>400</x><y>312</y></loc><standPos>1</standPos><type>22</type>"
    "<subtype>0</subtype></pot1>"
    "<pot2><loc><x>400</x><y>520</y></loc><standPos>1</standPos><type>22</type>"
    "<subtype>1</subtype></pot2>"
    "</mapobjects></Version>";

}  // namespace level_player
