#pragma once

#include "device/LoudspeakerSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

// Every message box, confirmation, file chooser, modal dialog and progress task
// of the program goes through this interface. The JUCE implementation is the
// default; tests install a scripted one so that whole flows run without a person.
class Dialogs
{
public:
    enum class Icon
    {
        info,
        warning,
        question
    };

    virtual ~Dialogs() = default;

    // Asynchronous message box with an OK button; callable from any thread.
    virtual void showMessageAsync (Icon icon, const juce::String& title, const juce::String& text) = 0;

    // Modal OK/Cancel box with the warning icon; true for OK.
    virtual bool confirmOkCancel (const juce::String& title, const juce::String& text) = 0;

    // Modal Yes/No box with the question icon; true for Yes.
    virtual bool confirmYesNo (const juce::String& title, const juce::String& text) = 0;

    // Modal file chooser; nothing when the user cancels.
    virtual std::optional<juce::File> chooseFileToOpen (const juce::String& title,
                                                        const juce::String& patterns) = 0;

    // Modal chooser of a file to write (asks before replacing one); nothing when the user cancels.
    virtual std::optional<juce::File> chooseFileToSave (const juce::String& title,
                                                        const juce::String& patterns) = 0;

    // Shows a popup menu under `target` without waiting; `chosen` is called on
    // the message thread with the item's id, or 0 when the menu was dismissed.
    virtual void showMenuAsync (const juce::PopupMenu& menu, juce::Component& target, std::function<void (int)> chosen) = 0;

    // Runs a dialog modally and returns its modal result (0 for Cancel or closing).
    virtual int runModalDialog (juce::DialogWindow::LaunchOptions& options) = 0;

    // Runs a task with its modal progress window; false when the user cancelled.
    virtual bool runTask (juce::ThreadWithProgressWindow& task) = 0;

    // Opens a dialog without waiting for it; the caller may close it with
    // exitModalState. Null when no window was opened.
    virtual juce::DialogWindow* launchDialogAsync (juce::DialogWindow::LaunchOptions& options) = 0;

    // The result's boxes, in order, each with the warning or the information icon.
    void showNotices (const LoudspeakerSession::Result& result)
    {
        for (const auto& notice : result.notices)
            showMessageAsync (notice.warning ? Icon::warning : Icon::info, notice.title, notice.text);
    }

    // The installed implementation (the JUCE one unless a test installed another).
    static Dialogs& get();
    // Installs an implementation, or the JUCE one again with nullptr. Not owned.
    static void install (Dialogs* dialogs);
};
