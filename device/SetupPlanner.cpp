/*
 * Pairs each loudspeaker in a setup file with a plugged-in one and turns a slot-by-slot comparison
 * into Steps of differences, uploads and a slot to recall. plan walks the file in order and marks
 * present loudspeakers as taken, so no two entries claim the same one. planLines, outcomeLines and
 * diffLines turn Steps into the shared wording. describe and the text helpers go the other way,
 * building a file entry and messages from what is plugged in.
 */
#include "device/SetupPlanner.h"

#include <algorithm>

namespace
{
juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

// The plugged-in loudspeaker meant by the file's entry, not taken by an earlier entry.
int findPresent (const StudioSetup::Loudspeaker& wanted, const std::vector<SetupPlanner::Present>& present, const std::vector<bool>& taken)
{
    // Prefers an untaken loudspeaker of the same name on the file's port, otherwise the first
    // untaken one of that name; returns -1 when there is none.
    int byName = -1;
    for (size_t i = 0; i < present.size(); ++i)
    {
        if (taken[i] || present[i].name != wanted.name)
            continue;
        if (present[i].port == wanted.port)
            return (int) i;
        if (byName < 0)
            byName = (int) i;
    }
    return byName;
}

// Adds this slot's differences to step, and queues an upload when the file holds lines that the
// loudspeaker does not hold or might not hold.
void compareSlot (const StudioSetup::Slot& wanted, int k, const SetupPlanner::Present& present, SetupPlanner::Step& step)
{
    const auto label = SetupPlanner::slotText (k) + ": ";
    // Assumes slotNames has an entry for every slot index up to slotCount - 1.
    const auto nameHere = present.slotNames[k];
    const auto linesHere = present.record.linesOf (k, nameHere);
    const bool nameDiffers = nameHere != wanted.name;

    // A file slot without lines is compared by name only; a differing name is reported and listed
    // as not restorable, and it is never uploaded.
    if (! wanted.lines.has_value())
    {
        if (nameDiffers)
        {
            step.differences.add (label + "named " + quoted (nameHere) + " here, " + quoted (wanted.name) + " in the file; the file does not hold its filters, so it cannot be restored");
            step.cannotRestore.add (SetupPlanner::slotText (k) + " " + quoted (wanted.name));
        }
        return;
    }

    bool upload = false;
    if (nameDiffers)
    {
        step.differences.add (label + "named " + quoted (nameHere) + " here, " + quoted (wanted.name) + " in the file");
        upload = true;
    }
    // When the record has no lines for the slot under its present name, an upload is always
    // queued, since the file's lines cannot be confirmed.
    if (! linesHere.has_value())
    {
        // Said once: a renamed slot's filters are unknown anyway.
        if (! nameDiffers)
            step.differences.add (label + "what it holds is not known here (not uploaded by Trellis, formatted, or changed elsewhere)");
        upload = true;
    }
    else if (*linesHere != *wanted.lines)
    {
        step.differences.add (label + "holds other filters than the file's");
        upload = true;
    }

    if (upload)
        step.uploads.push_back ({ k, wanted.name, *wanted.lines });
}
} // namespace

SetupPlanner::Present SetupPlanner::Present::of (const juce::String& port, const LoudspeakerSession::State& state)
{
    Present p;
    p.port = port;
    p.name = state.name;
    p.firmware = state.firmwareText;
    p.slotNames = state.slotNames;
    p.currentSlot = state.currentSlot;
    // The upload record is looked up under a key made from both the port and the loudspeaker's
    // name.
    p.record = UploadRecord::load (UploadRecord::keyFor (port, state.name));
    return p;
}

juce::String SetupPlanner::slotText (int slot)
{
    // -1 reads as the factory setting; other values count from one, so 1 gives "slot 2".
    return slot == -1 ? juce::String ("the factory setting") : "slot " + juce::String (slot + 1);
}

juce::String SetupPlanner::currentText (const std::optional<int>& slot)
{
    return slot.has_value() ? slotText (*slot) : juce::String ("not known");
}

std::vector<SetupPlanner::Step> SetupPlanner::plan (const StudioSetup& setup, const std::vector<Present>& present)
{
    std::vector<Step> steps;
    std::vector<bool> taken (present.size(), false);

    // File order decides precedence: an earlier entry takes its loudspeaker before later entries
    // of the same name can.
    for (size_t i = 0; i < setup.loudspeakers.size(); ++i)
    {
        const auto& wanted = setup.loudspeakers[i];
        Step step;
        step.fileIndex = (int) i;
        step.presentIndex = findPresent (wanted, present, taken);
        // A missing loudspeaker gets one difference and nothing to apply.
        if (step.presentIndex < 0)
        {
            step.differences.add ("not plugged in");
            steps.push_back (std::move (step));
            continue;
        }
        taken[(size_t) step.presentIndex] = true;

        const auto& here = present[(size_t) step.presentIndex];
        for (int k = 0; k < StudioSetup::slotCount; ++k)
            compareSlot (wanted.slots[(size_t) k], k, here, step);

        // A file without a current slot never asks for a switch. A loudspeaker whose current slot
        // is unknown differs from any slot the file names. A recall also follows any upload.
        const bool currentDiffers = wanted.current.has_value() && wanted.current != here.currentSlot;
        if (currentDiffers)
            step.differences.add ("current slot: " + currentText (here.currentSlot) + " here, " + currentText (wanted.current) + " in the file");
        // An upload leaves its lines in the working filters: the current slot is recalled after it.
        if (wanted.current.has_value() && (currentDiffers || ! step.uploads.empty()))
            step.recall = wanted.current;

        steps.push_back (std::move (step));
    }
    return steps;
}

bool SetupPlanner::allMatch (const std::vector<Step>& steps)
{
    // An empty list of steps counts as all matching.
    return std::all_of (steps.begin(), steps.end(), [] (const Step& step)
                        { return step.matches(); });
}

juce::StringArray SetupPlanner::Step::planLines() const
{
    juce::StringArray lines;
    // A missing loudspeaker gets this single line, whatever else the step holds.
    if (isMissing())
        return { "not plugged in; left out" };

    for (const auto& upload : uploads)
        lines.add ("upload " + slotText (upload.slot) + " " + quoted (upload.name) + " (" + juce::String ((int) upload.lines.size()) + " filter lines)");
    for (const auto& slot : cannotRestore)
        lines.add ("cannot restore " + slot + ": the file does not hold its filters; left alone");
    if (recall.has_value())
        lines.add ("switch to " + slotText (*recall));
    if (lines.isEmpty())
        lines.add ("nothing to do");
    return lines;
}

juce::StringArray SetupPlanner::Step::outcomeLines() const
{
    juce::StringArray lines;
    // Differences are kept, and slots that cannot be restored are repeated as their own sentences
    // after them.
    if (matches())
        lines.add ("matches");
    lines.addArray (differences);
    for (const auto& slot : cannotRestore)
        lines.add ("cannot restore " + slot + ": the file does not hold its filters; left alone");
    return lines;
}

namespace
{
// A plan line that sends something, as opposed to what is left alone or missing.
bool isAction (const juce::String& planLine)
{
    // Recognises actions by the fixed openings that planLines gives upload and switch lines.
    return planLine.startsWith ("upload ") || planLine.startsWith ("switch to ");
}
} // namespace

juce::StringArray SetupPlanner::diffLines (const std::vector<Step>& steps, const Label& label, bool withPlan)
{
    juce::StringArray lines;
    for (const auto& step : steps)
    {
        const auto name = label (step);
        if (step.matches())
            lines.add (name + ": matches");
        for (const auto& line : step.differences)
            lines.add (name + ": " + line);
        // Plan lines are added only for steps that do not match, with actions prefixed, e.g.
        // "Left: would switch to slot 2".
        if (withPlan && ! step.matches())
            for (const auto& line : step.planLines())
                lines.add (name + ": " + (isAction (line) ? "would " + line : line));
    }
    return lines;
}

LoudspeakerSession::UploadRequest SetupPlanner::requestFor (const Upload& upload, const juce::File& setupFile, bool stayMuted)
{
    LoudspeakerSession::UploadRequest request;
    request.lines = upload.lines;
    request.slot = upload.slot;
    request.name = upload.name;
    request.stayMuted = stayMuted;
    // The setup file and the slot's name are recorded as the source of the lines.
    request.source = UploadSource::of (setupFile, upload.name, {});
    return request;
}

juce::String SetupPlanner::savedText (const StudioSetup::Loudspeaker& saved)
{
    int known = 0;
    // Counts the slots whose lines are known; the total in the text is a fixed 4.
    for (const auto& slot : saved.slots)
        known += slot.lines.has_value() ? 1 : 0;
    return "saved; the filters of " + juce::String (known) + " of 4 slots are known";
}

juce::String SetupPlanner::savedFileText (int loudspeakerCount, const juce::File& file)
{
    // A count of one reads "Saved 1 loudspeaker to ..."; any other count takes the plural.
    return "Saved " + juce::String (loudspeakerCount) + " loudspeaker" + (loudspeakerCount == 1 ? "" : "s") + " to " + file.getFullPathName();
}

StudioSetup::Loudspeaker SetupPlanner::describe (const Present& present)
{
    StudioSetup::Loudspeaker loudspeaker;
    loudspeaker.name = present.name;
    loudspeaker.port = present.port;
    loudspeaker.firmware = present.firmware;
    for (int k = 0; k < StudioSetup::slotCount; ++k)
    {
        auto& slot = loudspeaker.slots[(size_t) k];
        slot.name = present.slotNames[k];
        // Lines come from the record for slot k under its current name; without them the slot is
        // saved with its lines unknown.
        slot.lines = present.record.linesOf (k, slot.name);
    }
    loudspeaker.current = present.currentSlot;
    return loudspeaker;
}
