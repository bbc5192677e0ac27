/*
 * Turns listing entries and per-device outcomes into JSON values for CliJson, or into one text
 * line each. Both forms always show exactly four slot names: missing names become empty strings
 * and extra names are dropped. Both forms map the current slot the same way.
 */
#include "cli/CliListing.h"

#include "cli/CliJson.h"

namespace
{
constexpr int slotCount = 4;

// -1 becomes "factory", 0 to 3 become the one-based numbers 1 to 4 (2 gives 3), and anything else
// or no value gives a void var: null in JSON, "unknown" in text.
juce::var currentSlotValue (const std::optional<int>& slot)
{
    if (! slot.has_value() || *slot < -1 || *slot >= slotCount)
        return {};
    if (*slot == -1)
        return "factory";
    return *slot + 1;
}

juce::String slotName (const juce::StringArray& slots, int index)
{
    return index < slots.size() ? slots[index] : juce::String();
}
} // namespace

juce::var CliListing::toJson (const Entry& entry)
{
    // The var made at the end takes ownership of this reference-counted object.
    auto* object = new juce::DynamicObject();
    object->setProperty ("port", entry.port);
    object->setProperty ("name", entry.name);
    object->setProperty ("firmware", entry.firmware);
    object->setProperty ("compatible", entry.compatible);

    juce::Array<juce::var> slots;
    for (int i = 0; i < slotCount; ++i)
        slots.add (slotName (entry.slots, i));
    object->setProperty ("slots", slots);
    object->setProperty ("current", currentSlotValue (entry.currentSlot));
    return juce::var (object);
}

juce::var CliListing::toJson (const juce::Array<Entry>& entries)
{
    juce::Array<juce::var> list;
    for (const auto& entry : entries)
        list.add (toJson (entry));
    return list;
}

juce::var CliListing::toJson (const Outcome& outcome)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("port", outcome.port);
    // A missing name becomes null rather than an empty string.
    object->setProperty ("name", outcome.name.has_value() ? juce::var (*outcome.name) : juce::var());
    object->setProperty ("ok", outcome.ok);
    object->setProperty ("message", outcome.message);
    return juce::var (object);
}

juce::var CliListing::toJson (const juce::Array<Outcome>& outcomes)
{
    juce::Array<juce::var> list;
    for (const auto& outcome : outcomes)
        list.add (toJson (outcome));
    return list;
}

juce::String CliListing::toLine (const Entry& entry)
{
    // Quoting the names with JSON escaping keeps spaces and newlines inside them from breaking up
    // the line.
    juce::String line = entry.port + "  " + CliJson::quote (entry.name) + "  firmware " + CliJson::quote (entry.firmware);
    // Incompatible firmware gets no slots or current slot.
    if (! entry.compatible)
        return line + "  incompatible firmware";

    line << "  slots";
    for (int i = 0; i < slotCount; ++i)
        line << " " << CliJson::quote (slotName (entry.slots, i));

    const auto current = currentSlotValue (entry.currentSlot);
    line << "  current " << (current.isVoid() ? juce::String ("unknown") : current.toString());
    return line;
}

juce::String CliListing::oneLine (const juce::String& text)
{
    // Trimmed non-empty lines joined by spaces: "a\n  b\n\n" gives "a b".
    auto lines = juce::StringArray::fromLines (text);
    lines.trim();
    lines.removeEmptyStrings();
    return lines.joinIntoString (" ");
}
