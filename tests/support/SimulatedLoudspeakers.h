#pragma once

#include "sim/SimulatedLoudspeaker.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The tests' simulated loudspeakers: each linked as tty.usbmodemSIM<number> in
// one folder (a fresh private one unless given), plugged in on demand, with its
// state prepared before it starts, and unplugged when the set goes.
class SimulatedLoudspeakers
{
public:
    using Prepare = std::function<void (SimulatedLoudspeakerState&)>;
    using List = std::vector<std::unique_ptr<SimulatedLoudspeaker>>;

    // Without a folder, a fresh one of its own, removed with the set.
    explicit SimulatedLoudspeakers (const juce::File& folder = {});
    ~SimulatedLoudspeakers();

    // Plugs in loudspeaker `number` (0: the next after the last one plugged).
    // One of that number plugged before is replaced (a loudspeaker plugged in again).
    SimulatedLoudspeaker& plug (const Prepare& prepare = {}, int number = 0);
    // The same with the options filled in but for the folder and the number.
    SimulatedLoudspeaker& plug (SimulatedLoudspeaker::Options options, const Prepare& prepare = {});

    // In plugging order.
    SimulatedLoudspeaker* operator[] (size_t index) const { return loudspeakers.at (index).get(); }
    size_t size() const { return loudspeakers.size(); }
    List::const_iterator begin() const { return loudspeakers.begin(); }
    List::const_iterator end() const { return loudspeakers.end(); }

    // Loudspeaker `number`; throws std::out_of_range when none was plugged.
    SimulatedLoudspeaker& byNumber (int number) const;

    // Unplugs them all now (before the folder or anything they serve goes).
    void clear() { loudspeakers.clear(); }
    void clearTranscripts() const;

    const juce::File& getFolder() const { return folder; }
    // The link of loudspeaker `number`, plugged in or not.
    juce::String pathOf (int number) const;

    // Four named slots ("Flat", "Studio", "Mix", "Night") and `activeSlot` recalled.
    static Prepare namedSlots (int activeSlot);
    // Changes what a loudspeaker holds, as another program would have left it.
    static void change (SimulatedLoudspeaker& loudspeaker, const Prepare& apply);

    struct TimedLine
    {
        std::string text;
        double ms; // since the first line of the transcript
    };
    static std::vector<TimedLine> timedTranscript (const SimulatedLoudspeaker& loudspeaker);
    // How many received lines start with `prefix`.
    static int countReceived (const SimulatedLoudspeaker& loudspeaker, const std::string& prefix);

private:
    juce::File folder;
    bool ownsFolder = false;
    int lastNumber = 0;
    List loudspeakers;

    JUCE_DECLARE_NON_COPYABLE (SimulatedLoudspeakers)
};
