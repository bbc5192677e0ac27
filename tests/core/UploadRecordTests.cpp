/*
 * Tests the per-loudspeaker upload record kept on disk. The main test runs a table of operations
 * on a simulated loudspeaker: uploads, measurement mode, store, slot switch, slot rename, refused
 * commands and format. After each one it reloads the record and compares the working filters and
 * four slot entries with the expected values and with the filters the simulator stored. Other
 * tests check four things: the record follows a loudspeaker rename but not a refused one; source
 * and time survive a save and load; keys become file names that cannot form a path; damaged files
 * load as empty records. The last test checks USB serial number lookup through a fake sysfs tree.
 */
#include "device/LoudspeakerSession.h"
#include "device/UploadLine.h"
#include "device/UploadRecord.h"
#include "serial/UsbSerialNumber.h"

#include "tests/support/FilterLines.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/SimulatedSession.h"
#include "tests/support/TestFolder.h"

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;
using Session = LoudspeakerSession;
using Lines = std::vector<std::string>;

namespace
{
// Waits up to 60 s for a session operation. On timeout it adds a non-fatal failure and returns a
// default Result, so the step's later checks fail instead of the test hanging.
Session::Result waitFor (const std::shared_future<Session::Result>& future)
{
    if (future.wait_for (60s) != std::future_status::ready)
    {
        ADD_FAILURE() << "operation did not end";
        return {};
    }
    return future.get();
}

// Builds the lines measurement mode is expected to leave as working filters: one pass-through line
// per section index from 0 to maxSections - 1. The last character of each line is dropped to match
// the lines the record holds.
Lines passThroughLines()
{
    Lines lines;
    for (int k = 0; k < UploadLine::maxSections; ++k)
    {
        auto line = UploadLine::passThrough ((uint32_t) k);
        line.pop_back();
        lines.push_back (line);
    }
    return lines;
}

// The upload record's folder is a fresh one for each test.
class UploadRecordTest : public testing::Test
{
protected:
    TestFolder data;
    // Declared after data, so it is set after the folder exists and restored before the folder
    // goes. Records land in VireoAudioTrellis below this folder, as the source-and-time test
    // checks.
    ScopedEnvironment dataHome{ "XDG_DATA_HOME", juce::String (data.getPath()) };
};

// What a record is expected to say of one filter set.
struct Expected
{
    std::optional<Lines> lines; // nothing: unknown
    juce::String name;          // slots: the name sent
};
} // namespace

// A table of operations on one simulated loudspeaker and the record after each.
TEST_F (UploadRecordTest, FollowsUploadStoreSwitchMeasurementAndFormat)
{
    SimulatedSession sim;
    ASSERT_TRUE (sim.connectedOk);
    auto& session = *sim.session;
    // A pseudo-terminal has no serial number, so the key falls back to "name-" plus the
    // loudspeaker's name.
    const auto key = UploadRecord::keyFor (session.getPort(), session.getState().name);
    ASSERT_EQ (key, "name-Calix 2") << "a pseudo-terminal has no USB serial number";

    // Two filter sets built with different arguments, so the record can show which one a slot
    // holds.
    const auto alpha = gainSections (0.5f, 3);
    const auto beta = gainSections (0.25f, 5);
    // Slots are zero-based here (slot 1 is the loudspeaker's slot 2). The source fields are file,
    // sha256, profile and channel, in the order the source-and-time test reads them back.
    const auto upload = [&session] (const std::vector<SonaworksProfile::Biquad>& list, int slot, const juce::String& name)
    {
        Session::UploadRequest request;
        request.sections = list;
        request.slot = slot;
        request.name = name;
        request.source = { "studio.json", "ab12", name, "Left" };
        return waitFor (session.upload (request));
    };

    // run performs one operation and succeeds is its expected outcome. working and slots describe
    // the record expected afterwards; slots[0..3] stand for loudspeaker slots 1 to 4.
    struct Step
    {
        const char* what;
        std::function<Session::Result()> run;
        bool succeeds;
        Expected working;
        std::array<Expected, 4> slots;
    };
    const Expected none;

    // Steps run in order and each depends on the state left by the ones before it. Measurement
    // mode sets working to pass-through and keeps slot 2. Storing slot 3 records pass-through as
    // "Flat". Switching to slot 2 restores alpha as working, and renaming slot 4 stores it as
    // "Copy". Refused operations and the factory setting leave working unknown. Format clears
    // every slot.
    const std::vector<Step> steps{
        { "upload alpha into slot 2", [&]
          { return upload (alpha, 1, "Alpha"); },
          true,
          { filterLinesOf (alpha), {} },
          { none, Expected{ filterLinesOf (alpha), "Alpha" }, none, none } },
        { "measurement mode", [&]
          { return waitFor (session.measurementMode()); },
          true,
          { passThroughLines(), {} },
          { none, Expected{ filterLinesOf (alpha), "Alpha" }, none, none } },
        { "store slot 3", [&]
          { return waitFor (session.store (2, "Flat")); },
          true,
          { passThroughLines(), {} },
          { none, Expected{ filterLinesOf (alpha), "Alpha" }, Expected{ passThroughLines(), "Flat" }, none } },
        { "switch to slot 2", [&]
          { return waitFor (session.switchSlot (1, false)); },
          true,
          { filterLinesOf (alpha), {} },
          { none, Expected{ filterLinesOf (alpha), "Alpha" }, Expected{ passThroughLines(), "Flat" }, none } },
        { "rename slot 4 (stores the working filters)", [&]
          { return waitFor (session.renameSlot (3, "Copy")); },
          true,
          { filterLinesOf (alpha), {} },
          { none, Expected{ filterLinesOf (alpha), "Alpha" }, Expected{ passThroughLines(), "Flat" }, Expected{ filterLinesOf (alpha), "Copy" } } },
        { "upload refused at section 2", [&]
          {
              // Makes the simulator refuse section index 1, then turns that off, so later steps
              // upload normally.
              sim.speaker->setNakOnSection (1);
              auto result = upload (beta, 0, "Beta");
              sim.speaker->setNakOnSection (1, false);
              return result; },
          false,
          none,
          { none, Expected{ filterLinesOf (alpha), "Alpha" }, Expected{ passThroughLines(), "Flat" }, Expected{ filterLinesOf (alpha), "Copy" } } },
        { "store refused", [&]
          {
              // The simulator answers the "STR" command with an error only for this store; it is
              // turned off again before the next step.
              sim.speaker->setErrorCommand ("STR");
              auto result = waitFor (session.store (0, "Never"));
              sim.speaker->setErrorCommand ("STR", false);
              return result; },
          false,
          none,
          { none, Expected{ filterLinesOf (alpha), "Alpha" }, Expected{ passThroughLines(), "Flat" }, Expected{ filterLinesOf (alpha), "Copy" } } },
        { "upload beta into slot 1", [&]
          { return upload (beta, 0, "Beta"); },
          true,
          { filterLinesOf (beta), {} },
          { Expected{ filterLinesOf (beta), "Beta" }, Expected{ filterLinesOf (alpha), "Alpha" }, Expected{ passThroughLines(), "Flat" }, Expected{ filterLinesOf (alpha), "Copy" } } },
        { "switch to the factory setting", [&]
          { return waitFor (session.switchSlot (-1, false)); },
          true,
          none,
          { Expected{ filterLinesOf (beta), "Beta" }, Expected{ filterLinesOf (alpha), "Alpha" }, Expected{ passThroughLines(), "Flat" }, Expected{ filterLinesOf (alpha), "Copy" } } },
        { "format", [&]
          { return waitFor (session.format()); },
          true,
          none,
          { none, none, none, none } },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        EXPECT_EQ (step.run().succeeded, step.succeeds);

        // Loaded from disk after every step, so the checks cover what was saved, not what the
        // session holds in memory.
        const auto record = UploadRecord::load (key);
        EXPECT_EQ (record.working.known, step.working.lines.has_value());
        if (step.working.lines.has_value())
        {
            EXPECT_EQ (record.working.lines, *step.working.lines);
        }

        // linesOf is given the loudspeaker's current slot names. It gives lines only when the
        // recorded name matches, as the source-and-time test shows.
        const auto names = sim.speaker->getSlotNames();
        for (int k = 0; k < 4; ++k)
        {
            SCOPED_TRACE ("slot " + std::to_string (k + 1));
            const auto& expected = step.slots[(size_t) k];
            const auto& slot = record.slots[(size_t) k];
            EXPECT_EQ (slot.known, expected.lines.has_value());
            if (! expected.lines.has_value())
                continue;
            EXPECT_EQ (slot.slotName, expected.name);
            EXPECT_EQ (slot.lines, *expected.lines);
            EXPECT_EQ (record.linesOf (k, juce::String (names[(size_t) k])), expected.lines);

            // What the record says the slot holds is what the loudspeaker stored, byte for byte.
            const auto stored = sim.speaker->getStoredFilters (k);
            // Only the first expected->size() stored filters are compared, each turned into one
            // line.
            for (size_t i = 0; i < expected.lines->size(); ++i)
                EXPECT_EQ (stored[i].toLine(), (*expected.lines)[i]);
        }
    }

    // A fresh load after the last step (format) still has no known working filters.
    const auto record = UploadRecord::load (key);
    EXPECT_FALSE (record.working.known);
}

// The record is keyed by loudspeaker name. A refused rename must not create a record under the new
// name. A successful rename moves the record, and the slash in "Desk/Left" works because file
// names are encoded.
TEST_F (UploadRecordTest, ARecordKeptUnderTheNameFollowsARenameButNotARefusedOne)
{
    SimulatedSession sim;
    ASSERT_TRUE (sim.connectedOk);
    Session::UploadRequest request;
    request.sections = gainSections (0.5f, 2);
    request.slot = 0;
    request.name = "Mix";
    ASSERT_TRUE (waitFor (sim.session->upload (request)).succeeded);

    // The "STNM" command is refused for this one rename, then allowed again.
    sim.speaker->setErrorCommand ("STNM");
    EXPECT_FALSE (waitFor (sim.session->renameLoudspeaker ("Refused")).succeeded);
    EXPECT_FALSE (UploadRecord::load ("name-Refused").slots[0].known);
    sim.speaker->setErrorCommand ("STNM", false);
    // The refused name is what the row shows; the loudspeaker kept its old one.
    ASSERT_TRUE (waitFor (sim.session->renameLoudspeaker ("Calix 2")).succeeded);

    ASSERT_TRUE (waitFor (sim.session->renameLoudspeaker ("Desk/Left")).succeeded);
    EXPECT_EQ (UploadRecord::load ("name-Desk/Left").linesOf (0, "Mix"), filterLinesOf (gainSections (0.5f, 2)));
    // After the rename the old key no longer has slot 1 recorded.
    EXPECT_FALSE (UploadRecord::load ("name-Calix 2").slots[0].known);
}

// Uses the record directly, with no session. transferred sets the working lines with their source,
// stored (2, "Live") copies them into slot index 2 under that name, and save writes the file.
TEST_F (UploadRecordTest, KeepsTheSourceAndTimeAndCountsARenamedSlotAsUnknown)
{
    UploadRecord record;
    // Taken a second early, which leaves slack for the time check below.
    const auto before = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (1);
    record.transferred (filterLinesOf (gainSections (0.5f, 2)), { "a b.json", "00ff", "2 (192kHz)", "Right" });
    record.stored (2, "Live");
    ASSERT_TRUE (record.save ("name-Desk"));

    const auto file = UploadRecord::folder().getChildFile ("name-Desk.json");
    EXPECT_EQ (file.getFullPathName(), data.getFile().getChildFile ("VireoAudioTrellis/name-Desk.json").getFullPathName());
    const auto read = UploadRecord::load ("name-Desk");
    EXPECT_EQ (read.slots[2].source.file, "a b.json");
    EXPECT_EQ (read.slots[2].source.sha256, "00ff");
    EXPECT_EQ (read.slots[2].source.profile, "2 (192kHz)");
    EXPECT_EQ (read.slots[2].source.channel, "Right");
    EXPECT_GE (read.slots[2].time, before);
    EXPECT_EQ (read.linesOf (2, "Live"), filterLinesOf (gainSections (0.5f, 2)));
    // Renamed on the loudspeaker by someone else: what it holds is no longer known.
    EXPECT_EQ (read.linesOf (2, "Live2"), std::nullopt);
    // Slot index 1 was never stored, so it is unknown for any name, even the empty one.
    EXPECT_EQ (read.linesOf (1, ""), std::nullopt);
}

// Spaces, slashes and UTF-8 bytes are percent-encoded, while letters, digits, '.', '_' and '-' are
// kept. "../../etc/passwd" therefore stays one file name inside the folder.
TEST_F (UploadRecordTest, FileNamesNeverMakeAPath)
{
    const struct
    {
        juce::String key;
        juce::String fileName;
    } cases[]{
        { "name-Desk Left", "name-Desk%20Left.json" },
        { "name-../../etc/passwd", "name-..%2F..%2Fetc%2Fpasswd.json" },
        { juce::String::fromUTF8 ("name-B\xc3\xbchne"), "name-B%C3%BChne.json" },
        { "usb-A1B2.c_d-e", "usb-A1B2.c_d-e.json" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (UploadRecord::fileNameFor (c.key), c.fileName);

    // Encoded in full this key would be 5 + 255 × 3 + 5 = 775 characters. The name must be
    // shortened to 200 or less, still hold no slash, and still differ from the name for a key one
    // character longer.
    const auto longKey = "name-" + juce::String::repeatedString ("/", 255);
    const auto longName = UploadRecord::fileNameFor (longKey);
    EXPECT_LE (longName.length(), 200);
    EXPECT_FALSE (longName.containsChar ('/'));
    EXPECT_NE (longName, UploadRecord::fileNameFor (longKey + "x"));
}

// Each damaged text must load as a record with slot 1 unknown. The cases are: empty text, a
// cut-off object, every "BQD" changed to "BQX", version 2, an extra null slot, 100000 nested
// brackets, and a working entry of the wrong type.
TEST_F (UploadRecordTest, UnreadableOrHostileRecordFilesStartAnew)
{
    const auto file = UploadRecord::folder().getChildFile ("name-Desk.json");
    ASSERT_TRUE (UploadRecord::folder().createDirectory());
    // Made from a real record, so each case below differs from a valid file by one change. The
    // assertion that follows confirms the unchanged text loads.
    const juce::String good = [&]
    {
        UploadRecord record;
        record.transferred (filterLinesOf (gainSections (0.5f, 1)), {});
        record.stored (0, "A");
        return record.toJsonText();
    }();
    ASSERT_TRUE (UploadRecord::fromJsonText (good).has_value());

    const juce::String cases[]{
        "",
        "{",
        good.replace ("BQD", "BQX"),
        good.replace ("\"version\": 1", "\"version\": 2"),
        good.replace ("\"slots\": [", "\"slots\": [null, "),
        juce::String::repeatedString ("[", 100000),
        "{\"format\": \"vireo-trellis-upload-record\", \"version\": 1, \"working\": 5, \"slots\": [null, null, null, null]}",
    };
    for (const auto& text : cases)
    {
        ASSERT_TRUE (file.replaceWithText (text));
        const auto record = UploadRecord::load ("name-Desk");
        EXPECT_FALSE (record.slots[0].known) << text.substring (0, 80);
    }

    // A folder where the file should be is no file to read.
    ASSERT_TRUE (file.deleteFile());
    // A directory now sits at the record's file path.
    ASSERT_TRUE (file.createDirectory());
    EXPECT_FALSE (UploadRecord::load ("name-Desk").slots[0].known);
}

// Builds a fake sysfs: a USB device folder with idVendor and serial, an interface folder inside
// it, class/tty/ttyACM7/device linked to the interface, and an empty dev/ttyACM7. The serial must
// be read from the device above the interface. The text "bad serial" yields "", as do a tty with
// no class entry and the simulator's pseudo-terminal looked up without a class folder.
TEST (UsbSerialNumber, ComesFromTheUsbDeviceAboveTheTtyAndNeverFromAPseudoTerminal)
{
    TestFolder sys;
    const auto usbDevice = sys.getFile().getChildFile ("devices/usb1/1-2");
    const auto interface = usbDevice.getChildFile ("1-2:1.0");
    ASSERT_TRUE (interface.createDirectory());
    ASSERT_TRUE (usbDevice.getChildFile ("idVendor").replaceWithText ("2341\n"));
    ASSERT_TRUE (usbDevice.getChildFile ("serial").replaceWithText ("CX2-00417\n"));
    const auto ttyClass = sys.getFile().getChildFile ("class/tty");
    ASSERT_TRUE (ttyClass.getChildFile ("ttyACM7").createDirectory());
    ASSERT_TRUE (interface.createSymbolicLink (ttyClass.getChildFile ("ttyACM7/device"), true));
    const auto port = sys.getFile().getChildFile ("dev/ttyACM7");
    ASSERT_TRUE (port.create());

    EXPECT_EQ (UsbSerialNumber::of (port.getFullPathName(), ttyClass), "CX2-00417");
    ASSERT_TRUE (usbDevice.getChildFile ("serial").replaceWithText ("bad serial\n"));
    EXPECT_EQ (UsbSerialNumber::of (port.getFullPathName(), ttyClass), "");
    EXPECT_EQ (UsbSerialNumber::of (sys.getFile().getChildFile ("dev/ttyACM8").getFullPathName(), ttyClass), "");

    SimulatedSession sim;
    EXPECT_EQ (UsbSerialNumber::of (juce::String (sim.speaker->getDevicePath())), "");
}
