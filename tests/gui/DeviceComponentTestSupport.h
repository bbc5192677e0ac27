#pragma once

#include "gui/DeviceComponent.h"
#include "tests/support/SimulatedLoudspeakers.h"
#include "tests/support/gui/RowControls.h"
#include "tests/support/gui/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace juce
{
// Readable failure messages for lists of lines.
inline void PrintTo (const StringArray& lines, std::ostream* os)
{
    *os << lines.joinIntoString (" | ").quoted();
}
} // namespace juce

// What the device-row tests need around a row: a list that records being
// disabled and enabled, and a listener that records the row's reports.

struct RecordingList : public juce::Component
{
    std::vector<bool> enablementChanges;
    void enablementChanged() override { enablementChanges.push_back (isEnabled()); }
};

struct RecordingListener : public DeviceComponent::Listener
{
    juce::StringArray calls;
    void deviceLinkStatusChanged (DeviceComponent*) override { calls.add ("link"); }
    void deviceProfileChanged (DeviceComponent*) override { calls.add ("profile"); }
    void deviceMuteChanged (DeviceComponent*) override { calls.add ("mute"); }
    void deviceFirmwareUpdate (DeviceComponent*) override { calls.add ("firmware"); }
};

// The ids and texts of a combo box's entries, as "id:text" strings.
inline juce::StringArray entriesOf (const juce::ComboBox& box)
{
    juce::StringArray entries;
    for (int i = 0; i < box.getNumItems(); ++i)
        entries.add (juce::String (box.getItemId (i)) + ":" + box.getItemText (i));
    return entries;
}

// A mouse release on the profile box, with or without the command modifier.
inline void releaseMouseOn (MyComboBox& box, bool commandDown)
{
    const auto mods = commandDown ? juce::ModifierKeys (juce::ModifierKeys::commandModifier | juce::ModifierKeys::leftButtonModifier)
                                  : juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const juce::Point<float> position (5.0f, 5.0f);
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent down (juce::Desktop::getInstance().getMainMouseSource(),
                                 position,
                                 mods,
                                 0.0f,
                                 0.0f,
                                 0.0f,
                                 0.0f,
                                 0.0f,
                                 &box,
                                 &box,
                                 now,
                                 position,
                                 now,
                                 1,
                                 false);
    box.mouseDown (down);
    box.mouseUp (down);
}

// What a box adds when a failure leaves the row's loudspeaker muted.
inline juce::String leftMuted (const DeviceComponent& row)
{
    return "\n\n" + row.getDisplayName() + " (" + row.getPortName() + ") is left muted.";
}

// A simulated loudspeaker in a private folder, plugged in while it exists.
class Speaker
{
public:
    using Received = SimulatedLoudspeakers::TimedLine;

    juce::String path() const { return simulated.getDevicePath(); }

    void setName (const std::string& name)
    {
        SimulatedLoudspeakers::change (simulated, [&] (auto& s)
                                       { s.name = name; });
    }
    void setActiveSlot (int slot)
    {
        SimulatedLoudspeakers::change (simulated, [&] (auto& s)
                                       { s.activeSlot = slot; });
    }
    void setSlotNames (const std::array<std::string, 4>& names)
    {
        SimulatedLoudspeakers::change (simulated, [&] (auto& s)
                                       { s.slotNames = names; });
    }

    void setVersionText (const std::string& text) { simulated.setVersionText (text); }
    void silenceOn (const std::string& word) { simulated.setSilentCommand (word); }
    void errorOn (const std::string& word) { simulated.setErrorCommand (word); }
    void errorOnSlotName (int slot) { simulated.setErrorOnNameSlot (slot); }
    void clearFaults() { simulated.clearFaults(); }

    std::vector<Received> transcript() const { return SimulatedLoudspeakers::timedTranscript (simulated); }
    void clearTranscript() { simulated.clearTranscript(); }

    SimulatedLoudspeaker& device() { return simulated; }

private:
    SimulatedLoudspeakers loudspeakers;
    SimulatedLoudspeaker& simulated = loudspeakers.plug();
};

// Runs the message loop, where a row's completions arrive, until the row's
// queued operations have ended. False when they have not within the deadline.
inline bool settle (DeviceComponent& row, int timeoutMs = 30000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (row.isBusy())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        ScriptedDialogs::pumpMessages (5);
    }
    return true;
}

// Connects the row as the main window does and waits for the outcome: whether
// the row is to be shown.
inline bool connectAndWait (DeviceComponent& row, int settleDelayMs = 0, bool quiet = false)
{
    const auto shown = std::make_shared<std::optional<bool>>();
    row.connect (settleDelayMs, quiet, [shown] (bool show)
                 { *shown = show; });
    const auto end = juce::Time::getMillisecondCounter() + 60000u;
    while (! shown->has_value() && juce::Time::getMillisecondCounter() < end)
        ScriptedDialogs::pumpMessages (5);
    return shown->value_or (false);
}

// Puts a new row for the speaker into a new list and connects it, as the main
// window does for a loudspeaker present at start-up. False when the handshake fails.
inline bool connectRowInList (Speaker& speaker, std::unique_ptr<RecordingList>& list, std::unique_ptr<DeviceComponent>& row)
{
    list = std::make_unique<RecordingList>();
    row = std::make_unique<DeviceComponent> (speaker.path());
    list->addAndMakeVisible (*row);

    ScriptedDialogs quiet;
    return connectAndWait (*row);
}

// One loudspeaker and one row connected to it, shared by every test of a suite:
// each connection costs the handshake's pauses. Suite is the deriving fixture,
// so that every suite has its own loudspeaker and row.
template <typename Suite>
class SharedRowSuite : public testing::Test
{
protected:
    // Called by the suite's SetUpTestSuite once it has made and prepared `speaker`.
    static void connectRow() { ASSERT_TRUE (connectRowInList (*speaker, list, row)); }

    static void TearDownTestSuite()
    {
        row.reset();
        list.reset();
        speaker.reset();
    }

    static inline std::unique_ptr<Speaker> speaker;
    static inline std::unique_ptr<RecordingList> list;
    static inline std::unique_ptr<DeviceComponent> row;
};
