/*
 * Tests FirmwareProgrammer against a SimulatedLoudspeaker. The tests cover building avrdude's
 * argument list, judging its output text, turning its bars into a progress fraction, and running
 * either the real avrdude from PATH or shell scripts named avrdude. The fixture starts the
 * simulated device in a temporary folder whose path holds a space, opens a TimeoutSerial link to
 * it, and writes a random Intel HEX image. Each program call is then expected to request the
 * bootloader once, log the command line and avrdude's output, and delete the image file whatever
 * the outcome. LogCapture collects the log lines that the tests inspect.
 */
#include "base/Log.h"
#include "tests/support/LogCapture.h"
#include "device/FirmwarePackage.h"
#include "device/FirmwareProgrammer.h"
#include "serial/TimeoutSerial.h"
#include "sim/Avr109Bootloader.h"
#include "sim/SimulatedLoudspeaker.h"
#include "tests/support/FirmwareTestFiles.h"
#include "tests/support/PacedBootloader.h"
#include "tests/support/RunningProcesses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <map>
#include <thread>
#include <vector>

namespace
{
// The success text is compared exactly against result.text, so any change to the programmer's
// wording must be made here too.
const juce::String successText = "Firmware update successful. Please power off and on your loudspeaker and restart Trellis.";
// The box names the log it points to.
juce::String failureText()
{
    // Being a function, it reads getLogFile() at the time of each comparison rather than once at
    // start-up.
    return "Firmware update failed. Please check the log.\n\nLog file: " + getLogFile().getFullPathName();
}

// A simulated loudspeaker in a folder whose name holds a space, with the
// row's link to it open, and an image to program.
class FirmwareProgrammerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only names a path; creating the child folder on the next line creates
        // root along with it.
        root = juce::File::createTempFile ("fw-programmer-test");
        // The space in "dev dir" makes the device path exercise argument quoting.
        ASSERT_TRUE (root.getChildFile ("dev dir").createDirectory());

        SimulatedLoudspeaker::Options options;
        options.directory = root.getChildFile ("dev dir").getFullPathName().toStdString();
        loudspeaker = std::make_unique<SimulatedLoudspeaker> (options);
        // The bootloader is attached before start(); the real-avrdude test later reads this
        // object's flash to check what was written.
        loudspeaker->setBootloader (bootloader);
        loudspeaker->start();
        port = loudspeaker->getDevicePath();
        // This open link is what program() receives as the row's link; the real-avrdude test
        // expects program() to leave it closed.
        serial = std::make_unique<TimeoutSerial> (port.toStdString(), 115200);

        // Two whole blocks plus 77 bytes, so the image does not end on a block boundary.
        image = FirmwareTestFiles::randomBytes (2 * Avr109Bootloader::blockBytes + 77, 11);
        // Spaces in both the folder and file name check that the -U argument reaches avrdude
        // whole.
        imageFile = root.getChildFile ("image folder/calix 2.hex");
        ASSERT_TRUE (imageFile.getParentDirectory().createDirectory());
        ASSERT_TRUE (imageFile.replaceWithText (FirmwareTestFiles::makeIntelHex (image)));
    }

    void TearDown() override
    {
        // The link is released before the loudspeaker whose port it uses, and only then is the
        // temporary tree removed.
        serial.reset();
        loudspeaker.reset();
        root.deleteRecursively();
    }

    // A folder holding only a stand-in "avrdude" made of the given shell lines.
    juce::File makeStandIn (const juce::String& name, const juce::String& body)
    {
        const auto folder = root.getChildFile (name);
        folder.createDirectory();
        const auto script = folder.getChildFile ("avrdude");
        // The two false flags write plain bytes without a Unicode header, and "\n" line endings
        // keep the #! line runnable by the shell.
        script.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
        // Without execute permission the script could not be started as the programmer.
        script.setExecutePermission (true);
        return folder;
    }

    // An image that fills most of the flash, answered by a bootloader that
    // takes its time: avrdude writes and verifies over a while.
    std::shared_ptr<PacedBootloader> useLargeImageAndPacedBootloader()
    {
        // Leaves 1000 bytes of the application area free, so writing and verifying take long
        // enough to watch.
        image = FirmwareTestFiles::randomBytes (Avr109Bootloader::applicationBytes - 1000, 5);
        EXPECT_TRUE (imageFile.replaceWithText (FirmwareTestFiles::makeIntelHex (image)));
        auto paced = std::make_shared<PacedBootloader> (std::chrono::milliseconds (3));
        // This replaces the fixture's bootloader, so bytes written must be read from the returned
        // object, not from the member.
        loudspeaker->setBootloader (paced);
        return paced;
    }

    FirmwareProgrammer::Result programWith (const juce::File& executableFolder, const juce::String& path)
    {
        // The tests that give a folder with no avrdude and put the script only in the path
        // argument still run it, so the path is searched when the folder has none.
        FirmwareProgrammer programmer (ProgrammerLocator (executableFolder, path));
        // Always uses the fixture's link, port and image file; tests that need another link or a
        // stop request build their own programmer.
        return programmer.program (serial.get(), port, imageFile);
    }

    juce::File root;
    std::shared_ptr<Avr109Bootloader> bootloader = std::make_shared<Avr109Bootloader>();
    std::unique_ptr<SimulatedLoudspeaker> loudspeaker;
    juce::String port;
    std::unique_ptr<TimeoutSerial> serial;
    std::vector<uint8_t> image;
    juce::File imageFile;
    LogCapture log;
};
} // namespace

// buildArguments puts the program first, then -C only when a config path is given, then the fixed
// options, with port and image embedded in single arguments so their spaces stay inside one entry.
TEST (FirmwareProgrammer, BuildsTheArgumentListAndJudgesTheOutputByItsFourTexts)
{
    EXPECT_EQ (FirmwareProgrammer::buildArguments ("/opt/my app/avrdude", "", "/dev/tty.usbmodem 1", "/tmp/a b/fw.hex"),
               juce::StringArray ({ "/opt/my app/avrdude", "-v", "-patmega32u4", "-cavr109", "-P/dev/tty.usbmodem 1", "-b57600", "-D", "-Uflash:w:/tmp/a b/fw.hex:i" }));
    EXPECT_EQ (FirmwareProgrammer::buildArguments ("/x/avrdude", "/x/../Resources/avrdude.conf", "/dev/ttyACM0", "/tmp/fw.hex"),
               juce::StringArray ({ "/x/avrdude", "-C/x/../Resources/avrdude.conf", "-v", "-patmega32u4", "-cavr109", "-P/dev/ttyACM0", "-b57600", "-D", "-Uflash:w:/tmp/fw.hex:i" }));

    // Success needs all four words "Writing", "written", "verified" and "done" in any order. Case
    // matters: the second line lacks "done", and the third has "writing" in lower case.
    EXPECT_TRUE (FirmwareProgrammer::isSuccessfulOutput ("done. verified? Writing ... written"));
    EXPECT_FALSE (FirmwareProgrammer::isSuccessfulOutput ("Writing | written, verified"));
    EXPECT_FALSE (FirmwareProgrammer::isSuccessfulOutput ("writing written verified done"));
    EXPECT_FALSE (FirmwareProgrammer::isSuccessfulOutput (""));
}

TEST (FirmwareProgrammer, ProgressFollowsAvrdudesWritingThenVerifyingBar)
{
    // A bar of the given number of "#" marks; avrdude's full bar is 50 marks.
    const auto bar = [] (int hashes)
    { return juce::String::repeatedString ("#", hashes); };
    // Writing fills the first half and reading the second. For example, 10 of 50 marks while
    // writing gives 10/50 × 0.5 = 0.1, and a full write followed by 25 read marks gives 0.5 +
    // 25/50 × 0.5 = 0.75.
    const std::pair<juce::String, double> cases[] = {
        { "avrdude: Device signature = 0x1e9587\n", 0.0 },
        { "Reading | " + bar (50) + " | 100% 0.01s\n", 0.0 }, // a read before writing is not progress
        { "Writing | " + bar (10), 0.1 },
        { "Writing | " + bar (50) + " | 100% 0.20s\n\navrdude: 1000 bytes of flash written\n", 0.5 },
        { "Writing | " + bar (50) + " | 100% 0.20s\nReading | " + bar (25), 0.75 },
        { "Writing | " + bar (50) + " | 100% 0.20s\nReading | " + bar (50) + " | 100% 0.20s\n", 1.0 },
    };

    for (const auto& [output, expected] : cases)
    {
        SCOPED_TRACE (output.toStdString());
        // progressOf is given all output so far as one std::string and works out the fraction from
        // the last bars in it.
        EXPECT_DOUBLE_EQ (FirmwareProgrammer::progressOf (output.toStdString()), expected);
    }
}

// The same flow is run for a package built here and for the example package in the source tree,
// each selected by a serial number padded with spaces and in a different case from the package
// entry.
TEST_F (FirmwareProgrammerTest, RealAvrdudeProgramsTheSimulatedLoudspeakerFromAPackage)
{
    const auto ownPackage = root.getChildFile ("update.fw");
    FirmwareTestFiles::writeZip (ownPackage, { FirmwareTestFiles::entry ("serialnumbers.json", R"({"configurations":[{"sn":["CALIX2-SIM1"],"file":"fw/calix2.hex"}]})"), FirmwareTestFiles::entry ("fw/calix2.hex", FirmwareTestFiles::makeIntelHex (image)) });
    const auto examplePackage = juce::File (TRELLIS_SOURCE_DIR).getChildFile ("resources/examples/firmware/calix2-example.fw");

    // The bootloader request count accumulates over the loop, so each pass expects one more.
    int touches = 0;

    for (const auto& packageFile : { ownPackage, examplePackage })
    {
        SCOPED_TRACE (packageFile.getFileName());
        log.clear();
        // Reopened because the previous pass's program() left the link closed.
        serial->open (port.toStdString(), 115200);

        juce::File folder, extracted;
        std::map<uint32_t, uint8_t> expected;
        std::vector<double> progress;
        FirmwareProgrammer::Result result;
        {
            FirmwarePackage package (packageFile);
            ASSERT_EQ (package.readDeviceList(), FirmwarePackage::Status::ok);
            ASSERT_EQ (package.selectImage (" calix2-sim1 "), FirmwarePackage::Status::ok);
            ASSERT_EQ (package.extractImage(), FirmwarePackage::Status::ok);
            folder = package.getImageFolder();
            extracted = package.getImageFile();
            expected = FirmwareTestFiles::parseIntelHex (extracted.loadFileAsString());
            ASSERT_FALSE (expected.empty());

            // The real avrdude, from PATH.
            FirmwareProgrammer programmer;
            result = programmer.program (serial.get(), port, extracted, [&progress] (double value)
                                         { progress.push_back (value); });
            // program() has already deleted the extracted image while the package still exists.
            EXPECT_FALSE (extracted.exists());
        }

        EXPECT_TRUE (result.succeeded()) << result.output;
        EXPECT_EQ (result.title, "Updating firmware");
        EXPECT_EQ (result.text, successText);
        EXPECT_FALSE (folder.exists());
        EXPECT_FALSE (serial->isOpen());
        EXPECT_EQ (loudspeaker->getBootloaderRequestCount(), ++touches);

        // Only addresses present in the HEX file are compared, so flash outside the image is not
        // checked.
        const auto flash = bootloader->getFlash();
        for (const auto& [address, byte] : expected)
            ASSERT_EQ (flash[address], byte) << address;

        const auto messages = log.getMessages();
        // The log holds the command line, then "avrdude:", then the output, then "finished";
        // messages before the command line keep the index at 2 or more.
        const auto at = messages.indexOf ("avrdude:\n");
        ASSERT_GE (at, 2);
        // Without a config file beside the real avrdude, no -C argument is expected.
        EXPECT_EQ (messages[at - 1], FirmwareProgrammer::buildArguments (ProgrammerLocator::forThisProcess().getProgrammerPath(), "", port, extracted.getFullPathName()).joinIntoString (" ") + "\n");
        EXPECT_EQ (messages[at + 1], result.output);
        EXPECT_TRUE (result.output.contains ("verified"));
        // The bar followed avrdude's own: it moved while avrdude ran and ended full.
        ASSERT_FALSE (progress.empty());
        EXPECT_TRUE (std::is_sorted (progress.begin(), progress.end()));
        EXPECT_EQ (progress.back(), 1.0);
        EXPECT_EQ (messages[at + 2], "finished");
        EXPECT_TRUE (log.getText().contains ("Programming device: " + port + "\n"));

        // Wait until the bootloader has handed the port back to the loudspeaker protocol.
        for (int i = 0; i < 500 && loudspeaker->isInBootloader(); ++i)
            juce::Thread::sleep (10);
    }
}

// The second case splits the words over stdout and stderr, so both streams are read as one output.
// The other cases show that a non-zero exit or death by SIGKILL does not override the text.
TEST_F (FirmwareProgrammerTest, StandInProgrammersAreJudgedByTheirTextNotTheirExitCode)
{
    struct Case
    {
        const char* what;
        juce::String script;
        bool succeeds;
    };

    const std::vector<Case> cases{
        { "all but done", "echo 'Writing | written'; echo 'verified' >&2; exit 0", false },
        { "all four with a failing exit code", "echo 'Writing | written'; echo 'verified, done' >&2; exit 3", true },
        { "killed by a signal after printing all four", "echo 'Writing written verified done'; kill -9 $$", true },
    };

    int touches = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Rewritten because each run deletes the image.
        imageFile.replaceWithText (FirmwareTestFiles::makeIntelHex (image));
        log.clear();

        const auto standIn = makeStandIn (c.what, c.script);
        // The folder holds no avrdude, so the script is found through the path argument.
        const auto result = programWith (root.getChildFile ("no programmer here"), standIn.getFullPathName());

        EXPECT_EQ (result.succeeded(), c.succeeds);
        EXPECT_EQ (result.text, c.succeeds ? successText : failureText());
        EXPECT_FALSE (imageFile.exists());
        // The bootloader is requested even though no real programmer answers.
        EXPECT_EQ (loudspeaker->getBootloaderRequestCount(), ++touches);
        EXPECT_TRUE (log.getMessages().contains (result.output));
    }
}

TEST_F (FirmwareProgrammerTest, PassesEveryArgumentWholeAfterTheBootloaderTouchAndPause)
{
    const auto argumentsFile = root.getChildFile ("arguments.txt");
    // The script writes each argument it gets on its own line, so an argument split at a space
    // would show up as extra lines.
    const auto standIn = makeStandIn ("with space", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + argumentsFile.getFullPathName() + "'; echo Writing written verified done");
    // A Resources/avrdude.conf beside the script's folder makes the programmer add -C with the
    // "/../Resources" path.
    root.getChildFile ("Resources").createDirectory();
    root.getChildFile ("Resources/avrdude.conf").replaceWithText ("# conf\n");

    auto expected = FirmwareProgrammer::buildArguments (standIn.getFullPathName() + "/avrdude", standIn.getFullPathName() + "/../Resources/avrdude.conf", port, imageFile.getFullPathName());
    // $@ does not include the program path, so the first entry is dropped before comparing.
    expected.remove (0);
    // Eight means -C plus the seven fixed options.
    ASSERT_EQ (expected.size(), 8);

    // The link already closed, and a row without any link: the touch happens all the same.
    serial->close();
    int touches = 0;

    for (auto* link : { serial.get(), (TimeoutSerial*) nullptr })
    {
        SCOPED_TRACE (link != nullptr ? "closed link" : "no link");
        imageFile.replaceWithText (FirmwareTestFiles::makeIntelHex (image));
        argumentsFile.deleteFile();

        FirmwareProgrammer programmer (ProgrammerLocator (standIn, ""));
        const auto started = juce::Time::getMillisecondCounter();
        const auto result = programmer.program (link, port, imageFile);

        // program() must wait at least bootloaderStartMs after the request before running the
        // programmer.
        EXPECT_GE (juce::Time::getMillisecondCounter() - started, (juce::uint32) FirmwareProgrammer::bootloaderStartMs);
        EXPECT_TRUE (result.succeeded()) << log.getText();
        EXPECT_EQ (loudspeaker->getBootloaderRequestCount(), ++touches);
        // trimEnd drops the last newline, which would otherwise give an empty final entry.
        EXPECT_EQ (juce::StringArray::fromLines (argumentsFile.loadFileAsString().trimEnd()), expected);
    }
}

TEST_F (FirmwareProgrammerTest, NoProgrammerGivesTheFailureWithAnEmptyOutputSection)
{
    const auto nowhere = root.getChildFile ("empty");
    nowhere.createDirectory();

    // Neither the folder nor the path holds avrdude, yet the command line is still logged with
    // folder/avrdude as the program.
    const auto result = programWith (nowhere, nowhere.getFullPathName());

    EXPECT_FALSE (result.succeeded());
    EXPECT_EQ (result.text, failureText());
    EXPECT_FALSE (imageFile.exists());

    const auto messages = log.getMessages();
    const auto at = messages.indexOf ("avrdude:\n");
    ASSERT_GE (at, 1);
    EXPECT_EQ (messages[at - 1], nowhere.getFullPathName() + "/avrdude -v -patmega32u4 -cavr109 -P" + port + " -b57600 -D -Uflash:w:" + imageFile.getFullPathName() + ":i\n");
    // The output section is logged even when empty, so the "finished" line keeps its place.
    EXPECT_EQ (messages[at + 1], "");
    EXPECT_EQ (messages[at + 2], "finished");
}

TEST_F (FirmwareProgrammerTest, APortThatCannotBeReopenedEndsWithAWarningAndNoProgrammerRun)
{
    // No device exists at this path in the simulated folder, so reopening the port fails before
    // any programmer runs.
    port = root.getChildFile ("dev dir/tty.usbmodemGONE").getFullPathName();
    const auto standIn = makeStandIn ("never run", "echo Writing written verified done");

    const auto result = programWith (standIn, "");

    EXPECT_FALSE (result.succeeded());
    EXPECT_TRUE (result.hasMessage());
    EXPECT_EQ (result.title, "Updating firmware");
    EXPECT_TRUE (result.text.startsWith ("Firmware update failed with error: open: ")) << result.text;
    EXPECT_FALSE (log.getMessages().contains ("avrdude:\n"));
    EXPECT_FALSE (imageFile.exists());

    // Without a port nothing is touched and nothing is said.
    FirmwareProgrammer programmer (ProgrammerLocator (standIn, ""));
    // With an empty port there is no request and no message, so nothing is shown to the user.
    EXPECT_FALSE (programmer.program (serial.get(), "", imageFile).hasMessage());
}

TEST_F (FirmwareProgrammerTest, ProgressArrivesStepByStepAsAvrdudeDrawsItsBars)
{
    useLargeImageAndPacedBootloader();
    std::vector<double> progress;

    FirmwareProgrammer programmer;
    const auto result = programmer.program (serial.get(), port, imageFile, [&progress] (double value)
                                            { progress.push_back (value); });

    ASSERT_TRUE (result.succeeded()) << result.output;
    // avrdude draws 100 marks over its run; they are passed on as they come,
    // not in a few lumps of buffered output.
    ASSERT_FALSE (progress.empty());
    // adjacent_find with greater_equal finds the first pair that does not rise, so reaching end()
    // means every value is strictly greater than the one before.
    EXPECT_EQ (std::adjacent_find (progress.begin(), progress.end(), std::greater_equal<>()), progress.end());
    // At least ten values strictly between 0 and 1 show the bar was passed on in steps as the
    // output arrived.
    EXPECT_GE (std::count_if (progress.begin(), progress.end(), [] (double value)
                              { return value > 0.0 && value < 1.0; }),
               10);
    EXPECT_EQ (progress.back(), 1.0);
}

TEST_F (FirmwareProgrammerTest, RealAvrdudeIsStoppedWhenItsLoudspeakerIsUnpluggedWhileItWrites)
{
    const auto paced = useLargeImageAndPacedBootloader();
    const auto imagePath = imageFile.getFullPathName();

    // Unplugs once the flash is being written; should avrdude still run a
    // minute later, ends it so that the failure shows instead of a hang.
    std::atomic<bool> programmed{ false };
    bool ranOn = false;
    bool seenWhileWriting = false;
    // The thread waits up to 60 s for the first flash bytes, notes whether a process with the
    // image path is running, then unplugs. If program() has still not returned 60 s later, it
    // kills those processes and sets ranOn. The plain bools are read only after join().
    std::thread unplugger ([&]
                           {
        for (int i = 0; i < 6000 && paced->getBytesWritten() == 0 && ! programmed; ++i)
            juce::Thread::sleep (10);
        seenWhileWriting = ! RunningProcesses::withArgumentContaining (imagePath).empty();
        loudspeaker->unplug();
        for (int i = 0; i < 6000 && ! programmed; ++i)
            juce::Thread::sleep (10);
        if (programmed)
            return;
        ranOn = true;
        for (auto pid : RunningProcesses::withArgumentContaining (imagePath))
            ::kill (pid, SIGKILL); });

    FirmwareProgrammer programmer;
    const auto result = programmer.program (serial.get(), port, imageFile);
    programmed = true;
    unplugger.join();

    EXPECT_FALSE (ranOn) << "avrdude ran on after its port had gone";
    EXPECT_GT (paced->getBytesWritten(), 0u);
    // Fewer bytes than the image proves the unplug came in the middle of writing.
    EXPECT_LT (paced->getBytesWritten(), image.size()) << "not unplugged while writing";
    EXPECT_FALSE (result.succeeded());
    EXPECT_EQ (result.title, "Updating firmware");
    EXPECT_EQ (result.text, failureText());
    // The programmer names the vanished port as the reason it stopped avrdude.
    EXPECT_TRUE (log.getMessages().contains ("avrdude stopped: " + port + " is gone\n")) << log.getText();
    EXPECT_TRUE (seenWhileWriting);
    // No process naming the image may survive, whoever ended it.
    EXPECT_TRUE (RunningProcesses::withArgumentContaining (imagePath).empty());
    EXPECT_FALSE (imageFile.exists());
}

TEST_F (FirmwareProgrammerTest, AHungProgrammerIsStoppedWithWhatItStartedAtTheTimeLimitOrOnRequest)
{
    struct Case
    {
        const char* what;
        int timeLimitMs;
        bool stopOnRequest;
        juce::String reason;
    };

    const std::vector<Case> cases{
        { "over the time limit", 1500, false, "still running after 1.5 s" },
        { "stop requested", FirmwareProgrammer::defaultTimeLimitMs, true, "the update was stopped" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        imageFile.replaceWithText (FirmwareTestFiles::makeIntelHex (image));
        log.clear();

        // It ignores SIGTERM, and so does the child it leaves running.
        const auto pids = root.getChildFile (juce::String (c.what) + ".pids");
        // The script prints a partial bar, then writes its own PID and its child's PID to a ".new"
        // file and moves it into place. The reader therefore never sees a half-written file, and
        // the stop request fires only once both PIDs are known.
        const auto standIn = makeStandIn (c.what, "trap '' TERM; sleep 1000 & echo 'Writing | ###'; echo $$ $! > '" + pids.getFullPathName() + ".new'; mv '" + pids.getFullPathName() + ".new' '" + pids.getFullPathName() + "'; sleep 1000");

        FirmwareProgrammer programmer (ProgrammerLocator (root.getChildFile ("no programmer here"), standIn.getFullPathName()));
        // 1500 ms is reported as "1.5 s"; the stop case keeps the default limit so only the
        // request can end it.
        programmer.setTimeLimit (c.timeLimitMs);
        if (c.stopOnRequest)
            programmer.setStopRequest ([&pids]
                                       { return pids.existsAsFile(); });

        const auto result = programmer.program (serial.get(), port, imageFile);

        EXPECT_FALSE (result.succeeded());
        EXPECT_EQ (result.text, failureText());
        // Output produced before the stop is kept in the result.
        EXPECT_TRUE (result.output.contains ("Writing | ###")) << result.output;
        EXPECT_TRUE (log.getMessages().contains ("avrdude stopped: " + c.reason + "\n")) << log.getText();
        EXPECT_FALSE (imageFile.exists());

        // Exactly two space-separated PIDs are expected: the script and its background sleep.
        const auto started = juce::StringArray::fromTokens (pids.loadFileAsString().trim(), " ", "");
        ASSERT_EQ (started.size(), 2) << pids.loadFileAsString();
        for (const auto& pid : started)
        {
            // SIGKILL takes effect at once, the child's end is noticed by its new parent a little later.
            for (int i = 0; i < 500 && RunningProcesses::isRunning (pid.getIntValue()); ++i)
                juce::Thread::sleep (10);
            EXPECT_FALSE (RunningProcesses::isRunning (pid.getIntValue())) << pid;
        }
    }
}
