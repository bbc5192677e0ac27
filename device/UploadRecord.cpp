/*
 * Keeps each loudspeaker's upload record as a JSON file and moves it between memory and disk. The
 * transition methods change `working` and `slots` in memory only. update joins them to the file:
 * keyFor picks the key, load reads folder()/fileNameFor(key) and falls back to an empty record on
 * any problem, `change` runs, and save writes the result, all under one process-wide mutex.
 * fromJsonText refuses any record whose lines fail areUploadLines, so lines read back are BQD
 * lines numbered from 0. renamed moves a file kept under a name key.
 */
#include "device/UploadRecord.h"

#include "base/Log.h"
#include "profiles/JsonParserLimits.h"
#include "device/UploadLine.h"
#include "base/AtomicFile.h"
#include "base/InputFile.h"
#include "serial/UsbSerialNumber.h"
#include "base/Utf8Text.h"

#include <cryptopp/sha.h>

#include <mutex>

namespace
{
constexpr const char* formatName = "vireo-trellis-upload-record";
constexpr int formatVersion = 1;
// The longest file name made of a key; longer keys keep their start and a hash.
constexpr int maxFileNameLength = 160;

// Only these bytes pass unescaped, so no path separator can reach a record file name.
bool isPlainFileNameCharacter (char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

juce::var linesToVar (const std::vector<std::string>& lines)
{
    juce::Array<juce::var> list;
    for (const auto& line : lines)
        list.add (juce::String (line));
    return list;
}

// An unknown set is written as an empty var, which filterRecordFromVar reads back as an unknown
// record. Only slots carry a name, so the working set is written without one.
juce::var filterRecordToVar (const FilterRecord& record, bool withName)
{
    if (! record.known)
        return {};

    auto* object = new juce::DynamicObject();
    if (withName)
        object->setProperty ("name", record.slotName);
    object->setProperty ("lines", linesToVar (record.lines));
    object->setProperty ("file", record.source.file);
    object->setProperty ("sha256", record.source.sha256);
    object->setProperty ("profile", record.source.profile);
    object->setProperty ("channel", record.source.channel);
    object->setProperty ("time", record.time.toISO8601 (true));
    return juce::var (object);
}

// A missing key leaves `into` as it was and still succeeds; only a present value that is not a
// string fails.
bool stringAt (const juce::var& object, const char* key, juce::String& into)
{
    const auto& value = object[key];
    if (value.isVoid())
        return true;
    if (! value.isString())
        return false;
    into = value.toString();
    return true;
}

// An empty value means an unknown set. Otherwise it must be an object whose "lines" holds at most
// maxSections strings, each a valid BQD line for its position.
std::optional<FilterRecord> filterRecordFromVar (const juce::var& value)
{
    FilterRecord record;
    if (value.isVoid())
        return record;
    if (value.getDynamicObject() == nullptr)
        return std::nullopt;

    const auto* lines = value["lines"].getArray();
    if (lines == nullptr || lines->size() > UploadLine::maxSections)
        return std::nullopt;
    for (const auto& line : *lines)
    {
        if (! line.isString())
            return std::nullopt;
        record.lines.push_back (line.toString().toStdString());
    }
    if (! UploadRecord::areUploadLines (record.lines))
        return std::nullopt;

    juce::String time;
    if (! stringAt (value, "name", record.slotName) || ! stringAt (value, "file", record.source.file)
        || ! stringAt (value, "sha256", record.source.sha256) || ! stringAt (value, "profile", record.source.profile)
        || ! stringAt (value, "channel", record.source.channel) || ! stringAt (value, "time", time))
        return std::nullopt;

    record.time = juce::Time::fromISO8601 (time);
    record.known = true;
    return record;
}

// A function-local static is created on first use, so it exists before any update locks it.
std::mutex& updateLock()
{
    static std::mutex lock;
    return lock;
}
} // namespace

UploadSource UploadSource::of (const juce::File& file, const juce::String& profile, const juce::String& channel)
{
    constexpr size_t maxHashedBytes = 16 * 1024 * 1024;
    UploadSource source{ file.getFileName(), {}, profile, channel };
    const auto read = InputFile::read (file, maxHashedBytes);
    if (const auto* bytes = std::get_if<juce::MemoryBlock> (&read))
        source.sha256 = UploadRecord::sha256Of (bytes->getData(), bytes->getSize());
    return source;
}

bool FilterRecord::operator== (const FilterRecord& other) const
{
    return known == other.known && slotName == other.slotName && lines == other.lines && source.file == other.source.file
        && source.sha256 == other.source.sha256 && source.profile == other.source.profile
        && source.channel == other.source.channel && time == other.time;
}

//==============================================================================
void UploadRecord::transferred (std::vector<std::string> lines, const UploadSource& source)
{
    // Starts from an empty record so that a slot name or source left over from before does not
    // survive.
    working = FilterRecord();
    working.known = true;
    working.lines = std::move (lines);
    working.source = source;
    working.time = juce::Time::getCurrentTime();
}

void UploadRecord::workingUnknown()
{
    working = FilterRecord();
}

// An out-of-range slot is ignored. The working set is copied together with its known flag, so
// storing unknown working filters makes the slot unknown.
void UploadRecord::stored (int slot, const juce::String& name)
{
    if (! juce::isPositiveAndBelow (slot, slotCount))
        return;
    auto& into = slots[(size_t) slot];
    into = working;
    into.slotName = name;
}

// The working set has no name, so the slot's name is dropped. Any other slot, such as -1 for the
// factory setting, leaves the working filters unknown.
void UploadRecord::recalled (int slot)
{
    if (juce::isPositiveAndBelow (slot, slotCount))
    {
        working = slots[(size_t) slot];
        working.slotName = {};
    }
    else
    {
        working = FilterRecord();
    }
}

void UploadRecord::formatted()
{
    slots.fill (FilterRecord());
}

std::optional<std::vector<std::string>> UploadRecord::linesOf (int slot, const juce::String& nameOnLoudspeaker) const
{
    if (! juce::isPositiveAndBelow (slot, slotCount))
        return std::nullopt;
    const auto& record = slots[(size_t) slot];
    // A name that differs from the stored one means the slot may have been overwritten outside
    // Trellis, so its lines are not trusted.
    if (! record.known || record.slotName != nameOnLoudspeaker)
        return std::nullopt;
    return record.lines;
}

//==============================================================================
juce::String UploadRecord::toJsonText() const
{
    // The format name and version written here are the ones fromJsonText requires; the text ends
    // with a line feed.
    auto* object = new juce::DynamicObject();
    object->setProperty ("format", formatName);
    object->setProperty ("version", formatVersion);
    object->setProperty ("working", filterRecordToVar (working, false));
    juce::Array<juce::var> slotList;
    for (const auto& slot : slots)
        slotList.add (filterRecordToVar (slot, true));
    object->setProperty ("slots", slotList);
    return juce::JSON::toString (juce::var (object)) + "\n";
}

std::optional<UploadRecord> UploadRecord::fromJsonText (const juce::String& text)
{
    // Size, nesting and single-document limits are checked before the JSON parser sees the text.
    if (! JsonParserLimits::admits (text) || ! JsonParserLimits::isSingleDocument (text))
        return std::nullopt;

    juce::var parsed;
    if (juce::JSON::parse (text, parsed).failed() || parsed.getDynamicObject() == nullptr)
        return std::nullopt;
    // The version must be the integer 1; a string or a fraction is refused.
    if (parsed["format"].toString() != formatName || ! parsed["version"].isInt() || (int) parsed["version"] != formatVersion)
        return std::nullopt;

    UploadRecord record;
    const auto working = filterRecordFromVar (parsed["working"]);
    const auto* slotList = parsed["slots"].getArray();
    // Exactly slotCount slots, each of which must read back or the whole record is refused.
    if (! working.has_value() || slotList == nullptr || slotList->size() != slotCount)
        return std::nullopt;
    record.working = *working;
    // The working set never carries a slot name, even when the file gives one.
    record.working.slotName = {};

    for (int i = 0; i < slotCount; ++i)
    {
        const auto slot = filterRecordFromVar (slotList->getReference (i));
        if (! slot.has_value())
            return std::nullopt;
        record.slots[(size_t) i] = *slot;
    }
    return record;
}

// Upper-case hex only, the index field must equal the line's position and the zero field must be
// zero. Example: the first line of a transfer starts with "BQD00000000" followed by "00000000".
bool UploadRecord::isUploadLine (const std::string& line, int index)
{
    // The same 59 characters as UploadLine's line length.
    constexpr size_t length = 3 + 7 * 8;
    if (line.size() != length || line.compare (0, 3, "BQD") != 0)
        return false;
    for (size_t i = 3; i < length; ++i)
        if (! ((line[i] >= '0' && line[i] <= '9') || (line[i] >= 'A' && line[i] <= 'F')))
            return false;
    const auto decoded = UploadLine::decode (line);
    return decoded.has_value() && decoded->index == (uint32_t) index && decoded->zero == 0;
}

bool UploadRecord::areUploadLines (const std::vector<std::string>& lines)
{
    // An empty list passes; a longer list than one transfer can send does not.
    if (lines.size() > (size_t) UploadLine::maxSections)
        return false;
    for (size_t k = 0; k < lines.size(); ++k)
        if (! isUploadLine (lines[k], (int) k))
            return false;
    return true;
}

//==============================================================================
juce::File UploadRecord::folder()
{
    // XDG_DATA_HOME counts only when it is absolute; an empty or relative value falls back to
    // ~/.local/share.
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    const auto base = juce::File::isAbsolutePath (dataHome)
        ? juce::File (dataHome)
        : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    return base.getChildFile ("VireoAudioTrellis");
}

juce::String UploadRecord::keyFor (const juce::String& port, const juce::String& loudspeakerName)
{
    // A USB serial number is used first because it stays the same when the loudspeaker is renamed.
    if (const auto serial = UsbSerialNumber::of (port); serial.isNotEmpty())
        return "usb-" + serial;
    if (loudspeakerName.isNotEmpty())
        return "name-" + loudspeakerName;
    return {};
}

juce::String UploadRecord::fileNameFor (const juce::String& key)
{
    juce::String name;
    const char* bytes = key.toRawUTF8();
    // The key is walked as UTF-8 bytes, so one non-ASCII character becomes several %XX. Example:
    // "name-Left Top" gives "name-Left%20Top.json".
    for (size_t i = 0; bytes[i] != 0; ++i)
    {
        const auto c = bytes[i];
        if (isPlainFileNameCharacter (c))
            name << juce::String::charToString ((juce::juce_wchar) (unsigned char) c);
        else
            name << "%" << juce::String::toHexString ((int) (unsigned char) c).paddedLeft ('0', 2).toUpperCase();
    }

    // Longer names keep their first 140 characters, then "~" and 16 hex digits of the key's hash,
    // at most 157 characters before ".json". The hash covers the whole key, so keys that share a
    // long start still get different names.
    if (name.length() > maxFileNameLength)
    {
        // When a '%' falls in the last two characters of the cut, the cut moves before it so that
        // no half escape remains.
        auto start = name.substring (0, maxFileNameLength - 20);
        // Not in the middle of a %XX.
        if (const auto percent = start.lastIndexOfChar ('%'); percent >= start.length() - 2)
            start = start.substring (0, percent);
        name = start + "~" + sha256Of (key.toRawUTF8(), key.getNumBytesAsUTF8()).substring (0, 16);
    }
    return name + ".json";
}

UploadRecord UploadRecord::load (const juce::String& key)
{
    // A loudspeaker without a key has no record file.
    if (key.isEmpty())
        return {};

    const auto file = folder().getChildFile (fileNameFor (key));
    const auto read = InputFile::read (file, maxFileBytes);
    if (const auto* refusal = std::get_if<InputFile::Refusal> (&read))
    {
        // A missing file is the normal case for a loudspeaker not seen before, so it is not
        // logged.
        if (*refusal != InputFile::Refusal::missing)
            printToLog ("Upload record " + file.getFullPathName() + ": " + InputFile::describe (*refusal) + "\n");
        return {};
    }

    const auto& bytes = std::get<juce::MemoryBlock> (read);
    const auto text = Utf8Text::decodeStrict (static_cast<const char*> (bytes.getData()), bytes.getSize());
    // Text that is not strict UTF-8 or not a valid record is logged and replaced by an empty
    // record, which the next save writes over it.
    auto record = text.has_value() ? fromJsonText (*text) : std::nullopt;
    if (! record.has_value())
    {
        printToLog ("Upload record " + file.getFullPathName() + " is not a valid record; it starts anew\n");
        return {};
    }
    return *record;
}

bool UploadRecord::save (const juce::String& key, juce::String* error) const
{
    return AtomicFile::write (folder().getChildFile (fileNameFor (key)), toJsonText(), error);
}

void UploadRecord::update (const juce::String& port, const juce::String& loudspeakerName, const std::function<void (UploadRecord&)>& change)
{
    const auto key = keyFor (port, loudspeakerName);
    if (key.isEmpty())
        return;

    // The lock covers load, change and save together, so two updates in this process cannot lose
    // one another's change. Other processes are not covered.
    const std::lock_guard<std::mutex> guard (updateLock());
    auto record = load (key);
    change (record);
    juce::String error;
    if (! record.save (key, &error))
        printToLog ("Upload record not saved: " + error + "\n");
}

void UploadRecord::renamed (const juce::String& port, const juce::String& oldName, const juce::String& newName)
{
    const auto oldKey = keyFor (port, oldName);
    const auto newKey = keyFor (port, newName);
    // With an empty old name no name-keyed record can exist. When a USB serial number gives the
    // key, both keys are equal and nothing moves.
    if (oldName.isEmpty() || oldKey == newKey)
        return;

    const std::lock_guard<std::mutex> guard (updateLock());
    const auto from = folder().getChildFile (fileNameFor (oldKey));
    if (from.existsAsFile() && ! from.moveFileTo (folder().getChildFile (fileNameFor (newKey))))
        printToLog ("Upload record " + from.getFullPathName() + " could not follow the loudspeaker's new name\n");
}

juce::String UploadRecord::sha256Of (const void* data, size_t size)
{
    // The digest goes into a fixed array; toHexString with no grouping gives 64 lower-case hex
    // digits with nothing between them.
    std::array<CryptoPP::byte, CryptoPP::SHA256::DIGESTSIZE> digest{};
    CryptoPP::SHA256().CalculateDigest (digest.data(), static_cast<const CryptoPP::byte*> (data), size);
    return juce::String::toHexString (digest.data(), (int) digest.size(), 0);
}
