/*
 * Tests for the command-line program's argument parser, usage errors, help and version text, JSON
 * writer, profiles subcommand and doctor subcommand. Some call CliArguments::parse, CliJson and
 * CliDoctor::run in process, with string streams as output. Others run the built program as a
 * child through CliProcess and check its exit status and both output streams. The doctor tests use
 * a fake system tree for devices and services, and pseudo-terminals linked into a serial folder as
 * ports. When run as root, they use a setpriv prefix so the program runs as uid and gid 65534.
 */
#include "cli/CliArguments.h"
#include "cli/CliDoctor.h"
#include "cli/CliJson.h"
#include "profiles/FrequencyResponse.h"
#include "profiles/SonaworksProfileReader.h"

#include "tests/support/CliProcess.h"
#include "tests/support/FakeSystemTree.h"
#include "tests/support/PtyPair.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestFolder.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Command = CliArguments::Command;

// Runs the program through a CliProcess with no prefix or environment set here.
CliProcess::Result runCli (const juce::StringArray& arguments)
{
    return CliProcess().run (arguments);
}
} // namespace

TEST (CliArguments, ReadsOperandsAndOptionsWhereverTheyStand)
{
    // Options may come before, between or after operands, in both "--opt=value" and "--opt value"
    // forms. The last operand is the file and the ones before it are devices.
    const auto upload = CliArguments::parse ({ "upload", "--slot=3", "Near", "/dev/ttyACM1", "--channel", "Left", "p.json", "--profile", "2" });
    ASSERT_TRUE (upload.usageError.isEmpty()) << upload.usageError;
    EXPECT_EQ (upload.command, Command::upload);
    EXPECT_EQ (upload.devices, juce::StringArray ({ "Near", "/dev/ttyACM1" }));
    EXPECT_EQ (upload.file, "p.json");
    // slotIndex is zero-based, so --slot=3 gives 2; profileId keeps the number as typed.
    EXPECT_EQ (upload.slotIndex, 2);
    EXPECT_EQ (upload.profileId, 2);
    EXPECT_EQ (upload.channel, "Left");

    const auto toFactory = CliArguments::parse ({ "switch", "all", "factory" });
    EXPECT_EQ (toFactory.devices, juce::StringArray ({ "all" }));
    // "factory" becomes the factorySlot constant, not an index.
    EXPECT_EQ (toFactory.slotIndex, CliArguments::factorySlot);

    // After "--" a word that starts with a dash is a name.
    const auto dashed = CliArguments::parse ({ "rename", "--", "Desk", "-Left-" });
    EXPECT_TRUE (dashed.usageError.isEmpty()) << dashed.usageError;
    // The operand after the device is the name, so the word starting with a dash becomes the name.
    EXPECT_EQ (dashed.name, "-Left-");

    // The last word is on or off, and every word before it is a device.
    const auto measurement = CliArguments::parse ({ "measurement", "A", "B", "C", "off" });
    EXPECT_EQ (measurement.devices.size(), 3);
    EXPECT_FALSE (measurement.on);

    const auto response = CliArguments::parse ({ "profiles", "f.bin", "--response", "--points", "7", "--profile=3" });
    EXPECT_TRUE (response.usageError.isEmpty()) << response.usageError;
    EXPECT_TRUE (response.response);
    EXPECT_EQ (response.points, 7);
    EXPECT_EQ (response.profileId, 3);

    const auto help = CliArguments::parse ({ "upload", "--help" });
    EXPECT_TRUE (help.wantsHelp);
    // --help is recognised even though upload's operands and required options are missing.
    EXPECT_TRUE (help.usageError.isEmpty()) << "help comes before the missing operands";
}

TEST (CliUsage, ErrorsEndWithStatusTwoAndALineSayingWhatIsWrong)
{
    struct Case
    {
        juce::StringArray arguments;
        std::string expected;
    };
    // Each case pairs arguments with a fragment of the expected error. The misspelt subcommand
    // gets a suggestion. The last two cases check the rule file name: a name that is only the
    // ".rules" ending is refused too.
    const Case cases[] = {
        { {}, "a subcommand is missing" },
        { { "swtich", "all", "2" }, "unknown subcommand 'swtich'; did you mean 'switch'?" },
        { { "--frobnicate" }, "unknown option '--frobnicate'" },
        { { "switch", "all", "5" }, "SLOT must be factory, 1, 2, 3 or 4, not '5'" },
        { { "switch", "all" }, "switch takes DEVICE... SLOT, and some are missing" },
        { { "store", "all", "factory", "Near" }, "SLOT must be 1, 2, 3 or 4, not 'factory'" },
        { { "rename-slot", "Desk", "2", "Near\nSTR0" }, "NAME must not hold line breaks" },
        { { "rename", "Desk", "  " }, "NAME must not be empty" },
        { { "format", "Desk" }, "add --yes to do it" },
        { { "zizozor", "Desk", "maybe" }, "zizozor ends with on or off, not 'maybe'" },
        { { "mute", "Desk", "--slot", "2" }, "unknown option '--slot' for mute" },
        { { "upload", "Desk", "p.json", "--slot", "5", "--profile", "2", "--channel", "Left" }, "--slot must be 1, 2, 3 or 4, not '5'" },
        { { "upload", "Desk", "p.json", "--slot", "1", "--channel", "Left" }, "upload needs --profile ID" },
        { { "upload", "Desk", "p.json", "--slot" }, "--slot needs a value" },
        { { "firmware", "Desk", "calix.fw" }, "firmware needs --serial SERIAL" },
        { { "profiles", "p.json", "--response" }, "--response needs --profile ID" },
        { { "profiles", "p.json", "--response", "--profile", "2", "--points", "1" }, "--points must be a whole number from 2 to 100000, not '1'" },
        { { "profiles", "p.json", "--points", "20" }, "--profile and --points go with --response" },
        { { "list", "extra" }, "list takes no operands, and there are more words than that: extra" },
        { { "list", "--json=yes" }, "--json takes no value" },
        { { "help", "nonsense" }, "unknown subcommand 'nonsense'" },
        { { "doctor", "--write-udev-rule", "/etc/fstab" }, "--write-udev-rule writes a udev rules file, whose name ends in .rules; not '/etc/fstab'" },
        { { "doctor", "--write-udev-rule=rules.d/.rules" }, "whose name ends in .rules; not 'rules.d/.rules'" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto result = runCli (c.arguments);
        EXPECT_EQ (result.exitStatus, 2);
        // rfind starting at position 0 checks that standard error begins with the program prefix.
        EXPECT_EQ (result.err.rfind ("trellis-cli: ", 0), 0u) << result.err;
        EXPECT_NE (result.err.find (c.expected), std::string::npos) << result.err;
        EXPECT_NE (result.err.find ("--help"), std::string::npos) << "points to the help: " << result.err;
        EXPECT_EQ (result.out, "");
    }
}

TEST (CliUsage, EverySubcommandHasItsHelpAndTheProgramItsVersion)
{
    // Each command is tried both as "NAME --help" and as "help NAME"; both must exit 0 and print
    // usage that starts with the command's name.
    for (const auto command : CliArguments::allCommands())
    {
        const auto name = CliArguments::nameOf (command);
        SCOPED_TRACE (name);
        for (const auto& arguments : { juce::StringArray{ name, "--help" }, juce::StringArray{ "help", name } })
        {
            const auto result = runCli (arguments);
            EXPECT_EQ (result.exitStatus, 0) << result.err;
            EXPECT_EQ (result.out.rfind ("Usage: trellis-cli " + name.toStdString() + " ", 0), 0u) << result.out;
            // Every subcommand prints JSON for scripts, and says how.
            EXPECT_NE (result.out.find ("[--json]"), std::string::npos) << result.out;
            EXPECT_NE (result.out.find ("  --json  "), std::string::npos) << result.out;
        }
    }

    const auto overview = runCli ({ "--help" });
    EXPECT_EQ (overview.exitStatus, 0);
    for (const auto command : CliArguments::allCommands())
        EXPECT_NE (overview.out.find ("  " + CliArguments::nameOf (command).toStdString() + " "), std::string::npos) << overview.out;

    const auto version = runCli ({ "--version" });
    EXPECT_EQ (version.exitStatus, 0);
    // The version comes from the JUCE_APPLICATION_VERSION_STRING build macro.
    EXPECT_EQ (version.out, "trellis-cli " + std::string (JUCE_APPLICATION_VERSION_STRING) + "\n");
}

TEST (CliJson, WritesTextThatParsesBackToTheSameValues)
{
    auto* object = new juce::DynamicObject();
    // The name holds a quote, a backslash, a tab, a newline, byte 0x01 and non-ASCII UTF-8 bytes.
    // The literal is split so that the "e" is not read as another hex digit of the \x9f escape.
    object->setProperty ("name", "Desk \"left\"\\ \t\n\x01 Gr\xc3\xbc\xc3\x9f"
                                 "e");
    object->setProperty ("count", 3);
    object->setProperty ("big", (juce::int64) 1 << 40);
    // shortestDouble of 0.1f must be written as 0.1, not as the longer decimal of the float
    // widened to double.
    object->setProperty ("gain", CliJson::shortestDouble (0.1f));
    // NaN cannot be a JSON number; it is written as null and parses back as void.
    object->setProperty ("broken", std::numeric_limits<double>::quiet_NaN());
    object->setProperty ("on", true);
    object->setProperty ("missing", juce::var());
    object->setProperty ("empty", juce::Array<juce::var>());
    object->setProperty ("nested", juce::Array<juce::var>{ juce::var (new juce::DynamicObject()), "x" });
    const juce::var value (object);

    const auto text = CliJson::toText (value);
    EXPECT_TRUE (text.contains ("\"gain\": 0.1,")) << text;
    EXPECT_TRUE (text.contains ("\\u0001")) << text;
    EXPECT_TRUE (text.contains ("\"broken\": null")) << text;

    const auto back = CliProcess::parseJson (text.toStdString());
    EXPECT_EQ (back["name"].toString(), object->getProperty ("name").toString());
    EXPECT_EQ ((int) back["count"], 3);
    // 2 to the 40th does not fit in an int, so this checks that 64-bit integers pass through
    // whole.
    EXPECT_EQ ((juce::int64) back["big"], (juce::int64) 1 << 40);
    EXPECT_TRUE (back["on"].isBool());
    EXPECT_TRUE (back["missing"].isVoid());
    EXPECT_TRUE (back["broken"].isVoid());
    EXPECT_EQ (back["empty"].size(), 0);
    EXPECT_EQ (back["nested"].size(), 2);
    EXPECT_EQ (back["nested"][1].toString(), "x");

    // Member order is the order they were set: scripts and people read it top down.
    EXPECT_LT (text.indexOf ("\"name\""), text.indexOf ("\"count\""));
    EXPECT_LT (text.indexOf ("\"count\""), text.indexOf ("\"nested\""));
}

TEST (CliProfiles, ListsTheProfilesAndChannelsOfBothFileKinds)
{
    const auto json = runCli ({ "profiles", CliProcess::example ("example-profiles.json"), "--json" });
    const auto bin = runCli ({ "profiles", CliProcess::example ("example-profiles.bin"), "--json" });
    ASSERT_EQ (json.exitStatus, 0) << json.err;
    ASSERT_EQ (bin.exitStatus, 0) << bin.err;
    // Both file kinds must produce byte-identical JSON.
    EXPECT_EQ (json.out, bin.out) << "the container holds the same profiles";

    const auto profiles = CliProcess::parseJson (json.out);
    ASSERT_TRUE (profiles.isArray());
    ASSERT_EQ (profiles.size(), 3);
    const auto& first = profiles[0];
    EXPECT_EQ ((int) first["id"], 1);
    EXPECT_EQ ((int) first["sample_rate"], 48000);
    // Profile 1 is at 48 kHz, cannot be uploaded and has no name; profile 2 uploads under a name.
    EXPECT_FALSE ((bool) first["uploadable"]);
    EXPECT_TRUE (first["name"].isVoid());
    const auto& second = profiles[1];
    EXPECT_TRUE ((bool) second["uploadable"]);
    EXPECT_EQ (second["name"].toString(), "2 (192kHz)");
    ASSERT_EQ (second["channels"].size(), 2);
    EXPECT_EQ (second["channels"][0]["type"].toString(), "Left");
    EXPECT_EQ ((int) second["channels"][0]["sections"], 6);
    EXPECT_EQ (second["channels"][1]["type"].toString(), "Right");
    EXPECT_EQ ((int) profiles[2]["channels"][1]["sections"], 3);

    // Relative to the working folder, as a shell user types it.
    TestFolder folder;
    const auto copy = folder.getFile().getChildFile ("room.json");
    ASSERT_TRUE (juce::File (CliProcess::example ("example-profiles.json")).copyFileTo (copy));
    // The working directory belongs to the whole process and the child inherits it. It is restored
    // straight after the run and before the ASSERT, so an early return cannot leave it changed.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (folder.getFile().setAsCurrentWorkingDirectory());
    const auto text = runCli ({ "profiles", "room.json" });
    previous.setAsCurrentWorkingDirectory();
    ASSERT_EQ (text.exitStatus, 0) << text.err;
    EXPECT_NE (text.out.find ("Profile 1: 48000 Hz, biquad, not uploadable"), std::string::npos) << text.out;
    EXPECT_NE (text.out.find ("Profile 3: 192000 Hz, biquad, uploads as \"3 (192kHz)\"\n  Left     4 sections"), std::string::npos) << text.out;
}

TEST (CliProfiles, ResponseCsvIsTheComputationOfTheChosenProfile)
{
    const auto read = SonaworksProfileReader::readFile (CliProcess::example ("example-profiles.json"));
    ASSERT_TRUE (read.failure.isEmpty());

    struct Case
    {
        int profile;
        int points;
    };
    // Default points, 7, and the minimum of 2. --points is passed only when the value differs from
    // the default, so the first case also checks that leaving it out gives defaultPoints.
    for (const auto& c : { Case{ 2, FrequencyResponse::defaultPoints }, Case{ 1, 7 }, Case{ 3, 2 } })
    {
        SCOPED_TRACE (c.profile);
        juce::StringArray arguments{ "profiles", CliProcess::example ("example-profiles.bin"), "--response", "--profile", juce::String (c.profile) };
        if (c.points != FrequencyResponse::defaultPoints)
            arguments.addArray ({ "--points", juce::String (c.points) });
        const auto result = runCli (arguments);
        ASSERT_EQ (result.exitStatus, 0) << result.err;
        // The program reads the binary file while the expected CSV is computed here from the JSON
        // file; profiles are 1-based, hence the index c.profile - 1.
        EXPECT_EQ (result.out, *FrequencyResponse::csv (*read.profiles[c.profile - 1], c.points));

        const auto lines = juce::StringArray::fromLines (juce::String (result.out).trimEnd());
        // A header line plus one line for each point, from 20 Hz to 20000 Hz; with 2 points only
        // those two endpoints are printed.
        ASSERT_EQ (lines.size(), c.points + 1);
        EXPECT_EQ (lines[0], "frequency_hz,Left,Right");
        EXPECT_TRUE (lines[1].startsWith ("20.000,")) << lines[1];
        EXPECT_TRUE (lines[c.points].startsWith ("20000.000,")) << lines[c.points];
    }
}

TEST (CliProfiles, FilesThatCannotBeReadAndProfilesThatAreNotThere)
{
    TestFolder folder;
    const auto broken = folder.getFile().getChildFile ("broken.json");
    ASSERT_TRUE (broken.replaceWithText ("{ \"profile_configs\": [ "));

    struct Case
    {
        juce::StringArray arguments;
        int status;
        std::string expected;
    };
    // Unreadable files end with status 1; a profile number that is not in the file is a usage
    // error with status 2.
    const Case cases[] = {
        { { "profiles", folder.getFile().getChildFile ("none.json").getFullPathName() }, 1, "none.json: File does not exist!" },
        { { "profiles", broken.getFullPathName(), "--json" }, 1, "broken.json: Parsing file failed." },
        { { "profiles", CliProcess::example ("example-profiles.json"), "--response", "--profile", "4" }, 2, "has no profile 4; its profiles are 1 to 3" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto result = runCli (c.arguments);
        EXPECT_EQ (result.exitStatus, c.status);
        EXPECT_NE (result.err.find (c.expected), std::string::npos) << result.err;
        EXPECT_EQ (result.out, "");
    }
}

TEST (CliDoctor, ReportsTheFakeSystemAndWritesTheRuleForItsLoudspeakers)
{
    FakeSystemTree system;
    system.startModemManager();
    // TRELLIS_SERIAL_DIR is unset for this test.
    const ScopedEnvironment noSerialFolder ("TRELLIS_SERIAL_DIR", std::nullopt);
    TestFolder output;
    const auto ruleFile = output.getFile().getChildFile ("71-vireo-trellis-local.rules");

    auto arguments = CliArguments::parse ({ "doctor", "--write-udev-rule", ruleFile.getFullPathName() });
    ASSERT_TRUE (arguments.usageError.isEmpty());
    std::ostringstream out, err;
    // system.roots() gives doctor the fake tree's folders to read.
    const auto status = CliDoctor::run (arguments, system.roots(), out, err);

    // Neither port exists on this machine, so neither can be opened: not all is well.
    EXPECT_EQ (status, 1);
    EXPECT_EQ (err.str(), "");
    const auto text = out.str();
    EXPECT_NE (text.find ("PROBLEM  /dev/ttyACM0: this user cannot open it"), std::string::npos) << text;
    EXPECT_NE (text.find ("PROBLEM  /dev/ttyACM1: ModemManager runs, and no rule keeps it away"), std::string::npos) << text;
    EXPECT_NE (text.find ("ATTRS{idVendor}==\"1b4f\", ATTRS{idProduct}==\"9206\", TAG+=\"uaccess\""), std::string::npos) << text;

    // The written rule must equal makeUdevRule for these two id pairs, in this order.
    juce::Array<PortDoctor::UsbIds> ids;
    ids.add ({ "2341", "8036" });
    ids.add ({ "1b4f", "9206" });
    EXPECT_EQ (ruleFile.loadFileAsString(), PortDoctor::makeUdevRule (ids));
    EXPECT_NE (text.find ("Wrote the rule to " + ruleFile.getFullPathName().toStdString()), std::string::npos) << text;
}

TEST (CliDoctor, JsonHoldsEachCheckItsResultAndAdviceAndTheRuleWritten)
{
    FakeSystemTree system;
    system.startModemManager();
    const ScopedEnvironment noSerialFolder ("TRELLIS_SERIAL_DIR", std::nullopt);
    TestFolder output;
    const auto ruleFile = output.getFile().getChildFile ("71-vireo-trellis-local.rules");

    std::ostringstream out, err;
    const auto status = CliDoctor::run (CliArguments::parse ({ "doctor", "--json", "--write-udev-rule", ruleFile.getFullPathName() }), system.roots(), out, err);
    EXPECT_EQ (status, 1);
    const auto report = CliProcess::parseJson (out.str());
    EXPECT_FALSE ((bool) report["ok"]);
    EXPECT_EQ (report["udevRule"].toString(), ruleFile.loadFileAsString());
    EXPECT_EQ (report["udevRuleFile"].toString(), ruleFile.getFullPathName());
    // What is said beside the document goes to standard error.
    EXPECT_NE (err.str().find ("Wrote the rule to " + ruleFile.getFullPathName().toStdString()), std::string::npos) << err.str();

    // Finds a check by name and port. A void port's toString is empty, so passing {} as the port
    // matches a check that has no port.
    const auto findCheck = [&report] (const juce::String& check, const juce::String& port) -> juce::var
    {
        for (const auto& found : *report["checks"].getArray())
            if (found["check"].toString() == check && found["port"].toString() == port)
                return found;
        ADD_FAILURE() << "no check " << check << " of " << port;
        return {};
    };

    // Neither port exists here: the access check fails with the advice of the window's box.
    const auto access = findCheck ("port access", "/dev/ttyACM0");
    EXPECT_FALSE ((bool) access["ok"]);
    EXPECT_TRUE (access["result"].toString().startsWith ("/dev/ttyACM0: this user cannot open it")) << access["result"].toString();
    EXPECT_TRUE (access["advice"].toString().startsWith ("The loudspeaker port /dev/ttyACM0 is gone")) << access["advice"].toString();

    const auto ignored = findCheck ("ModemManager", "/dev/ttyACM0");
    EXPECT_TRUE ((bool) ignored["ok"]);
    EXPECT_TRUE (ignored["advice"].isVoid());
    const auto exposed = findCheck ("ModemManager", "/dev/ttyACM1");
    EXPECT_FALSE ((bool) exposed["ok"]);
    EXPECT_EQ (exposed["advice"].toString(), "Install the udev rule below.");

    const auto logFolder = findCheck ("log folder", {});
    EXPECT_TRUE (logFolder["port"].isVoid());

    // The text report is made of the same results and advice.
    std::ostringstream text, textErr;
    CliDoctor::run (CliArguments::parse ({ "doctor" }), system.roots(), text, textErr);
    // Each result appears in the text, and so does the first line of each piece of advice.
    for (const auto& check : *report["checks"].getArray())
    {
        EXPECT_NE (text.str().find (check["result"].toString().toStdString()), std::string::npos) << text.str();
        if (! check["advice"].isVoid())
        {
            EXPECT_NE (text.str().find (check["advice"].toString().upToFirstOccurrenceOf ("\n", false, false).toStdString()), std::string::npos) << text.str();
        }
    }
}

TEST (CliDoctor, WritesTheRuleOnlyIntoAFileNamedRules)
{
    TestFolder folder;
    const auto existing = folder.getFile().getChildFile ("fstab");
    ASSERT_TRUE (existing.replaceWithText ("keep me"));
    const auto fresh = folder.getFile().getChildFile ("vireo.conf");

    // Both an existing file and a new file with a wrong name are refused as usage errors, before
    // anything is written.
    for (const auto& file : { existing, fresh })
    {
        SCOPED_TRACE (file.getFullPathName());
        const auto result = runCli ({ "doctor", "--write-udev-rule", file.getFullPathName() });
        EXPECT_EQ (result.exitStatus, 2);
        EXPECT_NE (result.err.find ("whose name ends in .rules"), std::string::npos) << result.err;
        EXPECT_EQ (result.out, "");
    }
    EXPECT_EQ (existing.loadFileAsString(), "keep me");
    EXPECT_FALSE (fresh.exists());
}

TEST (CliDoctor, AllWellWithAnOpenablePortAndNothingToWriteWithoutUsbIds)
{
    // The test needs /usr/bin/avrdude and skips itself when that file is absent.
    if (! juce::File ("/usr/bin/avrdude").existsAsFile())
        GTEST_SKIP() << "Debian's avrdude is not installed";

    // Ports::none leaves only the linked pseudo-terminal as a port.
    FakeSystemTree system (FakeSystemTree::Ports::none);
    TestFolder serial;
    const PtyPair pty;
    ASSERT_TRUE (juce::File (juce::String (pty.getSlavePath())).createSymbolicLink (serial.getFile().getChildFile ("tty.usbmodemSIM1"), true));
    const ScopedEnvironment serialFolder ("TRELLIS_SERIAL_DIR", serial.getFile().getFullPathName());

    std::ostringstream out, err;
    EXPECT_EQ (CliDoctor::run (CliArguments::parse ({ "doctor" }), system.roots(), out, err), 0) << out.str();
    EXPECT_NE (out.str().find ("ok       " + serial.pathOf ("tty.usbmodemSIM1") + ": this user can open it."), std::string::npos) << out.str();
    EXPECT_NE (out.str().find ("ModemManager is not running."), std::string::npos) << out.str();

    // A simulated loudspeaker has no USB ids: there is no rule, and the file is not touched.
    const auto ruleFile = serial.getFile().getChildFile ("x.rules");
    std::ostringstream out2, err2;
    // Status 1, not the usage status 2: the arguments are valid, but there is no rule to write.
    EXPECT_EQ (CliDoctor::run (CliArguments::parse ({ "doctor", "--write-udev-rule", ruleFile.getFullPathName() }), system.roots(), out2, err2), 1);
    EXPECT_NE (err2.str().find ("there is no rule to write"), std::string::npos) << err2.str();
    EXPECT_FALSE (ruleFile.exists());
}

TEST (CliDoctor, PortThatThisUserCannotOpen)
{
    // Changing the port's owner and running the program as another user both need root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the command as another user";

    const auto* dialout = ::getgrnam ("dialout");
    ASSERT_NE (dialout, nullptr);
    struct Case
    {
        gid_t group;
        mode_t mode;
        std::string facts, advice;
    };
    const Case cases[] = {
        // A loudspeaker port as udev makes it: root's, group dialout, 0660.
        { dialout->gr_gid, 0660, "It belongs to the group dialout, and you are not in that group.", "sudo usermod -aG dialout $USER" },
        // Root's alone: joining root would give everything, and still not this port.
        { 0, 0600, "It belongs to the group root, and you are not in that group.", "sudo trellis-cli doctor --write-udev-rule /etc/udev/rules.d/71-vireo-trellis-local.rules" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.advice);
        const PtyPair pty;
        // The slave becomes root's, with the case's group and mode, so uid 65534 without
        // supplementary groups cannot open it.
        ASSERT_EQ (::chown (pty.getSlavePath().c_str(), 0, c.group), 0);
        ASSERT_EQ (::chmod (pty.getSlavePath().c_str(), c.mode), 0);

        // The user is nobody.
        TestFolder home;
        ASSERT_TRUE (home.getFile().getChildFile ("serial").createDirectory());
        ASSERT_TRUE (juce::File (juce::String (pty.getSlavePath())).createSymbolicLink (home.getFile().getChildFile ("serial/tty.usbmodemSIM1"), true));
        // The home folder belongs to uid 65534, so the program can create its state folder there.
        ASSERT_EQ (::chown (home.getPath().c_str(), 65534, 65534), 0);
        ASSERT_EQ (::chmod (home.getPath().c_str(), 0755), 0);

        CliProcess cli;
        // setpriv runs the program with uid and gid 65534 and no supplementary groups, so no group
        // membership that root has can open the port.
        cli.prefix = { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--" };
        cli.environment["HOME"] = home.getPath();
        cli.environment["XDG_STATE_HOME"] = home.pathOf ("state");
        cli.environment["TRELLIS_SERIAL_DIR"] = home.pathOf ("serial");
        const auto result = cli.run ({ "doctor" });

        EXPECT_EQ (result.exitStatus, 1) << result.out << result.err;
        const auto port = home.pathOf ("serial/tty.usbmodemSIM1");
        EXPECT_NE (result.out.find ("PROBLEM  " + port + ": this user cannot open it (Permission denied). " + c.facts), std::string::npos) << result.out;
        EXPECT_NE (result.out.find (c.advice), std::string::npos) << result.out;
        // The advice never suggests joining the root group.
        EXPECT_EQ (result.out.find ("usermod -aG root"), std::string::npos) << result.out;
        EXPECT_NE (result.out.find ("The log folder " + home.pathOf ("state/VireoAudioTrellis") + " is writable."), std::string::npos) << result.out;
    }
}
