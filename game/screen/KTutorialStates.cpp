// The tutorial's document, its state index and the parsing of a state into its record.
#include <cstdlib>
#include <cstring>

#include "core/base/Log.h"
#include "core/files/XmlParse.h"
#include "game/core/GameXml.h"
#include "game/core/KGameGlobal.h"
#include "game/screen/KTutorial.h"

using VR50::str;

namespace {

// An integer child as atoi reads it: missing gives whenMissing, empty text whenEmpty.
int ChildInt(const TiXmlElement* element, const char* name, int whenMissing, int whenEmpty) {
    return getXmlChildInt(element, name, whenMissing, whenEmpty);
}

// A flag child counts only when its value is exactly 1 (2 is off); an empty child is on.
bool ChildFlag(const TiXmlElement* element, const char* name) {
    return ChildInt(element, name, 0, 1) == 1;
}

// The dialogs the game cannot do without, in the file's own format: the built-in stand-ins
// when "tutorial.xml" is missing or damaged.
const char* const kBuiltInDialogs = R"(<tutorialfile><tutorial>
<state id="INTRO"><pauseGame>1</pauseGame><location><x>512</x><y>384</y></location>
 <popupdata><background>backgrounds/dialogintro</background>
  <text drawSpec="intro_title"><label>_blank</label><font>fonts/highlander.mvec</font><size>34</size>
   <location><x>-150</x><y>-230</y></location><sizeRect><w>300</w><h>48</h></sizeRect>
   <flags><kHAlignCenter/></flags></text>
  <text drawSpec="intro_text"><label>_blank</label><font>fonts/coaster_black.mvec</font><size>24</size>
   <location><x>-16</x><y>-162</y></location><sizeRect><w>330</w><h>180</h></sizeRect>
   <flags><kHAlignCenter/></flags></text>
  <button drawSpec="intro_start"><graphics><normal>buttons/button1</normal><rollOver>buttons/button1_over</rollOver>
   <press>buttons/button1_down</press></graphics><location><x>149</x><y>156</y></location>
   <label><text><font>fonts/highlander.mvec</font><size>28</size>
    <location><x>-78</x><y>-17</y></location><sizeRect><w>156</w><h>44</h></sizeRect>
    <flags><kHAlignCenter/></flags></text><name>dialog_start</name></label>
   <function id="doneIntro"/></button></popupdata></state>
<state id="LOSE"><pauseGame>1</pauseGame><location><x>462</x><y>384</y></location>
 <popupdata><background>backgrounds/lose2</background>
  <text drawSpec="lose_title"><label>_title</label><font>fonts/highlander.mvec</font><size>24</size>
   <location><x>-50</x><y>-205</y></location><sizeRect><w>300</w><h>48</h></sizeRect></text>
  <button drawSpec="lose_tryagain"><graphics><normal>buttons/button1</normal><rollOver>buttons/button1_over</rollOver>
   <press>buttons/button1_down</press></graphics><location><x>83</x><y>191</y></location>
   <label><text><font>fonts/highlander.mvec</font><size>28</size>
    <location><x>-78</x><y>-17</y></location><sizeRect><w>156</w><h>44</h></sizeRect>
    <flags><kHAlignCenter/></flags></text><name>dialog_tryagain</name></label>
   <function id="retry"/></button>
  <button drawSpec="lose_menu"><graphics><normal>buttons/button1</normal><rollOver>buttons/button1_over</rollOver>
   <press>buttons/button1_down</press></graphics><location><x>258</x><y>191</y></location>
   <label><text><font>fonts/highlander.mvec</font><size>28</size>
    <location><x>-78</x><y>-17</y></location><sizeRect><w>156</w><h>44</h></sizeRect>
    <flags><kHAlignCenter/></flags></text><name>dialog_menu</name></label>
   <function id="goMetaMap"/></button></popupdata></state>
<state id="WIN"><location><x>462</x><y>384</y></location><linkNode id="winbox"/></state>
<state id="WIN_LEVEL50"><location><x>462</x><y>384</y></location><linkNode id="winbox"/></state>
<state id="WIN_BLOCKED_HARD"><location><x>462</x><y>384</y></location><linkNode id="winbox"/></state>
<state id="CONFIRM"><pauseGame>1</pauseGame><location><x>512</x><y>384</y></location>
 <popupdata><background>backgrounds/tutorialbig</background>
  <text drawSpec="confirm_textTitle"><label>_blank</label><font>fonts/highlander.mvec</font><size>28</size>
   <location><x>-180</x><y>-110</y></location><sizeRect><w>360</w><h>40</h></sizeRect>
   <flags><kHAlignCenter/></flags></text>
  <text drawSpec="confirm_textBody"><label>_blank</label><font>fonts/coaster_black.mvec</font><size>22</size>
   <location><x>-180</x><y>-66</y></location><sizeRect><w>360</w><h>100</h></sizeRect>
   <flags><kHAlignCenter/></flags></text>
  <button drawSpec="confirm_button_ok"><graphics><normal>buttons/button1</normal>
   <rollOver>buttons/button1_over</rollOver><press>buttons/button1_down</press></graphics>
   <location><x>-90</x><y>80</y></location>
   <label><text><font>fonts/highlander.mvec</font><size>28</size>
    <location><x>-78</x><y>-17</y></location><sizeRect><w>156</w><h>44</h></sizeRect>
    <flags><kHAlignCenter/></flags></text><name>confirm_ok</name></label></button>
  <button drawSpec="confirm_button_cancel"><graphics><normal>buttons/button1</normal>
   <rollOver>buttons/button1_over</rollOver><press>buttons/button1_down</press></graphics>
   <location><x>90</x><y>80</y></location>
   <label><text><font>fonts/highlander.mvec</font><size>28</size>
    <location><x>-78</x><y>-17</y></location><sizeRect><w>156</w><h>44</h></sizeRect>
    <flags><kHAlignCenter/></flags></text><name>confirm_no</name></label>
  </button></popupdata></state>
</tutorial>
<winbox><popupdata><background>backgrounds/win</background>
  <text drawSpec="win_title"><label>_blank</label><font>fonts/highlander.mvec</font><size>34</size>
   <location><x>20</x><y>-324</y></location><sizeRect><w>360</w><h>48</h></sizeRect>
   <flags><kHAlignCenter/></flags></text>
  <button drawSpec="win_continue"><graphics><normal>buttons/button1</normal><rollOver>buttons/button1_over</rollOver>
   <press>buttons/button1_down</press></graphics><location><x>298</x><y>296</y></location>
   <label><text><font>fonts/highlander.mvec</font><size>28</size>
    <location><x>-78</x><y>-17</y></location><sizeRect><w>156</w><h>44</h></sizeRect>
    <flags><kHAlignCenter/></flags></text><name>dialog_continue</name></label>
   <function id="win"/></button></popupdata></winbox>
</tutorialfile>)";

// The stand-in document, parsed once per run.
std::shared_ptr<sDocumentData> BuiltInDocument() {
    // Kept for the whole run, since each tutorial that falls back on it indexes raw element
    // pointers into this one document.
    static std::shared_ptr<sDocumentData> document;
    if (document) return document;
    document = std::make_shared<sDocumentData>();
    document->fileName = "built-in dialogs";
    (void)VR50::ParseXml(document->document, kBuiltInDialogs, "built-in dialogs");
    document->root = document->document.RootElement();
    // The win boxes share one block.
    if (document->root) {
        // parsePopUpData looks for "popupdata" directly under the state, and "WIN" has only a
        // linkNode. The links are therefore resolved here, before loadStates indexes the states,
        // so that "WIN", "WIN_LEVEL50" and "WIN_BLOCKED_HARD" all get their box from "winbox".
        for (TiXmlElement* state =
                 document->root->FirstChildElement("tutorial")
                     ? document->root->FirstChildElement("tutorial")->FirstChildElement("state")
                     : nullptr;
             state; state = state->NextSiblingElement("state")) {
            (void)resolveXmlLinkNodes(state, document->root);
        }
    }
    return document;
}

}  // namespace

// Reads the file at most once while KGameGlobal holds a document, so a new tutorial starts without
// touching the disk.
void KTutorial::loadDocument() {
    const std::shared_ptr<KGameGlobal> global = KGameGlobal::getInstance();
    if (global->getTutorialDocument()) return;
    std::shared_ptr<sDocumentData> loaded = loadXmlDocument(str(), kTutorialFile, true, nullptr);
    str error;
    // A file that parses but has no root element counts as unread too. It leaves the error text
    // empty, hence the substitute wording in the warning.
    if (findXmlError(loaded, error) || !loaded->root) {
        // Once per run: the document is kept, so later tutorials take the stand-in quietly.
        VR50::LogWarning("\"%s\" was not read (%s): levels run without their lessons",
                         kTutorialFile, error.IsEmpty() ? "no root element" : error.c_str());
    }
    // A damaged document is stored like a good one. loadStates checks it for errors again and
    // takes the built-in dialogs instead, so this must not be read as a sign of success.
    global->setTutorialDocument(std::move(loaded));
}

// Builds the index from state id to element, without parsing any state; that waits until
// getStateData is asked for one. The indexed elements are raw pointers into document_, which has
// to stay held for as long as index_ is used.
void KTutorial::loadStates() {
    loadDocument();
    // Cleared before document_ is replaced, because letting go of the old document may free the
    // elements the index points to.
    index_.clear();
    document_ = KGameGlobal::getInstance()->getTutorialDocument();
    str error;
    // The built-in document replaces the file as a whole. A readable file that lacks "LOSE", say,
    // is not filled up from it, and asking for "LOSE" then gives null.
    if (!document_ || findXmlError(document_, error) || !document_->root) {
        document_ = BuiltInDocument();
    }
    // Leaving here or below keeps the index empty, so every state not already cached is reported
    // as unknown.
    if (!document_->root) return;
    const TiXmlElement* tutorial = document_->root->FirstChildElement("tutorial");
    if (!tutorial) return;
    for (const TiXmlElement* state = tutorial->FirstChildElement(); state;
         state = state->NextSiblingElement()) {
        // Other elements inside "tutorial" are passed over. A state without an id is indexed under
        // the empty name.
        if (std::strcmp(state->Value(), "state") != 0) continue;
        // The first of two states with one id wins.
        (void)index_.emplace(getXmlAttribute(state, "id", str()), state);
    }
}

// The cache has to go as well, because getStateData prefers it to the index and would keep handing
// out records made from the old elements. Code still holding such a record keeps the old one.
void KTutorial::reloadStates() {
    cache_.clear();
    loadStates();
}

// The way to a state's record for the rest of the class: the first request parses the state and
// builds its pop-up, and later ones get the same record back. That is why pop-ups keep their
// identity between showings. Null means that no such state is indexed.
std::shared_ptr<sStateData> KTutorial::getStateData(const str& name) {
    // The lookup keeps an entry for every name asked for, found or not.
    std::shared_ptr<sStateData>& cached = cache_[name];
    if (cached) return cached;
    // The result needs no storing here. parseState writes it to cache_ under the element's id,
    // which is also the key the index was built with, so it lands in the entry taken above. An
    // unknown name leaves that entry null and is searched for again next time.
    return loadState(name);
}

// Goes by the index alone; the check for an existing record is made by the caller and again in
// parseState.
std::shared_ptr<sStateData> KTutorial::loadState(const str& name) {
    const auto it = index_.find(name);
    if (it == index_.end()) return nullptr;
    return parseState(it->second);
}

// Turns one "state" element into a record and caches it under the element's own id. A null element
// or another tag gives null and adds nothing to the cache.
std::shared_ptr<sStateData> KTutorial::parseState(const TiXmlElement* element) {
    if (!element || std::strcmp(element->Value(), "state") != 0) return nullptr;
    const str id = getXmlAttribute(element, "id", str());
    std::shared_ptr<sStateData>& cached = cache_[id];
    // Parsing the same id twice returns the first record, so a state never ends up with two
    // pop-ups.
    if (cached) return cached;
    auto record = std::make_shared<sStateData>();
    // Read ahead of the pop-up, because parsePopUpData places the pop-up at this location. For
    // "INTRO" in the built-in dialogs that is (512, 384).
    record->location = parseLocation(element);
    // A state without this child does not pause, as with the built-in "WIN", so showing it leaves
    // the shade alone.
    record->pauseGame = ChildFlag(element, "pauseGame");
    // Missing and empty both give 0, which showTutorialPopUp takes as no timer.
    record->timeToShow = ChildInt(element, "timeToShow", 0, 0);
    record->overNext = ChildFlag(element, "overNext");
    record->anyClickNext = ChildFlag(element, "anyClickNext");
    record->disableInput = ChildFlag(element, "disableInput");
    // The element is spelt "transitons"; "transitions" is not read.
    if (const TiXmlElement* transitions = element->FirstChildElement("transitons")) {
        // The tag of a pair does not matter: the key is its "stym" attribute and the value is its
        // text.
        for (const TiXmlElement* pair = transitions->FirstChildElement(); pair;
             pair = pair->NextSiblingElement()) {
            // GetText returns null for an element without text, and a string must not be built
            // from that. Such a pair is kept with an empty value.
            const char* text = pair->GetText();
            (void)record->transitions.emplace(getXmlAttribute(pair, "stym", str()),
                                              str(text ? text : ""));
        }
    }
    // Cached before the pop-up is built: its buttons may ask for the state.
    cached = record;
    parsePopUpData(element, *record, id, sharedTutorial());
    // Comes last because arrows are attached to the pop-up and positioned relative to it. In a
    // state without "popupdata" they are dropped with a warning.
    parseArrows(element, *record);
    return record;
}

// Lists the names asked for so far, not all the states of the document. Names that were not found
// are included, since their null entries stay in the cache, so a caller must still test what
// getStateData returns.
std::vector<str> KTutorial::getStateNames() const {
    std::vector<str> names;
    names.reserve(cache_.size());
    for (const auto& entry : cache_) names.push_back(entry.first);
    return names;
}

// A null element or a missing "location" gives (0, 0), the same as a location written out as
// zeros. Coordinates are read as integers, so "12.7" becomes 12.
VR50::TVec2 parseLocation(const TiXmlElement* element) {
    const TiXmlElement* location = element ? element->FirstChildElement("location") : nullptr;
    if (!location) return VR50::TVec2(0.0f, 0.0f);
    return VR50::TVec2(float(getXmlChildInt(location, "x", 0, 0)),
                       float(getXmlChildInt(location, "y", 0, 0)));
}

// Adds up the alignment and wrapping values of the named children. "kHAlignCenter" with
// "kVAlignCenter" gives 1 + 4 = 5, and no "flags" element gives 0, which means left and top.
int parseTextFlags(const TiXmlElement* flags) {
    if (!flags) return 0;
    // The two entries with value 0 add nothing; left and top are what remains when no other flag
    // of their direction is given.
    static const struct {
        const char* name;
        int value;
    } kFlags[] = {{"kHAlignLeft", 0}, {"kHAlignCenter", 1}, {"kHAlignRight", 2},
                  {"kVAlignTop", 0},  {"kVAlignCenter", 4}, {"kVAlignBottom", 8},
                  {"kNoWrap", 16}};
    int sum = 0;
    // The loop goes over the table, not over the children, so unknown tags are ignored and a
    // repeated flag counts once. An empty child such as "<kHAlignCenter/>" reads as 1 and is on,
    // while a child holding 0 is off.
    for (const auto& flag : kFlags) {
        // Added, not or-ed: centre and right together give 3.
        if (getXmlChildInt(flags, flag.name, 0, 1) != 0) sum += flag.value;
    }
    return sum;
}
