/*
 * Implements the profiles subcommand: it reads a sound profile file with the profile reader and
 * prints a text summary, a JSON array, or one profile's frequency response as CSV. run resolves
 * the path against the working folder and reads it, then lets the json and response flags pick the
 * output. toText and toJson walk each profile and the channels FrequencyResponse::channelsOf
 * gives, and mark each channel by whether UploadLine::rangeFault refuses it. Only profiles at the
 * reader's offered sample rate get an upload name. The exit status is 0 on success, 1 for an
 * unreadable file or a profile with no usable sample rate, and 2 for a profile number that does
 * not exist.
 */
#include "cli/CliProfiles.h"

#include "cli/CliJson.h"
#include "profiles/FrequencyResponse.h"
#include "device/UploadLine.h"

#include <charconv>
#include <ostream>

namespace
{
// std::to_chars without a precision writes the shortest text that reads back as the same float, so
// 0.1f prints as "0.1" and not "0.100000001". It writes no terminating null, so the length comes
// from the returned end pointer.
juce::String shortest (float value)
{
    char buffer[32];
    const auto end = std::to_chars (std::begin (buffer), std::end (buffer), value).ptr;
    return juce::String (buffer, (size_t) (end - buffer));
}

// Only a profile whose rate equals the reader's offered rate can be uploaded; the text listing
// says that rate is 192000 Hz.
bool isOffered (const SonaworksProfile& profile)
{
    return profile.sample_rate == SonaworksProfileReader::offeredSampleRate;
}

// Gives "1 section" or "5 sections"; a count above UploadLine::maxSections also gets a note that
// only the first maxSections go out.
juce::String sectionsText (int count)
{
    juce::String text = juce::String (count) + (count == 1 ? " section" : " sections");
    if (count > UploadLine::maxSections)
        text << " (only the first " << UploadLine::maxSections << " are sent)";
    return text;
}

// "; cannot be uploaded: ..." for a channel the loudspeaker cannot take as it is.
juce::String faultText (const SonaworksProfile::Channel& channel)
{
    // An empty optional means the channel fits the loudspeaker's ranges, and the text then gets
    // nothing added.
    const auto fault = UploadLine::rangeFault (channel);
    return fault.has_value() ? "; cannot be uploaded: " + juce::String (*fault) : juce::String();
}

// The wording after a missed profile number. Ids are 1-based positions, so a file with three
// profiles reads "its profiles are 1 to 3".
juce::String availableIds (const juce::OwnedArray<SonaworksProfile>& profiles)
{
    if (profiles.isEmpty())
        return "it holds no profiles";
    if (profiles.size() == 1)
        return "it holds profile 1 only";
    return "its profiles are 1 to " + juce::String (profiles.size());
}
} // namespace

juce::File CliProfiles::resolveFile (const juce::String& given)
{
    // getChildFile keeps an absolute path as it is and resolves a relative one against the current
    // working folder.
    return juce::File::getCurrentWorkingDirectory().getChildFile (given);
}

const SonaworksProfile* CliProfiles::findProfile (const juce::OwnedArray<SonaworksProfile>& profiles, int id)
{
    // Id 1 maps to profiles[0]. isPositiveAndNotGreaterThan also admits 0, so the id > 0 test is
    // what turns 0 into null; negative ids and ids above the count give null too.
    return juce::isPositiveAndNotGreaterThan (id, profiles.size()) && id > 0 ? profiles[id - 1] : nullptr;
}

// One object per profile in file order. name is null for a profile that cannot be uploaded, and
// channels is an empty array when channelsOf gives null.
juce::var CliProfiles::toJson (const juce::OwnedArray<SonaworksProfile>& profiles)
{
    juce::Array<juce::var> result;
    for (const auto* entry : profiles)
    {
        const auto& profile = *entry;
        auto* object = new juce::DynamicObject();
        object->setProperty ("id", profile.id);
        object->setProperty ("sample_rate", profile.sample_rate);
        object->setProperty ("dsp_type", profile.dsp_type);
        object->setProperty ("uploadable", isOffered (profile));
        // The upload name is read from the reader by the profile's id; an upload name is shown
        // only when the profile is offered.
        object->setProperty ("name", isOffered (profile) ? juce::var (SonaworksProfileReader::itemText (profile.id)) : juce::var());

        juce::Array<juce::var> channels;
        if (const auto* ofFirstConfiguration = FrequencyResponse::channelsOf (profile))
        {
            for (const auto* channel : *ofFirstConfiguration)
            {
                auto* channelObject = new juce::DynamicObject();
                channelObject->setProperty ("type", channel->type);
                channelObject->setProperty ("balance_gain", CliJson::shortestDouble (channel->balance_gain));
                channelObject->setProperty ("sections", channel->biquads.size());
                // uploadable and problem come from the same rangeFault call, so problem is null
                // exactly when uploadable is true.
                const auto fault = UploadLine::rangeFault (*channel);
                channelObject->setProperty ("uploadable", ! fault.has_value());
                channelObject->setProperty ("problem", fault.has_value() ? juce::var (juce::String (*fault)) : juce::var());
                channels.add (juce::var (channelObject));
            }
        }
        object->setProperty ("channels", channels);
        result.add (juce::var (object));
    }
    return result;
}

juce::String CliProfiles::toText (const juce::OwnedArray<SonaworksProfile>& profiles)
{
    // An empty file gives a single line and no profile blocks.
    if (profiles.isEmpty())
        return "No profiles.\n";

    juce::String text;
    for (const auto* entry : profiles)
    {
        const auto& profile = *entry;
        // Each profile gets a header such as Profile 2: 192000 Hz, its DSP type if any, and its
        // upload name or why it has none, followed by one indented line per channel.
        text << "Profile " << profile.id << ": " << profile.sample_rate << " Hz";
        if (profile.dsp_type.isNotEmpty())
            text << ", " << profile.dsp_type;
        text << (isOffered (profile) ? ", uploads as \"" + SonaworksProfileReader::itemText (profile.id) + "\""
                                     : juce::String (", not uploadable (only 192000 Hz profiles are)"))
             << "\n";

        // A null channel list and an empty one both print "no channels".
        const auto* channels = FrequencyResponse::channelsOf (profile);
        if (channels == nullptr || channels->isEmpty())
            text << "  no channels\n";
        else
            for (const auto* channel : *channels)
                text << "  " << (channel->type.isEmpty() ? juce::String ("(unnamed)") : channel->type).paddedRight (' ', 8)
                     << " " << sectionsText (channel->biquads.size())
                     << ", balance gain " << shortest (channel->balance_gain) << " dB" << faultText (*channel) << "\n";
    }
    return text;
}

int CliProfiles::run (const CliArguments& arguments, std::ostream& out, std::ostream& err)
{
    const auto file = resolveFile (arguments.file);
    const auto result = SonaworksProfileReader::readFile (file.getFullPathName());
    // A read failure is reported before anything goes to out, with status 1.
    if (result.failure.isNotEmpty())
    {
        err << "trellis-cli: " << file.getFullPathName() << ": " << result.failure << "\n";
        return 1;
    }

    if (! arguments.response)
    {
        out << (arguments.json ? CliJson::toText (toJson (result.profiles)) + "\n" : toText (result.profiles));
        return 0;
    }

    // With --response a profile must be named; a number outside 1 to the count gives status 2,
    // with the valid range in the message.
    const auto* profile = findProfile (result.profiles, arguments.profileId);
    if (profile == nullptr)
    {
        err << "trellis-cli: " << file.getFullPathName() << " has no profile " << arguments.profileId
            << "; " << availableIds (result.profiles) << "\n";
        return 2;
    }

    const auto csv = FrequencyResponse::csv (*profile, arguments.points);
    // csv gives no value when the profile's sample rate cannot be used to compute the curve.
    if (! csv.has_value())
    {
        err << "trellis-cli: profile " << arguments.profileId << " of " << file.getFullPathName()
            << " has no usable sample rate (" << profile->sample_rate << " Hz)\n";
        return 1;
    }
    // The CSV goes to out whole even when a channel cannot be uploaded; the warnings go only to
    // err, so out holds nothing but the CSV.
    out << *csv;

    // The curves are what the file means; say where the loudspeaker cannot follow.
    if (const auto* channels = FrequencyResponse::channelsOf (*profile))
        for (const auto* channel : *channels)
            if (const auto fault = UploadLine::rangeFault (*channel))
                err << "trellis-cli: channel " << channel->type << " of profile " << arguments.profileId
                    << " cannot be uploaded: " << *fault << "\n";
    return 0;
}
