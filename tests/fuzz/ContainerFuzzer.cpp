/*
 * Fuzzes the profile container. The first input byte chooses whether the rest is encrypted under
 * the profile key before decryption or handed to the decryptor as it is. Any text that decrypts
 * goes on to the profile reader.
 */
#include "profiles/ProfileContainer.h"
#include "profiles/SonaworksProfileReader.h"
#include "tests/fuzz/FuzzTargets.h"

#include "ProfileKey.h"

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/modes.h>

#include <string>

namespace
{
// Random bytes almost never decrypt; encrypting the input under the key lets
// the fuzzer reach the text checks behind the decryption.
std::string encrypted (const std::string& plain)
{
    // The key is hex-decoded once, on first use, and kept for every later input.
    static const auto key = []
    {
        std::string bytes;
        CryptoPP::StringSource (ProfileKey::hexDigits, true, new CryptoPP::HexDecoder (new CryptoPP::StringSink (bytes)));
        return bytes;
    }();
    // A fixed 16-byte IV, one AES block, which is put in front of the ciphertext below.
    const std::string iv (16, '\x5a');

    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption encryption;
    encryption.SetKeyWithIV (reinterpret_cast<const CryptoPP::byte*> (key.data()), key.size(), reinterpret_cast<const CryptoPP::byte*> (iv.data()), iv.size());
    std::string cipher;
    CryptoPP::StringSource (plain, true, new CryptoPP::StreamTransformationFilter (encryption, new CryptoPP::StringSink (cipher)));
    return iv + cipher;
}
} // namespace

int FuzzTargets::container (const uint8_t* data, size_t size)
{
    // The selector byte is read below, so empty input has to stop here.
    if (size == 0)
        return 0;

    const std::string rest (reinterpret_cast<const char*> (data + 1), size - 1);
    const auto bytes = (data[0] & 1) == 0 ? encrypted (rest) : rest;

    if (const auto text = ProfileContainer::decrypt (bytes.data(), bytes.size()))
        SonaworksProfileReader::readText (*text);

    return 0;
}
