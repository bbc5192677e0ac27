/*
 * Implements the Setup menu's three actions over the loudspeaker list. Save describes each
 * connected, compatible loudspeaker through SetupPlanner and writes those entries, with the link
 * group by name, to a JSON file. Restore reads a file, plans steps against the connected
 * loudspeakers and asks for confirmation when anything differs. It then runs each loudspeaker's
 * uploads behind modal progress windows and queues slot switches whose completions arrive later.
 * Once the last switch has completed, it rebuilds the link group and shows an outcome found by
 * planning again. A weak reference is checked after every modal wait, since the menu may be
 * destroyed while one runs.
 */
#include "gui/SetupMenu.h"

#include "base/Log.h"
#include "gui/Dialogs.h"
#include "gui/UploadTask.h"

namespace
{
constexpr const char* saveTitle = "Save Setup";
constexpr const char* restoreTitle = "Restore Setup";
constexpr const char* historyTitle = "Upload History";
constexpr const char* setupPatterns = "*.json";
// Shared by the save and history boxes; save appends a sentence of its own.
constexpr const char* noLoudspeakerText = "No loudspeaker is connected.";

enum MenuItem
{
    // Ids start at 1 because a popup menu reports 0 when it is dismissed without a choice, and
    // chosen ignores 0.
    saveId = 1,
    restoreId,
    historyId
};

juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

// "slot 2 \"Mix\": from \"room.json\", profile \"Left\", channel \"L\", 2026-12-13 23:40:01"
juce::String historyLine (int slot, const juce::String& nameOnLoudspeaker, const FilterRecord& record)
{
    auto line = SetupPlanner::slotText (slot) + " " + quoted (nameOnLoudspeaker) + ": ";
    // A slot with no record gets this single phrase instead of the source parts.
    if (! record.known)
        return line + "nothing recorded";

    juce::StringArray parts;
    // Each source part is left out when empty, so a record with no source shows only its time.
    if (record.source.file.isNotEmpty())
        parts.add ("from " + quoted (record.source.file));
    if (record.source.profile.isNotEmpty())
        parts.add ("profile " + quoted (record.source.profile));
    if (record.source.channel.isNotEmpty())
        parts.add ("channel " + quoted (record.source.channel));
    parts.add (record.time.formatted ("%Y-%m-%d %H:%M:%S"));
    line += parts.joinIntoString (", ");
    // The record keeps the slot name from its upload; when that differs from the name read from
    // the loudspeaker now, the line notes that the slot was renamed since.
    if (record.slotName != nameOnLoudspeaker)
        line += " (stored as " + quoted (record.slotName) + "; changed elsewhere since)";
    return line;
}
} // namespace

// The state of one restore, shared through a shared_ptr by the step loop and the switch
// completions, so it lives until the last completion has run.
struct SetupMenu::Restore
{
    juce::File file;
    StudioSetup setup;
    std::vector<Loudspeaker> loudspeakers; // those the steps were planned with
    std::vector<SetupPlanner::Step> steps;
    // Switches queued but not yet completed; finishWhenSwitched waits for this to reach zero.
    int switchesPending = 0;
    bool queueing = true; // until every switch has been queued
    // Set only when an upload ends as cancelled; it stops the remaining steps and keeps the link
    // group as it was.
    bool cancelled = false;
};

SetupMenu::SetupMenu (LoudspeakerList& list)
    : loudspeakers (list)
{
}

SetupMenu::~SetupMenu() = default;

void SetupMenu::show (juce::Component& button)
{
    juce::PopupMenu menu;
    menu.addItem (saveId, juce::CharPointer_UTF8 (saveItem));
    menu.addItem (restoreId, juce::CharPointer_UTF8 (restoreItem));
    menu.addItem (historyId, juce::CharPointer_UTF8 (historyItem));
    // The callback holds a weak reference because the menu may be destroyed before the
    // asynchronous menu returns.
    Dialogs::get().showMenuAsync (menu, button, [self = juce::WeakReference<SetupMenu> (this)] (int itemId)
                                  {
                                      if (self != nullptr)
                                          self->chosen (itemId); });
}

void SetupMenu::chosen (int itemId)
{
    if (itemId == saveId)
        saveSetup();
    else if (itemId == restoreId)
        restoreSetup();
    else if (itemId == historyId)
        showUploadHistory();
}

std::vector<SetupMenu::Loudspeaker> SetupMenu::connected() const
{
    std::vector<Loudspeaker> found;
    for (const auto& port : loudspeakers.getPorts())
    {
        const auto session = loudspeakers.getSession (port);
        if (session == nullptr)
            continue;
        auto state = session->getState();
        // Loudspeakers still in their handshake or with incompatible firmware are left out of
        // save, restore and history alike.
        if (state.connected && state.compatible)
            found.push_back ({ port, std::move (state) });
    }
    return found;
}

std::vector<SetupPlanner::Present> SetupMenu::presentOf (const std::vector<Loudspeaker>& list)
{
    // The list's order is kept, so a step's presentIndex indexes the same Loudspeaker vector the
    // steps were planned from.
    std::vector<SetupPlanner::Present> present;
    for (const auto& loudspeaker : list)
        present.push_back (SetupPlanner::Present::of (loudspeaker.port, loudspeaker.state));
    return present;
}

juce::String SetupMenu::labelOf (const Loudspeaker& loudspeaker)
{
    return loudspeaker.state.name + " (" + loudspeaker.port + ")";
}

juce::String SetupMenu::labelOf (const SetupPlanner::Step& step, const StudioSetup& setup, const std::vector<Loudspeaker>& planned)
{
    // A missing step is labelled by its name in the file, since no connected loudspeaker stands
    // for it.
    return step.isMissing() ? setup.loudspeakers[(size_t) step.fileIndex].name : labelOf (planned[(size_t) step.presentIndex]);
}

bool SetupMenu::isMutedByUser (const juce::String& port) const
{
    const auto* member = loudspeakers.find (port);
    // A port no longer in the list counts as not muted.
    return member != nullptr && member->isMuted();
}

//==============================================================================
void SetupMenu::saveSetup()
{
    const auto list = connected();
    // Nothing is saved while no compatible loudspeaker is connected.
    if (list.empty())
    {
        Dialogs::get().showMessageAsync (Dialogs::Icon::info, saveTitle, juce::String (noLoudspeakerText) + " There is no setup to save.");
        return;
    }

    // The chooser returns only once it has closed; the menu may have been destroyed meanwhile,
    // which the weak reference shows.
    const juce::WeakReference<SetupMenu> self (this);
    auto chosenFile = Dialogs::get().chooseFileToSave (saveTitle, setupPatterns);
    if (self == nullptr || ! chosenFile.has_value())
        return;
    // A name typed without an extension gets one: "studio" becomes "studio.json", while a name
    // with any other extension is kept as typed.
    const auto file = chosenFile->hasFileExtension ({}) ? chosenFile->withFileExtension ("json") : *chosenFile;

    StudioSetup setup;
    juce::StringArray lines;
    for (const auto& present : presentOf (list))
    {
        const auto described = SetupPlanner::describe (present);
        setup.loudspeakers.push_back (described);
        lines.add (described.name + " (" + present.port + "): " + SetupPlanner::savedText (described));
    }

    // The link group by the loudspeakers' names, the master first.
    setup.linkGroup.emplace();
    // Emplacing first means a file saved with nobody linked still holds an empty group, so
    // restoring it sets the group to empty instead of leaving it untouched. Linked ports that are
    // not in the connected list are left out, and the master-first order is kept.
    for (const auto& port : loudspeakers.getLinkGroup().getMembers())
        for (const auto& loudspeaker : list)
            if (loudspeaker.port == port)
                setup.linkGroup->add (loudspeaker.state.name);

    juce::String error;
    // On failure the error goes to the log and to a warning box, and the summary is not shown.
    if (! setup.write (file, &error))
    {
        printToLog ("Setup not saved to " + file.getFullPathName() + ": " + error + "\n");
        Dialogs::get().showMessageAsync (Dialogs::Icon::warning, saveTitle, "The setup could not be saved to " + file.getFullPathName() + ":\n" + error);
        return;
    }

    // The file line closes the box, after one line per loudspeaker.
    lines.add (SetupPlanner::savedFileText ((int) setup.loudspeakers.size(), file));
    printToLog ("Setup saved to " + file.getFullPathName() + "\n");
    Dialogs::get().showMessageAsync (Dialogs::Icon::info, saveTitle, lines.joinIntoString ("\n"));
}

//==============================================================================
void SetupMenu::restoreSetup()
{
    const juce::WeakReference<SetupMenu> self (this);
    const auto file = Dialogs::get().chooseFileToOpen (restoreTitle, setupPatterns);
    if (self == nullptr || ! file.has_value())
        return;

    // A file that cannot be parsed stops the restore here, with the parser's error.
    const auto parsed = StudioSetup::read (*file);
    if (! parsed.setup.has_value())
    {
        Dialogs::get().showMessageAsync (Dialogs::Icon::warning, restoreTitle, "The setup cannot be read from " + file->getFullPathName() + ":\n" + parsed.error);
        return;
    }

    auto restore = std::make_shared<Restore>();
    restore->file = *file;
    restore->setup = *parsed.setup;
    // The steps are planned against this snapshot; their presentIndex values refer to it, not to
    // what is plugged in later.
    restore->loudspeakers = connected();
    restore->steps = SetupPlanner::plan (restore->setup, presentOf (restore->loudspeakers));

    // When every step already matches, no question is asked.
    if (! SetupPlanner::allMatch (restore->steps))
    {
        const auto label = [&restore] (const SetupPlanner::Step& step)
        { return labelOf (step, restore->setup, restore->loudspeakers); };
        const auto plan = SetupPlanner::diffLines (restore->steps, label, true);
        const bool confirmed = Dialogs::get().confirmOkCancel (restoreTitle, "Restoring " + file->getFileName() + " does this:\n\n" + plan.joinIntoString ("\n") + "\n\nRestore the setup?");
        if (self == nullptr || ! confirmed)
            return;
    }

    printToLog ("Restoring the setup " + file->getFullPathName() + "\n");
    applySteps (restore);
    // applySteps runs modal windows during which the menu may have been destroyed.
    if (self == nullptr)
        return;
    // queueing stays true until here, so a switch completing during the uploads cannot end the
    // restore early; with no switch pending, the call below finishes at once.
    restore->queueing = false;
    finishWhenSwitched (restore);
}

void SetupMenu::applySteps (const std::shared_ptr<Restore>& restore)
{
    const juce::WeakReference<SetupMenu> self (this);
    for (const auto& step : restore->steps)
    {
        // File entries with no connected loudspeaker, and steps that already match, are skipped.
        if (step.isMissing() || ! step.hasWork())
            continue;

        // The port comes from the snapshot; each upload looks its session up again because the
        // loudspeaker may have been unplugged.
        const auto port = restore->loudspeakers[(size_t) step.presentIndex].port;
        const bool uploaded = uploadSlots (*restore, step, port);
        // A cancel stops every remaining loudspeaker, while any other failure only skips this
        // loudspeaker's recall.
        if (self == nullptr || restore->cancelled)
            return;
        // After a failed upload the loudspeaker stays on the slot it is on.
        if (uploaded && step.recall.has_value())
            recall (restore, port, *step.recall);
    }
}

bool SetupMenu::uploadSlots (Restore& restore, const SetupPlanner::Step& step, const juce::String& port)
{
    const juce::WeakReference<SetupMenu> self (this);
    const auto label = labelOf (restore.loudspeakers[(size_t) step.presentIndex]);
    for (const auto& upload : step.uploads)
    {
        // Unplugged meanwhile: its remaining slots are left out.
        const auto session = loudspeakers.getSession (port);
        if (session == nullptr)
            return false;

        // A loudspeaker the user has muted stays muted.
        const bool stayMuted = isMutedByUser (port);
        LoudspeakerSession::Result result;
        {
            UploadTask task ("Restoring " + label + ", " + SetupPlanner::slotText (upload.slot), session, SetupPlanner::requestFor (upload, restore.file, stayMuted));
            Dialogs::get().runTask (task);
            result = task.getResult();
        }
        if (self == nullptr)
            return false;

        // The outcome box says at the end what matches; an upload's own box only when it went wrong.
        for (const auto& notice : result.notices)
            if (notice.warning)
                Dialogs::get().showMessageAsync (Dialogs::Icon::warning, notice.title, notice.text);

        if (! result.succeeded)
        {
            // Assigned rather than set, so a failure other than a cancel leaves the flag false and
            // the loop goes on with the next loudspeaker.
            restore.cancelled = result.failure == LoudspeakerSession::Failure::cancelled;
            return false;
        }
    }
    return true;
}

void SetupMenu::recall (const std::shared_ptr<Restore>& restore, const juce::String& port, int slot)
{
    const auto session = loudspeakers.getSession (port);
    // Unplugged since: no switch is queued and the count is left as it is.
    if (session == nullptr)
        return;
    const bool stayMuted = isMutedByUser (port);

    // Counted before the call, so the count is already up when the completion brings it down
    // through the message loop.
    ++restore->switchesPending;
    session->switchSlot (slot, stayMuted, [self = juce::WeakReference<SetupMenu> (this), restore] (const LoudspeakerSession::Result& result)
                         {
                             if (self == nullptr)
                                 return;
                             Dialogs::get().showNotices (result);
                             --restore->switchesPending;
                             self->finishWhenSwitched (restore); });
}

void SetupMenu::finishWhenSwitched (const std::shared_ptr<Restore>& restore)
{
    // Example: with two switches queued, the first completion leaves 1 and returns here; the
    // second leaves 0, and the outcome is shown.
    if (restore->queueing || restore->switchesPending > 0)
        return;
    if (! restore->cancelled)
        rebuildLinkGroup (*restore);
    showOutcome (*restore);
}

void SetupMenu::rebuildLinkGroup (const Restore& restore)
{
    // A file that says nothing about links leaves them as they are.
    if (! restore.setup.linkGroup.has_value())
        return;

    juce::StringArray ports;
    // Names are taken in the file's order, master first as saved. Each name is matched to the
    // connected loudspeaker its step was planned with, and a port already taken is not added
    // twice.
    for (const auto& name : *restore.setup.linkGroup)
        for (const auto& step : restore.steps)
            if (! step.isMissing() && restore.setup.loudspeakers[(size_t) step.fileIndex].name == name)
                ports.addIfNotAlreadyThere (restore.loudspeakers[(size_t) step.presentIndex].port);

    loudspeakers.setLinkGroup (ports);
}

void SetupMenu::showOutcome (const Restore& restore)
{
    // What the loudspeakers hold now, by the names read back and the records.
    const auto now = connected();
    // Planning again against what is connected now tells what actually matches, not what was
    // attempted.
    const auto steps = SetupPlanner::plan (restore.setup, presentOf (now));

    juce::StringArray lines;
    for (const auto& step : steps)
    {
        const auto label = labelOf (step, restore.setup, now);
        for (const auto& line : step.outcomeLines())
            lines.add (label + ": " + line);
    }

    // Any difference is shown with the warning icon, whether or not the restore was cancelled.
    const bool matches = SetupPlanner::allMatch (steps);
    const auto heading = restore.cancelled ? "Restoring " + restore.file.getFileName() + " was cancelled." : "Restored " + restore.file.getFileName() + ".";
    printToLog ("Setup restore ended: " + juce::String (matches ? "every loudspeaker matches" : "not every loudspeaker matches") + "\n");
    Dialogs::get().showMessageAsync (matches ? Dialogs::Icon::info : Dialogs::Icon::warning, restoreTitle, heading + "\n\n" + lines.joinIntoString ("\n"));
}

//==============================================================================
void SetupMenu::showUploadHistory()
{
    const auto list = connected();
    if (list.empty())
    {
        Dialogs::get().showMessageAsync (Dialogs::Icon::info, historyTitle, noLoudspeakerText);
        return;
    }

    juce::StringArray lines;
    for (const auto& loudspeaker : list)
    {
        // A blank line separates the loudspeakers.
        if (! lines.isEmpty())
            lines.add ({});
        lines.add (labelOf (loudspeaker) + ":");
        // The key is made from the port and the name, so the same loudspeaker under another name
        // or on another port has a separate history.
        const auto record = UploadRecord::load (UploadRecord::keyFor (loudspeaker.port, loudspeaker.state.name));
        // Every slot gets a line, recorded or not; the slot's current name comes from the
        // session's state.
        for (int k = 0; k < UploadRecord::slotCount; ++k)
            lines.add ("  " + historyLine (k, loudspeaker.state.slotNames[k], record.slots[(size_t) k]));
    }
    Dialogs::get().showMessageAsync (Dialogs::Icon::info, historyTitle, lines.joinIntoString ("\n"));
}
