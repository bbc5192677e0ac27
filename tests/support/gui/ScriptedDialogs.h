#pragma once

#include "gui/Dialogs.h"

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

// Dialogs that answer from a script instead of a person. Installs itself while
// it exists. Every box, question and dialog is recorded for the test to check.
class ScriptedDialogs : public Dialogs
{
public:
    struct Message
    {
        Icon icon;
        juce::String title;
        juce::String text;
    };

    using DialogScript = std::function<int (juce::Component& content)>;
    using TaskScript = std::function<bool (juce::ThreadWithProgressWindow& task)>;

    ScriptedDialogs();
    ~ScriptedDialogs() override;

    // Answers, used up in order. With none left: confirmations answer false,
    // file choosers cancel, dialogs return 0 (Cancel), tasks run to their end.
    std::deque<bool> confirmAnswers;
    std::deque<std::optional<juce::File>> fileAnswers; // for opening and saving alike
    // Popup menus: the text of the item to pick; with none left the menu is dismissed.
    std::deque<juce::String> menuChoices;
    std::deque<DialogScript> dialogScripts;
    std::deque<TaskScript> taskScripts;

    // What was shown.
    std::vector<Message> getMessages() const;
    std::vector<Message> questions;        // confirmations, in order
    juce::StringArray fileChooserTitles;   // titles of file choosers shown
    juce::StringArray fileChooserPatterns; // and their file patterns
    juce::StringArray menuItems;           // the item texts of the last popup menu shown
    juce::StringArray dialogTitles;        // titles of modal dialogs run
    juce::StringArray asyncDialogTitles;   // titles of dialogs opened without waiting
    int tasksRun = 0;

    bool hasMessage (const juce::String& title, const juce::String& text) const;

    void showMessageAsync (Icon icon, const juce::String& title, const juce::String& text) override;
    bool confirmOkCancel (const juce::String& title, const juce::String& text) override;
    bool confirmYesNo (const juce::String& title, const juce::String& text) override;
    std::optional<juce::File> chooseFileToOpen (const juce::String& title, const juce::String& patterns) override;
    std::optional<juce::File> chooseFileToSave (const juce::String& title, const juce::String& patterns) override;
    void showMenuAsync (const juce::PopupMenu& menu, juce::Component& target, std::function<void (int)> chosen) override;
    int runModalDialog (juce::DialogWindow::LaunchOptions& options) override;
    bool runTask (juce::ThreadWithProgressWindow& task) override;
    juce::DialogWindow* launchDialogAsync (juce::DialogWindow::LaunchOptions& options) override;

    // A task script that runs the task until `shouldCancel` holds, then cancels it.
    static TaskScript cancelWhen (std::function<bool()> shouldCancel);

    // Runs the message loop for a while so asynchronous notifications arrive.
    static void pumpMessages (int milliseconds = 50);

private:
    mutable std::mutex messagesLock;
    std::vector<Message> messages;
};
