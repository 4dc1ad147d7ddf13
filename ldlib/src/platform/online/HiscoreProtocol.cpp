// The high-score service's documents and replies. Documents are built with the XML writer, so
// every value the player or the game supplies is escaped, never pasted into markup.
#include <tinyxml.h>

#include "core/base/Log.h"
#include "core/files/Settings.h"
#include "core/files/XmlParse.h"
#include "platform/online/LdHiscoresData.h"

namespace VR50 {
namespace {

constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\"?>\n";

// The printer is given a bare element, which carries no declaration, so the declaration is put in
// front here. The printer keeps its default layout, with indents and line breaks, unlike the
// stream printing in MedalElements.
std::string Print(const TiXmlNode& node) {
    TiXmlPrinter printer;
    node.Accept(&printer);
    return kXmlDeclaration + std::string(printer.CStr());
}

// Copies each top-level node of a medal element text in as a child; text that does not parse
// adds nothing.
void AppendMedalElements(TiXmlElement& parent, const str& medalElements) {
    if (medalElements.IsEmpty()) return;
    TiXmlDocument doc;
    if (!ParseXml(doc, medalElements.View(), "medal elements")) return;
    // The text may hold several elements side by side with no common root, so the walk covers all
    // top-level nodes. InsertEndChild adds a clone, which is why the new children outlive the
    // local document.
    for (const TiXmlNode* node = doc.FirstChild(); node != nullptr; node = node->NextSibling()) {
        parent.InsertEndChild(*node);
    }
}

// A null element and an element without leading text both give an empty string. A caller that must
// tell "absent" from "empty" needs a separate flag, as ReadHiscoreReply keeps for the message and
// the protocol error.
str TextOf(const TiXmlElement* element) {
    const char* text = element != nullptr ? element->GetText() : nullptr;
    return text != nullptr ? str(text) : str();
}

// The element is used without a null test, so the caller must pass a real one. A missing attribute
// and an empty one look the same in the result.
str StrAttributeOf(const TiXmlElement* element, const char* name) {
    const char* value = element->Attribute(name);
    return value != nullptr ? str(value) : str();
}

}  // namespace

// The guid, type and score attributes are written even when their values are empty or zero. The
// other attributes are left out when empty, so the receiver sees no attribute instead of a blank
// one. Medal elements become children of the score element.
std::string TLdHiscoresData::BuildScoreDocument(const THiscoreRow& row, const str& name,
                                                const str& password,
                                                const str& medalElements) const {
    TiXmlElement score("score");
    score.SetAttribute("guid", row.guid.c_str());
    if (name.IsNotEmpty()) score.SetAttribute("name", name.c_str());
    if (password.IsNotEmpty()) score.SetAttribute("password", password.c_str());
    score.SetAttribute("type", gameMode.c_str());
    if (gameId.IsNotEmpty()) score.SetAttribute("game", gameId.c_str());
    score.SetAttribute("score", row.score);
    if (row.gameData.IsNotEmpty()) score.SetAttribute("data", row.gameData.c_str());
    if (row.version.IsNotEmpty()) score.SetAttribute("ver", row.version.c_str());
    AppendMedalElements(score, medalElements);
    return Print(score);
}

// Unlike in the score document, name and password are written here even when empty; just the game
// attribute is optional.
std::string TLdHiscoresData::BuildMedalsDocument(const str& name, const str& password,
                                                 const str& medalElements) const {
    TiXmlElement root("medals");
    root.SetAttribute("name", name.c_str());
    root.SetAttribute("password", password.c_str());
    if (gameId.IsNotEmpty()) root.SetAttribute("game", gameId.c_str());
    AppendMedalElements(root, medalElements);
    return Print(root);
}

str TLdHiscoresData::EncipherDocument(const std::string& document) {
    const int length = int(document.size());
    // The cipher is called twice. This first call has no output buffer and returns the size
    // needed; zero or less means failure and gives an empty string.
    const int needed = cipher->Encrypt(document.data(), length, nullptr, 0, true);
    if (needed <= 0) return str();
    // One byte more than the cipher asked for stays zero, so the text is terminated when str reads
    // it from a plain pointer.
    std::vector<char> text(std::size_t(needed) + 1, '\0');
    // With a real buffer the return value means something else: zero is success and anything else
    // a failure. Both calls must get the same document and flag, or the measured size would not
    // fit.
    if (cipher->Encrypt(document.data(), length, text.data(), needed, true) != 0) return str();
    return str(text.data());
}

// Builds one element per medal and joins them without a root, the form AppendMedalElements can
// take apart again. A player with no medal list gives an empty string.
str TLdHiscoresData::MedalElements(const str& player, bool withMode) const {
    const THiscoreMedalList* list = MedalsOf(player);
    if (list == nullptr) return str();
    std::string text;
    for (const THiscoreMedal& medal : *list) {
        TiXmlElement element("medal");
        element.SetAttribute("name", medal.name.c_str());
        element.SetAttribute("per", medal.per.c_str());
        // The mode is written only if the caller wants it and the medal counts per "type"; for
        // other medals the attribute is left out.
        if (withMode && medal.per == "type") element.SetAttribute("type", medal.mode.c_str());
        TiXmlPrinter printer;
        // Stream printing drops indents and line breaks. Without it the text would end in a line
        // break and the check for the closing " />" below would not match.
        printer.SetStreamPrinting();
        element.Accept(&printer);
        std::string one = printer.CStr();
        // The service's element text closes with "/>" directly after the last attribute.
        if (one.size() >= 3 && one.compare(one.size() - 3, 3, " />") == 0) {
            // Removes just the space: an element ending in per="game" /> becomes per="game"/>. The
            // position size - 3 is that of the space, and the size test above keeps the
            // subtraction from wrapping.
            one.erase(one.size() - 3, 1);
        }
        text += one;
    }
    return str(std::string_view(text));
}

// An early return hands back a reply whose readable flag was never set here, and CheckReply turns
// that into a failure. The has flags record that a section was present, even if it was empty.
THiscoreReply ReadHiscoreReply(std::string_view text) {
    THiscoreReply reply;
    if (text.size() > kMaxHiscoreReplyBytes) {
        WriteLogLine(str::Format("score service reply of %zu bytes is over %zu; not read",
                                 text.size(), kMaxHiscoreReplyBytes));
        return reply;
    }
    // These two searches run on the raw text before parsing, so they also work for a reply that is
    // not well-formed XML. An oversized reply has already been turned away and sets neither.
    reply.missingType = text.find("Missing required parameter: type") != std::string_view::npos;
    reply.invalidLogin =
        text.find("hiscore.error.invalidUsernameOrPassword") != std::string_view::npos;
    TiXmlDocument doc;
    if (!ParseXml(doc, text, "score service reply", TIXML_ENCODING_UTF8, kOutsideXmlBudget))
        return reply;
    const TiXmlElement* root = doc.FirstChildElement("hiscore");
    if (root == nullptr) return reply;
    reply.readable = true;
    if (const TiXmlElement* message = root->FirstChildElement("message")) {
        reply.hasMessage = true;
        reply.message = TextOf(message);
    }
    if (const TiXmlElement* error = root->FirstChildElement("protocolError")) {
        reply.hasProtocolError = true;
        reply.protocolError = TextOf(error);
    }
    if (const TiXmlElement* list = root->FirstChildElement("tables")) {
        reply.hasTables = true;
        for (const TiXmlElement* t = list->FirstChildElement("table"); t != nullptr;
             t = t->NextSiblingElement("table")) {
            reply.tables.push_back(
                THiscoreTableInfo{StrAttributeOf(t, "table"), StrAttributeOf(t, "name")});
        }
    }
    if (const TiXmlElement* scores = root->FirstChildElement("scores")) {
        reply.hasScores = true;
        for (const TiXmlElement* s = scores->FirstChildElement("score"); s != nullptr;
             s = s->NextSiblingElement("score")) {
            THiscoreRow row;
            row.name = StrAttributeOf(s, "name");
            row.gameData = StrAttributeOf(s, "data");
            row.version = StrAttributeOf(s, "ver");
            row.guid = StrAttributeOf(s, "guid");
            row.anonymous = StrAttributeOf(s, "anonymous") == "true";
            row.score = StrAttributeOf(s, "score").ToInt();
            row.rank = StrAttributeOf(s, "rank").ToInt();
            // The first row marked as the account's own wins; later ones are ignored because
            // ownRow is no longer negative. The index is taken before the row is added, so with
            // two rows already stored the third gets index 2.
            if (reply.ownRow < 0 && StrAttributeOf(s, "account") == "true") {
                reply.ownRow = int(reply.rows.size());
            }
            reply.rows.push_back(row);
        }
    }
    reply.hasMedals = root->FirstChildElement("medals") != nullptr;
    reply.hasScore = root->FirstChildElement("score") != nullptr;
    return reply;
}

// The order decides the outcome: unreadable first, then a user message, then a protocol error. If
// a reply has both of the latter, only the message is logged and kept. Clearing lastMessage first
// keeps an earlier reply's text from showing up again.
bool TLdHiscoresData::CheckReply(const THiscoreReply& reply) {
    lastMessage = str();
    if (!reply.readable) {
        WriteLogLine("HiScore XML parsing error!\n");
        return false;
    }
    if (reply.hasMessage) {
        lastMessage = reply.message;
        WriteLogLine(str("HiScore User Message: ") + lastMessage + "\n");
        return false;
    }
    if (reply.hasProtocolError) {
        const str& text = reply.protocolError;
        WriteLogLine(str("HiScore Protocol Error: ") + text + "\n");
        // The protocol error is always logged, but it reaches lastMessage only when the setting is
        // "1" and the text is not empty.
        if (GetSetting("hiscoreverbose", "") == "1" && text.IsNotEmpty()) lastMessage = text;
        return false;
    }
    return true;
}

bool TLdHiscoresData::ReadTableList(const THiscoreReply& reply) {
    // Cleared before the check, so a failed reply leaves an empty list and not the previous one. A
    // tables section without entries still counts as success.
    tables.clear();
    if (!CheckReply(reply) || !reply.hasTables) return false;
    tables = reply.tables;
    return true;
}

bool TLdHiscoresData::ReadScoreTable(const THiscoreReply& reply) {
    serverScores.rows.clear();
    // ownServerRow is an index into serverScores.rows, so the two are reset and replaced together;
    // an old index must not outlive its rows.
    ownServerRow = -1;
    if (!CheckReply(reply)) return false;
    if (!reply.hasScores) {
        WriteLogLine("HiScores parsed incorrectly\n");
        return false;
    }
    serverScores.rows = reply.rows;
    ownServerRow = reply.ownRow;
    return true;
}

}  // namespace VR50
