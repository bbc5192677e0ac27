/*
 * Converts a StudioSetup to and from its JSON file format and reads or writes it through the file
 * helpers. parse checks size, strict UTF-8 and the parser limits before parsing the JSON. A Reader
 * then walks the document, stops at the first problem and returns it, prefixed with where it was
 * found. toJsonText writes the fields the Reader reads, and write stores that text through
 * AtomicFile.
 */
#include "device/StudioSetup.h"

#include "base/AtomicFile.h"
#include "base/InputFile.h"
#include "base/Utf8Text.h"
#include "device/UploadRecord.h"
#include "profiles/JsonParserLimits.h"

namespace
{
constexpr const char* formatName = "vireo-trellis-setup";
constexpr int formatVersion = 1;
// Names reach the loudspeaker in command lines: 255 bytes at most there; a file may hold a little more.
constexpr int maxTextLength = 1024;

// An unknown slot becomes null and -1 becomes "factory"; slot indexes count from one, so 2 is
// written as 3.
juce::var currentToVar (const std::optional<int>& current)
{
    if (! current.has_value())
        return {};
    if (*current == -1)
        return "factory";
    return *current + 1;
}

juce::var slotToVar (const StudioSetup::Slot& slot)
{
    // The var takes the reference-counted object, so no delete is needed.
    auto* object = new juce::DynamicObject();
    object->setProperty ("name", slot.name);
    if (slot.lines.has_value())
    {
        juce::Array<juce::var> lines;
        for (const auto& line : *slot.lines)
            lines.add (juce::String (line));
        object->setProperty ("lines", lines);
    }
    else
    {
        // Unknown lines are written as null rather than left out.
        object->setProperty ("lines", juce::var());
    }
    return juce::var (object);
}

// Reads one setup document; every step names what is wrong.
class Reader
{
public:
    StudioSetup::Parsed read (const juce::var& document)
    {
        StudioSetup setup;
        // Each check returns at its first failure, so only one problem is ever reported.
        if (document.getDynamicObject() == nullptr)
            return fail ("not a JSON object");
        // Both the value and its type are checked.
        if (document["format"].toString() != formatName || ! document["format"].isString())
            return fail ("not a Trellis setup file (\"format\" is not \"vireo-trellis-setup\")");
        // Only the integer 1 is accepted; the message shows whatever value was found, e.g. 2.
        if (! document["version"].isInt() || (int) document["version"] != formatVersion)
            return fail ("setup file version " + document["version"].toString() + " is not known here (version 1 is)");

        const auto* list = document["loudspeakers"].getArray();
        if (list == nullptr)
            return fail ("\"loudspeakers\" is not a list");
        if (list->size() > StudioSetup::maxLoudspeakers)
            return fail ("more than " + juce::String (StudioSetup::maxLoudspeakers) + " loudspeakers");

        for (int i = 0; i < list->size(); ++i)
        {
            where = "loudspeaker " + juce::String (i + 1) + ": ";
            StudioSetup::Loudspeaker loudspeaker;
            // On failure, problem already holds the entry's prefix; where is set for each entry,
            // so messages read "loudspeaker 2: ..." until the name is known.
            if (! readLoudspeaker (list->getReference (i), loudspeaker))
                return fail (problem);
            setup.loudspeakers.push_back (std::move (loudspeaker));
        }

        where = {};
        // An absent linkGroup leaves it unset; a present list, even an empty one, sets it, and
        // every member must be text.
        const auto& group = document["linkGroup"];
        if (! group.isVoid())
        {
            const auto* names = group.getArray();
            if (names == nullptr || names->size() > StudioSetup::maxLoudspeakers)
                return fail ("\"linkGroup\" is not a list of names");
            setup.linkGroup.emplace();
            for (const auto& name : *names)
            {
                if (! isText (name))
                    return fail ("\"linkGroup\" is not a list of names");
                setup.linkGroup->add (name.toString());
            }
        }

        // The error is empty on success.
        return { std::move (setup), {} };
    }

private:
    // Length is counted in characters, not bytes.
    static bool isText (const juce::var& value) { return value.isString() && value.toString().length() <= maxTextLength; }

    // Returns false so callers can return its result directly; where supplies the prefix.
    bool problemIs (const juce::String& text)
    {
        problem = where + text;
        return false;
    }

    // An absent optional key leaves into unchanged; a present value must be text either way.
    bool text (const juce::var& object, const char* key, juce::String& into, bool required)
    {
        const auto& value = object[key];
        if (value.isVoid() && ! required)
            return true;
        if (! isText (value))
            return problemIs ("\"" + juce::String (key) + "\" is not a text");
        into = value.toString();
        return true;
    }

    bool readLoudspeaker (const juce::var& value, StudioSetup::Loudspeaker& into)
    {
        if (value.getDynamicObject() == nullptr)
            return problemIs ("not an object");
        if (! text (value, "name", into.name, true) || ! text (value, "port", into.port, false)
            || ! text (value, "firmware", into.firmware, false))
            return false;
        // An empty name is refused; once the name is known, later messages name the loudspeaker
        // instead of its position.
        if (into.name.isEmpty())
            return problemIs ("\"name\" is empty");
        where = "loudspeaker \"" + into.name + "\": ";

        const auto* slots = value["slots"].getArray();
        // Exactly slotCount entries are required; fewer or more are refused.
        if (slots == nullptr || slots->size() != StudioSetup::slotCount)
            return problemIs ("\"slots\" is not a list of four slots");
        for (int k = 0; k < StudioSetup::slotCount; ++k)
            if (! readSlot (slots->getReference (k), k, into.slots[(size_t) k]))
                return false;

        return readCurrent (value["current"], into.current);
    }

    bool readSlot (const juce::var& value, int k, StudioSetup::Slot& into)
    {
        const auto label = "slot " + juce::String (k + 1) + ": ";
        if (value.getDynamicObject() == nullptr || ! isText (value["name"]))
            return problemIs (label + "\"name\" is not a text");
        into.name = value["name"].toString();

        const auto& lines = value["lines"];
        // Absent lines leave into.lines unset.
        if (lines.isVoid())
            return true;
        const auto* list = lines.getArray();
        if (list == nullptr)
            return problemIs (label + "\"lines\" is neither a list nor null");

        std::vector<std::string> read;
        for (const auto& line : *list)
        {
            // The count is checked before each push, so a 21st line is refused before it is
            // converted.
            if (! line.isString() || read.size() >= 20)
                return problemIs (label + "\"lines\" are not filter lines");
            read.push_back (line.toString().toStdString());
        }
        // The format of every line is left to UploadRecord::areUploadLines.
        if (! UploadRecord::areUploadLines (read))
            return problemIs (label + "\"lines\" are not filter lines (\"BQD\", the section's index, six fields of eight hex digits)");
        into.lines = std::move (read);
        return true;
    }

    bool readCurrent (const juce::var& value, std::optional<int>& into)
    {
        if (value.isVoid())
            return true;
        // Only the exact lowercase text "factory" means the factory setting, which is stored as
        // -1.
        if (value.isString() && value.toString() == "factory")
        {
            into = -1;
            return true;
        }
        // File slots 1 to 4 are stored as indexes 0 to 3, e.g. 2 becomes 1.
        if (value.isInt() && (int) value >= 1 && (int) value <= StudioSetup::slotCount)
        {
            into = (int) value - 1;
            return true;
        }
        return problemIs ("\"current\" is not 1, 2, 3, 4, \"factory\" or null");
    }

    static StudioSetup::Parsed fail (const juce::String& error) { return { std::nullopt, error }; }

    // where prefixes every problem; it is reset before the linkGroup checks, so those messages
    // name no loudspeaker.
    juce::String where, problem;
};
} // namespace

juce::String StudioSetup::toJsonText() const
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("format", formatName);
    object->setProperty ("version", formatVersion);

    juce::Array<juce::var> list;
    for (const auto& loudspeaker : loudspeakers)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("name", loudspeaker.name);
        // Port and firmware are always written, even when empty.
        entry->setProperty ("port", loudspeaker.port);
        entry->setProperty ("firmware", loudspeaker.firmware);
        juce::Array<juce::var> slotList;
        for (const auto& slot : loudspeaker.slots)
            slotList.add (slotToVar (slot));
        entry->setProperty ("slots", slotList);
        entry->setProperty ("current", currentToVar (loudspeaker.current));
        list.add (juce::var (entry));
    }
    object->setProperty ("loudspeakers", list);

    // linkGroup is written only when set, just as the Reader treats its absence as unset.
    if (linkGroup.has_value())
    {
        juce::Array<juce::var> group;
        for (const auto& name : *linkGroup)
            group.add (name);
        object->setProperty ("linkGroup", group);
    }
    // A line feed follows the JSON text.
    return juce::JSON::toString (juce::var (object)) + "\n";
}

StudioSetup::Parsed StudioSetup::parse (const void* data, size_t size)
{
    // The limit is checked before decoding; the message divides it by 1024 with integer division.
    if (size > maxFileBytes)
        return { std::nullopt, "larger than " + juce::String ((int) (maxFileBytes / 1024)) + " KiB" };

    // Strict decoding refuses invalid UTF-8 instead of replacing it.
    const auto text = Utf8Text::decodeStrict (static_cast<const char*> (data), size);
    if (! text.has_value())
        return { std::nullopt, "not UTF-8 text" };
    // The parser limits and a single-document check run before juce::JSON parses the text.
    if (! JsonParserLimits::admits (*text) || ! JsonParserLimits::isSingleDocument (*text))
        return { std::nullopt, "not one JSON document within the reader's limits" };

    juce::var document;
    if (const auto parsed = juce::JSON::parse (*text, document); parsed.failed())
        return { std::nullopt, "not valid JSON: " + parsed.getErrorMessage() };

    // A fresh Reader each time starts with empty where and problem.
    return Reader().read (document);
}

StudioSetup::Parsed StudioSetup::read (const juce::File& file)
{
    const auto read = InputFile::read (file, maxFileBytes);
    // A refused read becomes the Parsed error text.
    if (const auto* refusal = std::get_if<InputFile::Refusal> (&read))
        return { std::nullopt, InputFile::describe (*refusal) };
    // Otherwise the variant holds the file's bytes.
    const auto& bytes = std::get<juce::MemoryBlock> (read);
    return parse (bytes.getData(), bytes.getSize());
}

bool StudioSetup::write (const juce::File& file, juce::String* error) const
{
    // The error pointer is passed on to AtomicFile::write.
    return AtomicFile::write (file, toJsonText(), error);
}
