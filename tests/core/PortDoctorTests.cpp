/*
 * Tests two things: the advice text given when a serial port cannot be opened, and the checks
 * PortDoctor runs on a system. Those checks read USB ids and ModemManager state from a fake system
 * tree, build and write the udev rule, assemble the overall report and look for the programmer
 * tool. Tests that change file owners or run the probe binary as another user need root and skip
 * otherwise. probeAsNobody runs that probe under setpriv with a chosen set of groups and returns
 * its output lines, which the tests search for key=value entries.
 */
#include "serial/PortAccessAdvice.h"
#include "serial/PortDoctor.h"

#include "tests/support/FakeSystemTree.h"
#include "tests/support/PtyPair.h"
#include "tests/support/TestFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Runs the probe as the user nobody, with the given supplementary groups.
juce::StringArray probeAsNobody (const juce::StringArray& probeArguments, const juce::String& groups = {})
{
    // setpriv changes to uid and gid 65534 before running the probe.
    juce::StringArray command{ "setpriv", "--reuid=65534", "--regid=65534" };
    // With no groups given, every supplementary group is dropped; otherwise --groups sets exactly
    // the listed ones.
    command.add (groups.isEmpty() ? "--clear-groups" : "--groups=" + groups);
    // The macro must expand to a string literal, since the path is joined by adjacent-literal
    // concatenation.
    command.addArray ({ "--", TRELLIS_BINARY_DIR "/bin/trellis-doctor-probe" });
    command.addArray (probeArguments);

    juce::ChildProcess process;
    // An empty list means the probe never started; callers assert on it as setpriv not having run.
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};
    // Reads all of the output first, then waits at most 10 s for the process to exit.
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (10000);
    return juce::StringArray::fromLines (output);
}

// The pairs the report test expects its rule to be built from, so they must match the ids the fake
// tree holds for ttyACM0 and ttyACM1, in that order.
juce::Array<PortDoctor::UsbIds> bothIds()
{
    juce::Array<PortDoctor::UsbIds> ids;
    ids.add ({ "2341", "8036" });
    ids.add ({ "1b4f", "9206" });
    return ids;
}

// Changing owners and switching users with setpriv need root, so tests depending on them skip when
// the effective uid is not 0.
bool canSwitchUsers()
{
    return ::geteuid() == 0;
}
} // namespace

// For each errno the advice must name the port and contain the listed cause and remedy phrases.
TEST (PortAccessAdvice, NamesPortCauseAndFix)
{
    struct Case
    {
        int error;
        juce::StringArray mustContain;
    };
    const Case cases[] = {
        { EACCES, { "/dev/ttyACM0", "Permission denied", "udev rule", "remote session" } },
        { EBUSY, { "/dev/ttyACM0", "busy", "another Trellis", "serial monitor", "ModemManager" } },
        { EWOULDBLOCK, { "/dev/ttyACM0", "in use", "another Trellis" } },
        { ENOENT, { "/dev/ttyACM0", "unplugged" } },
        { EIO, { "/dev/ttyACM0", "Input/output error" } },
        // An ordinary file, or a terminal somebody types in (the port's own error names it).
        { ENOTTY, { "only through its serial port", "never takes over an ordinary file or a terminal that is in use" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.error);
        const auto advice = PortAccessAdvice::forOpenFailure ("/dev/ttyACM0", c.error);
        for (const auto& part : c.mustContain)
            EXPECT_TRUE (advice.contains (part)) << "missing \"" << part << "\" in: " << advice;
    }

    // A port that cannot be examined, or a pseudo-terminal (group tty, no read for it): no group to join.
    const PtyPair pty;
    // Neither path offers a group to join, so the advice falls back to the command that writes the
    // udev rule, and shortReason makes no group offer.
    for (const auto& port : { juce::String ("/nonexistent/ttyACM9"), juce::String (pty.getSlavePath()) })
    {
        SCOPED_TRACE (port);
        const auto advice = PortAccessAdvice::forOpenFailure (port, EACCES);
        EXPECT_FALSE (advice.contains ("usermod")) << advice;
        EXPECT_TRUE (advice.contains ("sudo trellis-cli doctor --write-udev-rule /etc/udev/rules.d/71-vireo-trellis-local.rules")) << advice;
        EXPECT_FALSE (PortAccessAdvice::shortReason (port, EACCES).contains ("Join the group"));
    }
}

// A group is advised only if the mode gives it both read and write, 0060, and the group is not
// privileged. For example, 0640 gives the group read only and 0620 write only, and 0606 gives it
// nothing even though others may read and write.
TEST (PortAccessAdvice, AGroupIsAdvisedOnlyWhenItMayReadAndWriteAndIsNotPrivileged)
{
    struct Case
    {
        const char* group;
        unsigned int mode;
        bool advised;
    };
    const Case cases[] = {
        { "dialout", 0660, true },
        { "uucp", 0666, true },
        { "dialout", 0600, false },
        { "dialout", 0640, false },
        { "dialout", 0620, false },
        { "dialout", 0606, false },
        { "", 0660, false },
        { "root", 0660, false },
        { "sudo", 0660, false },
        { "wheel", 0660, false },
        { "adm", 0660, false },
        { "disk", 0660, false },
        { "shadow", 0660, false },
        { "staff", 0660, false },
        { "kmem", 0660, false },
        { "tty", 0660, false },
        { "input", 0660, false },
    };
    for (const auto& c : cases)
    {
        // %o prints the mode in octal, so the trace shows 660 rather than its decimal 432.
        SCOPED_TRACE (juce::String (c.group) + " " + juce::String::formatted ("%o", (unsigned int) c.mode));
        EXPECT_EQ (PortAccessAdvice::isGroupToJoin (c.group, c.mode), c.advised);
    }
}

// A plain file in a test folder stands in for the device node, and each case sets its owner group
// and mode. Root's group is refused whatever the mode; dialout is advised only at 0660.
TEST (PortAccessAdvice, ANodeOfRootsWithoutGroupAccessPointsAtTheUdevRule)
{
    if (! canSwitchUsers())
        GTEST_SKIP() << "needs root to give a file to root and to dialout";

    TestFolder folder;
    const auto node = folder.getFile().getChildFile ("ttyACM0");
    ASSERT_TRUE (node.create().wasOk());
    const auto path = node.getFullPathName();
    // gr_gid is copied into the cases before any advice call, since getgrnam's record may be
    // reused by later group lookups.
    const auto* dialout = ::getgrnam ("dialout");
    ASSERT_NE (dialout, nullptr);

    struct Case
    {
        gid_t group;
        mode_t mode;
        juce::StringArray mustContain, mustNotContain;
    };
    const Case cases[] = {
        { 0, 0600, { "It belongs to the group root, which grants far more than this port: do not join it for this.", "--write-udev-rule" }, { "usermod" } },
        { 0, 0660, { "which grants far more than this port", "--write-udev-rule" }, { "usermod" } },
        { dialout->gr_gid, 0600, { "Its group dialout may not read and write it, so joining that group would not help.", "--write-udev-rule" }, { "usermod" } },
        { dialout->gr_gid, 0660, { "sudo usermod -aG dialout $USER", "udev rule" }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.group) + " " + juce::String::formatted ("%o", (unsigned int) c.mode));
        // The owner is root in every case; only the group and mode change.
        ASSERT_EQ (::chown (path.toRawUTF8(), 0, c.group), 0);
        ASSERT_EQ (::chmod (path.toRawUTF8(), c.mode), 0);
        const auto advice = PortAccessAdvice::forOpenFailure (path, EACCES);
        for (const auto& part : c.mustContain)
            EXPECT_TRUE (advice.contains (part)) << "missing \"" << part << "\" in: " << advice;
        for (const auto& part : c.mustNotContain)
            EXPECT_FALSE (advice.contains (part)) << "unwanted \"" << part << "\" in: " << advice;
        // shortReason offers joining dialout exactly in the case with nothing forbidden, the last
        // one.
        EXPECT_EQ (PortAccessAdvice::shortReason (path, EACCES).contains ("Join the group dialout"), c.mustNotContain.isEmpty());
    }
}

// FakeSystemTree supplies the roots PortDoctor reads. ttyACM7 has no entry, so it yields no ids
// and counts as not ignored.
TEST (PortDoctor, ReadsUsbIdsAndModemManagerStateFromTheSystemTree)
{
    FakeSystemTree system;
    const PortDoctor doctor (system.roots());

    const auto ids0 = doctor.findUsbIds (juce::File ("/dev/ttyACM0"));
    ASSERT_TRUE (ids0.has_value());
    EXPECT_EQ (ids0->vendor, "2341");
    EXPECT_EQ (ids0->product, "8036");
    const auto ids1 = doctor.findUsbIds (juce::File ("/dev/ttyACM1"));
    ASSERT_TRUE (ids1.has_value());
    EXPECT_EQ (ids1->vendor, "1b4f");
    EXPECT_FALSE (doctor.findUsbIds (juce::File ("/dev/ttyACM7")).has_value());

    EXPECT_TRUE (doctor.isIgnoredByModemManager (juce::File ("/dev/ttyACM0")));
    EXPECT_FALSE (doctor.isIgnoredByModemManager (juce::File ("/dev/ttyACM1")));
    EXPECT_FALSE (doctor.isIgnoredByModemManager (juce::File ("/dev/ttyACM7")));

    EXPECT_FALSE (doctor.isModemManagerRunning());
    // Starting ModemManager after the doctor is constructed changes the answer, so the state is
    // read on each call.
    system.startModemManager();
    EXPECT_TRUE (doctor.isModemManagerRunning());
}

TEST (PortDoctor, UdevRuleGrantsTheSeatAndHidesFromModemManagerButNeverOpensTheMode)
{
    // Each id pair needs a tty line tagging uaccess and a usb line setting ID_MM_DEVICE_IGNORE,
    // and the rule must contain no MODE or GROUP.
    const auto rule = PortDoctor::makeUdevRule (bothIds());
    const auto lines = juce::StringArray::fromLines (rule);

    EXPECT_TRUE (lines.contains ("SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"2341\", ATTRS{idProduct}==\"8036\", TAG+=\"uaccess\""));
    EXPECT_TRUE (lines.contains ("SUBSYSTEMS==\"usb\", ATTRS{idVendor}==\"2341\", ATTRS{idProduct}==\"8036\", ENV{ID_MM_DEVICE_IGNORE}=\"1\""));
    EXPECT_TRUE (lines.contains ("SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"1b4f\", ATTRS{idProduct}==\"9206\", TAG+=\"uaccess\""));
    EXPECT_FALSE (rule.contains ("MODE"));
    EXPECT_FALSE (rule.contains ("GROUP"));

    TestFolder root;
    const auto file = root.getFile().getChildFile ("71-vireo-trellis-local.rules");
    // The file exists beforehand, so the write must replace it rather than add to it.
    ASSERT_TRUE (file.replaceWithText ("old"));
    ASSERT_TRUE (PortDoctor::writeUdevRule (file, rule).wasOk());
    EXPECT_EQ (file.loadFileAsString(), rule);
    struct stat info
    {
    };
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0644u);
    // Exactly one file in the folder shows that no temporary or backup file remains beside the
    // rule.
    EXPECT_EQ (root.getFile().getNumberOfChildFiles (juce::File::findFiles), 1);

    EXPECT_TRUE (PortDoctor::writeUdevRule (root.getFile().getChildFile ("missing/x.rules"), rule).failed());

    // Only into a rules file: anything else stays as it was.
    const auto other = root.getFile().getChildFile ("fstab");
    ASSERT_TRUE (other.replaceWithText ("keep me"));
    // Two of these names lack the .rules suffix, and ".rules" is the suffix alone, so all three
    // writes are refused. The existing file keeps its text and the .conf file is never created.
    for (const auto& name : { "fstab", "vireo.conf", ".rules" })
    {
        SCOPED_TRACE (name);
        EXPECT_TRUE (PortDoctor::writeUdevRule (root.getFile().getChildFile (name), rule).failed());
    }
    EXPECT_EQ (other.loadFileAsString(), "keep me");
    EXPECT_FALSE (root.getFile().getChildFile ("vireo.conf").exists());
}

// ModemManager runs; the fake tree gives ttyACM0 an ignore rule and ttyACM1 none, so only ttyACM1
// is a problem for that check.
TEST (PortDoctor, ReportCollectsEveryCheckAndTheRule)
{
    FakeSystemTree system;
    system.startModemManager();
    const PortDoctor doctor (system.roots());
    TestFolder logs;

    // Neither port exists here, so neither opens; the ids still come from sysfs.
    const auto report = doctor.examine ({ "/dev/ttyACM0", "/dev/ttyACM1" }, ProgrammerLocator::forThisProcess(), logs.getFile().getChildFile ("state/VireoAudioTrellis"));
    const auto text = report.toText();
    EXPECT_FALSE (report.allWell());
    // Status words are padded to one width: "PROBLEM" plus two spaces, "ok" plus seven.
    EXPECT_TRUE (text.contains ("PROBLEM  /dev/ttyACM0: this user cannot open it")) << text;
    EXPECT_TRUE (text.contains ("ok       /dev/ttyACM0: ModemManager runs, and an ignore rule keeps it away")) << text;
    EXPECT_TRUE (text.contains ("PROBLEM  /dev/ttyACM1: ModemManager runs, and no rule keeps it away")) << text;
    EXPECT_TRUE (text.contains ("is writable")) << text;
    EXPECT_EQ (report.udevRule, PortDoctor::makeUdevRule (bothIds()));

    // With no ports the report is not all well, says so, and builds no rule.
    const auto none = doctor.examine ({}, ProgrammerLocator::forThisProcess(), logs.getFile());
    EXPECT_FALSE (none.allWell());
    EXPECT_TRUE (none.toText().contains ("No loudspeaker is plugged in.")) << none.toText();
    EXPECT_TRUE (none.udevRule.isEmpty());
}

TEST (PortDoctor, ProgrammerVersionComesFromAvrdude)
{
    // The first argument is a folder that does not exist and the second a search path of system
    // folders, so only an installed system avrdude can be found.
    const auto found = PortDoctor::checkProgrammer (ProgrammerLocator (juce::File ("/nonexistent"), "/usr/bin:/bin"));
    if (! found.file.has_value())
        GTEST_SKIP() << "Debian's avrdude is not installed";
    // The version must be some text with a dot in it.
    EXPECT_TRUE (found.version.matchesWildcard ("*.*", true)) << found.version;

    TestFolder empty;
    // An empty folder used as both the folder and the search path finds nothing.
    const auto missing = PortDoctor::checkProgrammer (ProgrammerLocator (empty.getFile(), empty.getFile().getFullPathName()));
    EXPECT_FALSE (missing.file.has_value());

    FakeSystemTree system;
    // The report names the missing programmer together with the install command.
    const auto report = PortDoctor (system.roots()).examine ({ "/dev/ttyACM0" }, ProgrammerLocator (empty.getFile(), {}), empty.getFile());
    EXPECT_TRUE (report.toText().contains ("PROBLEM  avrdude is not installed; firmware updates need it. Install it with: sudo apt install avrdude"))
        << report.toText();
}

// A pty slave is made root:dialout 0660 as udev would make a port. As nobody with no groups, the
// probe must fail with EACCES, name the group, report not being in it now or listed in it, and
// advise usermod. With dialout's gid added, the open succeeds.
TEST (PortDoctor, PortThatAnotherUserCannotOpen)
{
    if (! canSwitchUsers())
        GTEST_SKIP() << "needs root to run the check as another user";

    // A port as udev makes them: root's, group dialout, 0660.
    const PtyPair pty;
    const auto* dialout = ::getgrnam ("dialout");
    ASSERT_NE (dialout, nullptr);
    const auto port = pty.getSlavePath();
    ASSERT_EQ (::chown (port.c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ (::chmod (port.c_str(), 0660), 0);

    const auto outsider = probeAsNobody ({ "access", juce::String (port) });
    ASSERT_FALSE (outsider.isEmpty()) << "setpriv did not run";
    EXPECT_TRUE (outsider.contains ("canOpen=0")) << outsider.joinIntoString ("\n");
    EXPECT_TRUE (outsider.contains ("error=" + juce::String (EACCES)));
    EXPECT_TRUE (outsider.contains ("group=dialout"));
    EXPECT_TRUE (outsider.contains ("inGroupNow=0"));
    EXPECT_TRUE (outsider.contains ("listedInGroup=0"));
    EXPECT_TRUE (outsider.joinIntoString ("\n").contains ("sudo usermod -aG dialout $USER"));

    // setpriv is given the group as its numeric gid.
    const auto member = probeAsNobody ({ "access", juce::String (port) }, juce::String ((int) dialout->gr_gid));
    EXPECT_TRUE (member.contains ("canOpen=1")) << member.joinIntoString ("\n");
    EXPECT_TRUE (member.contains ("inGroupNow=1"));
}

// Folders owned by root are not writable for nobody, nor are folders that would have to be made
// under them; nobody's own folder and the subfolders to be made in it are.
TEST (PortDoctor, LogFolderMustBeWritableForTheUser)
{
    if (! canSwitchUsers())
        GTEST_SKIP() << "needs root to run the check as another user";

    TestFolder root;
    const auto rootsOwn = root.getFile().getChildFile ("roots");
    const auto nobodys = root.getFile().getChildFile ("nobodys");
    rootsOwn.createDirectory();
    nobodys.createDirectory();
    // Owner and group 65534, so the probe's user owns this folder.
    ASSERT_EQ (::chown (nobodys.getFullPathName().toRawUTF8(), 65534, 65534), 0);

    struct Case
    {
        juce::File folder;
        bool writable;
    };
    const Case cases[] = {
        { rootsOwn, false },
        { rootsOwn.getChildFile ("state/VireoAudioTrellis"), false }, // would have to be made in root's folder
        { nobodys, true },
        { nobodys.getChildFile ("state/VireoAudioTrellis"), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.folder.getFullPathName());
        const auto output = probeAsNobody ({ "writable", c.folder.getFullPathName() });
        EXPECT_TRUE (output.contains (c.writable ? "writable=1" : "writable=0")) << output.joinIntoString ("\n");
    }
}
