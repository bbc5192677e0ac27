#include "profiles/MeasurementModeTask.h"

#include "app/Dialogs.h"
#include "app/Log.h"
#include "device/CommandProtocol.h"
#include "profiles/SectionTransfer.h"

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

void MeasurementModeTask::run()
{
    setProgress (0.0);
    setStatusMessage ("Switching...");

    if (serial == nullptr)
    {
        failed = true;
        return;
    }

    SectionTransfer::Observer observer;
    observer.progress = [this] (double value)
    { setProgress (value); };
    observer.shouldStop = [this]
    { return threadShouldExit(); };
    observer.warn = [] (const juce::String& title, const juce::String& text)
    { warn (title, text); };

    failed = SectionTransfer::run (*serial, SectionTransfer::measurementModePlan(), observer)
        != SectionTransfer::Outcome::completed;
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
        CommandProtocol::plainExchange (serial, CommandProtocol::commandLine ("UMT"));
        Dialogs::get().showMessageAsync (Dialogs::Icon::info,
                                         title,
                                         "Switching to measurement mode completed successfully. You can now start "
                                         "with calibration measurement.");
    }
    catch (const std::exception& e) // the link throws boost::system::system_error and timeout_exception
    {
        printToLog (e.what());
        warn (title, juce::String ("Switching to measurement mode failed with error: ") + e.what());
        result = SwitchResult::failed;
    }

    row.setEnabled (true);
    return result;
}
