#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Where an upload's filters came from, as the user chose them.
struct UploadSource
{
    juce::String file;   // the file's name, without its folder
    juce::String sha256; // of the file's bytes, 64 lower-case hex digits
    juce::String profile;
    juce::String channel;

    // The file's name and hash (read again, at most 16 MiB; empty hash when it cannot be read).
    static UploadSource of (const juce::File& file, const juce::String& profile, const juce::String& channel);
};

// What Trellis has put into one filter set of a loudspeaker: its working
// filters or one of its profile slots.
struct FilterRecord
{
    // False when nobody here knows what the set holds: never recorded, formatted,
    // or changed by a transfer that did not end.
    bool known = false;
    juce::String slotName;          // the name sent with "STR" (slots only)
    std::vector<std::string> lines; // the "BQD" lines sent, without their line feed, in order
    UploadSource source;            // empty for measurement mode's pass-through lines
    juce::Time time;

    bool operator== (const FilterRecord& other) const;
};

// The upload record of one loudspeaker: what its working filters and its four
// slots hold, as far as Trellis (window or trellis-cli) put it there. Kept as
// one small JSON file per loudspeaker in $XDG_DATA_HOME/VireoAudioTrellis/
// (~/.local/share by default), named after the loudspeaker's key: its USB
// serial number where the system gives one, else its name.
//
// The operations change it only after the loudspeaker has confirmed: a
// completed transfer sets the working filters, "STR" copies them into the
// slot, "RD" makes them the slot's, measurement mode makes them pass-through,
// "FRMT" forgets every slot.
class UploadRecord
{
public:
    static constexpr int slotCount = 4;
    // A record file is a few kilobytes; a larger one is not read.
    static constexpr size_t maxFileBytes = 256 * 1024;

    FilterRecord working;
    std::array<FilterRecord, slotCount> slots;

    // Transitions, each after the loudspeaker confirmed it.
    void transferred (std::vector<std::string> lines, const UploadSource& source);
    void workingUnknown();
    void stored (int slot, const juce::String& name);
    void recalled (int slot); // -1: the factory setting, whose filters are not known here
    void formatted();

    // A slot's lines when they are known and the loudspeaker still shows the
    // name they were stored under; nothing when it was changed elsewhere.
    std::optional<std::vector<std::string>> linesOf (int slot, const juce::String& nameOnLoudspeaker) const;

    juce::String toJsonText() const;
    // Nothing for text that is not a record (within the JSON parser's limits, types checked).
    static std::optional<UploadRecord> fromJsonText (const juce::String& text);

    // Whether `line` is an upload line (without line feed) for section `index`:
    // "BQD" and seven fields of eight upper-case hex digits.
    static bool isUploadLine (const std::string& line, int index);
    // Whether `lines` could have been sent in one transfer.
    static bool areUploadLines (const std::vector<std::string>& lines);

    // The folder of the record files.
    static juce::File folder();
    // "usb-<serial>" when the port has a USB serial number, else "name-<name>"; empty when neither is known.
    static juce::String keyFor (const juce::String& port, const juce::String& loudspeakerName);
    // The key as a file name of its own: every byte outside A-Z a-z 0-9 . _ - as %XX, long keys shortened with a hash.
    static juce::String fileNameFor (const juce::String& key);

    // The record kept under the key; an empty one when there is none or it cannot be read.
    static UploadRecord load (const juce::String& key);
    bool save (const juce::String& key, juce::String* error = nullptr) const;

    // Loads the loudspeaker's record, applies `change` and saves it; one at a
    // time in this process. Does nothing when the loudspeaker has no key.
    static void update (const juce::String& port, const juce::String& loudspeakerName, const std::function<void (UploadRecord&)>& change);

    // After the loudspeaker took a new name: a record kept under its name
    // follows it (a record under its USB serial number stays where it is).
    static void renamed (const juce::String& port, const juce::String& oldName, const juce::String& newName);

    // SHA-256 as 64 lower-case hex digits.
    static juce::String sha256Of (const void* data, size_t size);
};
