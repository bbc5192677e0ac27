/*
 * Tests a text prompt component, first on its own for its texts, child order, names and layout,
 * then inside a real modal dialog opened by askForText. For the dialog runs, a callback is queued
 * before the blocking askForText call so that it runs from the dialog's modal loop: it records the
 * window's properties, checks that Return and Escape leave the prompt open, then plays one
 * scripted user action that closes it. The last test answers the dialog through ScriptedDialogs
 * instead, which records titles and feeds queued scripts. OK yields the editor's text; Cancel or
 * the close button yields no value.
 */
#include "gui/TextInputComponent.h"
#include "gui/VireoAudio_LookAndFeel.h"

#include "tests/support/gui/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <functional>

TEST (TextInputComponent, ChildrenAndLayout)
{
    TextInputComponent prompt ("Rename the current profile:", "Slot 1");

    EXPECT_EQ (prompt.getWidth(), 600);
    EXPECT_EQ (prompt.getHeight(), 400);
    EXPECT_EQ (prompt.getLabelInput().getText(), "Rename the current profile:");
    EXPECT_EQ (prompt.getTextEditorInput().getText(), "Slot 1");
    EXPECT_EQ (prompt.getTextButtonCancel().getButtonText(), "Cancel");
    EXPECT_EQ (prompt.getTextButtonOk().getButtonText(), "OK");
    EXPECT_FALSE (prompt.getTextEditorInput().isMultiLine());
    EXPECT_FALSE (prompt.getTextEditorInput().getReturnKeyStartsNewLine());
    EXPECT_FALSE (prompt.getLabelInput().isEditable());

    const juce::Component* children[] = { &prompt.getLabelInput(), &prompt.getTextEditorInput(), &prompt.getTextButtonCancel(), &prompt.getTextButtonOk() };
    const char* names[] = { "labelInput", "textEditorInput", "textButtonCancel", "textButtonOk" };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (prompt.getIndexOfChildComponent (children[i]), i);
        EXPECT_EQ (children[i]->getName(), names[i]);
    }

    prompt.setSize (400, 200);
    // At 400 x 200 with a 12-pixel margin: width 400 - 24 = 376, the editor sits 24 + 6 below the
    // label at 42, and the buttons sit 12 above the bottom edge at 200 - 12 - 24 = 164.
    EXPECT_EQ (prompt.getLabelInput().getBounds(), juce::Rectangle<int> (12, 12, 376, 24));
    EXPECT_EQ (prompt.getTextEditorInput().getBounds(), juce::Rectangle<int> (12, 42, 376, 24));
    // Buttons are right-aligned: OK ends at 388 so it starts at 238, and Cancel ends 12 pixels
    // earlier at 226, starting at 76.
    EXPECT_EQ (prompt.getTextButtonCancel().getBounds(), juce::Rectangle<int> (76, 164, 150, 24));
    EXPECT_EQ (prompt.getTextButtonOk().getBounds(), juce::Rectangle<int> (238, 164, 150, 24));

    // Outside a dialog window the buttons do nothing.
    prompt.buttonClicked (&prompt.getTextButtonOk());
    prompt.buttonClicked (&prompt.getTextButtonCancel());
}

namespace
{
// Runs the real prompt in a real modal dialog window and plays `user` on it
// once it is up.
struct PromptRun
{
    // What askForText returned; stays empty if the callback cancelled every modal component
    // because no prompt was up.
    std::optional<juce::String> result;
    // Captured after Return went to the editor and Escape to the dialog; the tests expect true,
    // meaning neither key closes the prompt.
    bool stillOpenAfterReturnAndEscape = false;
    juce::String textAfterReturn;
    juce::String title;
    bool nativeTitleBar = false, resizable = true;
    juce::Colour background;
    juce::Rectangle<int> contentSize;
};

// The callback captures run by reference, which holds only because askForText does not return
// until the dialog closes, so the callback runs while run is still alive.
PromptRun runPrompt (const std::function<void (juce::DialogWindow&, TextInputComponent&, PromptRun&)>& user)
{
    PromptRun run;
    VireoAudio_LookAndFeel lookAndFeel;
    juce::Component owner;
    owner.setLookAndFeel (&lookAndFeel);
    // The owner carries the application's look and feel and is passed to askForText as the
    // dialog's owner.
    owner.setBounds (100, 100, 600, 140);

    juce::MessageManager::callAsync ([&run, user]
                                     {
            auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent());
            auto* content = dialog != nullptr ? dynamic_cast<TextInputComponent*> (dialog->getContentComponent()) : nullptr;
            if (content == nullptr)
            {
                ADD_FAILURE() << "no prompt dialog is up";
                // Without this askForText would wait for a dialog that never closes, and the test
                // would hang instead of failing.
                juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
                return;
            }

            run.title = dialog->getName();
            run.nativeTitleBar = dialog->isUsingNativeTitleBar();
            run.resizable = dialog->isResizable();
            run.background = dialog->getBackgroundColour();

            auto& editor = content->getTextEditorInput();
            editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            // The Escape key is delivered through the Component interface, so the dialog's own
            // handling of keys is what gets tested.
            static_cast<juce::Component*> (dialog)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
            run.stillOpenAfterReturnAndEscape = dialog->isCurrentlyModal();
            run.textAfterReturn = editor.getText();

            // The user action must close the dialog; otherwise askForText never returns.
            user (*dialog, *content, run); });

    run.result = TextInputComponent::askForText ("Rename Profile", "Rename the current profile:", "Slot 1", &owner);
    // Clears the owner's pointer to the local look and feel before both go out of scope.
    owner.setLookAndFeel (nullptr);
    return run;
}
} // namespace

TEST (TextInputComponent, PromptResults)
{
    struct Case
    {
        const char* what;
        std::function<void (juce::DialogWindow&, TextInputComponent&, PromptRun&)> user;
        std::optional<juce::String> expected;
    };

    const Case cases[] = {
        { "OK keeps suggestion", [] (auto&, auto& c, auto&)
          { c.getTextButtonOk().triggerClick(); },
          juce::String ("Slot 1") },
        { "OK with edited text",
          [] (auto&, auto& c, auto&)
          {
              c.getTextEditorInput().setText ("Mastering");
              c.getTextButtonOk().triggerClick();
          },
          juce::String ("Mastering") },
        { "OK with emptied text",
          [] (auto&, auto& c, auto&)
          {
              c.getTextEditorInput().clear();
              c.getTextButtonOk().triggerClick();
          },
          juce::String() },
        { "Cancel", [] (auto&, auto& c, auto&)
          { c.getTextButtonCancel().triggerClick(); },
          std::nullopt },
        { "close button", [] (auto& d, auto&, auto&)
          { d.closeButtonPressed(); },
          std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto run = runPrompt (c.user);

        EXPECT_EQ (run.result, c.expected);
        EXPECT_TRUE (run.stillOpenAfterReturnAndEscape);
        EXPECT_EQ (run.textAfterReturn, "Slot 1");
        EXPECT_EQ (run.title, "Rename Profile");
        EXPECT_TRUE (run.nativeTitleBar);
        EXPECT_FALSE (run.resizable);
        EXPECT_EQ (run.background, juce::Colour (0xff2f2f2f));
    }

    // Each run must leave no modal component behind, or a later test would find a stale dialog.
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}

TEST (TextInputComponent, PromptGoesThroughDialogs)
{
    ScriptedDialogs dialogs;
    dialogs.dialogScripts.push_back ([] (juce::Component& content)
                                     {
        auto& prompt = dynamic_cast<TextInputComponent&> (content);
        EXPECT_EQ (prompt.getLabelInput().getText(), "Please enter the serial number of your device:");
        prompt.getTextEditorInput().setText ("CALIX2-0042");
        // Returning 1 answers the dialog as OK, so askForText returns the text the script put into
        // the editor.
        return 1; });

    const auto entered = TextInputComponent::askForText ("Updating Firmware",
                                                         "Please enter the serial number of your device:",
                                                         "CALIX2...",
                                                         nullptr);
    EXPECT_EQ (entered, juce::String ("CALIX2-0042"));
    EXPECT_EQ (dialogs.dialogTitles, juce::StringArray ("Updating Firmware"));

    // No script left: the dialog answers Cancel.
    EXPECT_FALSE (TextInputComponent::askForText ("Updating Firmware", "x", "y", nullptr).has_value());
}
