/*
 * Tests a simulated AVR109 bootloader for an ATmega32u4 in three ways: by feeding it command bytes
 * directly, by running the real avrdude against it through a pseudo-terminal, and by letting a
 * simulated loudspeaker hand its serial port to it after a 1200 baud open. The pty wrapper's
 * thread relays bytes both ways until the wrapper is destroyed. The fixture writes a random image
 * as Intel HEX into a temporary folder, and expectProgrammed compares the resulting flash with
 * that image.
 */
#include "device/CommandProtocol.h"
#include "serial/TimeoutSerial.h"
#include "sim/Avr109Bootloader.h"
#include "sim/SimulatedLoudspeaker.h"
#include "tests/support/FirmwareTestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace
{
// A pseudo-terminal whose slave is linked at a path, with a thread that
// passes every byte from the master through the bootloader and writes back
// its answer: the bootloader alone, without the loudspeaker around it.
class BootloaderOnPty
{
public:
    explicit BootloaderOnPty (const juce::File& linkFile)
        : link (linkFile)
    {
        // If no pty can be opened, the constructor stops here: no thread starts and isReady()
        // reports false.
        if (::openpty (&master, &slave, nullptr, nullptr, nullptr) != 0)
            return;

        // Raw mode on the slave lets bytes pass unchanged, without echo or line handling that
        // would alter the binary protocol.
        termios raw{};
        ::tcgetattr (slave, &raw);
        ::cfmakeraw (&raw);
        ::tcsetattr (slave, TCSANOW, &raw);
        ::symlink (::ttyname (slave), link.getFullPathName().toRawUTF8());
        pump = std::thread ([this]
                            { run(); });
    }

    ~BootloaderOnPty()
    {
        // The pump sees the flag within one 20 ms poll. Joining it before closing the descriptors
        // keeps the thread from reading a closed master.
        stopRequested = true;
        if (pump.joinable())
            pump.join();
        link.deleteFile();
        ::close (master);
        ::close (slave);
    }

    // Ready means the thread is running and the link exists.
    bool isReady() const { return pump.joinable() && link.exists(); }

    Avr109Bootloader bootloader;

private:
    void run()
    {
        char buffer[4096];

        while (! stopRequested)
        {
            pollfd fd{ master, POLLIN, 0 };
            // The 20 ms timeout bounds how long the loop can go without checking stopRequested.
            // Timeouts and wakeups without input just loop again.
            if (::poll (&fd, 1, 20) <= 0 || (fd.revents & POLLIN) == 0)
                continue;

            const auto count = ::read (master, buffer, sizeof (buffer));
            if (count <= 0)
                continue;

            // Whatever the read returned goes to the bootloader, even part of a command, so the
            // bootloader must carry partial commands over to the next read.
            const auto reply = bootloader.receive (buffer, (size_t) count);
            // Writes may be partial, so this loop sends the rest until the whole reply is out or a
            // write fails.
            for (size_t done = 0; done < reply.size();)
            {
                const auto written = ::write (master, reply.data() + done, reply.size() - done);
                if (written <= 0)
                    break;
                done += (size_t) written;
            }
        }
    }

    juce::File link;
    int master = -1;
    int slave = -1;
    std::atomic<bool> stopRequested{ false };
    std::thread pump;
};

// Debian's avrdude from PATH; everything it printed.
juce::String runAvrdude (const juce::String& port, const juce::File& image)
{
    juce::ChildProcess process;

    // -D skips the chip erase, -b57600 sets the baud rate, and -U writes the file as Intel HEX
    // (":i"). Each argument is passed whole, so the space in the image name stays intact. If
    // avrdude cannot start, the result is empty and every contains() check fails.
    if (! process.start (juce::StringArray{ "avrdude", "-v", "-patmega32u4", "-cavr109", "-P" + port, "-b57600", "-D", "-Uflash:w:" + image.getFullPathName() + ":i" },
                         juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};

    return process.readAllProcessOutput();
}

// The image must sit at byte 0, and every byte after it must still be 0xff, showing that nothing
// past the image was written.
void expectProgrammed (const std::vector<uint8_t>& flash, const std::vector<uint8_t>& image)
{
    ASSERT_EQ (flash.size(), Avr109Bootloader::flashBytes);
    EXPECT_TRUE (std::equal (image.begin(), image.end(), flash.begin()));
    EXPECT_TRUE (std::all_of (flash.begin() + (std::ptrdiff_t) image.size(), flash.end(), [] (uint8_t b)
                              { return b == 0xff; }));
}

class Avr109BootloaderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name, so the directory is created next.
        folder = juce::File::createTempFile ("avr109-test");
        ASSERT_TRUE (folder.createDirectory());
        imageFile = folder.getChildFile ("image with space.hex");
        // Several pages and a partly filled last one.
        image = FirmwareTestFiles::randomBytes (3 * Avr109Bootloader::blockBytes + 37, 7);
        // The image is written as Intel HEX, matching the ":i" format given to avrdude.
        ASSERT_TRUE (imageFile.replaceWithText (FirmwareTestFiles::makeIntelHex (image)));
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder, imageFile;
    std::vector<uint8_t> image;
};
} // namespace

// Feeding one byte per receive call checks that a command arriving in pieces still gets the same
// replies as if it came whole. The expected string is all the replies in order.
TEST (Avr109Bootloader, AnswersTheHandshakeOfAnAtmega32u4EvenOneByteAtATime)
{
    Avr109Bootloader bootloader;
    const std::string requests = std::string ("\x1bSVvpabts", 9) + "T\x44" + "P";
    std::string replies;

    for (auto byte : requests)
        replies += bootloader.receive (&byte, 1);

    EXPECT_EQ (replies, std::string ("CATERIN") + "10" + "?" + "S" + "Y" + std::string ("Y\x00\x80", 3) + std::string ("\x44\x00", 2) + "\x87\x95\x1e" + "\r\r");
}

TEST (Avr109Bootloader, WritesAndReadsBackPagesAtWordAddressesAndProtectsItself)
{
    Avr109Bootloader bootloader;
    const std::string page (128, '\x5a');

    // Word address 0x40 is byte 0x80, so the 128-byte block lands there. There is one reply per
    // command.
    EXPECT_EQ (bootloader.receive (std::string ("A\x00\x40", 3) + std::string ("B\x00\x80"
                                                                               "F",
                                                                               4)
                                   + page),
               "\r\r");
    // Reading back from the same address returns the page, after the address command's reply.
    EXPECT_EQ (bootloader.receive (std::string ("A\x00\x40", 3) + std::string ("g\x00\x80"
                                                                               "F",
                                                                               4)),
               "\r" + page);
    EXPECT_EQ (bootloader.getFlash()[0x80], 0x5a);
    // The byte before 0x80 stays 0xff, so nothing was written below the given address.
    EXPECT_EQ (bootloader.getFlash()[0x7f], 0xff);

    // The bootloader section at the top of the flash refuses writes.
    const auto bootWord = (unsigned) (Avr109Bootloader::applicationBytes / 2);
    // applicationBytes / 2 is the word address of the first bootloader byte. The address command
    // is accepted, and the block write is answered with "?".
    EXPECT_EQ (bootloader.receive (std::string ("A") + (char) (bootWord >> 8) + (char) (bootWord & 0xff) + std::string ("B\x00\x80"
                                                                                                                        "F",
                                                                                                                        4)
                                   + page),
               "\r?");

    EXPECT_FALSE (bootloader.isFinished());
    EXPECT_EQ (bootloader.receive ("E"), "\r");
    EXPECT_TRUE (bootloader.isFinished());

    // A restart into the bootloader keeps what was written.
    bootloader.begin();
    EXPECT_FALSE (bootloader.isFinished());
    EXPECT_EQ (bootloader.getFlash()[0x80], 0x5a);
}

TEST_F (Avr109BootloaderTest, RealAvrdudeWritesAndVerifiesOnAPseudoTerminal)
{
    // This is the same path that runAvrdude is given below.
    BootloaderOnPty pty (folder.getChildFile ("tty.usbmodemPTY"));
    ASSERT_TRUE (pty.isReady());

    const auto output = runAvrdude (folder.getChildFile ("tty.usbmodemPTY").getFullPathName(), imageFile);
    for (auto text : { "Writing", "written", "verified", "done" })
        EXPECT_TRUE (output.contains (text)) << text << "\n"
                                             << output;

    expectProgrammed (pty.bootloader.getFlash(), image);
    // After avrdude has quit, the bootloader reports finished.
    EXPECT_TRUE (pty.bootloader.isFinished());
}

TEST_F (Avr109BootloaderTest, SimulatedLoudspeakerRunsTheBootloaderAfterThe1200BaudTouchAndReturns)
{
    SimulatedLoudspeaker::Options options;
    options.directory = folder.getFullPathName().toStdString();
    options.number = 1;
    SimulatedLoudspeaker loudspeaker (options);
    auto bootloader = std::make_shared<Avr109Bootloader>();
    loudspeaker.setBootloader (bootloader);
    loudspeaker.start();
    const auto port = loudspeaker.getDevicePath();

    {
        // Opening and closing the port at 1200 baud is the touch that switches the loudspeaker
        // into its bootloader.
        TimeoutSerial serial (port, 1200);
        serial.close();
    }

    // The wait is up to 200 × 10 ms, about 2 s, for the switch to happen.
    for (int i = 0; i < 200 && ! loudspeaker.isInBootloader(); ++i)
        juce::Thread::sleep (10);
    ASSERT_TRUE (loudspeaker.isInBootloader());

    const auto output = runAvrdude (port, imageFile);
    EXPECT_TRUE (output.contains ("verified")) << output;
    EXPECT_TRUE (output.contains ("done")) << output;
    expectProgrammed (bootloader->getFlash(), image);

    // Back to the loudspeaker protocol once the programmer has left the bootloader.
    for (int i = 0; i < 200 && loudspeaker.isInBootloader(); ++i)
        juce::Thread::sleep (10);
    EXPECT_FALSE (loudspeaker.isInBootloader());

    // GVRSN is sent at 115200 baud with a 5 s timeout. Any non-empty answer line shows the
    // loudspeaker protocol is back on the same port.
    TimeoutSerial serial (port, 115200);
    serial.setTimeout (boost::posix_time::seconds (5));
    serial.writeString (CommandProtocol::commandLine ("GVRSN"));
    EXPECT_FALSE (serial.readStringUntil ("\n").empty());
}
