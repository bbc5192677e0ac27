#include "tests/support/SimulatedLoudspeakers.h"

#include "tests/support/UniqueTempFolder.h"

#include <algorithm>

SimulatedLoudspeakers::SimulatedLoudspeakers (const juce::File& givenFolder)
    : folder (givenFolder != juce::File() ? givenFolder : createUniqueTempFolder ("sim"))
    , ownsFolder (givenFolder == juce::File())
{
    folder.createDirectory();
}

SimulatedLoudspeakers::~SimulatedLoudspeakers()
{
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
    if (options.number <= 0)
        options.number = lastNumber + 1;
    lastNumber = std::max (lastNumber, options.number);

    auto loudspeaker = std::make_unique<SimulatedLoudspeaker> (options);
    if (prepare != nullptr)
    {
        auto state = loudspeaker->getState();
        prepare (state);
        loudspeaker->setState (state);
    }
    loudspeaker->start();
    loudspeakers.push_back (std::move (loudspeaker));
    return *loudspeakers.back();
}

juce::String SimulatedLoudspeakers::pathOf (int number) const
{
    return folder.getChildFile ("tty.usbmodemSIM" + juce::String (number)).getFullPathName();
}
