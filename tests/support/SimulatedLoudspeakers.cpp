/*
 * Keeps started simulated loudspeakers in plugging order, all in one folder and each with a
 * number, and finds them again by comparing device paths with pathOf. plug fills in the folder and
 * number and drops any loudspeaker at the same path. It then applies a Prepare to the new one's
 * state before start and appends it. The static helpers read or rewrite the state or transcript of
 * a single loudspeaker.
 */
#include "tests/support/SimulatedLoudspeakers.h"

#include "tests/support/UniqueTempFolder.h"

#include <algorithm>
#include <stdexcept>

SimulatedLoudspeakers::SimulatedLoudspeakers (const juce::File& givenFolder)
    : folder (givenFolder != juce::File() ? givenFolder : createUniqueTempFolder ("sim"))
    , ownsFolder (givenFolder == juce::File())
{
    folder.createDirectory();
}

SimulatedLoudspeakers::~SimulatedLoudspeakers()
{
    // The loudspeakers go before the folder that holds their links is removed.
    loudspeakers.clear();
    if (ownsFolder)
        folder.deleteRecursively();
}

SimulatedLoudspeaker& SimulatedLoudspeakers::plug (const Prepare& prepare, int number)
{
    SimulatedLoudspeaker::Options options;
    options.number = number;
    return plug (options, prepare);
}

SimulatedLoudspeaker& SimulatedLoudspeakers::plug (SimulatedLoudspeaker::Options options, const Prepare& prepare)
{
    options.directory = folder.getFullPathName().toStdString();
    // After loudspeakers 1 and 3, number 0 gets 4; lastNumber only grows, so plugging 2 later
    // leaves the next at 4.
    if (options.number <= 0)
        options.number = lastNumber + 1;
    lastNumber = std::max (lastNumber, options.number);

    // The one plugged before goes first: its going removes the link.
    const auto path = pathOf (options.number).toStdString();
    std::erase_if (loudspeakers, [&path] (const auto& loudspeaker)
                   { return loudspeaker->getDevicePath() == path; });

    auto loudspeaker = std::make_unique<SimulatedLoudspeaker> (options);
    // The state is changed before start, so the loudspeaker starts with it.
    if (prepare != nullptr)
        change (*loudspeaker, prepare);
    loudspeaker->start();
    loudspeakers.push_back (std::move (loudspeaker));
    // The reference points into a unique_ptr, so it stays valid as the list grows, until that
    // number is plugged again or the set is cleared.
    return *loudspeakers.back();
}

SimulatedLoudspeaker& SimulatedLoudspeakers::byNumber (int number) const
{
    const auto path = pathOf (number).toStdString();
    const auto found = std::find_if (loudspeakers.begin(), loudspeakers.end(), [&path] (const auto& loudspeaker)
                                     { return loudspeaker->getDevicePath() == path; });
    if (found == loudspeakers.end())
        throw std::out_of_range ("no simulated loudspeaker " + std::to_string (number));
    return **found;
}

void SimulatedLoudspeakers::clearTranscripts() const
{
    for (const auto& loudspeaker : loudspeakers)
        loudspeaker->clearTranscript();
}

juce::String SimulatedLoudspeakers::pathOf (int number) const
{
    return folder.getChildFile ("tty.usbmodemSIM" + juce::String (number)).getFullPathName();
}

SimulatedLoudspeakers::Prepare SimulatedLoudspeakers::namedSlots (int activeSlot)
{
    return [activeSlot] (SimulatedLoudspeakerState& state)
    {
        state.slotNames = { "Flat", "Studio", "Mix", "Night" };
        state.activeSlot = activeSlot;
    };
}

void SimulatedLoudspeakers::change (SimulatedLoudspeaker& loudspeaker, const Prepare& apply)
{
    auto state = loudspeaker.getState();
    apply (state);
    loudspeaker.setState (state);
}

std::vector<SimulatedLoudspeakers::TimedLine> SimulatedLoudspeakers::timedTranscript (const SimulatedLoudspeaker& loudspeaker)
{
    std::vector<TimedLine> lines;
    const auto recorded = loudspeaker.getTranscript();
    // Times are measured from the first line; an empty transcript gives an empty list, because
    // front is never reached.
    for (const auto& line : recorded)
        lines.push_back ({ line.text, std::chrono::duration<double, std::milli> (line.time - recorded.front().time).count() });
    return lines;
}

int SimulatedLoudspeakers::countReceived (const SimulatedLoudspeaker& loudspeaker, const std::string& prefix)
{
    const auto lines = loudspeaker.getReceivedLines();
    // rfind at position 0 matches only at the start of the line; an empty prefix counts every
    // line.
    return (int) std::count_if (lines.begin(), lines.end(), [&prefix] (const std::string& line)
                                { return line.rfind (prefix, 0) == 0; });
}
