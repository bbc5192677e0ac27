/*
 * Checks device enumeration: enumDevices lists the kernel's serial ttys and then appends matching
 * entries from an extra folder named by the TRELLIS_SERIAL_DIR variable, and isLoudspeakerPath
 * decides which paths count as loudspeakers. Each test builds its folders under a fresh temporary
 * root that TearDown removes. ScopedSerialDir sets or unsets the variable for one scope, so
 * kernelDevices can take the kernel-only listing as a baseline. A hand-built tty class tree,
 * passed to the two-argument enumDevices, pins down which kernel entries are kept.
 */
#include "serial/EnumDevices.h"
#include "serial/LoudspeakerPath.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
class ScopedSerialDir : public ScopedEnvironment
{
public:
    // An empty optional stands for the variable being unset, as the "unset" label in the tests
    // shows.
    explicit ScopedSerialDir (std::optional<juce::String> value)
        : ScopedEnvironment ("TRELLIS_SERIAL_DIR", std::move (value))
    {
    }
};

class EnumDevicesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile yields a fresh path without creating anything; the directory is made on
        // the next line.
        root = juce::File::createTempFile ("enum-devices");
        ASSERT_TRUE (root.createDirectory());
        ASSERT_FALSE (root.getFullPathName().containsChar (' '));
    }

    void TearDown() override { root.deleteRecursively(); }

    // The kernel's part of the listing: what we get with no folder of our own.
    static juce::StringArray kernelDevices()
    {
        // With the variable unset, only the kernel's devices are listed.
        const ScopedSerialDir none (std::nullopt);
        return enumDevices();
    }

    static void link (const juce::File& at, const juce::String& target)
    {
        // The true argument replaces whatever is already at that spot; the target need not exist.
        ASSERT_TRUE (juce::File (target).createSymbolicLink (at, true)) << at.getFullPathName();
    }

    juce::File root;
};
} // namespace

TEST_F (EnumDevicesTest, AppendsTheSerialFolderInNameOrderAfterTheKernelDevices)
{
    const auto ports = root.getChildFile ("ports");
    ASSERT_TRUE (ports.createDirectory());

    // Created out of order; plain files and dangling links alike, as only names are read.
    ASSERT_TRUE (ports.getChildFile ("tty.usbmodemSIM2").create());
    link (ports.getChildFile ("tty.usbmodemSIM1"), "/nonexistent/pts/7");
    ASSERT_TRUE (ports.getChildFile ("ttyACM0").create());
    ASSERT_TRUE (ports.getChildFile ("tty.usbmodem 14101 (2)").create());
    ASSERT_TRUE (ports.getChildFile ("cu.DialupNetwork").create());
    ASSERT_TRUE (ports.getChildFile ("tty.Bluetooth-DialupNetwork-usbmodem").create());
    // Long enough that the full path exceeds 255 bytes.
    ASSERT_TRUE (ports.getChildFile ("tty.usbmodem" + juce::String::repeatedString ("x", 230)).create());

    const auto before = kernelDevices();
    juce::StringArray listed;
    {
        // The trailing slash checks that names are joined to the folder without a doubled
        // separator.
        const ScopedSerialDir dir (ports.getFullPathName() + "/");
        listed = enumDevices();
        EXPECT_EQ (enumDevices(), listed) << "two calls without a change differ";
    }

    auto expected = before;
    // The expected order is byte order: a space sorts before letters and '.' before 'A', so both
    // tty.usbmodem names precede ttyACM0, and SIM1 precedes SIM2.
    for (const auto* name : { "tty.usbmodem 14101 (2)", "tty.usbmodemSIM1", "tty.usbmodemSIM2", "ttyACM0" })
        expected.add (ports.getFullPathName() + "/" + name);

    EXPECT_EQ (listed, expected) << listed.joinIntoString ("\n");
}

TEST_F (EnumDevicesTest, AnEmptyMissingOrUnsetFolderAddsNothing)
{
    const auto empty = root.getChildFile ("empty");
    ASSERT_TRUE (empty.createDirectory());
    const auto before = kernelDevices();

    // An existing empty folder, a missing folder, an empty value and no variable at all must each
    // leave the kernel listing unchanged.
    for (const auto& setting : { std::optional<juce::String> (empty.getFullPathName()),
                                 std::optional<juce::String> (root.getChildFile ("missing").getFullPathName()),
                                 std::optional<juce::String> (""),
                                 std::optional<juce::String>() })
    {
        const ScopedSerialDir dir (setting);
        EXPECT_EQ (enumDevices(), before) << (setting ? *setting : "unset");
    }

    // Kernel entries are given as /dev paths.
    for (const auto& device : before)
        EXPECT_TRUE (device.startsWith ("/dev/")) << device;
}

// A kernel tty class folder as Linux lays it out, old (driver on the platform
// device) and new (a serial-base port device in between) kernels alike.
TEST_F (EnumDevicesTest, KernelListingSkipsTtysWithoutDeviceAndLegacyPortsWithoutHardware)
{
    const auto devices = root.getChildFile ("devices");
    const auto drivers = root.getChildFile ("drivers");
    const auto ttyClass = root.getChildFile ("class/tty");
    ASSERT_TRUE (ttyClass.createDirectory());
    for (const auto* driver : { "serial8250", "port", "cdc_acm", "ftdi_sio", "serial" })
        ASSERT_TRUE (drivers.getChildFile (driver).createDirectory());

    // Creates a device folder and gives it a driver link to the named driver folder.
    const auto addDevice = [&] (const juce::String& devicePath, const juce::String& driver)
    {
        const auto device = devices.getChildFile (devicePath);
        EXPECT_TRUE (device.createDirectory());
        link (device.getChildFile ("driver"), drivers.getChildFile (driver).getFullPathName());
        return device;
    };

    // Creates a class entry with an optional device link and an optional type file holding the
    // port type and a newline.
    const auto addTty = [&] (const juce::String& name, const juce::File* device, const char* type)
    {
        const auto entry = ttyClass.getChildFile (name);
        EXPECT_TRUE (entry.createDirectory());
        if (device != nullptr)
        {
            link (entry.getChildFile ("device"), device->getFullPathName());
        }
        if (type != nullptr)
        {
            EXPECT_TRUE (entry.getChildFile ("type").replaceWithText (juce::String (type) + "\n"));
        }
    };

    const auto legacy = addDevice ("platform/serial8250", "serial8250");
    const auto basePort2 = addDevice ("platform/serial8250/serial8250:0/serial8250:0.2", "port");
    const auto basePort3 = addDevice ("platform/serial8250/serial8250:0/serial8250:0.3", "port");
    const auto pnpUart = addDevice ("pnp0/00:01", "serial");
    const auto acm = addDevice ("pci0000:00/usb1/1-1/1-1:1.0", "cdc_acm");
    const auto ftdi = addDevice ("pci0000:00/usb1/1-2/1-2:1.0/ttyUSB0", "ftdi_sio");

    // tty0 and console have no device link and are skipped. ttyS1 and ttyS2 report type 0 on a
    // device driven by serial8250 or port and are dropped; ttyS0, ttyS3 and ttyS4 report 4 and are
    // kept. The USB ttys have no type file and are kept, and ttyX!port0 is listed as
    // /dev/ttyX/port0, the '!' standing for a path separator.
    addTty ("tty0", nullptr, nullptr);
    addTty ("console", nullptr, nullptr);
    addTty ("ttyS0", &pnpUart, "4");
    addTty ("ttyS1", &legacy, "0");
    addTty ("ttyS2", &basePort2, "0");
    addTty ("ttyS3", &basePort3, "4");
    addTty ("ttyS4", &legacy, "4");
    addTty ("ttyACM0", &acm, nullptr);
    addTty ("ttyUSB0", &ftdi, nullptr);
    addTty ("ttyX!port0", &acm, nullptr);

    const auto extra = root.getChildFile ("extra");
    ASSERT_TRUE (extra.getChildFile ("tty.usbmodemSIM1").create());

    // Kernel entries sorted by name, then the extra folder's entry.
    const juce::StringArray expected{ "/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyS3", "/dev/ttyS4", "/dev/ttyUSB0", "/dev/ttyX/port0", extra.getChildFile ("tty.usbmodemSIM1").getFullPathName() };
    const auto listed = enumDevices (ttyClass, extra.getFullPathName());
    EXPECT_EQ (listed, expected) << listed.joinIntoString ("\n");

    // A missing class folder and an empty extra setting give an empty list.
    EXPECT_TRUE (enumDevices (root.getChildFile ("no-sysfs"), {}).isEmpty());
}

TEST_F (EnumDevicesTest, RepeatedCallsHoldNothingOpen)
{
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE (root.getChildFile ("tty.usbmodem" + juce::String (i)).create());

    const ScopedSerialDir dir (root.getFullPathName());
    const auto openDescriptors = []
    {
        // Each entry in /proc/self/fd is a descriptor the process holds open.
        return juce::File ("/proc/self/fd").getNumberOfChildFiles (juce::File::findFilesAndDirectories);
    };

    // One call before the baseline, so anything the first call opens and keeps is not counted as
    // held by later calls.
    enumDevices();
    const auto before = openDescriptors();

    for (int i = 0; i < 200; ++i)
        ASSERT_EQ (enumDevices().size(), kernelDevices().size() + 20);

    EXPECT_EQ (openDescriptors(), before);
}

// Only the last path component counts: names starting with cu.usbmodem, tty.usbmodem or ttyACM are
// accepted in any folder, while ttyUSB, ttyS, Bluetooth ports, a name with ttyACM inside it, a
// folder named like ttyACM and the empty path are refused.
TEST (LoudspeakerPath, RecognisesUsbModemsAndCdcAcmPortsOnly)
{
    const struct
    {
        const char* path;
        bool loudspeaker;
    } cases[] = {
        { "/dev/cu.usbmodem14101", true },
        { "/dev/tty.usbmodemSIM1", true },
        { "/home/user/.local/state/VireoAudioTrellis/demo/ports/tty.usbmodemSIM2", true },
        { "/dev/ttyACM0", true },
        { "/dev/ttyACM12", true },
        { "/dev/ttyUSB0", false },
        { "/dev/ttyS0", false },
        { "/dev/tty.Bluetooth-Incoming-Port", false },
        { "/dev/serial/ttyACM-like/ttyS0", false },
        { "/dev/xttyACM0", false },
        { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isLoudspeakerPath (c.path), c.loudspeaker) << c.path;
}
