#pragma once

#include <set>
#include <string>

// Misbehaviour a simulated loudspeaker shows on demand.
struct SimulatedLoudspeakerFaults
{
    // The data line of "GVRSN".
    std::string versionText = "0D10";
    // Command words ("GVRSN", "MT", "BQD", ...) that get no reply and have no effect.
    std::set<std::string> silentCommands;
    // Command words answered with "[ERROR]" instead of their reply, without effect.
    std::set<std::string> errorCommands;
    // Slots 1 to 4 whose name line in the "NM" reply is "[ERROR]".
    std::set<int> errorNameSlots;
    // Lines of noise sent before every tagged header.
    int junkLinesBeforeHeader = 0;
    // Section indices whose "BQD" line is answered with "NAK", or not at all.
    std::set<int> nakSections;
    std::set<int> silentSections;
    // Delay before every reply.
    int replyLatencyMs = 0;
    // Unplug right after receiving this many lines (0: never).
    int unplugAfterLines = 0;

    // Applies one fault given as text, as speaker-sim takes it:
    //   version=TEXT  silent=WORD  error=WORD  error-name=K  junk=N
    //   nak=K  silent-section=K  latency=MS  unplug-after=N
    // Returns false when the text is not understood.
    bool apply (const std::string& text);

    // The accepted forms, one per line, for usage messages.
    static std::string describe();
};
