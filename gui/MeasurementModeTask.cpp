#include "gui/MeasurementModeTask.h"

#include "gui/Dialogs.h"
#include "gui/UploadTask.h"

MeasurementModeTask::MeasurementModeTask (const juce::String& windowTitle, std::shared_ptr<LoudspeakerSession> switchingSession)
    : juce::ThreadWithProgressWindow (windowTitle, true, true, 10000, {}, nullptr)
    , session (std::move (switchingSession))
{
}

void MeasurementModeTask::run()
{
    setProgress (0.0);
    setStatusMessage ("Switching...");

    result = UploadTask::runAndWait (*this, *session, [this] (LoudspeakerSession::Progress report)
                                     { return session->measurementMode (std::move (report)); });
}

MeasurementModeTask::SwitchResult MeasurementModeTask::switchToMeasurementMode (std::shared_ptr<LoudspeakerSession> session)
{
    LoudspeakerSession::Result result;
    {
        MeasurementModeTask task ("Switching into measurement mode", std::move (session));
        Dialogs::get().runTask (task);
        result = task.getResult();
    }

    for (const auto& notice : result.notices)
        Dialogs::get().showMessageAsync (notice.warning ? Dialogs::Icon::warning : Dialogs::Icon::info, notice.title, notice.text);

    if (result.succeeded)
        return SwitchResult::switched;
    return result.failure == LoudspeakerSession::Failure::cancelled ? SwitchResult::cancelled : SwitchResult::failed;
}
