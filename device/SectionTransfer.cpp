/*
 * Builds Plans, which hold the command lines and wording for a profile upload or for measurement
 * mode, and runs them over a serial link. run mutes the DSP and pauses. Then, for each line, it
 * discards pending input, writes the line, reads one reply and requires an acknowledgement,
 * pausing after each. Each failure is logged and passed to the Observer, and the first one ends
 * the run.
 */
#include "device/SectionTransfer.h"

#include "base/Log.h"
#include "device/CommandProtocol.h"
#include "device/UploadLine.h"

namespace
{
juce::String textOf (const std::exception& e)
{
    return juce::String::fromUTF8 (e.what());
}
} // namespace

SectionTransfer::Plan SectionTransfer::uploadPlan (const SonaworksProfile::Channel& channel)
{
    std::vector<SonaworksProfile::Biquad> sections;
    // Copies each pointed-to biquad so the vector overload can encode them.
    for (const auto* biquad : channel.biquads)
        sections.push_back (*biquad);
    return uploadPlan (sections, channel.balance_gain);
}

SectionTransfer::Plan SectionTransfer::uploadPlan (const std::vector<SonaworksProfile::Biquad>& sections, float balanceGainDb)
{
    std::vector<std::string> lines;
    // Sections beyond UploadLine::maxSections are dropped; an empty list yields a Plan with no
    // lines.
    const auto count = juce::jmin ((int) sections.size(), UploadLine::maxSections);
    for (int k = 0; k < count; ++k)
    {
        auto line = UploadLine::encode ((uint32_t) k, sections[(size_t) k], balanceGainDb);
        // Relies on encode ending each line with a line feed, which the line-list overload appends
        // again.
        line.pop_back(); // the line feed
        lines.push_back (std::move (line));
    }
    return uploadPlan (lines);
}

SectionTransfer::Plan SectionTransfer::uploadPlan (const std::vector<std::string>& lines)
{
    Plan plan;
    for (const auto& line : lines)
        plan.lines.push_back (line + "\n");

    // Only the upload logs each line after writing it; measurement mode logs a readable form
    // beforehand instead.
    plan.logLineAfterWrite = true;
    plan.muteFailedTitle = "Uploading profile";
    plan.refusedTitle = "Uploading profile";
    plan.refusedPrefix = "Sound profile upload failed: ";
    plan.errorTitle = "Uploading profile";
    plan.portErrorPrefix = "Sound profile upload failed with error: ";
    plan.timeoutPrefix = "Sound profile upload failed with error: ";
    return plan;
}

SectionTransfer::Plan SectionTransfer::measurementModePlan()
{
    Plan plan;
    for (int k = 0; k < UploadLine::maxSections; ++k)
    {
        plan.lines.push_back (UploadLine::passThrough ((uint32_t) k));
        plan.logBeforeLine.push_back (readablePassThrough (k));
    }

    plan.muteFailedTitle = "Switching Mode";
    plan.refusedTitle = "Switching mode";
    plan.refusedPrefix = "Switching mode failed: ";
    plan.errorTitle = "Uploading profile";
    plan.portErrorPrefix = "Switching mdoe failed with error: ";
    plan.timeoutPrefix = "Switchign mdoe failed with error: ";
    return plan;
}

juce::String SectionTransfer::readablePassThrough (int k)
{
    // For k = 0 this gives "1 0 0 1 0 0 ", with the section number counted from one.
    return juce::String (k + 1) + " 0 0 1 0 0 ";
}

bool SectionTransfer::pauseUnlessStopped (const std::function<bool()>& shouldStop, int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    for (;;)
    {
        // The stop request is checked before each sleep, so one already set returns false even for
        // zero milliseconds; a null shouldStop never stops.
        if (shouldStop && shouldStop())
            return false;

        const auto left = end - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0)
            return true;

        // Sleeps at most 10 ms; adding one rounds up so the last step reaches the deadline, e.g.
        // 3.4 ms left sleeps 4 ms.
        juce::Thread::sleep (juce::jmin (10, (int) left + 1));
    }
}

SectionTransfer::Outcome SectionTransfer::run (TimeoutSerial& serial, const Plan& plan, const Observer& observer)
{
    const auto report = [&observer] (double value)
    {
        if (observer.progress)
            observer.progress (value);
    };
    const auto warn = [&observer] (const juce::String& title, const juce::String& text)
    {
        if (observer.warn)
            observer.warn (title, text);
    };
    const auto stopRequested = [&observer]
    { return observer.shouldStop && observer.shouldStop(); };

    report (0.0);

    // Each command first drops what arrived unasked, so that one reply line
    // answers one command; the first exception ends the transfer (a link that
    // failed once gives one warning, not one per section).
    try
    {
        serial.discardInput();
        // Any std::exception from discarding input or from the mute exchange ends the run before a
        // single section is sent.
        CommandProtocol::plainExchange (serial, CommandProtocol::commandLine ("MT"));
    }
    catch (const std::exception& e) // the link throws boost::system::system_error and timeout_exception
    {
        printToLog (textOf (e));
        warn (plan.muteFailedTitle, "Muting DSP failed with error: " + textOf (e));
        return Outcome::muteFailed;
    }

    if (! pauseUnlessStopped (observer.shouldStop, pauseAfterMuteMs))
        return Outcome::cancelled;

    // The three extra steps keep progress below 1 until the end: with 20 lines the last section
    // reports 19/23, about 0.83, and then 1.0 follows.
    const auto total = (double) (plan.lines.size() + 3);

    for (size_t k = 0; k < plan.lines.size(); ++k)
    {
        if (stopRequested())
            return Outcome::cancelled;

        if (k < plan.logBeforeLine.size())
            printToLog (plan.logBeforeLine[k]);

        try
        {
            serial.discardInput();
            serial.writeString (plan.lines[k]);
            if (plan.logLineAfterWrite)
                printToLog (CommandProtocol::toLogText (plan.lines[k]));
            // Progress for line k is reported after the line is written and before its reply
            // arrives.
            report ((double) k / total);

            const auto reply = CommandProtocol::readLine (serial);
            printToLog (CommandProtocol::toLogText (reply));

            // Any reply other than an acknowledgement stops the run, and later sections are not
            // sent.
            if (! CommandProtocol::isAcknowledgement (reply))
            {
                warn (plan.refusedTitle, plan.refusedPrefix + CommandProtocol::toLogText (reply));
                return Outcome::failed;
            }
        }
        catch (const boost::system::system_error& e)
        {
            // Only port errors and timeouts are caught inside the loop; any other exception thrown
            // here propagates to the caller.
            printToLog (textOf (e));
            warn (plan.errorTitle, plan.portErrorPrefix + textOf (e));
            return Outcome::failed;
        }
        catch (const timeout_exception& e)
        {
            printToLog (textOf (e));
            warn (plan.errorTitle, plan.timeoutPrefix + textOf (e));
            return Outcome::failed;
        }

        // The pause also follows the last section, so a stop during it yields cancelled even
        // though every line was acknowledged.
        if (! pauseUnlessStopped (observer.shouldStop, pauseAfterSectionMs))
            return Outcome::cancelled;
    }

    report (1.0);
    return Outcome::completed;
}
