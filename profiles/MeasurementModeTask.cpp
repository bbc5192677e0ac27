#include "profiles/MeasurementModeTask.h"

#include "app/Dialogs.h"
#include "app/Log.h"
#include "device/CommandProtocol.h"
#include "profiles/UploadLine.h"
#include "profiles/UploadTask.h"

namespace
{
void warn (const juce::String& title, const juce::String& text)
{
    Dialogs::get().showMessageAsync (Dialogs::Icon::warning, title, text);
}
} // namespace

MeasurementModeTask::MeasurementModeTask (const juce::String& windowTitle)
    : juce::ThreadWithProgressWindow (windowTitle, true, true, 10000, {}, nullptr)
{
}

juce::String MeasurementModeTask::readableLine (int k)
{
    return juce::String (k + 1) + " 0 0 1 0 0 ";
}

void MeasurementModeTask::run()
{
    setProgress (0.0);
    setStatusMessage ("Switching...");

    if (serial == nullptr)
    {
        failed = true;
        return;
    }

    try
    {
        printToLog (CommandProtocol::toLogText (CommandProtocol::transferExchange (*serial, "MT\n")));
    }
    catch (const boost::system::system_error& e)
    {
        failed = true;
        printToLog (e.what());
        warn ("Switching Mode", juce::String ("Muting DSP failed with error: ") + e.what());
        return;
    }
    catch (const timeout_exception& e)
    {
        failed = true;
        printToLog (e.what());
        warn ("Switching Mode", juce::String ("Muting DSP failed with error: ") + e.what());
        return;
    }

    if (! UploadTask::pauseUnlessStopped (*this, UploadTask::pauseAfterMuteMs))
        return;

    for (int k = 0; k < sectionCount; ++k)
    {
        if (threadShouldExit())
            return;

        printToLog (readableLine (k));

        try
        {
            serial->discardInput();
            serial->writeString (UploadLine::passThrough ((uint32_t) k));
            setProgress (k / 23.0);

            const auto reply = CommandProtocol::toLogText (CommandProtocol::readLine (*serial));
            printToLog (reply);

            if (! reply.trim().startsWith ("ACK"))
            {
                failed = true;
                warn ("Switching mode", "Switching mode failed: " + reply);
                return;
            }
        }
        catch (const boost::system::system_error& e)
        {
            failed = true;
            printToLog (e.what());
            warn ("Uploading profile", juce::String ("Switching mdoe failed with error: ") + e.what());
            return;
        }
        catch (const timeout_exception& e)
        {
            failed = true;
            printToLog (e.what());
            warn ("Uploading profile", juce::String ("Switchign mdoe failed with error: ") + e.what());
            return;
        }

        if (! UploadTask::pauseUnlessStopped (*this, UploadTask::pauseAfterSectionMs))
            return;
    }

    setProgress (1.0);
}

MeasurementModeTask::SwitchResult MeasurementModeTask::switchRowToMeasurementMode (TimeoutSerial& serial,
                                                                                   juce::Component& row)
{
    constexpr const char* title = "Measurement Mode";

    bool completed = false;
    bool transferFailed = false;
    {
        MeasurementModeTask task ("Switching into measurement mode");
        task.serial = &serial;
        completed = Dialogs::get().runTask (task);
        transferFailed = task.hasFailed();
    }

    if (! completed)
    {
        warn (title,
              "You canceled switching to measurement mode. Please power off and on your loudspeaker before you "
              "continue.");
        return SwitchResult::cancelled;
    }

    // The task has shown what went wrong; a loudspeaker that did not take every
    // section must not be unmuted as if it were flat.
    if (transferFailed)
        return SwitchResult::failed;

    row.setEnabled (false);
    auto result = SwitchResult::switched;

    try
    {
        printToLog (CommandProtocol::toLogText (CommandProtocol::transferExchange (serial, "UMT\n")));
        Dialogs::get().showMessageAsync (Dialogs::Icon::info,
                                         title,
                                         "Switching to measurement mode completed successfully. You can now start "
                                         "with calibration measurement.");
    }
    catch (const boost::system::system_error& e)
    {
        printToLog (e.what());
        warn (title, juce::String ("Switching to measurement mode failed with error: ") + e.what());
        result = SwitchResult::failed;
    }
    catch (const timeout_exception& e)
    {
        printToLog (e.what());
        warn (title, juce::String ("Switching to measurement mode failed with error: ") + e.what());
        result = SwitchResult::failed;
    }

    row.setEnabled (true);
    return result;
}
