#include "profiles/UploadTask.h"

#include "app/Dialogs.h"
#include "app/Log.h"
#include "device/CommandProtocol.h"
#include "profiles/UploadLine.h"

namespace
{
constexpr const char* title = "Uploading profile";

void warn (const juce::String& text)
{
    Dialogs::get().showMessageAsync (Dialogs::Icon::warning, title, text);
}

bool isAcknowledgement (const std::string& reply)
{
    return CommandProtocol::toLogText (reply).trim().startsWith ("ACK");
}
} // namespace

UploadTask::UploadTask (const juce::String& windowTitle)
    : juce::ThreadWithProgressWindow (windowTitle, true, true, 10000, {}, nullptr)
{
}

bool UploadTask::pauseUnlessStopped (juce::Thread& thread, int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    while (! thread.threadShouldExit())
    {
        const auto left = end - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0)
            return true;
        juce::Thread::sleep (juce::jmin (10, (int) left + 1));
    }

    return false;
}

juce::String UploadTask::checkChoice (const juce::OwnedArray<SonaworksProfile>& profiles, int profileId, int channelId)
{
    if (profileId == 0)
        return "No sound profile was chosen. Please open a sound profile file with a 192 kHz profile and choose "
               "a profile and a channel.";

    if (! juce::isPositiveAndNotGreaterThan (profileId, profiles.size()))
        return "The chosen sound profile is not in the file. Please choose another profile.";

    const auto* profile = profiles[profileId - 1];
    const auto channelCount = profile->configurations.isEmpty() ? 0 : profile->configurations.getFirst()->channels.size();

    if (channelId == 0 || ! juce::isPositiveAndNotGreaterThan (channelId, channelCount))
        return "No channel was chosen. Please choose a profile and one of its channels.";

    return {};
}

const SonaworksProfile::Channel* UploadTask::findChannel() const
{
    if (profile == nullptr || profile->configurations.isEmpty())
        return nullptr;

    const auto& channels = profile->configurations.getFirst()->channels;
    return juce::isPositiveAndBelow (channelIndex, channels.size()) ? channels[channelIndex] : nullptr;
}

void UploadTask::run()
{
    setProgress (0.0);
    setStatusMessage ("Uploading...");

    const auto* channel = findChannel();
    if (channel == nullptr || serial == nullptr)
    {
        failed = true;
        return;
    }

    const auto sectionCount = channel->biquads.size();
    const auto total = (double) (sectionCount + 3);

    try
    {
        printToLog (CommandProtocol::toLogText (CommandProtocol::transferExchange (*serial, "MT\n")));
    }
    catch (const boost::system::system_error& e)
    {
        failed = true;
        printToLog (e.what());
        warn (juce::String ("Muting DSP failed with error: ") + e.what());
        return;
    }
    catch (const timeout_exception& e)
    {
        failed = true;
        printToLog (e.what());
        warn (juce::String ("Muting DSP failed with error: ") + e.what());
        return;
    }

    if (! pauseUnlessStopped (*this, pauseAfterMuteMs))
        return;

    const auto sectionsToSend = juce::jmin (sectionCount, UploadLine::maxSections);

    for (int k = 0; k < sectionsToSend; ++k)
    {
        if (threadShouldExit())
            return;

        const auto line = UploadLine::encode ((uint32_t) k, *channel->biquads[k], channel->balance_gain);

        try
        {
            serial->discardInput();
            serial->writeString (line);
            printToLog (line);
            setProgress (k / total);

            const auto reply = CommandProtocol::readLine (*serial);
            printToLog (CommandProtocol::toLogText (reply));

            if (! isAcknowledgement (reply))
            {
                failed = true;
                warn ("Sound profile upload failed: " + CommandProtocol::toLogText (reply));
                return;
            }
        }
        catch (const boost::system::system_error& e)
        {
            failed = true;
            printToLog (e.what());
            warn (juce::String ("Sound profile upload failed with error: ") + e.what());
            return;
        }
        catch (const timeout_exception& e)
        {
            failed = true;
            printToLog (e.what());
            warn (juce::String ("Sound profile upload failed with error: ") + e.what());
            return;
        }

        if (! pauseUnlessStopped (*this, pauseAfterSectionMs))
            return;
    }

    setProgress (1.0);
}
