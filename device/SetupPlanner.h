#pragma once

#include "device/LoudspeakerSession.h"
#include "device/StudioSetup.h"
#include "device/UploadRecord.h"

#include <functional>
#include <optional>
#include <vector>

// Compares a setup file with the loudspeakers plugged in and their upload
// records, and says what it takes to make them match. Free of GUI code; the
// window and trellis-cli show the same words.
//
// A file's loudspeaker is the plugged-in loudspeaker of the same name (of
// several, the one on the file's port first). A slot matches when its name is
// the file's and, where the file knows its lines, the record says the
// loudspeaker holds exactly those. A slot the record does not know (never
// uploaded here, formatted, renamed elsewhere) does not match a file slot with
// lines. A file slot without lines cannot be restored: its name alone is
// compared.
class SetupPlanner
{
public:
    // A loudspeaker as it is now.
    struct Present
    {
        juce::String port;
        juce::String name;
        juce::String firmware;
        juce::StringArray slotNames;
        std::optional<int> currentSlot; // -1 factory, 0 to 3
        UploadRecord record;

        // As a session's state holds it since its handshake, with the record kept for it.
        static Present of (const juce::String& port, const LoudspeakerSession::State& state);
    };

    struct Upload
    {
        int slot = 0; // 0 to 3
        juce::String name;
        std::vector<std::string> lines;
    };

    struct Step
    {
        int fileIndex = 0;     // the loudspeaker's position in the file
        int presentIndex = -1; // in the list given; -1 when it is not plugged in
        juce::StringArray differences;
        std::vector<Upload> uploads;
        juce::StringArray cannotRestore; // "slot 3 \"Live\""
        std::optional<int> recall;       // the slot to switch to afterwards

        bool matches() const { return differences.isEmpty(); }
        bool isMissing() const { return presentIndex < 0; }
        // Whether anything would be sent.
        bool hasWork() const { return ! uploads.empty() || recall.has_value(); }
        // What applying would do, one line each ("nothing to do" for none).
        juce::StringArray planLines() const;
        // How it stands after applying: "matches", or what differs and what could not be restored.
        juce::StringArray outcomeLines() const;
    };

    // A step's loudspeaker as the user knows it, e.g. "Left (/dev/ttyACM0)".
    using Label = std::function<juce::String (const Step&)>;

    static std::vector<Step> plan (const StudioSetup& setup, const std::vector<Present>& present);
    static bool allMatch (const std::vector<Step>& steps);

    // What differs, one "<label>: <difference>" line each ("<label>: matches"
    // for a loudspeaker that does); `withPlan` adds "<label>: would <plan line>"
    // for those that do not.
    static juce::StringArray diffLines (const std::vector<Step>& steps, const Label& label, bool withPlan);

    // The upload that puts a file's slot back: its exact lines, stored under
    // its name; the setup file is recorded as where they came from.
    static LoudspeakerSession::UploadRequest requestFor (const Upload& upload, const juce::File& setupFile, bool stayMuted);

    // A loudspeaker's part of a setup file: the slot names and the current slot
    // as they are, each slot's lines from the record where it still holds them.
    static StudioSetup::Loudspeaker describe (const Present& present);
    // "saved; the filters of 3 of 4 slots are known"
    static juce::String savedText (const StudioSetup::Loudspeaker& saved);
    // "Saved 2 loudspeakers to /path/studio.json"
    static juce::String savedFileText (int loudspeakerCount, const juce::File& file);

    // "slot 2", "the factory setting"
    static juce::String slotText (int slot);
    static juce::String currentText (const std::optional<int>& slot);
};
