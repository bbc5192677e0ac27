/*
 * Builds, saves and restores the simulated loudspeaker's memory as JSON through juce::var. toVar
 * writes the name, slot names, active slot, both flags and every filter section as its "BQD" text
 * line. fromVar checks the shape and decodes everything into a temporary state, and commits only
 * when all of it is valid. loadFrom and loadFromBytes gate size, UTF-8 and parser limits before
 * fromVar. saveTo writes through a temporary file.
 */
#include "sim/SimulatedLoudspeakerState.h"

#include "profiles/JsonParserLimits.h"
#include "base/Utf8Text.h"

namespace
{
// Each section is kept as the same 59-character "BQD" line the protocol uses, so a state file can
// be read and edited by hand.
juce::var filtersToVar (const SimulatedLoudspeakerState::Filters& filters)
{
    juce::Array<juce::var> lines;

    for (const auto& section : filters)
    {
        lines.add (juce::String (section.toLine()));
    }

    return lines;
}

// Demands exactly maxSections (20) valid lines. On a bad line the filters may already be partly
// overwritten, which is harmless only because fromVar passes a temporary state.
bool filtersFromVar (const juce::var& value, SimulatedLoudspeakerState::Filters& filters)
{
    const auto* lines = value.getArray();
    if (lines == nullptr || lines->size() != static_cast<int> (filters.size()))
        return false;

    for (size_t i = 0; i < filters.size(); ++i)
    {
        const auto decoded = SimulatedSection::fromLine (lines->getReference (static_cast<int> (i)).toString().toStdString());
        if (! decoded.has_value())
            return false;

        filters[i] = *decoded;
    }

    return true;
}

std::string stringOf (const juce::var& value)
{
    return value.toString().toStdString();
}
} // namespace

// The factory state: slots named "Slot 1" to "Slot 4", and every working and stored section a
// pass-through whose index is its position.
SimulatedLoudspeakerState::SimulatedLoudspeakerState()
    : slotNames (factorySlotNames())
    , working (passThroughFilters())
{
    stored.fill (passThroughFilters());
}

std::array<std::string, SimulatedLoudspeakerState::numSlots> SimulatedLoudspeakerState::factorySlotNames()
{
    std::array<std::string, numSlots> names;
    for (int i = 0; i < numSlots; ++i)
        names[static_cast<size_t> (i)] = "Slot " + std::to_string (i + 1);
    return names;
}

SimulatedLoudspeakerState::Section SimulatedLoudspeakerState::passThroughSection (uint32_t index)
{
    return SimulatedSection::passThrough (index);
}

SimulatedLoudspeakerState::Filters SimulatedLoudspeakerState::passThroughFilters()
{
    Filters filters;
    for (size_t i = 0; i < filters.size(); ++i)
        filters[i] = passThroughSection (static_cast<uint32_t> (i));
    return filters;
}

juce::var SimulatedLoudspeakerState::toVar() const
{
    auto object = std::make_unique<juce::DynamicObject>();
    // Names are UTF-8 std::strings, so they go through fromUTF8 here and come back through
    // stringOf, keeping non-ASCII names intact.
    object->setProperty ("name", juce::String::fromUTF8 (name.c_str()));

    juce::Array<juce::var> names;
    for (const auto& slotName : slotNames)
        names.add (juce::String::fromUTF8 (slotName.c_str()));
    object->setProperty ("slotNames", names);

    object->setProperty ("activeSlot", activeSlot);
    object->setProperty ("muted", muted);
    object->setProperty ("zizozor", zizozor);
    object->setProperty ("working", filtersToVar (working));

    juce::Array<juce::var> slots;
    for (const auto& filters : stored)
        slots.add (filtersToVar (filters));
    object->setProperty ("stored", slots);

    return juce::var (object.release());
}

bool SimulatedLoudspeakerState::fromVar (const juce::var& value)
{
    if (! value.isObject())
        return false;

    // Decoding goes into a fresh default state and is copied into *this only at the end, so any
    // early false leaves the current state untouched.
    SimulatedLoudspeakerState state;

    const auto* names = value["slotNames"].getArray();
    const auto* slots = value["stored"].getArray();
    // Only the name must be a string. Slot names are converted with toString whatever their JSON
    // type, but both arrays must hold exactly four entries.
    if (! value["name"].isString() || names == nullptr || names->size() != numSlots
        || slots == nullptr || slots->size() != numSlots)
        return false;

    state.name = stringOf (value["name"]);
    for (int i = 0; i < numSlots; ++i)
        state.slotNames[static_cast<size_t> (i)] = stringOf (names->getReference (i));

    const auto& active = value["activeSlot"];
    // A non-integer such as 1.5 or "2" is rejected. Integers are clamped to -1..3, so 7 becomes 3
    // and -5 becomes -1 (no active slot).
    if (! active.isInt() && ! active.isInt64())
        return false;
    state.activeSlot = std::clamp (static_cast<int> (active), -1, numSlots - 1);

    // The flags are not type-checked; a missing property converts to false.
    state.muted = static_cast<bool> (value["muted"]);
    state.zizozor = static_cast<bool> (value["zizozor"]);

    if (! filtersFromVar (value["working"], state.working))
        return false;

    for (int i = 0; i < numSlots; ++i)
        if (! filtersFromVar (slots->getReference (i), state.stored[static_cast<size_t> (i)]))
            return false;

    *this = state;
    return true;
}

bool SimulatedLoudspeakerState::loadFrom (const juce::File& file)
{
    juce::MemoryBlock bytes;
    // Files over maxFileBytes (1 MiB) are refused before any reading.
    if (! file.existsAsFile() || file.getSize() > maxFileBytes || ! file.loadFileAsData (bytes))
        return false;

    return loadFromBytes (bytes.getData(), bytes.getSize());
}

bool SimulatedLoudspeakerState::loadFromBytes (const void* data, size_t size)
{
    // Any step failing returns false without touching the state: malformed UTF-8, text beyond the
    // parser limits, or JSON that does not parse.
    const auto text = Utf8Text::decodeStrict (static_cast<const char*> (data), size);

    juce::var parsed;
    if (! text.has_value() || ! JsonParserLimits::admits (*text) || juce::JSON::parse (*text, parsed).failed())
        return false;

    return fromVar (parsed);
}

bool SimulatedLoudspeakerState::saveTo (const juce::File& file) const
{
    // The result is not checked; if the directory cannot be made, the write below fails and false
    // is returned.
    file.getParentDirectory().createDirectory();

    juce::TemporaryFile temporary (file);
    if (! temporary.getFile().replaceWithText (juce::JSON::toString (toVar())))
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}

// Compares all seven stored members, so a state that survives saveTo and loadFrom compares equal
// to the original.
bool operator== (const SimulatedLoudspeakerState& a, const SimulatedLoudspeakerState& b)
{
    return a.name == b.name && a.slotNames == b.slotNames && a.activeSlot == b.activeSlot
        && a.muted == b.muted && a.zizozor == b.zizozor && a.working == b.working
        && a.stored == b.stored;
}
