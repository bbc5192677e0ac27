#pragma once

#include "device/HandshakeQueries.h"
#include "device/LoudspeakerSession.h"
#include "device/SectionTransfer.h"
#include "serial/TimeoutSerial.h"

#include <functional>
#include <memory>
#include <optional>

// The exchanges of every loudspeaker operation, run synchronously on a link
// that the caller owns, on the caller's thread. They write the log lines of the
// operation, update the state they are given, and return what the user is to
// be told. A LoudspeakerSession runs them on its worker; nothing else talks to
// a loudspeaker. Free of GUI code.
class LoudspeakerOperations
{
public:
    using State = LoudspeakerSession::State;
    using Result = LoudspeakerSession::Result;
    using Operation = LoudspeakerSession::Operation;

    // Pause between the handshake's steps.
    static constexpr int handshakeStepPauseMs = 100;

    // Opens the port for the session; on failure the result carries the
    // "Opening device" box, followed by what the user can do about it. `link`
    // receives the open link. `quiet` (a retry of a port that failed before)
    // logs and shows nothing unless the port opens.
    static Result open (const juce::String& port, std::unique_ptr<TimeoutSerial>& link, bool quiet = false);

    // The handshake after opening (and settling): the version, then what
    // `queries` asks of name, device information, stored settings, slot names
    // and the active slot. A name not asked for stays empty (unknown).
    // `pause` sleeps between steps and returns false when the caller is stopping.
    static Result handshake (TimeoutSerial& link,
                             State& state,
                             const std::function<bool (int)>& pause,
                             const HandshakeQueries& queries = HandshakeQueries::everything());
    // Asks a compatible loudspeaker, after an earlier handshake, what that one
    // left out; first the pause that lies between any two queries.
    static Result readMore (TimeoutSerial& link, State& state, const std::function<bool (int)>& pause, const HandshakeQueries& queries);
    // The pauses a handshake with `queries` takes, replies not counted.
    static int handshakePauseMs (const HandshakeQueries& queries);

    // "NM": the four slot names; with reportExceptions a failed exchange gets a box too.
    static bool readSlotNames (TimeoutSerial& link, State& state, Result& result, bool reportExceptions);
    // "PRFL": the active slot.
    static bool readCurrentSlot (TimeoutSerial& link, State& state, Result& result);

    static Result switchSlot (TimeoutSerial& link, State& state, int slot, bool stayMuted);
    // "STR": once the loudspeaker took it, the upload record learns that the slot holds the working filters.
    static Result store (TimeoutSerial& link, State& state, int slot, const juce::String& name);
    static Result format (TimeoutSerial& link, State& state);
    static Result renameLoudspeaker (TimeoutSerial& link, State& state, const juce::String& name);
    static Result renameSlot (TimeoutSerial& link, State& state, int slot, const juce::String& name);
    static Result mute (TimeoutSerial& link, State& state);
    static Result unmute (TimeoutSerial& link, State& state);
    static Result zizozor (TimeoutSerial& link, State& state, bool on, bool stayMuted);

    // The section transfer, then storing, reading the names back and unmuting.
    // The refusal of an upload into `slot` (a slot the loudspeaker does not
    // have, or "Factory EQ"), with its box; nothing when the slot can take one.
    static std::optional<Result> refuseUploadSlot (const State& state, int slot);
    static Result upload (TimeoutSerial& link,
                          State& state,
                          const LoudspeakerSession::UploadRequest& request,
                          const SectionTransfer::Observer& observer);
    // The section transfer of 20 pass-through sections, then "UMT".
    static Result measurementMode (TimeoutSerial& link, State& state, const SectionTransfer::Observer& observer);

    // avrdude through the bootloader, with the port that the caller's link has
    // let go of; `isStopping` ends avrdude (the window closes, the port goes).
    static Result firmware (const juce::String& port,
                            State& state,
                            const LoudspeakerSession::FirmwareRequest& request,
                            const LoudspeakerSession::Progress& progress,
                            const std::function<bool()>& isStopping);

    // The name as the loudspeaker keeps it: at most 255 bytes of UTF-8, cut at
    // the start of a character.
    static juce::String storedName (const juce::String& name);

    // Result helpers shared with the session.
    static Result resultFor (Operation operation);
    static void fail (Result& result, LoudspeakerSession::Failure failure, const juce::String& detail);
    static void warn (Result& result, const juce::String& title, const juce::String& text);
    static void inform (Result& result, const juce::String& title, const juce::String& text);
};
