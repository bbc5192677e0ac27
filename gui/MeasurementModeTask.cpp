/*
 * Builds the measurement-mode progress window on SessionTask and wraps one switch in a call that
 * runs the window, shows the result's notices and reduces the result to switched, cancelled or
 * failed.
 */
#include "gui/MeasurementModeTask.h"

#include "gui/Dialogs.h"

MeasurementModeTask::MeasurementModeTask (const juce::String& windowTitle, std::shared_ptr<LoudspeakerSession> switchingSession)
    : SessionTask (windowTitle, "Switching...", std::move (switchingSession), [] (LoudspeakerSession& target, LoudspeakerSession::Progress report)
                   { return target.measurementMode (std::move (report)); })
{
}

MeasurementModeTask::SwitchResult MeasurementModeTask::switchToMeasurementMode (std::shared_ptr<LoudspeakerSession> session)
{
    LoudspeakerSession::Result result;
    {
        // The task lives in its own block, so it is destroyed before the notice boxes are shown;
        // its result is copied out first.
        MeasurementModeTask task ("Switching into measurement mode", std::move (session));
        Dialogs::get().runTask (task);
        result = task.getResult();
    }

    Dialogs::get().showNotices (result);

    if (result.succeeded)
        return SwitchResult::switched;
    return result.failure == LoudspeakerSession::Failure::cancelled ? SwitchResult::cancelled : SwitchResult::failed;
}
