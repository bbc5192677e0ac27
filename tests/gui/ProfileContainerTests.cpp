/*
 * Checks the encrypted profile container: a 16-byte IV followed by AES-CBC ciphertext of the
 * profile JSON, which ProfileContainer::decrypt turns back into text or into nothing.
 * makeContainer builds containers with Crypto++ as the exporting side does, so tests can vary the
 * IV, the key and the plain text. The fixture loads the example JSON and gives each test a fresh
 * temporary folder, which TearDown deletes. Further tests check that the shipped binary example
 * reads like its JSON, and that SoundProfileLoader keeps its list when a file is too large, too
 * short or not readable.
 */
#include "profiles/ProfileContainer.h"
#include "profiles/SonaworksProfileReader.h"
#include "gui/SoundProfileLoader.h"
#include "tests/support/gui/ScriptedDialogs.h"
#include "tests/support/UniqueTempFolder.h"

#include "ProfileKey.h"

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/modes.h>

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
std::string fromHex (const std::string& hex)
{
    std::string bytes;
    // The decoder writes one byte for every two hex digits into bytes.
    CryptoPP::StringSource (hex, true, new CryptoPP::HexDecoder (new CryptoPP::StringSink (bytes)));
    return bytes;
}

// A container as the exporting side makes it.
std::string makeContainer (const std::string& plain, const std::string& ivBytes, const std::string& keyHex = ProfileKey::hexDigits)
{
    // The key length follows from the hex length: 64 digits give 32 bytes, an AES-256 key, as in
    // the wrong-key case below.
    const auto key = fromHex (keyHex);
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption encryption;
    encryption.SetKeyWithIV (reinterpret_cast<const CryptoPP::byte*> (key.data()), key.size(), reinterpret_cast<const CryptoPP::byte*> (ivBytes.data()), ivBytes.size());
    std::string cipher;
    // With CBC the filter's default padding is PKCS, which always adds 1 to 16 bytes, so the
    // ciphertext is a whole number of 16-byte blocks.
    CryptoPP::StringSource (plain, true, new CryptoPP::StreamTransformationFilter (encryption, new CryptoPP::StringSink (cipher)));
    // The IV is prepended unencrypted; the tests rely on the ciphertext starting at byte 16.
    return ivBytes + cipher;
}

std::optional<juce::String> decrypt (const std::string& container)
{
    return ProfileContainer::decrypt (container.data(), container.size());
}

juce::File examples()
{
    return juce::File (TRELLIS_SOURCE_DIR).getChildFile ("resources/examples");
}

class ProfileContainerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test writes into its own folder, so files cannot carry over from one test to the
        // next.
        folder = createUniqueTempFolder ("container");
        ASSERT_TRUE (folder.isDirectory());
        json = examples().getChildFile ("example-profiles.json").loadFileAsString().toStdString();
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File write (const juce::String& name, const std::string& bytes)
    {
        auto f = folder.getChildFile (name);
        f.replaceWithData (bytes.data(), bytes.size());
        return f;
    }

    juce::File folder;
    std::string json;
};
} // namespace

TEST_F (ProfileContainerTest, ShippedContainerReadsLikeItsJson)
{
    const auto fromBin = SonaworksProfileReader::readFile (examples().getChildFile ("example-profiles.bin").getFullPathName());
    const auto fromJson = SonaworksProfileReader::readText (json);
    ASSERT_TRUE (fromBin.failure.isEmpty()) << fromBin.failure;
    ASSERT_EQ (fromBin.profiles.size(), fromJson.profiles.size());

    for (int p = 0; p < fromJson.profiles.size(); ++p)
    {
        // Only the first configuration of each profile is compared, and of each biquad only b0 and
        // a2.
        const auto& a = fromJson.profiles[p]->configurations[0]->channels;
        const auto& b = fromBin.profiles[p]->configurations[0]->channels;
        ASSERT_EQ (a.size(), b.size());
        for (int c = 0; c < a.size(); ++c)
        {
            ASSERT_EQ (a[c]->biquads.size(), b[c]->biquads.size());
            for (int k = 0; k < a[c]->biquads.size(); ++k)
            {
                EXPECT_EQ (a[c]->biquads[k]->b0, b[c]->biquads[k]->b0);
                EXPECT_EQ (a[c]->biquads[k]->a2, b[c]->biquads[k]->a2);
            }
        }
    }
}

TEST_F (ProfileContainerTest, DifferentIvsDifferentCiphertextSameText)
{
    // Same plain text under two IVs: CBC makes the ciphertexts differ from the first block on, yet
    // both must decrypt to the same text.
    const auto one = makeContainer (json, std::string (16, '\x01'));
    const auto two = makeContainer (json, std::string (16, '\x7f'));
    EXPECT_NE (one.substr (16), two.substr (16));
    ASSERT_TRUE (decrypt (one).has_value());
    EXPECT_EQ (*decrypt (one), juce::String (json));
    EXPECT_EQ (*decrypt (two), juce::String (json));
}

TEST_F (ProfileContainerTest, WholePaddingBlockIsRemoved)
{
    std::string text = "{\"profile_configs\": []}";
    // Spaces pad the text to exactly 32 bytes, two blocks, so PKCS padding adds a whole third
    // block: 16 IV bytes + 48 cipher bytes, and decrypt must strip all 16 padding bytes.
    text.append (32 - text.size(), ' ');
    const auto container = makeContainer (text, std::string (16, '\0'));
    EXPECT_EQ (container.size(), 16u + 48u);
    EXPECT_EQ (*decrypt (container), juce::String (text));
}

TEST_F (ProfileContainerTest, BrokenContainersAreReportedNotThrown)
{
    const auto good = makeContainer (json, std::string (16, '\x05'));
    // Each case must give an empty optional and not an exception: too short for an IV, an IV
    // without ciphertext, a length that is not a multiple of 16, another key, a changed last byte
    // that garbles the final block and its padding, and decrypted bytes that are not strict UTF-8.
    const std::vector<std::pair<const char*, std::string>> cases{
        { "ten bytes", "0123456789" },
        { "only an IV", std::string (16, 'x') },
        { "cut ciphertext", good.substr (0, good.size() - 5) },
        { "wrong key", makeContainer (json, std::string (16, '\x05'), std::string (64, 'a')) },
        { "flipped last block", good.substr (0, good.size() - 1) + char (good.back() ^ 0x55) },
        { "overlong NUL in the text", makeContainer ("\xc0\x80" + std::string (65536, 'A'), std::string (16, '\x05')) },
        { "surrogate in the text", makeContainer ("{\"a\": \"\xed\xa0\x80\"}", std::string (16, '\x05')) },
    };

    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (decrypt (bytes).has_value());
    }
}

TEST_F (ProfileContainerTest, UnreadableFileShowsMessageAndKeepsList)
{
    ScriptedDialogs dialogs;
    juce::OwnedArray<SonaworksProfile> list;
    juce::ComboBox box;
    SoundProfileLoader::load (examples().getChildFile ("example-profiles.bin").getFullPathName(), list, box);
    ASSERT_EQ (list.size(), 3);

    // Larger than any profile: refused without reading it.
    auto huge = folder.getChildFile ("huge.bin");
    {
        juce::FileOutputStream out (huge);
        // Seeking past maxFileBytes and writing one byte makes a file over the limit without
        // writing its contents.
        ASSERT_TRUE (out.setPosition (ProfileContainer::maxFileBytes + 1));
        out.writeByte (0);
    }
    SoundProfileLoader::load (huge.getFullPathName(), list, box);
    EXPECT_TRUE (dialogs.hasMessage ("Opening Sound Profile", "Could not read the file!"));
    EXPECT_EQ (list.size(), 3);
    // The list holds three profiles but the box two items, since only the 192 kHz profiles of the
    // example are offered.
    EXPECT_EQ (box.getNumItems(), 2);

    SoundProfileLoader::load (write ("short.bin", "0123456789").getFullPathName(), list, box);
    EXPECT_EQ (list.size(), 3);
    // A second message shows that the ten-byte file was reported as well, while the list kept its
    // three profiles.
    EXPECT_EQ (dialogs.getMessages().size(), 2u);
}

TEST_F (ProfileContainerTest, FileWithoutReadPermission)
{
    auto locked = write ("locked.bin", makeContainer (json, std::string (16, '\x09')));
    // chmod 0 removes every permission; root ignores permissions, hence the skip below.
    ASSERT_EQ (chmod (locked.getFullPathName().toRawUTF8(), 0), 0);
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads files without read permission";
    ScriptedDialogs dialogs;
    juce::OwnedArray<SonaworksProfile> list;
    juce::ComboBox box;
    SoundProfileLoader::load (locked.getFullPathName(), list, box);
    EXPECT_TRUE (dialogs.hasMessage ("Opening Sound Profile", "Could not read the file!"));
    // A file that cannot be read must give no text at all rather than an empty one.
    EXPECT_FALSE (ProfileContainer::readText (locked).has_value());
}
