/*
 * Records each dialog, question, file chooser, menu and task instead of showing it, then answers
 * from the front of the matching queue, falling back to a fixed default when that queue is empty.
 * The constructor installs the object as the active Dialogs and the destructor removes it, so it
 * must outlive any code that shows dialogs. Only the message list is guarded by a mutex. The modal
 * dialog and task paths pump the message loop, so asynchronous notifications still arrive as they
 * would with real windows.
 */
#include "tests/support/gui/ScriptedDialogs.h"

ScriptedDialogs::ScriptedDialogs() { Dialogs::install (this); }

ScriptedDialogs::~ScriptedDialogs() { Dialogs::install (nullptr); }

std::vector<ScriptedDialogs::Message> ScriptedDialogs::getMessages() const
{
    // Returns a copy made under the lock, so callers such as hasMessage walk a snapshot that later
    // appends cannot disturb.
    const std::lock_guard<std::mutex> guard (messagesLock);
    return messages;
}

bool ScriptedDialogs::hasMessage (const juce::String& title, const juce::String& text) const
{
    for (const auto& m : getMessages())
        if (m.title == title && m.text == text)
            return true;
    return false;
}

void ScriptedDialogs::showMessageAsync (Icon icon, const juce::String& title, const juce::String& text)
{
    const std::lock_guard<std::mutex> guard (messagesLock);
    messages.push_back ({ icon, title, text });
}

bool ScriptedDialogs::confirmOkCancel (const juce::String& title, const juce::String& text)
{
    // Both confirmation kinds draw from the one confirmAnswers queue in call order; only the
    // recorded icon tells them apart.
    questions.push_back ({ Icon::warning, title, text });
    if (confirmAnswers.empty())
        return false;
    const auto answer = confirmAnswers.front();
    confirmAnswers.pop_front();
    return answer;
}

bool ScriptedDialogs::confirmYesNo (const juce::String& title, const juce::String& text)
{
    questions.push_back ({ Icon::question, title, text });
    if (confirmAnswers.empty())
        return false;
    const auto answer = confirmAnswers.front();
    confirmAnswers.pop_front();
    return answer;
}

std::optional<juce::File> ScriptedDialogs::chooseFileToOpen (const juce::String& title, const juce::String& patterns)
{
    fileChooserTitles.add (title);
    fileChooserPatterns.add (patterns);
    if (fileAnswers.empty())
        return std::nullopt;
    auto answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

std::optional<juce::File> ScriptedDialogs::chooseFileToSave (const juce::String& title, const juce::String& patterns)
{
    // Saving shares the open path, so it records into the same lists and consumes the same
    // fileAnswers queue.
    return chooseFileToOpen (title, patterns);
}

void ScriptedDialogs::showMenuAsync (const juce::PopupMenu& menu, juce::Component&, std::function<void (int)> chosen)
{
    menuItems.clear();
    // With menuChoices {"Rename"} and a menu item "Rename" whose ID is 3, the callback receives 3;
    // with no choice left or no matching text, id stays 0, which a popup menu reports when it is
    // dismissed.
    const auto choice = menuChoices.empty() ? juce::String() : menuChoices.front();
    if (! menuChoices.empty())
        menuChoices.pop_front();

    int id = 0;
    for (juce::PopupMenu::MenuItemIterator item (menu); item.next();)
    {
        menuItems.add (item.getItem().text);
        if (item.getItem().text == choice && choice.isNotEmpty())
            id = item.getItem().itemID;
    }

    // As a menu on the screen: the choice arrives later, through the message loop.
    juce::MessageManager::callAsync ([chosen = std::move (chosen), id]
                                     { chosen (id); });
}

int ScriptedDialogs::runModalDialog (juce::DialogWindow::LaunchOptions& options)
{
    dialogTitles.add (options.dialogTitle);

    // A real modal loop delivers pending asynchronous notifications first.
    pumpMessages();

    int result = 0;
    // The script gets the dialog's content and its int becomes the result; with no script or no
    // content the result is 0.
    if (! dialogScripts.empty() && options.content != nullptr)
    {
        auto script = dialogScripts.front();
        dialogScripts.pop_front();
        result = script (*options.content);
    }

    // The dialog deletes content it owns when it closes.
    options.content.reset();
    return result;
}

bool ScriptedDialogs::runTask (juce::ThreadWithProgressWindow& task)
{
    ++tasksRun;

    // A task script takes over starting the thread and waiting for it, and its return value
    // becomes runTask's result.
    if (! taskScripts.empty())
    {
        auto script = taskScripts.front();
        taskScripts.pop_front();
        return script (task);
    }

    // Without a script, the task runs to its end on its own thread while the loop is pumped in 10
    // ms steps, and the result is always true.
    task.startThread();
    while (task.isThreadRunning())
        pumpMessages (10);
    return true;
}

juce::DialogWindow* ScriptedDialogs::launchDialogAsync (juce::DialogWindow::LaunchOptions& options)
{
    asyncDialogTitles.add (options.dialogTitle);
    // No window is made, so the content is released here and the caller receives nullptr.
    options.content.reset();
    return nullptr;
}

ScriptedDialogs::TaskScript ScriptedDialogs::cancelWhen (std::function<bool()> shouldCancel)
{
    return [shouldCancel] (juce::ThreadWithProgressWindow& task)
    {
        task.startThread();
        while (task.isThreadRunning() && ! shouldCancel())
            pumpMessages (5);
        // Stops the thread and waits for it to finish, so the task has ended before the script
        // returns false.
        task.signalThreadShouldExit();
        while (task.isThreadRunning())
            pumpMessages (10);
        return false;
    };
}

void ScriptedDialogs::pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
