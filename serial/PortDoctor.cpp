/*
 * Examines why loudspeaker ports can or cannot be used on Linux and collects the answers as
 * findings in a report. examine asks once whether ModemManager runs. Then, for each port, it tries
 * to open it, explains the user's group membership, gathers the USB ids found under the sys root
 * and checks the udev database for the ignore property. After the ports it checks the programmer
 * and the log folder. All lookups go through the roots given to the constructor (sys, proc, udev
 * data), so they can point at other folders. The ids gathered become a udev rule that
 * writeUdevRule can put in place.
 */
#include "serial/PortDoctor.h"

#include "serial/PortAccessAdvice.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
bool processHasGroup (gid_t group)
{
    // The effective group counts too, since getgroups may leave it out of the supplementary list.
    if (::getegid() == group)
        return true;

    // A first call with size 0 returns the count. If that fails, the vector is empty, the second
    // call returns -1 and the loop runs zero times.
    const int count = ::getgroups (0, nullptr);
    std::vector<gid_t> groups ((size_t) juce::jmax (count, 0));
    const int filled = ::getgroups (count, groups.data());
    for (int i = 0; i < filled; ++i)
        if (groups[(size_t) i] == group)
            return true;
    return false;
}

// Asks the group database rather than the process, so it sees a membership added after this login
// began, which the process's own groups do not show.
bool databaseListsUserInGroup (gid_t group)
{
    const auto* user = ::getpwuid (::geteuid());
    if (user == nullptr)
        return false;

    int count = 64;
    std::vector<gid_t> groups ((size_t) count);
    // Tries 64 slots first. When that is too few, getgrouplist fails and sets count to the number
    // needed, so the second call gets a list sized to fit; a user in 70 groups fails once with
    // count 70, then fills 70 slots.
    if (::getgrouplist (user->pw_name, user->pw_gid, groups.data(), &count) < 0)
    {
        groups.resize ((size_t) count);
        if (::getgrouplist (user->pw_name, user->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    for (int i = 0; i < count; ++i)
        if (groups[(size_t) i] == group)
            return true;
    return false;
}

// The file a path finally names, with every link on the way resolved (sysfs is made of them).
juce::File resolve (const juce::File& path)
{
    // realpath needs a PATH_MAX buffer. A path that does not resolve (missing or dangling) gives
    // the empty File.
    char resolved[PATH_MAX];
    if (::realpath (path.getFullPathName().toRawUTF8(), resolved) == nullptr)
        return {};
    return juce::File (juce::String::fromUTF8 (resolved));
}

juce::String readHexId (const juce::File& file)
{
    const auto text = file.loadFileAsString().trim().toLowerCase();
    // Accepts exactly four hex digits after trimming and lowercasing: "ABCD\n" becomes "abcd", and
    // anything else gives empty.
    return text.length() == 4 && text.containsOnly ("0123456789abcdef") ? text : juce::String();
}
} // namespace

PortDoctor::PortDoctor (Roots r)
    : roots (std::move (r))
{
}

PortDoctor::PortAccess PortDoctor::checkAccess (const juce::File& port) const
{
    PortAccess access;
    const auto path = port.getFullPathName();

    // Non-blocking: a modem line without carrier must not hang the check.
    const int fd = ::open (path.toRawUTF8(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
    {
        access.canOpen = true;
        ::close (fd);
    }
    else
    {
        // errno is taken right after the failed open, before stat and the group lookups below can
        // overwrite it.
        access.error = errno;
    }

    struct stat info
    {
    };
    // When stat fails, group stays empty, so examine adds no group sentence.
    if (::stat (path.toRawUTF8(), &info) == 0)
    {
        access.group = PortAccessAdvice::groupOf (path);
        access.inGroupNow = processHasGroup (info.st_gid);
        access.listedInGroup = databaseListsUserInGroup (info.st_gid);
    }
    return access;
}

juce::File PortDoctor::getTtyEntry (const juce::File& port) const
{
    // Simulated loudspeakers are links to a pseudo-terminal; the kernel's name is the link's target.
    const auto target = resolve (port);
    // Example: /dev/ttyACM0 maps to <sys>/class/tty/ttyACM0. If resolving fails, the port's own
    // file name is used.
    return roots.sys.getChildFile ("class/tty").getChildFile ((target != juce::File() ? target : port).getFileName());
}

std::optional<PortDoctor::UsbIds> PortDoctor::findUsbIds (const juce::File& port) const
{
    const auto device = resolve (getTtyEntry (port).getChildFile ("device"));
    // The root is resolved too, so the containment check compares real paths on both sides.
    const auto sys = resolve (roots.sys);
    if (device == juce::File() || ! device.isAChildOf (sys))
        return std::nullopt;

    // device is the USB interface; its ids are on the USB device above it.
    for (auto folder = device; folder.isAChildOf (sys); folder = folder.getParentDirectory())
    {
        // The walk stops at the first folder inside the root that has both ids, or when it leaves
        // the root.
        const auto vendor = readHexId (folder.getChildFile ("idVendor"));
        const auto product = readHexId (folder.getChildFile ("idProduct"));
        if (vendor.isNotEmpty() && product.isNotEmpty())
            return UsbIds{ vendor, product };
    }
    return std::nullopt;
}

bool PortDoctor::isModemManagerRunning() const
{
    // Only numeric entries are processes. comm holds the process name, compared after trimming its
    // newline.
    for (const auto& entry : juce::RangedDirectoryIterator (roots.proc, false, "*", juce::File::findDirectories))
    {
        const auto name = entry.getFile().getFileName();
        if (name.containsOnly ("0123456789")
            && entry.getFile().getChildFile ("comm").loadFileAsString().trim() == "ModemManager")
            return true;
    }
    return false;
}

bool PortDoctor::isIgnoredByModemManager (const juce::File& port) const
{
    // dev holds "major:minor". Without a colon the port has no device numbers and counts as not
    // ignored.
    const auto numbers = getTtyEntry (port).getChildFile ("dev").loadFileAsString().trim();
    if (! numbers.matchesWildcard ("*:*", true))
        return false;

    // The udev database names a character device c<major>:<minor>, e.g. "c188:0". Its lines must
    // include the exact property line.
    const auto lines = juce::StringArray::fromLines (roots.udevData.getChildFile ("c" + numbers).loadFileAsString());
    return lines.contains ("E:ID_MM_DEVICE_IGNORE=1");
}

PortDoctor::Programmer PortDoctor::checkProgrammer (const ProgrammerLocator& locator)
{
    Programmer programmer;
    programmer.file = locator.findProgrammer();
    if (! programmer.file.has_value())
        return programmer;

    // avrdude 7 ends its usage text (on standard error) with "avrdude version 7.1, URL: ...".
    juce::ChildProcess process;
    if (process.start (juce::StringArray{ programmer.file->getFullPathName(), "-?" },
                       juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        const auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (10000);
        // The version is the text between the marker and the next comma; a missing marker gives
        // empty text.
        programmer.version = output.fromFirstOccurrenceOf ("avrdude version ", false, false)
                                 .upToFirstOccurrenceOf (",", false, false)
                                 .trim();
        // A result that spans lines or is over 40 characters means the comma was not where
        // expected, so the version is reported as unknown.
        if (programmer.version.containsAnyOf ("\n\r") || programmer.version.length() > 40)
            programmer.version = {};
    }
    return programmer;
}

bool PortDoctor::isWritableFolder (const juce::File& folder)
{
    auto existing = folder;
    // Walks up to the nearest existing ancestor, the folder that would have to be writable to
    // create the rest. The root is its own parent, which ends the loop.
    while (! existing.exists() && existing != existing.getParentDirectory())
        existing = existing.getParentDirectory();

    // Creating entries needs both write and search permission on the folder.
    return existing.isDirectory() && ::access (existing.getFullPathName().toRawUTF8(), W_OK | X_OK) == 0;
}

juce::String PortDoctor::makeUdevRule (const juce::Array<UsbIds>& ids)
{
    juce::String rule ("# Vireo Audio Calix 2 loudspeakers: access for the user at the computer,\n"
                       "# and ModemManager keeps away from them.\n");
    for (const auto& id : ids)
    {
        // Each id pair gives two lines. One, on the USB device, sets the ModemManager ignore
        // property; the other, on its tty, grants the local user access. One id yields the two
        // header lines plus two.
        const auto match = "ATTRS{idVendor}==\"" + id.vendor + "\", ATTRS{idProduct}==\"" + id.product + "\"";
        rule << "SUBSYSTEMS==\"usb\", " << match << ", ENV{ID_MM_DEVICE_IGNORE}=\"1\"\n";
        rule << "SUBSYSTEM==\"tty\", " << match << ", TAG+=\"uaccess\"\n";
    }
    return rule;
}

juce::Result PortDoctor::writeUdevRule (const juce::File& file, const juce::String& rule)
{
    // A name that is only ".rules" is refused too (see isRulesFile).
    if (! isRulesFile (file))
        return juce::Result::fail (file.getFullPathName() + " is not a rules file (its name must end in .rules)");
    if (! file.getParentDirectory().isDirectory())
        return juce::Result::fail ("No folder " + file.getParentDirectory().getFullPathName());

    // The temporary file sits beside the target, so the target is replaced only after the whole
    // rule is written and given its mode.
    juce::TemporaryFile temporary (file);
    if (! temporary.getFile().replaceWithText (rule, false, false, "\n"))
        return juce::Result::fail ("Cannot write " + temporary.getFile().getFullPathName());

    // Rules files are read by udev as root and by anyone looking: 0644, like the system's own.
    temporary.getFile().setExecutePermission (false);
    ::chmod (temporary.getFile().getFullPathName().toRawUTF8(), 0644);

    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Cannot replace " + file.getFullPathName());
    return juce::Result::ok();
}

bool PortDoctor::isRulesFile (const juce::File& file)
{
    const auto name = file.getFileName();
    // "x.rules" passes; ".rules" alone fails the length check.
    return name.endsWith (".rules") && name.length() > juce::String (".rules").length();
}

bool PortDoctor::Report::allWell() const
{
    for (const auto& finding : findings)
        if (! finding.ok)
            return false;
    return true;
}

juce::String PortDoctor::Finding::fullText() const
{
    if (advice.isEmpty())
        return text;
    // The advice follows either a newline or a space, as the finding asks.
    return text + (adviceOnItsOwnLine ? "\n" : " ") + advice;
}

juce::String PortDoctor::Report::toText() const
{
    juce::String text;
    for (const auto& finding : findings)
        text << (finding.ok ? "ok       " : "PROBLEM  ") << finding.fullText().replace ("\n", "\n         ") << "\n";

    if (udevRule.isNotEmpty())
        text << "\nudev rule for the plugged loudspeakers:\n"
             << udevRule;
    return text;
}

PortDoctor::Report PortDoctor::examine (const juce::StringArray& ports, const ProgrammerLocator& locator, const juce::File& logFolder) const
{
    Report report;
    juce::Array<UsbIds> ids;
    // Asked once for all ports, since it scans the whole process table.
    const bool modemManager = isModemManagerRunning();

    // Having no ports is itself a problem, but the other checks still run.
    if (ports.isEmpty())
        report.findings.add ({ false, "No loudspeaker is plugged in.", {}, "loudspeakers", {} });

    for (const auto& port : ports)
    {
        const juce::File file (port);
        const auto access = checkAccess (file);

        if (access.canOpen)
            report.findings.add ({ true, port + ": this user can open it.", {}, "port access", port });
        else
        {
            juce::String text = port + ": this user cannot open it (" + juce::String (std::strerror (access.error)) + ").";
            if (access.group.isNotEmpty())
            {
                text << " It belongs to the group " << access.group << ", and ";
                // Three cases: in the group in this login; added in the database but not yet in
                // this login; not in the group at all.
                if (access.inGroupNow)
                    text << "you are in that group.";
                else if (access.listedInGroup)
                    text << "you were added to it, but this login does not have it yet: log out and in again.";
                else
                    text << "you are not in that group.";
            }
            report.findings.add ({ false, text, PortAccessAdvice::forOpenFailure (port, access.error), "port access", port, true });
        }

        // Equal id pairs are kept once, so the rule has no repeated lines.
        if (const auto usb = findUsbIds (file))
            ids.addIfNotAlreadyThere (*usb);

        // Without ModemManager no per-port finding is made; one overall ok finding follows the
        // loop.
        if (modemManager)
        {
            if (isIgnoredByModemManager (file))
                report.findings.add ({ true, port + ": ModemManager runs, and an ignore rule keeps it away from this port.", {}, "ModemManager", port });
            else
                report.findings.add ({ false, port + ": ModemManager runs, and no rule keeps it away from this port (ID_MM_DEVICE_IGNORE is not set): it may disturb firmware updates.", "Install the udev rule below.", "ModemManager", port });
        }
    }

    if (! modemManager)
        report.findings.add ({ true, "ModemManager is not running.", {}, "ModemManager", {} });

    const auto programmer = checkProgrammer (locator);
    if (programmer.file.has_value())
        report.findings.add ({ true, "avrdude " + (programmer.version.isNotEmpty() ? programmer.version : juce::String ("(version unknown)")) + ": " + programmer.file->getFullPathName(), {}, "avrdude", {} });
    else
        report.findings.add ({ false, "avrdude is not installed; firmware updates need it.", "Install it with: " + juce::String (ProgrammerLocator::installCommand), "avrdude", {} });

    if (isWritableFolder (logFolder))
        report.findings.add ({ true, "The log folder " + logFolder.getFullPathName() + " is writable.", {}, "log folder", {} });
    else
        report.findings.add ({ false, "The log folder " + logFolder.getFullPathName() + " is not writable for this user.", {}, "log folder", {} });

    // Finding no USB ids (for example with no ports, or none under the sys root) means the report
    // has no rule.
    if (! ids.isEmpty())
        report.udevRule = makeUdevRule (ids);
    return report;
}
