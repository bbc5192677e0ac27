/*
 * Runs the trellis-cli program against simulated loudspeakers and checks its exit status, its
 * printed text, and what each loudspeaker received or stored. The fixture plugs in a loudspeaker
 * whose serial port lives under a per-test folder, writes input files into that folder, and
 * launches the CLI with its environment pointed there. Each test plugs its loudspeaker first and
 * afterwards reads back what reached it. The inputs are special files posing as inputs, profiles
 * whose coefficients exceed the upload range, and names longer than 255 bytes in several UTF-8
 * widths.
 */
#include "base/Utf8Text.h"
#include "sim/SimulatedLoudspeaker.h"

#include "tests/support/CliProcess.h"
#include "tests/support/SimulatedLoudspeakers.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TestFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

// trellis-cli given files that are not what they claim, profiles the
// loudspeaker cannot take, and names longer than it keeps; what reached the
// simulated loudspeakers is read from their transcripts.
namespace
{
class CliUntrustedInput : public testing::Test
{
protected:
    // Adds a loudspeaker to the shared set with the given name and four slot names, the last one
    // empty. It returns the loudspeaker so the test can later read its transcript, name and slots.
    SimulatedLoudspeaker& plug (const std::string& name)
    {
        return speakers.plug ([&] (SimulatedLoudspeakerState& state)
                              {
                                  state.name = name;
                                  state.slotNames = { "Near", "Far", "Desk", "" }; });
    }

    // Each call starts a fresh process. The serial directory is where the simulated loudspeakers
    // appear. HOME and XDG_STATE_HOME point into the test folder, so any state the CLI keeps under
    // them stays there.
    CliProcess::Result cli (const juce::StringArray& arguments) const
    {
        CliProcess process;
        process.environment["TRELLIS_SERIAL_DIR"] = serialFolder().getFullPathName().toStdString();
        process.environment["HOME"] = root.pathOf ("home");
        process.environment["XDG_STATE_HOME"] = root.pathOf ("state");
        return process.run (arguments);
    }

    // This uses EXPECT_TRUE because gtest's fatal assertions only work in functions returning
    // void. A failed write is reported and the file is still returned.
    juce::File write (const char* name, const juce::String& text) const
    {
        const auto file = root.getFile().getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    juce::File serialFolder() const { return root.getFile().getChildFile ("serial"); }

    // root must be declared before speakers: members are built in declaration order, and the
    // initializer of speakers calls serialFolder(), which reads root.
    TestFolder root;
    SimulatedLoudspeakers speakers{ serialFolder() };
};

// One 192 kHz profile whose channels are given as "type": [balance gain, b0].
juce::String profileFile (const std::vector<std::tuple<const char*, const char*, const char*>>& channels)
{
    juce::StringArray entries;
    // Each channel gets two sections, and only the first section's b0 varies, so a "section 1"
    // problem always comes from the b0 given here. Gain and b0 are pasted in as raw JSON text, so
    // "1e39" reaches the parser as a number literal.
    for (const auto& [type, gain, b0] : channels)
        entries.add (juce::String ("{\"type\": \"") + type + "\", \"balance_gain\": " + gain + ", \"coefs\": [[" + b0
                     + ", 0, 0, 1, 0, 0], [1, 0.5, 0, 1, 0, 0]]}");
    return "{\"profile_configs\": [{\"id\": 1, \"sample_rate\": 192000, \"dsp_type\": \"biquad\"}],"
           " \"channel_config\": [{\"profile_id\": 1, \"channels\": ["
        + entries.joinIntoString (", ") + "]}]}";
}

// Only this one fixed path is checked, so an avrdude installed elsewhere leaves the firmware case
// out.
bool avrdudeIsInstalled()
{
    return juce::File ("/usr/bin/avrdude").existsAsFile();
}
} // namespace

TEST_F (CliUntrustedInput, DeviceFilesFifosAndFoldersEndWithStatusOneAndTouchNoLoudspeaker)
{
    auto& speaker = plug ("Desk");

    struct Case
    {
        const char* command;
        const char* entryName;
        const char* expected;
    };
    // profiles takes only the file, while upload and firmware also take the loudspeaker name.
    // Every case must fail while reading the file.
    std::vector<Case> commands{
        { "profiles", "room.json", "Could not read the file!" },
        { "profiles", "room.bin", "Could not read the file!" },
        { "upload", "room.json", "Could not read the file!" },
    };
    // The firmware case runs only when avrdude is present, and its expected message differs from
    // the others.
    if (avrdudeIsInstalled())
        commands.push_back ({ "firmware", "update.fw", "File is invalid, no device list found." });

    for (const auto& command : commands)
    {
        for (const auto kind : { SpecialFiles::Kind::linkToDevZero, SpecialFiles::Kind::fifo })
        {
            SCOPED_TRACE (juce::String (command.command) + " " + command.entryName + ", " + SpecialFiles::describe (kind));
            // A fresh folder per round means each special entry is created under a name that does
            // not exist yet.
            TestFolder folder;
            const auto entry = folder.getFile().getChildFile (command.entryName);
            ASSERT_TRUE (SpecialFiles::create (kind, entry));

            juce::StringArray arguments{ command.command };
            if (juce::String (command.command) != "profiles")
                arguments.add ("Desk");
            arguments.add (entry.getFullPathName());
            if (juce::String (command.command) == "upload")
                arguments.addArray ({ "--slot", "1", "--profile", "1", "--channel", "Left" });
            if (juce::String (command.command) == "firmware")
                arguments.addArray ({ "--serial", "CALIX2X1" });

            // For a fifo the rescue is armed before the run. If it had to step in, the CLI blocked
            // opening the fifo until a writer came, which the last expectation rejects.
            std::optional<SpecialFiles::FifoRescue> rescue;
            if (kind == SpecialFiles::Kind::fifo)
                rescue.emplace (entry);
            const auto result = cli (arguments);
            EXPECT_EQ (result.exitStatus, 1);
            // The error must give the full path, then ": ", then the command's message, for
            // example "<folder>/room.json: Could not read the file!".
            EXPECT_NE (result.err.find (entry.getFullPathName().toStdString() + ": " + command.expected), std::string::npos) << result.err;
            EXPECT_FALSE (rescue.has_value() && rescue->wasNeeded()) << "trellis-cli waited for a writer";
        }
    }

    // This is checked once after all cases: no command may have written even one line to the
    // loudspeaker.
    EXPECT_TRUE (speaker.getReceivedLines().empty());
}

TEST_F (CliUntrustedInput, ChannelsWhoseCoefficientsWouldWrapAreListedAsSuchAndNeverSent)
{
    auto& speaker = plug ("Desk");
    // With a0 = 1 and g = 10^(gain/20): Left gives 200 × 1 = 200, and Right gives 1 × 1 = 1, which
    // fits. Loud gives 1 × 10^(50/20) ≈ 316.23. Huge's gain is listed as infinite, so the gain
    // itself is the problem.
    const auto file = write ("room.json", profileFile ({ { "Left", "0", "200" }, { "Right", "0", "1" }, { "Loud", "50", "1" }, { "Huge", "1e39", "1" } }));

    // The plain listing still succeeds with status 0, because channels that cannot be uploaded are
    // only marked, not rejected.
    const auto listing = cli ({ "profiles", file.getFullPathName() });
    ASSERT_EQ (listing.exitStatus, 0) << listing.err;
    for (const auto* expected : { "  Left     2 sections, balance gain 0 dB; cannot be uploaded: section 1 has b0/a0*g = 200, outside -128 to 128\n",
                                  "  Right    2 sections, balance gain 0 dB\n",
                                  "  Loud     2 sections, balance gain 50 dB; cannot be uploaded: section 1 has b0/a0*g = 316.22775, outside -128 to 128\n",
                                  "  Huge     2 sections, balance gain inf dB; cannot be uploaded: the balance gain of inf dB is out of range\n" })
        EXPECT_NE (listing.out.find (expected), std::string::npos) << listing.out;

    // In --json output each channel carries an uploadable flag. The problem string, with the same
    // text as the listing, is present only when that flag is false.
    const auto json = CliProcess::parseJson (cli ({ "profiles", file.getFullPathName(), "--json" }).out);
    const auto& channels = json[0]["channels"];
    ASSERT_EQ (channels.size(), 4);
    EXPECT_FALSE ((bool) channels[0]["uploadable"]);
    EXPECT_EQ (channels[0]["problem"].toString(), "section 1 has b0/a0*g = 200, outside -128 to 128");
    EXPECT_TRUE ((bool) channels[1]["uploadable"]);
    EXPECT_TRUE (channels[1]["problem"].isVoid());
    EXPECT_TRUE (channels[3]["balance_gain"].isVoid()) << "an infinite gain is no JSON number";

    for (const auto* channel : { "Left", "Loud", "Huge" })
    {
        SCOPED_TRACE (channel);
        // Each bad channel must fail with status 1 and state both the reason and that nothing was
        // sent.
        const auto upload = cli ({ "upload", "Desk", file.getFullPathName(), "--slot", "1", "--profile", "1", "--channel", channel });
        EXPECT_EQ (upload.exitStatus, 1);
        EXPECT_NE (upload.err.find ("profile 1 channel " + std::string (channel) + " cannot be uploaded: "), std::string::npos) << upload.err;
        EXPECT_NE (upload.err.find ("; nothing was sent\n"), std::string::npos) << upload.err;
    }
    // No line reached the loudspeaker and it was not left muted, so the range check runs before
    // any command goes out.
    EXPECT_TRUE (speaker.getReceivedLines().empty());
    EXPECT_FALSE (speaker.isMuted());

    // The channel that fits goes out as before.
    const auto fine = cli ({ "upload", "Desk", file.getFullPathName(), "--slot", "1", "--profile", "1", "--channel", "Right" });
    EXPECT_EQ (fine.exitStatus, 0) << fine.err;
    // Slot 1 is index 0. Its new name is built from profile id 1 and the 192000 Hz sample rate.
    EXPECT_EQ (speaker.getSlotNames()[0], "1 (192kHz)");
}

TEST_F (CliUntrustedInput, LongNamesAreCutBeforeTheCharacterThatCrossesByte255)
{
    auto& speaker = plug ("Desk");

    struct Name
    {
        const char* name;
        juce::String text;
        size_t storedBytes;
    };
    const auto repeated = [] (const char* utf8, int times)
    { return juce::String::repeatedString (juce::String::fromUTF8 (utf8), times); };
    // Cuts at 255 bytes: 300 ASCII bytes keep 255. The 2-byte characters keep 127 of them (254
    // bytes), since the 128th would end at byte 256. "a" plus 3-byte characters keeps 1 + 84 × 3 =
    // 253. The 4-byte characters keep 63 × 4 = 252.
    const Name names[] = {
        { "300 ASCII letters", repeated ("a", 300), 255 },
        { "2-byte characters across byte 255", repeated ("\xc3\xa4", 150), 254 },
        { "3-byte characters across byte 255", "a" + repeated ("\xe2\x82\xac", 100), 253 },
        { "4-byte characters across byte 255", repeated ("\xf0\x9f\x98\x80", 70), 252 },
    };

    for (const auto& name : names)
    {
        // The expected value is the raw UTF-8 prefix of the listed length. It is compared byte for
        // byte with what the loudspeaker stored and with what the CLI printed.
        const std::string bytes (name.text.toRawUTF8());
        const auto expected = bytes.substr (0, name.storedBytes);

        struct Command
        {
            juce::StringArray arguments;
            std::function<std::string()> stored;
            std::string printed;
        };
        // The device path is passed instead of the loudspeaker's name. Slot numbers on the command
        // line count from 1, so slots 2 and 3 are read back at indices 1 and 2.
        const Command commands[] = {
            { { "rename", juce::String (speaker.getDevicePath()), name.text }, [&speaker]
              { return speaker.getName(); },
              "renamed to \"" + expected + "\"" },
            { { "store", juce::String (speaker.getDevicePath()), "2", name.text }, [&speaker]
              { return speaker.getSlotNames()[1]; },
              "stored slot 2 as \"" + expected + "\"" },
            { { "rename-slot", juce::String (speaker.getDevicePath()), "3", name.text }, [&speaker]
              { return speaker.getSlotNames()[2]; },
              "slot 3 renamed to \"" + expected + "\"" },
        };

        for (const auto& command : commands)
        {
            SCOPED_TRACE (juce::String (name.name) + ", " + command.arguments[0]);
            const auto result = cli (command.arguments);
            ASSERT_EQ (result.exitStatus, 0) << result.err;
            const auto stored = command.stored();
            // This is checked apart from the equality, so a cut through the middle of a character
            // is reported as such.
            EXPECT_TRUE (Utf8Text::isValid (stored.data(), stored.size()));
            EXPECT_EQ (stored, expected);
            EXPECT_NE (result.out.find (command.printed), std::string::npos) << result.out;
        }
    }
}
