#pragma once

#include "device/LoudspeakerList.h"
#include "device/SetupPlanner.h"
#include "device/StudioSetup.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The window's "Setup" menu: saving the setup of the connected loudspeakers
// with the link group, restoring a saved one, and the upload history. It
// reads what the sessions' state holds since their handshake and their upload
// records; restoring uploads through the sessions behind the upload's progress
// windows and rebuilds the link group through the loudspeaker list.
//
// Everything here runs on the message thread, which never waits for a
// loudspeaker: the progress windows run their own modal loops, and the
// switches' completions come back through the message loop.
class SetupMenu
{
public:
    static constexpr const char* saveItem = "Save Setup\u2026";
    static constexpr const char* restoreItem = "Restore Setup\u2026";
    static constexpr const char* historyItem = "Show Upload History\u2026";

    explicit SetupMenu (LoudspeakerList& loudspeakers);
    ~SetupMenu();

    // The menu under `button`; the chosen entry runs once the menu has closed.
    void show (juce::Component& button);

    void saveSetup();
    void restoreSetup();
    void showUploadHistory();

private:
    struct Loudspeaker
    {
        juce::String port;
        LoudspeakerSession::State state;
    };
    struct Restore;

    // The loudspeakers whose handshake has ended with compatible firmware, in the list's order.
    std::vector<Loudspeaker> connected() const;
    static std::vector<SetupPlanner::Present> presentOf (const std::vector<Loudspeaker>& loudspeakers);
    static juce::String labelOf (const Loudspeaker& loudspeaker);
    // A step's loudspeaker: its label when plugged in, else its name in the file.
    static juce::String labelOf (const SetupPlanner::Step& step, const StudioSetup& setup, const std::vector<Loudspeaker>& planned);
    // Whether the user has muted the loudspeaker on `port`, as its row shows.
    bool isMutedByUser (const juce::String& port) const;
    void chosen (int itemId);

    // The steps one after the other; stops when the user cancels an upload.
    void applySteps (const std::shared_ptr<Restore>& restore);
    // A loudspeaker's uploads behind their progress windows; false when one did not succeed.
    bool uploadSlots (Restore& restore, const SetupPlanner::Step& step, const juce::String& port);
    void recall (const std::shared_ptr<Restore>& restore, const juce::String& port, int slot);
    void finishWhenSwitched (const std::shared_ptr<Restore>& restore);
    void rebuildLinkGroup (const Restore& restore);
    void showOutcome (const Restore& restore);

    LoudspeakerList& loudspeakers;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SetupMenu)
    JUCE_DECLARE_NON_COPYABLE (SetupMenu)
};
