// The record file is outside data: anything can be in it. Random and damaged records go through
// the real reader; each is either refused whole or gives a list of well-formed events that
// writes back to the same file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestFiles.h"
#include "core/base/Random.h"
#include "core/files/File.h"
#include "game/core/KGameInput.h"
#include "game/core/KGameKeyEvent.h"
#include "game/core/KGameLogic.h"
#include "game/core/KGameMouseEvent.h"

namespace {

// A valid record of a few events, drawn from the generator.
std::string ValidRecord(VR50::TRandom& r) {
    std::string text = "seed," + std::to_string(static_cast<int>(r.Next())) + "\n";
    const char* names[] = {"mousedown",  "mouseup", "mouserightdown", "mouserightup",
                           "mouseleave", "keydown", "keyup"};
    int time = 0;
    const int count = r.RandomRange(0, 12);
    for (int i = 0; i < count; ++i) {
        // Steps are 0, 16, 32 or 48, so times never go down but may repeat, which a valid record
        // allows.
        time += r.RandomRange(0, 3) * 16;
        const char* name = names[r.RandomRange(0, 6)];
        text += std::string(name) + "," + std::to_string(time);
        // Among these names only the two key events start with k. They take one code, the mouse
        // events an x and a y, which may be negative.
        if (name[0] == 'k') {
            text += "," + std::to_string(r.RandomRange(0, 255));
        } else {
            text += "," + std::to_string(r.RandomRange(-5, 1100)) + "," +
                    std::to_string(r.RandomRange(-5, 800));
        }
        // Line ends are mixed within one record, so both forms have to be accepted side by side.
        text += r.RandomRange(0, 3) == 0 ? "\r\n" : "\n";
    }
    return text;
}

// Damages a record the way disks, editors and attackers do.
std::string Damage(std::string text, VR50::TRandom& r) {
    static const char kBytes[] = ",\n\r\0-0123456789*\"mk \xff";
    const int edits = r.RandomRange(1, 4);
    for (int e = 0; e < edits; ++e) {
        // An empty text gives position 0, which is still valid for the insertions and the
        // truncation; erasing and overwriting check for it themselves.
        const size_t at =
            text.empty() ? 0 : static_cast<size_t>(r.RandomRange(0, int(text.size()) - 1));
        switch (r.RandomRange(0, 4)) {
            case 0:  // truncate
                text.resize(at);
                break;
            case 1:  // delete a byte
                if (!text.empty()) text.erase(at, 1);
                break;
            case 2:  // insert a meaningful byte
                // The array size counts the closing zero, so minus 2 is the index of the last
                // listed byte. The zero byte inside the list can still be drawn.
                text.insert(at, 1, kBytes[r.RandomRange(0, int(sizeof(kBytes)) - 2)]);
                break;
            case 3:  // overwrite with any byte
                if (!text.empty()) text[at] = static_cast<char>(r.Next() & 0xFF);
                break;
            default:  // a long run of digits
                // Up to 40 nines are far more than an int can hold, so number overflow is
                // exercised as well.
                text.insert(at, std::string(static_cast<size_t>(r.RandomRange(1, 40)), '9'));
                break;
        }
    }
    return text;
}

std::string RandomBytes(VR50::TRandom& r) {
    // Zero bytes may occur anywhere, so the text must be passed with its length and not as a C
    // string.
    std::string text(static_cast<size_t>(r.RandomRange(0, 200)), '\0');
    for (char& c : text) c = static_cast<char>(r.Next() & 0xFF);
    return text;
}

// What any accepted record must satisfy, and that it writes back to itself.
void CheckAccepted(int seed, const KGameInput::EventList& events) {
    // Starting at 0 also rules out negative times. Equal times are accepted, as ValidRecord
    // produces them.
    int last = 0;
    for (const auto& event : events) {
        ASSERT_GE(event->getTime(), last);
        last = event->getTime();
        // The type number and the object's class must agree, since code that trusts the type would
        // otherwise cast to the wrong class.
        const int type = event->getType();
        if (type == KGameEvent::kKeyDown || type == KGameEvent::kKeyUp) {
            ASSERT_NE(dynamic_cast<const KGameKeyEvent*>(event.get()), nullptr);
        } else {
            ASSERT_TRUE(type >= 1 && type <= 10 && type != 6 && type != 9) << type;
            ASSERT_NE(dynamic_cast<const KGameMouseEvent*>(event.get()), nullptr);
        }
    }
    // The round trip compares rows and not the input text, as an accepted input may differ from
    // the written form, for example in its line ends.
    const KGameInput::Rows rows = KGameInput::buildRecordRows(seed, events);
    const VR50::str text = KGameInput::joinRecordRows(rows);
    int seed2 = 0;
    KGameInput::EventList again;
    VR50::str error;
    ASSERT_TRUE(
        KGameInput::parseRecordText(text.c_str(), text.ByteLength(), &seed2, &again, &error))
        << error.c_str();
    ASSERT_EQ(seed2, seed);
    ASSERT_EQ(KGameInput::buildRecordRows(seed2, again), rows);
}

TEST(RecordFuzz, ParserTakesAnyBytes) {
    VR50::TRandom r;
    // The fixed seed makes every run produce the same inputs, so the index in a failure's trace
    // identifies one record.
    r.Seed(20261213u);
    int accepted = 0;
    int refused = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        switch (i % 3) {
            case 0:
                text = ValidRecord(r);
                break;
            case 1:
                text = Damage(ValidRecord(r), r);
                break;
            default:
                text = RandomBytes(r);
                break;
        }
        SCOPED_TRACE(i);
        // A recognisable start value, which shows below whether a refused record touched the
        // output.
        int seed = 12345;
        KGameInput::EventList events;
        VR50::str error;
        if (KGameInput::parseRecordText(text.data(), static_cast<int>(text.size()), &seed, &events,
                                        &error)) {
            ++accepted;
            // A fatal check inside the helper only returns from the helper; this wrapper ends the
            // test as well.
            ASSERT_NO_FATAL_FAILURE(CheckAccepted(seed, events));
        } else {
            ++refused;
            ASSERT_FALSE(error.IsEmpty());
            ASSERT_EQ(seed, 12345) << "a refused record leaves the outputs alone";
            ASSERT_TRUE(events.empty());
        }
        // Only undamaged records are required to load. A damaged one may still be valid, for
        // instance when one digit replaced another, so either outcome is fine there.
        if (i % 3 == 0) {
            ASSERT_TRUE(error.IsEmpty()) << "a valid record loads: " << error.c_str();
        }
    }
    // Without these two counts the test could pass with one of the branches never entered.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

TEST(RecordFuzz, LoadThroughTheFileLayer) {
    const std::string dir = game_test::MakeTempDir("recordfuzz");
    VR50::ClearPathTable();
    VR50::SetSpecialFolders(dir.c_str(), "", "");
    // Both singletons are dropped before and after the test, so no events or clock from another
    // test mix with this one.
    KGameLogic::clearInstances();
    KGameInput::releaseInstance();
    auto input = KGameInput::getInstance();
    VR50::TRandom r;
    r.Seed(777u);
    for (int i = 0; i < 600; ++i) {
        SCOPED_TRACE(i);
        const std::string text = i % 2 == 0 ? Damage(ValidRecord(r), r) : RandomBytes(r);
        game_test::WriteFileText(dir + "/fuzz.txt", text);
        // The user: prefix resolves to the temporary folder set above, where the text was just
        // written.
        if (input->loadRecord("user:fuzz.txt")) {
            ASSERT_EQ(input->getMode(), KGameInput::kPlaying);
            ASSERT_NO_FATAL_FAILURE(CheckAccepted(input->getSeed(), *input->getEvents()));
            // Play it out: every event executes on an empty tree without harm.
            for (int tick = 0; tick < 400 && input->getMode() == KGameInput::kPlaying; ++tick) {
                KGameLogic::getDefault()->update(80);
            }
        } else {
            // A failed load must also leave nothing of the previous pass's record, as the same
            // input object is reused.
            ASSERT_EQ(input->getMode(), KGameInput::kIdle);
            ASSERT_TRUE(input->getEvents()->empty());
        }
    }
    KGameInput::releaseInstance();
    KGameLogic::clearInstances();
}

}  // namespace
