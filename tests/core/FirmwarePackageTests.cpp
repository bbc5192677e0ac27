/*
 * Checks firmware packages: a ZIP archive holding serialnumbers.json, which maps serial numbers to
 * image files, and the Intel HEX images themselves. FirmwarePackage works in three steps,
 * readDeviceList, selectImage and extractImage, each returning a Status, and runUpTo drives them
 * in that order, stopping at the first failure. Extraction writes the chosen image into a fresh
 * folder under a temporary location, and destroying the package removes it; the tests check that
 * refused packages and finished updates leave nothing behind there. messageFor turns each failing
 * status into a title and text, and IntelHexImage::findFault checks an image's records.
 */
#include "tests/support/LogCapture.h"
#include "device/FirmwarePackage.h"
#include "device/IntelHexImage.h"
#include "tests/support/FirmwareTestFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using Status = FirmwarePackage::Status;
using FirmwareTestFiles::entry;
using FirmwareTestFiles::ZipEntry;

namespace
{
// CALIX2-0002 is listed twice, 4711 is a JSON number rather than a string, and CALIX2-0005 is
// listed with a file and then, in lower case, in a later configuration without one.
const juce::String deviceList = R"({ "configurations": [
        { "sn": [ "CALIX2-0001", "CALIX2-0002" ], "file": "calix2-a.hex" },
        { "sn": [ "CALIX2-0003", 4711 ], "file": "images/calix2-b.hex" },
        { "sn": [ "CALIX2-0002" ], "file": "calix2-c.hex" },
        { "sn": [ "CALIX2-0005" ], "file": "calix2-a.hex" },
        { "sn": [ "calix2-0005" ] }
    ] })";

// One data record of four bytes at address 0 with its checksum F2, then the end record.
const juce::String image = ":0400000001020304F2\n:00000001FF\n";
const juce::String imageB = FirmwareTestFiles::makeIntelHex ({ 5, 6, 7 });
// A single byte placed at address 0x100.
const juce::String imageC = FirmwareTestFiles::makeIntelHex ({ 8 }, 0x100);

std::vector<ZipEntry> goodEntries()
{
    return { entry ("serialnumbers.json", deviceList),
             entry ("calix2-a.hex", image),
             entry ("images/calix2-b.hex", imageB),
             entry ("calix2-c.hex", imageC) };
}

// A package in a private folder, with its own folder for extraction, so a
// test sees everything an update leaves behind.
class FirmwarePackageTest : public testing::Test
{
protected:
    void SetUp() override
    {
        root = juce::File::createTempFile ("fw-package-test");
        ASSERT_TRUE (root.createDirectory());
        temporary = root.getChildFile ("tmp");
        ASSERT_TRUE (temporary.createDirectory());
        packageFile = root.getChildFile ("update.fw");
    }

    void TearDown() override { root.deleteRecursively(); }

    // Hidden entries are ignored; any other child is an extraction folder left behind.
    int extractionFolders() const
    {
        return temporary.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles);
    }

    // Runs every step up to the extraction; the first status that is not ok.
    Status runUpTo (const juce::String& serialNumber, std::unique_ptr<FirmwarePackage>& package)
    {
        package = std::make_unique<FirmwarePackage> (packageFile, temporary);
        // std::function lets three different lambdas share one list. package is passed by
        // reference so the caller keeps it alive and can check its folders after resetting it.
        for (auto step : { std::function<Status()> ([&]
                                                    { return package->readDeviceList(); }),
                           std::function<Status()> ([&]
                                                    { return package->selectImage (serialNumber); }),
                           std::function<Status()> ([&]
                                                    { return package->extractImage(); }) })
        {
            const auto status = step();
            if (status != Status::ok)
                return status;
        }
        return Status::ok;
    }

    juce::File root, temporary, packageFile;
    LogCapture log;
};
} // namespace

TEST_F (FirmwarePackageTest, RefusesBrokenOrHostilePackagesAndLeavesNothingBehind)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> write;
        juce::String serialNumber;
        Status expected;
    };

    // Returns a writer that holds its own copy of the entries, so the case can write the archive
    // later in the loop.
    auto zip = [] (std::vector<ZipEntry> entries)
    { return [entries] (const juce::File& f)
      { FirmwareTestFiles::writeZip (f, entries); }; };
    // Builds a device list that names the image for serial X1, doubling backslashes so the name
    // survives JSON escaping.
    auto withImage = [] (ZipEntry image)
    { return std::vector<ZipEntry>{ entry ("serialnumbers.json", R"({"configurations":[{"sn":["X1"],"file":")" + image.name.replace ("\\", "\\\\") + "\"}]}"), image }; };

    // For a link entry, the data is the link target.
    auto linkEntry = entry ("calix2-a.hex", "/etc/passwd");
    linkEntry.symbolicLink = true;

    // 20 MB of zeros that shrink to a few kilobytes and claim to be 100 bytes.
    ZipEntry bomb;
    bomb.name = "calix2-a.hex";
    bomb.data.setSize (20 * 1024 * 1024, true);
    bomb.deflate = true;
    // Declared 100 bytes against the 20 MiB that inflating really yields.
    bomb.declaredSize = 100;

    ZipEntry longer = entry ("calix2-a.hex", image + image);
    // Stored uncompressed with both copies of the text, while the declared size covers only one.
    longer.declaredSize = image.length();

    ZipEntry honestButHuge;
    honestButHuge.name = "calix2-a.hex";
    // One byte over the limit, with its size declared truthfully, so only the size limit can
    // refuse it.
    honestButHuge.data.setSize ((size_t) FirmwarePackage::maxImageBytes + 1, true);
    honestButHuge.deflate = true;

    // A truncated image whose CRC-32 is still that of the whole one.
    const auto whole = FirmwareTestFiles::makeIntelHex (FirmwareTestFiles::randomBytes (512, 7)).toStdString();
    ZipEntry stale = entry ("calix2-a.hex", whole.substr (0, whole.size() / 2));
    // The declared CRC belongs to the whole text, not to the first half that is stored, so only a
    // CRC computed over the bytes actually read catches the cut.
    stale.declaredCrc = ZipArchive::crc32 (whole.data(), whole.size());
    ZipEntry staleDeflated = stale;
    staleDeflated.deflate = true;
    ZipEntry localSize = entry ("calix2-a.hex", image);
    // The local header declares a size other than the central directory's.
    localSize.localSizeDiffers = true;

    ZipEntry overlongList;
    overlongList.name = "serialnumbers.json";
    // 11 bytes: seven before the overlong sequence, its two bytes, and the closing quote and
    // brace.
    overlongList.data.append ("{\"x\": \"\xc0\x80\"}", 11);

    auto overlongName = [] (const juce::File& f)
    {
        FirmwareTestFiles::writeZip (f, { entry ("serialnumbers.json", deviceList), entry ("calix2-a.hex", image) });
        juce::MemoryBlock bytes;
        f.loadFileAsData (bytes);
        // Both copies of the name start with "se": make them an overlong form.
        std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
        // Every occurrence is changed, in the local header and in the central directory alike.
        for (auto at = text.find ("serialnumbers"); at != std::string::npos; at = text.find ("serialnumbers", at + 1))
            text.replace (at, 2, "\xc0\xb3");
        f.replaceWithData (text.data(), text.size());
    };

    // Each case gives the writer, the serial number typed and the status the first failing step
    // must return.
    const std::vector<Case> cases{
        { "image truncated under a stale CRC-32", zip (withImage (stale)), "X1", Status::extractionFailed },
        { "deflated image truncated under a stale CRC-32", zip (withImage (staleDeflated)), "X1", Status::extractionFailed },
        { "local header declares another size", zip (withImage (localSize)), "X1", Status::extractionFailed },
        { "image that is not Intel HEX", zip (withImage (entry ("calix2-a.hex", "MZ binary"))), "X1", Status::extractionFailed },
        { "record with a wrong checksum", zip (withImage (entry ("calix2-a.hex", image.replace ("F2", "F3")))), "X1", Status::extractionFailed },
        { "image without an end record", zip (withImage (entry ("calix2-a.hex", ":0400000001020304F2\n"))), "X1", Status::extractionFailed },
        { "data over the bootloader", zip (withImage (entry ("calix2-a.hex", FirmwareTestFiles::makeIntelHex ({ 1, 2 }, 0x6fff)))), "X1", Status::extractionFailed },
        { "data past the flash by an extended address", zip (withImage (entry ("calix2-a.hex", ":020000040001F9\n" + image))), "X1", Status::extractionFailed },
        { "empty image", zip (withImage (entry ("calix2-a.hex", ""))), "X1", Status::extractionFailed },
        { "device list with an overlong sequence", zip ({ overlongList }), "X1", Status::invalidDeviceList },
        { "entry names that are not UTF-8", overlongName, "CALIX2-0001", Status::noDeviceList },
        { "not a ZIP archive", [] (const juce::File& f)
          { f.replaceWithText ("just text, no archive"); },
          "CALIX2-0001",
          Status::noDeviceList },
        { "device list in a subfolder", zip ({ entry ("fw/serialnumbers.json", deviceList), entry ("calix2-a.hex", image) }), "CALIX2-0001", Status::noDeviceList },
        { "device list name in other case", zip ({ entry ("SerialNumbers.json", deviceList), entry ("calix2-a.hex", image) }), "CALIX2-0001", Status::noDeviceList },
        { "invalid JSON", zip ({ entry ("serialnumbers.json", "{ \"configurations\": [ "), entry ("calix2-a.hex", image) }), "CALIX2-0001", Status::invalidDeviceList },
        { "empty device list", zip ({ entry ("serialnumbers.json", ""), entry ("calix2-a.hex", image) }), "CALIX2-0001", Status::invalidDeviceList },
        { "brackets nested deep enough to exhaust the stack", zip ({ entry ("serialnumbers.json", juce::String::repeatedString ("[", 200000)) }), "CALIX2-0001", Status::invalidDeviceList },
        { "a minus sign the parser would read past the end from", zip ({ entry ("serialnumbers.json", "{\"configurations\": -") }), "CALIX2-0001", Status::invalidDeviceList },
        { "an integer too long for the parser", zip ({ entry ("serialnumbers.json", "{\"x\": " + juce::String::repeatedString ("9", 40) + "}") }), "CALIX2-0001", Status::invalidDeviceList },
        { "two entries of the same name", zip ({ entry ("serialnumbers.json", deviceList), entry ("calix2-a.hex", image), entry ("calix2-a.hex", "evil") }), "CALIX2-0001", Status::invalidDeviceList },
        { "two device lists", zip ({ entry ("serialnumbers.json", deviceList), entry ("serialnumbers.json", deviceList), entry ("calix2-a.hex", image) }), "CALIX2-0001", Status::invalidDeviceList },
        { "serial number not listed", zip (goodEntries()), "CALIX2-9999", Status::invalidSerialNumber },
        { "the suggested text unchanged", zip (goodEntries()), "CALIX2...", Status::invalidSerialNumber },
        { "last configuration listing the number has no file", zip (goodEntries()), "CALIX2-0005", Status::invalidSerialNumber },
        { "configurations not an array", zip ({ entry ("serialnumbers.json", R"({"configurations":{"sn":["X1"],"file":"a.hex"}})") }), "X1", Status::invalidSerialNumber },
        { "image name differs only in case", zip ({ entry ("serialnumbers.json", R"({"configurations":[{"sn":["X1"],"file":"Calix2-A.hex"}]})"), entry ("calix2-a.hex", image) }), "X1", Status::missingBinary },
        { "image outside the folder", zip (withImage (entry ("../calix2-a.hex", image))), "X1", Status::extractionFailed },
        { "image deeper outside the folder", zip (withImage (entry ("images/../../calix2-a.hex", image))), "X1", Status::extractionFailed },
        { "image with an absolute name", zip (withImage (entry (root.getChildFile ("escaped.hex").getFullPathName(), image))), "X1", Status::extractionFailed },
        { "image with a backslash path outside", zip (withImage (entry ("..\\calix2-a.hex", image))), "X1", Status::extractionFailed },
        { "image that is a symbolic link", zip (withImage (linkEntry)), "X1", Status::extractionFailed },
        { "image far larger than it declares", zip (withImage (bomb)), "X1", Status::extractionFailed },
        { "stored image longer than it declares", zip (withImage (longer)), "X1", Status::extractionFailed },
        { "image larger than any controller's flash", zip (withImage (honestButHuge)), "X1", Status::extractionFailed },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case overwrites the same package file.
        c.write (packageFile);

        std::unique_ptr<FirmwarePackage> package;
        EXPECT_EQ (runUpTo (c.serialNumber, package), c.expected);
        // Every failing status needs a message for the user.
        ASSERT_TRUE (FirmwarePackage::messageFor (c.expected).has_value());

        package.reset();
        EXPECT_EQ (extractionFolders(), 0);
        // Either file in the root would mean an entry name escaped the extraction folder.
        EXPECT_FALSE (root.getChildFile ("escaped.hex").exists());
        EXPECT_FALSE (root.getChildFile ("calix2-a.hex").exists());
    }
}

TEST_F (FirmwarePackageTest, FailuresLogTheirLinesAndShowTheirMessages)
{
    // "not json" fails parsing, and the error line is logged.
    FirmwareTestFiles::writeZip (packageFile, { entry ("serialnumbers.json", "not json"), entry ("calix2-a.hex", image) });
    std::unique_ptr<FirmwarePackage> package;
    EXPECT_EQ (runUpTo ("CALIX2-0001", package), Status::invalidDeviceList);
    EXPECT_TRUE (log.contains ("[ERROR] Failed parsing json.\n"));

    FirmwareTestFiles::writeZip (packageFile, goodEntries());
    log.clear();
    EXPECT_EQ (runUpTo ("nobody", package), Status::invalidSerialNumber);
    // The typed number is logged as its own message after the label, then the error line.
    EXPECT_EQ (log.getMessages(), juce::StringArray ({ "Serial number: ", "nobody\n", "[ERROR] Invalid serial number.\n" }));

    const std::vector<std::pair<Status, FirmwarePackage::Message>> messages{
        { Status::noDeviceList, { "Opening Update File", "File is invalid, no device list found." } },
        { Status::invalidDeviceList, { "Opening Update File", "File is not valid!" } },
        { Status::invalidSerialNumber, { "Updating firmware", "Your device is not supported by this update file (invalid serial number). Please check the serial number first and contact Vireo Audio if the problem persists." } },
        { Status::missingBinary, { "Opening Update File", "File is invalid, missing binary." } },
        { Status::extractionFailed, { "Opening Update File", "File is invalid, could not extract firmware binary." } },
    };

    for (const auto& [status, message] : messages)
    {
        const auto shown = FirmwarePackage::messageFor (status);
        ASSERT_TRUE (shown.has_value());
        EXPECT_EQ (shown->title, message.title);
        EXPECT_EQ (shown->text, message.text);
    }

    // ok shows no message.
    EXPECT_FALSE (FirmwarePackage::messageFor (Status::ok).has_value());
}

TEST_F (FirmwarePackageTest, SelectsTheImageOfTheLastConfigurationListingTheNumber)
{
    FirmwareTestFiles::writeZip (packageFile, goodEntries());

    // Matching ignores case and surrounding white space, a number in the list matches its text,
    // and when a number is listed more than once the last configuration wins.
    const std::vector<std::pair<juce::String, juce::String>> cases{
        { "  calix2-0001 \t", "calix2-a.hex" }, // case and surrounding white space do not matter
        { "CALIX2-0002", "calix2-c.hex" },      // listed twice: the later configuration wins
        { "4711", "images/calix2-b.hex" },      // numbers count by their text
        { "calix2-0003", "images/calix2-b.hex" },
    };

    for (const auto& [typed, expected] : cases)
    {
        SCOPED_TRACE (typed);
        std::unique_ptr<FirmwarePackage> package;
        ASSERT_EQ (runUpTo (typed, package), Status::ok);
        EXPECT_EQ (package->getSelectedImageName(), expected);
    }
}

TEST_F (FirmwarePackageTest, ExtractsOnlyTheSelectedImageIntoAPrivateFolderRemovedAfterwards)
{
    FirmwareTestFiles::writeZip (packageFile, goodEntries());

    std::unique_ptr<FirmwarePackage> package;
    ASSERT_EQ (runUpTo ("calix2-0003", package), Status::ok);

    const auto folder = package->getImageFolder();
    ASSERT_TRUE (folder.isDirectory());
    EXPECT_TRUE (folder.isAChildOf (temporary));

    // Zero-initialised, for stat to fill in.
    struct stat info
    {
    };
    ASSERT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &info), 0);
    // Only the owner may read, write or enter the folder.
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    const auto imageFile = package->getImageFile();
    // The image keeps its subfolder path inside the extraction folder.
    EXPECT_EQ (imageFile.getFullPathName(), folder.getFullPathName() + "/images/calix2-b.hex");
    EXPECT_EQ (imageFile.loadFileAsString(), imageB);
    EXPECT_TRUE (log.contains (imageFile.getFullPathName() + "\n"));

    juce::Array<juce::File> extracted;
    folder.findChildFiles (extracted, juce::File::findFiles, true);
    // Only the selected image is extracted, not the other entries in the archive.
    EXPECT_EQ (extracted.size(), 1);

    // A second update gets a folder of its own.
    std::unique_ptr<FirmwarePackage> second;
    ASSERT_EQ (runUpTo ("calix2-0001", second), Status::ok);
    // A second package gets a folder of its own.
    EXPECT_NE (second->getImageFolder(), folder);

    package.reset();
    second.reset();
    // Both packages are gone, and so are their folders.
    EXPECT_FALSE (folder.exists());
    EXPECT_EQ (extractionFolders(), 0);
}

TEST_F (FirmwarePackageTest, DefaultsToTheTemporaryFilesLocation)
{
    FirmwareTestFiles::writeZip (packageFile, goodEntries());

    FirmwarePackage package (packageFile);
    ASSERT_EQ (package.readDeviceList(), Status::ok);
    ASSERT_EQ (package.selectImage ("CALIX2-0001"), Status::ok);
    ASSERT_EQ (package.extractImage(), Status::ok);

    const auto folder = package.getImageFolder();
    // The one-argument constructor extracts under the system temporary folder, with a name
    // starting with FirmwareImageFolder::namePrefix.
    EXPECT_EQ (folder.getParentDirectory(), juce::File::getSpecialLocation (juce::File::tempDirectory));
    EXPECT_TRUE (folder.getFileName().startsWith (FirmwareImageFolder::namePrefix));
    EXPECT_EQ (package.getImageFile().loadFileAsString(), image);
}

TEST (IntelHexImage, AcceptsWhatTheControllerTakes)
{
    // CR LF line ends, a trailing blank line, an extended address of zero, a start record, and a
    // byte at 0x6fff are all accepted.
    const std::vector<std::pair<const char*, juce::String>> good{
        { "one record", image },
        { "CR LF line ends and a trailing blank line", image.replace ("\n", "\r\n") + "\r\n" },
        { "extended address zero and a start record", ":020000040000FA\n:0400000305060708DF\n" + image },
        { "the last byte of the application flash", FirmwareTestFiles::makeIntelHex ({ 0xaa }, 0x6fff) },
    };

    for (const auto& [what, text] : good)
    {
        SCOPED_TRACE (what);
        const auto bytes = text.toStdString();
        const auto fault = IntelHexImage::findFault (bytes.data(), bytes.size());
        // gtest builds the streamed message only when the expectation fails, so *fault is read
        // only when a fault is present.
        EXPECT_FALSE (fault.has_value()) << *fault;
    }

    const std::string afterEnd = image.toStdString() + ":0400000001020304F2\n";
    // A record after the end record is refused, and the message names the line where it appears.
    EXPECT_EQ (IntelHexImage::findFault (afterEnd.data(), afterEnd.size()), juce::String ("text after the end record (line 2)"));
}
