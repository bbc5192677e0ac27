#include "profiles/ProfileContainer.h"

#include "ProfileKey.h"
#include "base/InputFile.h"
#include "base/Utf8Text.h"

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <cryptopp/secblock.h>

#include <cstring>
#include <string>

namespace
{
// Key byte i is the pair of digits at 2i and 2i + 1.
bool decodeKey (CryptoPP::SecByteBlock& key)
{
    const auto* digits = ProfileKey::hexDigits;
    if (std::strlen (digits) != ProfileContainer::keySize * 2)
        return false;

    for (size_t i = 0; i < ProfileContainer::keySize; ++i)
    {
        const auto high = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) digits[2 * i]);
        const auto low = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) digits[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        key[i] = (CryptoPP::byte) (high * 16 + low);
    }

    return true;
}
} // namespace

std::optional<juce::String> ProfileContainer::decrypt (const void* data, size_t size)
{
    if (data == nullptr || size < ivSize)
        return std::nullopt;

    const auto* bytes = static_cast<const CryptoPP::byte*> (data);
    CryptoPP::SecByteBlock iv (bytes, ivSize);
    const std::string ciphertext (reinterpret_cast<const char*> (bytes + ivSize), size - ivSize);

    CryptoPP::SecByteBlock key (keySize);
    if (! decodeKey (key))
        return std::nullopt;

    std::string plaintext;

    try
    {
        CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption decryption;
        decryption.SetKeyWithIV (key, key.size(), iv, iv.size());

        CryptoPP::StringSource source (ciphertext,
                                       true,
                                       new CryptoPP::StreamTransformationFilter (decryption,
                                                                                 new CryptoPP::StringSink (plaintext)));
    }
    catch (const CryptoPP::Exception&)
    {
        return std::nullopt;
    }

    // A wrong key passes the padding check now and then; what comes out then is
    // rarely UTF-8, and JUCE's strings must not be built from anything else.
    return Utf8Text::decodeStrict (plaintext.data(), plaintext.size());
}

std::optional<juce::String> ProfileContainer::readText (const juce::File& file)
{
    const auto read = InputFile::read (file, (size_t) maxFileBytes);
    const auto* data = std::get_if<juce::MemoryBlock> (&read);
    if (data == nullptr)
        return std::nullopt;

    return decrypt (data->getData(), data->getSize());
}
