#include "profiles/SonaworksProfileReader.h"

#include "profiles/JsonParserLimits.h"
#include "profiles/ProfileContainer.h"
#include "base/InputFile.h"
#include "base/Utf8Text.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>

namespace
{
bool isNumber (const juce::var& value)
{
    return value.isInt() || value.isInt64() || value.isDouble();
}

// A double cut toward zero, or 0 when it has no int value.
int truncatedOrZero (double value)
{
    if (! std::isfinite (value) || value <= (double) INT_MIN - 1.0 || value >= (double) INT_MAX + 1.0)
        return 0;
    return (int) value;
}

// A section is read only from an array of at least six finite numbers;
// a0 divides every coefficient during the transfer, so it must not be 0.
bool isValidSection (const juce::var& section)
{
    const auto* values = section.getArray();
    if (values == nullptr || values->size() < 6)
        return false;

    for (int i = 0; i < 6; ++i)
    {
        const auto& v = values->getReference (i);
        if (! isNumber (v))
            return false;
        const auto d = (double) v;
        if (! std::isfinite (d) || std::abs (d) > (double) FLT_MAX)
            return false;
    }

    return (float) (double) values->getReference (3) != 0.0f;
}

std::unique_ptr<SonaworksProfile::Biquad> makeBiquad (const juce::Array<juce::var>& values)
{
    auto biquad = std::make_unique<SonaworksProfile::Biquad>();
    biquad->b0 = SonaworksProfileReader::toFloat (values.getReference (0));
    biquad->b1 = SonaworksProfileReader::toFloat (values.getReference (1));
    biquad->b2 = SonaworksProfileReader::toFloat (values.getReference (2));
    biquad->a0 = SonaworksProfileReader::toFloat (values.getReference (3));
    biquad->a1 = SonaworksProfileReader::toFloat (values.getReference (4));
    biquad->a2 = SonaworksProfileReader::toFloat (values.getReference (5));
    return biquad;
}

// Builds one configuration; nothing when a section is invalid.
std::unique_ptr<SonaworksProfile::Configuration> makeConfiguration (const juce::var& entry)
{
    auto configuration = std::make_unique<SonaworksProfile::Configuration>();

    const auto* channels = entry["channels"].getArray();
    if (channels == nullptr)
        return configuration;

    for (const auto& channelVar : *channels)
    {
        auto channel = std::make_unique<SonaworksProfile::Channel>();
        channel->balance_gain = SonaworksProfileReader::toGain (channelVar["balance_gain"]);
        channel->delay = SonaworksProfileReader::toFloat (channelVar["delay"]);
        channel->post_gain = SonaworksProfileReader::toFloat (channelVar["post_gain"]);
        channel->pre_gain = SonaworksProfileReader::toFloat (channelVar["pre_gain"]);
        channel->type = channelVar["type"].toString();

        if (const auto* coefs = channelVar["coefs"].getArray())
        {
            for (const auto& section : *coefs)
            {
                if (! isValidSection (section))
                    return nullptr;
                channel->biquads.add (makeBiquad (*section.getArray()).release());
            }
        }

        configuration->channels.add (channel.release());
    }

    return configuration;
}
} // namespace

// A number written as text, as the variant reads it; 0 for digit runs the
// conversion cannot take without overflowing.
static double numberInText (const juce::String& text)
{
    return JsonParserLimits::admits (text) ? text.getDoubleValue() : 0.0;
}

int SonaworksProfileReader::toInt (const juce::var& value)
{
    if (value.isInt() || value.isBool())
        return (int) value;

    if (value.isInt64())
    {
        const auto v = (juce::int64) value;
        return (v < INT_MIN || v > INT_MAX) ? 0 : (int) v;
    }

    if (value.isDouble())
        return truncatedOrZero ((double) value);

    if (value.isString())
        return truncatedOrZero (numberInText (value.toString()));

    return 0;
}

// The variant's floating-point conversion, made safe for any value.
static double toDouble (const juce::var& value)
{
    if (! (isNumber (value) || value.isBool() || value.isString()))
        return 0.0;

    return value.isString() ? numberInText (value.toString()) : (double) value;
}

float SonaworksProfileReader::toFloat (const juce::var& value)
{
    const auto d = toDouble (value);
    if (! std::isfinite (d) || std::abs (d) > (double) FLT_MAX)
        return 0.0f;

    return (float) d;
}

float SonaworksProfileReader::toGain (const juce::var& value)
{
    const auto d = toDouble (value);
    if (std::isnan (d))
        return std::numeric_limits<float>::quiet_NaN();
    if (std::abs (d) > (double) FLT_MAX)
        return d < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();

    return (float) d;
}

juce::String SonaworksProfileReader::itemText (int id)
{
    return juce::String (id) + " (192kHz)";
}

SonaworksProfileReader::Result SonaworksProfileReader::readBytes (const void* data, size_t size)
{
    const auto text = Utf8Text::decodeStrict (static_cast<const char*> (data), size);

    if (! text.has_value())
    {
        Result result;
        result.replacesList = true;
        result.failure = parsingFailed;
        return result;
    }

    return readText (*text);
}

SonaworksProfileReader::Result SonaworksProfileReader::readText (const juce::String& text)
{
    Result result;
    result.replacesList = true;

    juce::var root;
    if (text.getNumBytesAsUTF8() > (size_t) maxTextBytes || ! JsonParserLimits::admits (text)
        || ! JsonParserLimits::isSingleDocument (text) || juce::JSON::parse (text, root).failed()
        || root.getDynamicObject() == nullptr)
    {
        result.failure = parsingFailed;
        return result;
    }

    const auto* profileConfigs = root["profile_configs"].getArray();

    if (profileConfigs != nullptr)
    {
        for (const auto& entry : *profileConfigs)
        {
            const auto id = toInt (entry["id"]);
            if (id < 1)
            {
                result.failure = idBelowOne;
                return result;
            }

            if (id != result.profiles.size() + 1)
            {
                result.profiles.clear();
                result.items.clear();
                result.selectedItemId = 0;
                result.failure = idNotPosition;
                return result;
            }

            auto* profile = result.profiles.add (new SonaworksProfile());
            profile->id = id;
            profile->sample_rate = toInt (entry["sample_rate"]);
            profile->dsp_type = entry["dsp_type"].toString();

            if (profile->sample_rate == offeredSampleRate)
            {
                result.items.push_back ({ itemText (id), id });
                result.selectedItemId = id;
            }
        }
    }

    if (const auto* channelConfigs = root["channel_config"].getArray())
    {
        for (const auto& entry : *channelConfigs)
        {
            auto configuration = makeConfiguration (entry);
            if (configuration == nullptr)
            {
                result.failure = invalidCoefficients;
                return result;
            }

            const auto profileId = toInt (entry["profile_id"]);
            if (profileId < 1 || profileConfigs == nullptr || profileId > profileConfigs->size())
            {
                result.failure = unknownProfileId;
                return result;
            }

            result.profiles[profileId - 1]->configurations.add (configuration.release());
        }
    }

    return result;
}

SonaworksProfileReader::Result SonaworksProfileReader::readFile (const juce::String& path)
{
    Result result;

    if (! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
    {
        result.failure = fileMissing;
        return result;
    }

    const juce::File file (path);

    if (file.getFileExtension() == ".bin")
    {
        const auto decrypted = ProfileContainer::readText (file);
        if (! decrypted.has_value())
        {
            result.failure = unreadableFile;
            return result;
        }
        return readText (*decrypted);
    }

    const auto read = InputFile::read (file, (size_t) maxTextBytes * 2);
    if (const auto* bytes = std::get_if<juce::MemoryBlock> (&read))
        return readBytes (bytes->getData(), bytes->getSize());

    result.failure = unreadableFile;
    return result;
}
