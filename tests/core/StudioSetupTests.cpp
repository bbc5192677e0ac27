/*
 * Checks that studio setup files are read, written and refused as expected, and that the planner
 * compares a setup with the loudspeakers present and says what applying it would send. Seed files
 * come from the source tree. Most refusal cases start from one good seed and change it by text
 * replacement, so they depend on the exact spelling in that seed. The planner tests build one
 * setup and one matching present loudspeaker with an upload record. Each case changes a copy of
 * that loudspeaker and compares the listed differences and plan lines with fixed expected texts.
 */
#include "device/SetupPlanner.h"
#include "device/StudioSetup.h"

#include "tests/support/FilterLines.h"
#include "tests/support/TestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using Lines = std::vector<std::string>;

namespace
{
juce::File seed (const char* name)
{
    // The path is built from the source-directory macro, so the seeds are found whatever the
    // working directory is.
    return juce::File (TRELLIS_SOURCE_DIR).getChildFile ("tests/fuzz/seeds/setup").getChildFile (name);
}

// The file with the first loudspeaker's last slot taken out.
juce::String withoutSlot (const juce::String& text)
{
    auto document = juce::JSON::parse (text);
    // This leaves three slots. The parser must refuse that, because each loudspeaker needs a list
    // of exactly four.
    document["loudspeakers"][0]["slots"].getArray()->removeLast();
    return juce::JSON::toString (document);
}

StudioSetup::Parsed parseText (const juce::String& text)
{
    // The length passed is the UTF-8 byte count, not the character count, so text with multi-byte
    // characters is passed whole.
    return StudioSetup::parse (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

} // namespace

TEST (StudioSetup, ReadsWhatItWritesAndIgnoresUnknownKeys)
{
    const auto parsed = StudioSetup::read (seed ("two-loudspeakers.json"));
    ASSERT_TRUE (parsed.setup.has_value()) << parsed.error;
    const auto& setup = *parsed.setup;
    ASSERT_EQ (setup.loudspeakers.size(), 2u);
    EXPECT_EQ (setup.loudspeakers[0].name, "Left");
    // Slot 1 of the first loudspeaker holds 20 filter lines, and slot 2 holds none. The optional
    // tells a slot without stored filters apart from a slot with an empty list.
    EXPECT_EQ (setup.loudspeakers[0].slots[1].lines->size(), 20u);
    EXPECT_FALSE (setup.loudspeakers[0].slots[2].lines.has_value());
    // The error for a bad current value lists 1 to 4, yet the struct holds 0 here, so the struct's
    // index is zero-based. The second loudspeaker's -1 is accepted too.
    EXPECT_EQ (setup.loudspeakers[0].current, 0);
    EXPECT_EQ (setup.loudspeakers[1].current, -1);
    EXPECT_EQ (setup.linkGroup, juce::StringArray ({ "Left", "Right" }));

    TestFolder folder;
    const auto file = folder.getFile().getChildFile ("studio.json");
    ASSERT_TRUE (setup.write (file));
    const auto again = StudioSetup::read (file);
    ASSERT_TRUE (again.setup.has_value()) << again.error;
    // The round trip is compared through the serialised text, which covers every field without
    // listing them. The seed's unknown "comment" key must not come back, because unknown keys are
    // dropped on reading.
    EXPECT_EQ (again.setup->toJsonText(), setup.toJsonText());
    EXPECT_FALSE (again.setup->toJsonText().contains ("comment"));
    // Nothing but the file itself is left in the folder (no temporary file).
    EXPECT_EQ (folder.getFile().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    // Counting once with hidden files and once without catches a leftover temporary file whose
    // name starts with a dot.
    EXPECT_EQ (folder.getFile().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    // Written through a temporary file, it still gets the mode a new file has, and keeps the one it had.
    const auto modeOf = [&file]
    {
        struct stat status
        {
        };
        // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the
        // file-type bits. A failed stat gives -1, which matches no expected mode.
        return ::stat (file.getFullPathName().toRawUTF8(), &status) == 0 ? (int) (status.st_mode & 07777) : -1;
    };
    // The expected 0644 assumes the process umask leaves read access for group and others.
    EXPECT_EQ (modeOf(), 0644);
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (setup.write (file));
    // Rewriting after chmod 0600 must keep 0600, so a write that goes through a temporary file has
    // to carry the old file's mode over.
    EXPECT_EQ (modeOf(), 0600);
}

TEST (StudioSetup, ALinkGroupIsAbsentOrAListEvenAnEmptyOne)
{
    // trellis-cli writes none: a restore leaves the links alone. The window writes its own, also when nothing is linked.
    StudioSetup setup;
    EXPECT_FALSE (setup.toJsonText().contains ("linkGroup"));
    // A default setup has no link group, and it must still have none after a trip through text and
    // back.
    EXPECT_FALSE (parseText (setup.toJsonText()).setup->linkGroup.has_value());

    // emplace gives a present but empty list, which must be told apart from an absent one.
    setup.linkGroup.emplace();
    // The match includes the exact spacing, so this line also pins the writer's formatting.
    EXPECT_TRUE (setup.toJsonText().contains ("\"linkGroup\": []"));
    const auto parsed = parseText (setup.toJsonText());
    ASSERT_TRUE (parsed.setup.has_value()) << parsed.error;
    ASSERT_TRUE (parsed.setup->linkGroup.has_value());
    EXPECT_TRUE (parsed.setup->linkGroup->isEmpty());
}

TEST (StudioSetup, CorruptAndHostileFilesAreRefusedWithAReason)
{
    const auto good = seed ("two-loudspeakers.json").loadFileAsString();
    ASSERT_TRUE (parseText (good).setup.has_value());

    // Each case holds a name for the trace, the text to parse and a piece of the error. The error
    // only has to contain that piece, so "not" is enough for a file cut at an arbitrary point.
    const struct
    {
        const char* what;
        juce::String text;
        const char* reason;
    } cases[]{
        { "empty", "", "not one JSON document" },
        { "cut short", good.substring (0, good.length() / 2), "not" },
        { "another format", good.replace ("vireo-trellis-setup", "vireo-trellis-set"), "not a Trellis setup file" },
        { "a later version", good.replace ("\"version\": 1", "\"version\": 2"), "version 2 is not known" },
        { "deep nesting", "{\"format\": \"vireo-trellis-setup\", \"version\": 1, \"loudspeakers\": " + juce::String::repeatedString ("[", 100000), "not one JSON document" },
        { "lone minus", "{\"version\": -", "not one JSON document" },
        { "two documents", good + good, "not one JSON document" },
        { "three slots", withoutSlot (good), "\"slots\" is not a list of four slots" },
        { "a line of another section", good.replace ("BQD01000000", "BQD05000000"), "\"lines\" are not filter lines" },
        { "a number for a line", good.replace ("\"BQD01000000", "7, \"BQD01000000"), "\"lines\" are not filter lines" },
        { "lower-case hex", good.replace ("00008000", "00008a00"), "\"lines\" are not filter lines" },
        { "current 5", good.replace ("\"current\": 1", "\"current\": 5"), "\"current\" is not 1, 2, 3, 4" },
        { "a name that is a number", good.replace ("\"name\": \"Left\"", "\"name\": 3"), "\"name\" is not a text" },
        { "no name", good.replace ("\"name\": \"Left\"", "\"name\": \"\""), "\"name\" is empty" },
        { "link group of numbers", good.replace ("\"Left\",\n  \"Right\"", "1, 2").replace ("[\"Left\", \"Right\"]", "[1, 2]"), "\"linkGroup\"" },
        { "loudspeakers an object", "{\"format\": \"vireo-trellis-setup\", \"version\": 1, \"loudspeakers\": {}}", "\"loudspeakers\" is not a list" },
        { "an array", "[]", "not a JSON object" },
    };

    // A replacement that finds no match leaves the good file unchanged. Such a case then parses,
    // and the test fails instead of silently passing.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The 100000 open brackets must produce the ordinary "not one JSON document" refusal, not
        // some other failure.
        const auto parsed = parseText (c.text);
        EXPECT_FALSE (parsed.setup.has_value());
        EXPECT_TRUE (parsed.error.contains (c.reason)) << parsed.error;
    }

    // Bytes that are no UTF-8, and files that are no regular files or too large.
    const char invalid[]{ '{', '"', (char) 0xc0, (char) 0xaf, '"', '}' };
    // The byte 0xc0 never occurs in valid UTF-8, so the check must fail before any JSON parsing.
    EXPECT_EQ (StudioSetup::parse (invalid, sizeof (invalid)).error, "not UTF-8 text");
    // /dev/zero is a character device that never reaches its end, so read must check the file type
    // before it loads anything.
    EXPECT_EQ (StudioSetup::read (juce::File ("/dev/zero")).error, "not a regular file");
    TestFolder folder;
    const auto large = folder.getFile().getChildFile ("large.json");
    // The file is spaces only, which JSON would otherwise accept as whitespace. Being one byte
    // over maxFileBytes is what refuses it.
    ASSERT_TRUE (large.replaceWithText (juce::String::repeatedString (" ", (int) StudioSetup::maxFileBytes + 1)));
    EXPECT_EQ (StudioSetup::read (large).error, "too large");
}

TEST (SetupPlanner, SaysWhatDiffersAndWhatApplyingWouldSend)
{
    // The plan texts show that mix has 3 filter lines and flat has 20.
    const auto mix = filterLines (0.5f, 3);
    const auto flat = filterLines (1.0f, 20);

    StudioSetup setup;
    StudioSetup::Loudspeaker desk;
    desk.name = "Desk";
    desk.port = "/dev/ttyACM0";
    // Slots 3 and 4 hold no lines, so the planner can only report that they cannot be restored.
    desk.slots = { StudioSetup::Slot{ "Mix", mix }, StudioSetup::Slot{ "Flat", flat }, StudioSetup::Slot{ "Old", std::nullopt }, StudioSetup::Slot{ "", std::nullopt } };
    desk.current = 0;
    setup.loudspeakers.push_back (desk);

    // The loudspeaker as the file describes it, with a record that knows both uploads.
    SetupPlanner::Present matching;
    // The port differs from the file's, yet the first case still matches: a single loudspeaker of
    // that name is paired without comparing ports.
    matching.port = "/dev/ttyACM3";
    matching.name = "Desk";
    matching.slotNames = { "Mix", "Flat", "Old", "" };
    matching.currentSlot = 0;
    // The "other filters" case shows that stored binds the most recently transferred lines to a
    // slot index and name. The order of transferred then stored therefore matters.
    matching.record.transferred (flat, {});
    matching.record.stored (1, "Flat");
    matching.record.transferred (mix, {});
    matching.record.stored (0, "Mix");

    const struct
    {
        const char* what;
        // Each change alters a copy of the matching loudspeaker, so cases do not affect each
        // other.
        std::function<void (SetupPlanner::Present&)> change;
        juce::StringArray differences;
        juce::StringArray plan;
    } cases[]{
        { "everything matches", [] (SetupPlanner::Present&) {}, {}, { "nothing to do" } },
        { "formatted", [] (SetupPlanner::Present& p)
          {
              // formatted clears the record. Together with the default slot names, nothing on the
              // loudspeaker is known to match the file any more.
              p.record.formatted();
              p.slotNames = { "Slot 1", "Slot 2", "Slot 3", "Slot 4" }; },
          { "slot 1: named \"Slot 1\" here, \"Mix\" in the file", "slot 2: named \"Slot 2\" here, \"Flat\" in the file", "slot 3: named \"Slot 3\" here, \"Old\" in the file; the file does not hold its filters, so it cannot be restored", "slot 4: named \"Slot 4\" here, \"\" in the file; the file does not hold its filters, so it cannot be restored" },
          { "upload slot 1 \"Mix\" (3 filter lines)", "upload slot 2 \"Flat\" (20 filter lines)", "cannot restore slot 3 \"Old\": the file does not hold its filters; left alone", "cannot restore slot 4 \"\": the file does not hold its filters; left alone", "switch to slot 1" } },
        { "slot renamed elsewhere and back: its record no longer holds", [] (SetupPlanner::Present& p)
          { p.record.slots[1].slotName = "Flat (old)"; },
          { "slot 2: what it holds is not known here (not uploaded by Trellis, formatted, or changed elsewhere)" },
          { "upload slot 2 \"Flat\" (20 filter lines)", "switch to slot 1" } },
        { "other filters uploaded under the same name", [&] (SetupPlanner::Present& p)
          {
              // New lines stored under the old name "Mix" replace what the record holds for slot
              // 1. The name still matches, but the lines differ from the file's.
              p.record.transferred (filterLines (0.25f, 3), {});
              p.record.stored (0, "Mix"); },
          { "slot 1: holds other filters than the file's" },
          { "upload slot 1 \"Mix\" (3 filter lines)", "switch to slot 1" } },
        { "only the current slot", [] (SetupPlanner::Present& p)
          { p.currentSlot = -1; },
          { "current slot: the factory setting here, slot 1 in the file" },
          { "switch to slot 1" } },
        { "another loudspeaker name", [] (SetupPlanner::Present& p)
          { p.name = "Desk 2"; },
          { "not plugged in" },
          { "not plugged in; left out" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto present = matching;
        c.change (present);
        // The setup has a single loudspeaker, so the plan always has exactly one step.
        const auto steps = SetupPlanner::plan (setup, { present });
        ASSERT_EQ (steps.size(), 1u);
        EXPECT_EQ (steps[0].differences, c.differences);
        EXPECT_EQ (steps[0].planLines(), c.plan);
        EXPECT_EQ (SetupPlanner::allMatch (steps), c.differences.isEmpty());
        // hasWork is false both when nothing differs and when the loudspeaker is missing, as in
        // the "not plugged in" case.
        EXPECT_EQ (steps[0].hasWork(), ! c.plan.contains ("nothing to do") && ! steps[0].isMissing());
        // Every upload must carry the file's lines for its slot, not the lines in the record.
        for (const auto& upload : steps[0].uploads)
            EXPECT_EQ (upload.lines, *setup.loudspeakers[0].slots[(size_t) upload.slot].lines);
    }
}

TEST (SetupPlanner, TellsLoudspeakersOfOneNameApartByPortAndUsesEachOnce)
{
    StudioSetup setup;
    for (const auto* port : { "/dev/ttyACM1", "/dev/ttyACM0", "/dev/ttyACM9" })
    {
        StudioSetup::Loudspeaker loudspeaker;
        loudspeaker.name = "Calix 2";
        loudspeaker.port = port;
        // Slot 1 is named after the port, so each present loudspeaker's slot names match only the
        // file entry for its own port.
        loudspeaker.slots[0].name = port;
        setup.loudspeakers.push_back (loudspeaker);
    }

    std::vector<SetupPlanner::Present> present (2);
    present[0].port = "/dev/ttyACM0";
    present[1].port = "/dev/ttyACM1";
    for (auto& p : present)
    {
        p.name = "Calix 2";
        p.slotNames = { p.port, "", "", "" };
    }

    const auto steps = SetupPlanner::plan (setup, present);
    ASSERT_EQ (steps.size(), 3u);
    // Steps follow the file's order (ACM1, ACM0, ACM9). The first file entry pairs with present
    // index 1, which is on ACM1, and the second with index 0.
    EXPECT_EQ (steps[0].presentIndex, 1);
    EXPECT_EQ (steps[1].presentIndex, 0);
    EXPECT_TRUE (steps[0].matches());
    EXPECT_TRUE (steps[1].matches());
    // Two loudspeakers are present and each is used once, so the third file entry has nothing left
    // to pair with.
    EXPECT_TRUE (steps[2].isMissing());

    // describe() writes what the record still vouches for.
    present[0].record.transferred (filterLines (0.5f, 2), {});
    present[0].record.stored (0, "/dev/ttyACM0");
    present[0].record.stored (1, "Gone");
    // Slot 1 was stored under the name present in slotNames[0], so its lines are given. Slot 2 was
    // stored as "Gone", but the loudspeaker shows "" there, so describe leaves its lines out.
    const auto described = SetupPlanner::describe (present[0]);
    EXPECT_EQ (described.slots[0].lines, filterLines (0.5f, 2));
    EXPECT_FALSE (described.slots[1].lines.has_value());
}
