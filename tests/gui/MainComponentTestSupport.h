#pragma once

#include "gui/MainComponent.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/SimulatedLoudspeakers.h"
#include "tests/support/gui/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// Simulated loudspeakers in a private folder that the application lists
// through TRELLIS_SERIAL_DIR, as it would list USB serial devices.
class SerialFolder
{
public:
    // Plugs in tty.usbmodemSIM<number>, its four slots named and the given slot active.
    SimulatedLoudspeaker& plug (int number, int activeSlot = 0) { return loudspeakers.plug (SimulatedLoudspeakers::namedSlots (activeSlot), number); }

    SimulatedLoudspeaker& operator[] (int number) { return loudspeakers.byNumber (number); }
    juce::String path (int number) const { return loudspeakers.pathOf (number); }
    juce::File getFolder() const { return loudspeakers.getFolder(); }

private:
    SimulatedLoudspeakers loudspeakers;
    ScopedEnvironment environment{ "TRELLIS_SERIAL_DIR", loudspeakers.getFolder().getFullPathName() };
};

// A click as the user makes it: delivered through the message loop.
inline void click (juce::Button& button)
{
    button.triggerClick();
    ScriptedDialogs::pumpMessages (100);
}

inline int countLines (const SimulatedLoudspeaker& speaker, const std::string& prefix)
{
    return SimulatedLoudspeakers::countReceived (speaker, prefix);
}

// The paths of the last "devices:" listing in the log.
inline juce::StringArray lastListing (const LogCapture& capture)
{
    const auto messages = capture.getMessages();
    int start = -1;
    for (int i = 0; i < messages.size(); ++i)
        if (messages[i] == "devices:\n")
            start = i;
    juce::StringArray paths;
    if (start < 0)
        return { "(no listing)" };
    for (int i = start + 1; i < messages.size() && messages[i].endsWith ("\n") && messages[i].startsWith ("/"); ++i)
        paths.add (messages[i].trimEnd());
    return paths;
}

struct MainComponentWithLoudspeakers : testing::Test
{
    ScriptedDialogs dialogs;
    LogCapture capture;
    SerialFolder serial;

    // The application's content at its normal size, once the loudspeakers are
    // plugged, after the rows of the start-up listing have connected.
    std::unique_ptr<MainComponent> makeMain()
    {
        auto main = std::make_unique<MainComponent>();
        main->setSize (750, 700);
        EXPECT_TRUE (pumpUntil ([&main]
                                { return isIdle (*main); },
                                60000));
        return main;
    }

    // No row connects or runs an operation.
    static bool isIdle (const MainComponent& main)
    {
        return std::none_of (main.getRows().begin(), main.getRows().end(), [] (const DeviceComponent* row)
                             { return row->isBusy(); });
    }

    // Runs the message loop until every row's operations have ended, also
    // those that the ended ones start through the message loop (a follower
    // copying its master).
    static bool settleAll (const MainComponent& main, int timeoutMs = 30000)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        for (int idleRounds = 0; idleRounds < 2;)
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
            ScriptedDialogs::pumpMessages (150);
            idleRounds = isIdle (main) ? idleRounds + 1 : 0;
        }
        return true;
    }

    // A click, and everything it starts, through to the end.
    static void press (juce::Button& button, const MainComponent& main)
    {
        click (button);
        EXPECT_TRUE (settleAll (main));
    }
};
