#include "gui/JuceDialogs.h"

#include "gui/UserSettings.h"

namespace
{
juce::MessageBoxIconType toJuceIcon (Dialogs::Icon icon)
{
    switch (icon)
    {
        case Dialogs::Icon::info:
            return juce::MessageBoxIconType::InfoIcon;
        case Dialogs::Icon::warning:
            return juce::MessageBoxIconType::WarningIcon;
        case Dialogs::Icon::question:
            return juce::MessageBoxIconType::QuestionIcon;
    }
    return juce::MessageBoxIconType::NoIcon;
}

Dialogs* installedDialogs = nullptr;

// A chooser or prompt may be opened from a dialog (the firmware update's
// progress window stands while its file is chosen): it must come up above
// that dialog, where a window manager might otherwise leave it behind, and
// take the keyboard. Set before the window is first shown.
void keepInFront (juce::Component& window)
{
    window.setAlwaysOnTop (true);
}

enum class Purpose
{
    open,
    save
};

std::optional<juce::File> chooseWithPlatformDialog (Purpose purpose, const juce::String& title, const juce::File& startFolder, const juce::String& patterns)
{
    juce::FileChooser chooser (title, startFolder, patterns);
    const bool chosen = purpose == Purpose::open ? chooser.browseForFileToOpen() : chooser.browseForFileToSave (true);
    if (! chosen)
        return std::nullopt;
    return chooser.getResult();
}

// JUCE's own browser, used when neither zenity nor kdialog is installed.
std::optional<juce::File> chooseWithOwnDialog (Purpose purpose, const juce::String& title, const juce::File& startFolder, const juce::String& patterns)
{
    const juce::WildcardFileFilter filter (patterns, {}, title);
    const int mode = purpose == Purpose::open ? juce::FileBrowserComponent::openMode
                                              : juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting;
    juce::FileBrowserComponent browser (mode | juce::FileBrowserComponent::canSelectFiles,
                                        startFolder,
                                        &filter,
                                        nullptr);
    const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::AlertWindow::backgroundColourId);
    juce::FileChooserDialogBox box (title, {}, browser, purpose == Purpose::save, background);
    keepInFront (box);
    box.centreWithDefaultSize (nullptr);

    // The modal loop shows the box, brings it to the front and gives it the keyboard.
    if (box.runModalLoop() == 0)
        return std::nullopt;
    return browser.getSelectedFile (0);
}

// Each chooser opens in the folder it last showed a file from; the title tells them apart.
std::optional<juce::File> chooseFile (Purpose purpose, const juce::String& title, const juce::String& patterns)
{
    auto* settings = UserSettings::getCurrent();
    const auto startFolder = settings != nullptr ? settings->getLastFolder (title) : juce::File();

    const auto result = juce::FileChooser::isPlatformDialogAvailable() ? chooseWithPlatformDialog (purpose, title, startFolder, patterns)
                                                                       : chooseWithOwnDialog (purpose, title, startFolder, patterns);
    if (! result.has_value())
        return std::nullopt;

    if (settings != nullptr)
        settings->setLastFolder (title, result->getParentDirectory());
    return result;
}
} // namespace

Dialogs& Dialogs::get()
{
    static JuceDialogs juceDialogs;
    return installedDialogs != nullptr ? *installedDialogs : juceDialogs;
}

void Dialogs::install (Dialogs* dialogs)
{
    installedDialogs = dialogs;
}

void JuceDialogs::showMessageAsync (Icon icon, const juce::String& title, const juce::String& text)
{
    // Boxes may be asked for from task threads; they are always shown on the message thread.
    juce::MessageManager::callAsync ([icon, title, text]
                                     { juce::NativeMessageBox::showMessageBoxAsync (toJuceIcon (icon), title, text); });
}

bool JuceDialogs::confirmOkCancel (const juce::String& title, const juce::String& text)
{
    return juce::NativeMessageBox::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, title, text);
}

bool JuceDialogs::confirmYesNo (const juce::String& title, const juce::String& text)
{
    return juce::NativeMessageBox::showYesNoBox (juce::MessageBoxIconType::QuestionIcon, title, text) == 1;
}

std::optional<juce::File> JuceDialogs::chooseFileToOpen (const juce::String& title, const juce::String& patterns)
{
    return chooseFile (Purpose::open, title, patterns);
}

std::optional<juce::File> JuceDialogs::chooseFileToSave (const juce::String& title, const juce::String& patterns)
{
    return chooseFile (Purpose::save, title, patterns);
}

void JuceDialogs::showMenuAsync (const juce::PopupMenu& menu, juce::Component& target, std::function<void (int)> chosen)
{
    // The menu copies itself into its window.
    juce::PopupMenu (menu).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target), std::move (chosen));
}

int JuceDialogs::runModalDialog (juce::DialogWindow::LaunchOptions& options)
{
    std::unique_ptr<juce::DialogWindow> window (options.create());
    keepInFront (*window);
    return window->runModalLoop();
}

bool JuceDialogs::runTask (juce::ThreadWithProgressWindow& task)
{
    return task.runThread();
}

juce::DialogWindow* JuceDialogs::launchDialogAsync (juce::DialogWindow::LaunchOptions& options)
{
    return options.launchAsync();
}
