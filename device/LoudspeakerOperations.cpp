/*
 * Runs each loudspeaker operation over a serial link and reports it as a Result: opening the port,
 * the handshake queries, slot switching, storing, formatting, renaming, muting, Zizozor mode,
 * uploads, measurement mode and firmware programming. Each operation that returns a Result starts
 * from resultFor, which marks it succeeded. Failures go through fail, which keeps the first
 * failure's kind and detail; later failures only keep succeeded false. User-facing warnings and
 * information are appended as notices in order, and sayLeftMuted adds its sentence to the newest
 * warning. The shared State is filled by the handshake (name, firmware text, compatibility, slot
 * names, current slot), and later operations update it and the upload record.
 */
#include "device/LoudspeakerOperations.h"

#include "base/Log.h"
#include "device/CommandProtocol.h"
#include "device/FirmwareProgrammer.h"
#include "device/UploadLine.h"
#include "device/UploadRecord.h"
#include "serial/PortAccessAdvice.h"

#include <vector>

using Failure = LoudspeakerSession::Failure;

namespace
{
// Title of the boxes raised by the upload's own slot and range checks and by its outcome.
constexpr const char* uploadTitle = "Uploading Sound Profile";

juce::String textOf (const std::exception& e)
{
    return juce::String::fromUTF8 (e.what());
}

// The log form of a protocol line, as CommandProtocol::toLogText gives it; every command and reply
// written to the log passes through here.
juce::String fromUtf8 (const std::string& s)
{
    return CommandProtocol::toLogText (s);
}

// Checks the exception's type in order: a timeout, an error reply, then a port that would not
// open, split by its reason. Every other exception, including a port_open_error whose reason is
// outside the switch, becomes portError, which linkLost reads as the link being gone.
Failure failureOf (const std::exception& e)
{
    if (dynamic_cast<const timeout_exception*> (&e) != nullptr)
        return Failure::timeout;

    if (dynamic_cast<const error_reply*> (&e) != nullptr)
        return Failure::refused;

    if (const auto* openError = dynamic_cast<const port_open_error*> (&e))
    {
        switch (openError->reason())
        {
            case port_open_error::Reason::inUse:
                return Failure::inUse;
            case port_open_error::Reason::permissionDenied:
                return Failure::permissionDenied;
            case port_open_error::Reason::missing:
                return Failure::missing;
            case port_open_error::Reason::other:
                return Failure::openFailed;
        }
    }

    return Failure::portError;
}

// Logs the exception's text, shows the box "prefix + text" and marks the result failed.
void logAndWarn (LoudspeakerOperations::Result& result,
                 const std::exception& e,
                 const juce::String& title,
                 const juce::String& prefix)
{
    printToLog (textOf (e));
    LoudspeakerOperations::warn (result, title, prefix + textOf (e));
    LoudspeakerOperations::fail (result, failureOf (e), textOf (e));
}

// The link itself failed (unplugged): nothing more is sent on it.
bool linkLost (const LoudspeakerOperations::Result& result)
{
    // Only portError stops the caller; a timeout or a refusal still lets the next command go out,
    // such as the "RD" after a failed mute.
    return result.failure == Failure::portError;
}

// Said in the last warning box of a failure after which the loudspeaker stays
// muted because we muted it and could not unmute it.
void sayLeftMuted (LoudspeakerOperations::Result& result, LoudspeakerOperations::State& state)
{
    // Set even when the state already said muted, so the state matches the sentence added to the
    // notices.
    state.muted = true;
    // A loudspeaker named "Left" on port "COM3" gives "Left (COM3) is left muted."; with an empty
    // name the port alone is used.
    const auto who = state.name.isNotEmpty() ? state.name + " (" + state.port + ")" : state.port;
    const auto text = who + " is left muted.";
    printToLog (text + "\n");

    // Walks back from the newest notice and skips information notices; only when no warning exists
    // at all is a separate "Muted" warning added.
    for (auto notice = result.notices.rbegin(); notice != result.notices.rend(); ++notice)
    {
        if (notice->warning)
        {
            notice->text << "\n\n"
                         << text;
            return;
        }
    }
    LoudspeakerOperations::warn (result, "Muted", text);
}

// Writes a command line, logs it, reads the reply line and logs that too.
std::string exchangeLogged (TimeoutSerial& link, const std::string& line)
{
    link.writeString (line);
    printToLog (fromUtf8 (line));
    // If readLine throws, the reply is not logged here and the exception reaches the caller.
    const auto reply = CommandProtocol::readLine (link);
    printToLog (fromUtf8 (reply));
    return reply;
}

// "MT" or "UMT", also inside another operation: a failure is reported and the
// caller goes on unless the link is lost. A refused or unanswered "UMT" leaves
// the loudspeaker muted, and the box says so.
bool muteExchange (TimeoutSerial& link, LoudspeakerOperations::State& state, LoudspeakerOperations::Result& result, bool mute)
{
    try
    {
        // state.muted changes only after the exchange returns, so a failed exchange keeps the
        // earlier value unless sayLeftMuted sets it below.
        CommandProtocol::plainExchange (link, CommandProtocol::commandLine (mute ? "MT" : "UMT"));
        state.muted = mute;
        return true;
    }
    catch (const std::exception& e)
    {
        logAndWarn (result,
                    e,
                    "Uploading profile",
                    mute ? "Muting DSP failed with error: " : "Unmuting DSP failed with error: ");
        // A failed mute is only reported here; the caller checks linkLost to decide whether to go
        // on.
        if (! mute)
            sayLeftMuted (result, state);
        return false;
    }
}

// The loudspeaker has confirmed a change of what its filter sets hold.
void record (const LoudspeakerOperations::State& state, const std::function<void (UploadRecord&)>& change)
{
    UploadRecord::update (state.port, state.name, change);
}

// A plan's lines as the record keeps them: without their line feed.
std::vector<std::string> recordedLines (const SectionTransfer::Plan& plan)
{
    std::vector<std::string> lines;
    for (const auto& line : plan.lines)
        lines.push_back (line.substr (0, line.find ('\n')));
    return lines;
}

// After a transfer: the working filters hold the plan's lines, or, when it
// stopped after sending some, something nobody knows.
void recordTransfer (const LoudspeakerOperations::State& state,
                     SectionTransfer::Outcome outcome,
                     const SectionTransfer::Plan& plan,
                     const UploadSource& source)
{
    // A muteFailed outcome leaves the record untouched; any other outcome that did not complete
    // marks the working filters unknown.
    if (outcome == SectionTransfer::Outcome::muteFailed)
        return;
    // Runs before the caller looks at the outcome, so the record is updated even when the
    // operation then reports a failure.
    record (state, [&] (UploadRecord& r)
            {
                if (outcome == SectionTransfer::Outcome::completed)
                    r.transferred (recordedLines (plan), source);
                else
                    r.workingUnknown(); });
}

void append (LoudspeakerOperations::Result& into, const LoudspeakerOperations::Result& from)
{
    // The sub-operation's notices follow the outer ones in order. Its failure is copied only while
    // the outer result still has no failure, so the first failure's kind and detail win.
    into.notices.insert (into.notices.end(), from.notices.begin(), from.notices.end());
    if (! from.succeeded && into.failure == Failure::none)
        LoudspeakerOperations::fail (into, from.failure, from.detail);
}

// refused when beginTaggedExchange returns false, failed when an exception was thrown; runQuery
// treats both as a stop.
enum class QueryResult
{
    read,
    refused,
    failed
};

// One of the handshake's information queries: the tag line and one data line, both logged.
QueryResult runInfoQuery (TimeoutSerial& link, const std::string& word, LoudspeakerOperations::Result& result)
{
    try
    {
        if (! CommandProtocol::beginTaggedExchange (link, word))
        {
            LoudspeakerOperations::warn (result, "Requesting device infos", "Could not receive device infos");
            LoudspeakerOperations::fail (result, Failure::refused, {});
            return QueryResult::refused;
        }
        // The data line is only logged; nothing from it goes into the state.
        printToLog (fromUtf8 (CommandProtocol::readLine (link)));
        return QueryResult::read;
    }
    catch (const std::exception& e)
    {
        // Unlike a refusal, an exception raises no box here, only the log line and the failure.
        printToLog (textOf (e));
        LoudspeakerOperations::fail (result, failureOf (e), textOf (e));
        return QueryResult::failed;
    }
}
} // namespace

LoudspeakerOperations::Result LoudspeakerOperations::resultFor (Operation operation)
{
    Result result;
    result.operation = operation;
    // Only succeeded is set here; failure and detail keep their defaults until fail changes them.
    result.succeeded = true;
    return result;
}

void LoudspeakerOperations::fail (Result& result, Failure failure, const juce::String& detail)
{
    // The first failure wins. After a timeout, a later refused read-back leaves failure as timeout
    // and detail as the timeout's text, and succeeded stays false.
    if (result.succeeded || result.failure == Failure::none)
    {
        result.failure = failure;
        result.detail = detail;
    }
    result.succeeded = false;
}

void LoudspeakerOperations::warn (Result& result, const juce::String& title, const juce::String& text)
{
    // The leading true marks a warning, which sayLeftMuted looks for when it adds its sentence;
    // inform passes false.
    result.notices.push_back ({ true, title, text });
}

void LoudspeakerOperations::inform (Result& result, const juce::String& title, const juce::String& text)
{
    result.notices.push_back ({ false, title, text });
}

juce::String LoudspeakerOperations::storedName (const juce::String& name)
{
    // Names within maxNameBytes of UTF-8 are returned as they are. Longer names are cut by
    // CommandProtocol::cutName, so state and record hold the cut form rather than the typed name.
    if (name.getNumBytesAsUTF8() <= CommandProtocol::maxNameBytes)
        return name;

    const auto bytes = CommandProtocol::cutName (name.toRawUTF8());
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

//==============================================================================
LoudspeakerOperations::Result LoudspeakerOperations::open (const juce::String& port, std::unique_ptr<TimeoutSerial>& link, bool quiet)
{
    // quiet suppresses the log lines and the warning box, but the failure is recorded either way.
    auto result = resultFor (Operation::connect);
    if (! quiet)
        printToLog (port + "\n");

    try
    {
        // Opened at the session's baud rate, with readTimeoutMs applied to every later read on the
        // link.
        link = std::make_unique<TimeoutSerial> (port.toStdString(), LoudspeakerSession::baudRate);
        link->setTimeout (boost::posix_time::milliseconds (LoudspeakerSession::readTimeoutMs));
    }
    catch (const std::exception& e)
    {
        // On failure the caller's pointer is left empty, so it never holds a half-opened link.
        link.reset();
        fail (result, failureOf (e), textOf (e));
        if (quiet)
            return result;

        printToLog (textOf (e));
        auto text = "Opening device failed with error: " + textOf (e);
        // Only a boost system error carries an OS error code. PortAccessAdvice turns that code
        // into advice, which goes to the log and under the error text in the box.
        if (const auto* systemError = dynamic_cast<const boost::system::system_error*> (&e))
        {
            const auto advice = PortAccessAdvice::forOpenFailure (port, systemError->code().value());
            printToLog (advice + "\n");
            text << "\n\n"
                 << advice;
        }
        warn (result, "Opening device", text);
    }

    return result;
}

namespace
{
// The handshake's queries after the version, in the order they go out.
enum class Query
{
    name,
    deviceInformation,
    storedSettings,
    slotNames,
    currentSlot
};

// deviceInformation brings storedSettings with it, so "SCNDSP" is always followed by "SCNPRM".
// Asking for name and currentSlot only gives [name, currentSlot].
std::vector<Query> queriesOf (const HandshakeQueries& queries)
{
    std::vector<Query> list;
    if (queries.name)
        list.push_back (Query::name);
    if (queries.deviceInformation)
        list.insert (list.end(), { Query::deviceInformation, Query::storedSettings });
    if (queries.slotNames)
        list.push_back (Query::slotNames);
    if (queries.currentSlot)
        list.push_back (Query::currentSlot);
    return list;
}

// The tag word each query sends; handshakePauseMs also uses it to look up each query's pause.
const char* wordOf (Query query)
{
    switch (query)
    {
        case Query::name:
            return "GTNM";
        case Query::deviceInformation:
            return "SCNDSP";
        case Query::storedSettings:
            return "SCNPRM";
        case Query::slotNames:
            return "NM";
        case Query::currentSlot:
            return "PRFL";
    }
    return "";
}

// "GVRSN": false when the exchange failed (the loudspeaker is not to be shown).
bool readVersion (TimeoutSerial& link, LoudspeakerOperations::State& state, LoudspeakerOperations::Result& result)
{
    printToLog ("request_firmware_version()\n");
    try
    {
        // A refused "GVRSN" is not a failure: the device is marked incompatible and true is
        // returned, so the handshake still shows it.
        if (CommandProtocol::beginTaggedExchange (link, "GVRSN"))
        {
            const auto version = CommandProtocol::readLine (link);
            printToLog (fromUtf8 (version));
            state.firmwareText = CommandProtocol::withoutLineBreaks (version);
            // The version line is kept for display without its line breaks, and compatibility
            // comes from comparing its value with minimumFirmwareVersion.
            state.compatible = CommandProtocol::versionValue (version) >= CommandProtocol::minimumFirmwareVersion;
        }
        else
        {
            state.compatible = false;
        }
        return true;
    }
    catch (const std::exception& e)
    {
        // Only an exception returns false, which makes handshake return before any pause or
        // further query.
        printToLog (textOf (e));
        printToLog ("request_firmware_version () failed\n");
        LoudspeakerOperations::fail (result, failureOf (e), textOf (e));
        return false;
    }
}

bool readName (TimeoutSerial& link, LoudspeakerOperations::State& state, LoudspeakerOperations::Result& result)
{
    printToLog ("Request name\n");
    try
    {
        if (! CommandProtocol::beginTaggedExchange (link, "GTNM"))
        {
            LoudspeakerOperations::warn (result, "Requesting loudspeaker name", "Could not receive loudspeaker name");
            LoudspeakerOperations::fail (result, Failure::refused, {});
            return false;
        }
        const auto name = CommandProtocol::readLine (link);
        printToLog (fromUtf8 (name));
        // The received line is turned into the name through CommandProtocol::receivedName, which
        // also gets state.receivedNames.
        state.name = CommandProtocol::receivedName (name, state.receivedNames);
        return true;
    }
    catch (const std::exception& e)
    {
        printToLog (textOf (e));
        LoudspeakerOperations::fail (result, failureOf (e), textOf (e));
        return false;
    }
}

bool runQuery (TimeoutSerial& link, LoudspeakerOperations::State& state, LoudspeakerOperations::Result& result, Query query)
{
    // Each case returns false on a refusal or an exception, which stops runQueries. The
    // deviceInformation and storedSettings queries only log their data.
    switch (query)
    {
        case Query::name:
            return readName (link, state, result);
        case Query::deviceInformation:
            printToLog ("Request dsp\n");
            return runInfoQuery (link, wordOf (query), result) == QueryResult::read;
        case Query::storedSettings:
            printToLog ("Request eeprom\n");
            return runInfoQuery (link, wordOf (query), result) == QueryResult::read;
        case Query::slotNames:
            // During the handshake an exception while reading slot names raises no box, only the
            // log line and the failure.
            return LoudspeakerOperations::readSlotNames (link, state, result, false);
        case Query::currentSlot:
            return LoudspeakerOperations::readCurrentSlot (link, state, result);
    }
    return false;
}

// The pause between two steps of the handshake: false, with the result failed
// as stopped, when the caller is stopping.
bool pauseBetweenSteps (const std::function<bool (int)>& pause, LoudspeakerOperations::Result& result)
{
    // With no pause function the handshake never stops between steps. Otherwise the function waits
    // handshakeStepPauseMs, and a false return means the caller is stopping.
    if (pause == nullptr || pause (LoudspeakerOperations::handshakeStepPauseMs))
        return true;

    LoudspeakerOperations::fail (result, Failure::stopped, {});
    return false;
}

// Runs the queries in order, with the pause between any two (and after the
// last when asked); false when one failed or the caller is stopping.
bool runQueries (TimeoutSerial& link,
                 LoudspeakerOperations::State& state,
                 LoudspeakerOperations::Result& result,
                 const std::vector<Query>& queries,
                 const std::function<bool (int)>& pause,
                 bool pauseAfterLast)
{
    for (size_t i = 0; i < queries.size(); ++i)
    {
        if (! runQuery (link, state, result, queries[i]))
            return false;

        // With three queries, the pause runs after the first and second; with pauseAfterLast it
        // also runs after the third.
        if ((i + 1 < queries.size() || pauseAfterLast) && ! pauseBetweenSteps (pause, result))
            return false;
    }
    return true;
}
} // namespace

LoudspeakerOperations::Result LoudspeakerOperations::handshake (TimeoutSerial& link,
                                                                State& state,
                                                                const std::function<bool (int)>& pause,
                                                                const HandshakeQueries& queries)
{
    auto result = resultFor (Operation::connect);
    // A failed version exchange ends the handshake at once, with connected unchanged.
    if (! readVersion (link, state, result))
        return result;

    // An incompatible device gets no further queries, but the pause after the version is still
    // taken when pauseAfterLast is set.
    const auto more = state.compatible ? queriesOf (queries) : std::vector<Query>();
    if ((! more.empty() || queries.pauseAfterLast) && ! pauseBetweenSteps (pause, result))
        return result;

    if (! state.compatible)
    {
        // Marked connected under a fixed name so it can be listed, together with a box asking for
        // a firmware update.
        state.name = "Incompatible device";
        state.connected = true;
        warn (result,
              "Requesting firmware version",
              "The connected device is not compatible with this app. Please update the firmware first.");
        return result;
    }

    // When the name is not queried, any earlier name is cleared rather than kept.
    if (! queries.name)
        state.name = {};

    // connected is set only when every query ran and no stop came; otherwise it keeps the value it
    // had before the call.
    if (runQueries (link, state, result, more, pause, queries.pauseAfterLast))
        state.connected = true;
    return result;
}

LoudspeakerOperations::Result LoudspeakerOperations::readMore (TimeoutSerial& link,
                                                               State& state,
                                                               const std::function<bool (int)>& pause,
                                                               const HandshakeQueries& queries)
{
    // Runs further queries on a device that has already been handshaken, with one pause first. For
    // an incompatible device or an empty query set it sends nothing and succeeds, and it never
    // changes connected.
    auto result = resultFor (Operation::connect);
    const auto more = queriesOf (queries);
    if (state.compatible && ! more.empty() && pauseBetweenSteps (pause, result))
        runQueries (link, state, result, more, pause, queries.pauseAfterLast);
    return result;
}

int LoudspeakerOperations::handshakePauseMs (const HandshakeQueries& queries)
{
    // Adds up the same pauses handshake takes: the version's query pause, then for each further
    // query one step pause plus its own query pause, plus one step pause after the last when
    // asked. Name alone gives queryPauseMs("GVRSN") + handshakeStepPauseMs + queryPauseMs("GTNM").
    int total = CommandProtocol::queryPauseMs ("GVRSN");
    const auto more = queriesOf (queries);
    for (const auto query : more)
        total += handshakeStepPauseMs + CommandProtocol::queryPauseMs (wordOf (query));
    if (queries.pauseAfterLast)
        total += handshakeStepPauseMs;
    return total;
}

bool LoudspeakerOperations::readSlotNames (TimeoutSerial& link, State& state, Result& result, bool reportExceptions)
{
    printToLog ("request_profile_names()\n");

    try
    {
        if (! CommandProtocol::beginTaggedExchange (link, "NM"))
        {
            warn (result, "Requesting profile names", "Could not receive name for profile names");
            fail (result, Failure::refused, {});
            return false;
        }

        // The names read so far stay when a later one fails.
        state.slotNames.clear();
        // Reads exactly four name lines after the tag. k is one-based, so the box names profiles 1
        // to 4.
        for (int k = 1; k <= 4; ++k)
        {
            const auto line = CommandProtocol::readLine (link);
            // An error line ends the read with a refusal; the lines after it are not read here.
            if (CommandProtocol::isErrorLine (line))
            {
                warn (result, "Requesting profile names", "Could not receive name for profile " + juce::String (k));
                fail (result, Failure::refused, fromUtf8 (line));
                return false;
            }
            state.slotNames.add (CommandProtocol::receivedName (line, state.receivedNames));
        }
    }
    catch (const std::exception& e)
    {
        printToLog (textOf (e));
        // reportExceptions is false during the handshake, so there an exception gives only the log
        // line and the failure.
        if (reportExceptions)
            warn (result, "Requesting profile names", "Getting profile names failed with error: " + textOf (e));
        fail (result, failureOf (e), textOf (e));
        return false;
    }

    // The names are logged only after all four were read.
    for (const auto& name : state.slotNames)
        printToLog (name + "\n");

    return true;
}

bool LoudspeakerOperations::readCurrentSlot (TimeoutSerial& link, State& state, Result& result)
{
    printToLog ("request_current_profile()\n");

    try
    {
        if (! CommandProtocol::beginTaggedExchange (link, "PRFL"))
        {
            warn (result, "Requesting current profile", "Could not receive current profile.");
            fail (result, Failure::refused, {});
            return false;
        }

        const auto line = CommandProtocol::readLine (link);
        printToLog (fromUtf8 (line));

        const int n = CommandProtocol::profileValue (line);
        // Values from -1 to 3 are taken. Any other value leaves currentSlot unchanged, and the
        // call still succeeds.
        if (n >= -1 && n <= 3)
            state.currentSlot = n;
    }
    catch (const std::exception& e)
    {
        printToLog (textOf (e));
        fail (result, failureOf (e), textOf (e));
        return false;
    }

    return true;
}

//==============================================================================
LoudspeakerOperations::Result LoudspeakerOperations::switchSlot (TimeoutSerial& link, State& state, int slot, bool stayMuted)
{
    auto result = resultFor (Operation::switchSlot);
    printToLog ("DeviceComponent::switch_profile(" + juce::String (slot) + ")\n");

    // A failed mute that did not lose the link still goes on to "RD"; muted then records that this
    // call did not mute.
    const bool muted = muteExchange (link, state, result, true);
    if (linkLost (result))
        return result;

    try
    {
        CommandProtocol::plainExchange (link, CommandProtocol::commandLine ("RD", slot));
    }
    catch (const std::exception& e)
    {
        logAndWarn (result,
                    e,
                    "Switching profile",
                    failureOf (e) == Failure::timeout ? "Switching profile file failed with error: "
                                                      : "Switching profile failed with error: ");
        // The loudspeaker is said to be left muted only if this call muted it.
        if (muted)
            sayLeftMuted (result, state);
        return result;
    }

    // The protocol's exchange has already waited the 500 ms the loudspeaker needs after "RD".
    state.currentSlot = slot;
    // Recorded only after "RD" was answered, together with the new current slot.
    record (state, [slot] (UploadRecord& r)
            { r.recalled (slot); });

    // A failed unmute is reported by muteExchange, which marks the state muted; currentSlot and
    // the record still show the new slot.
    if (! stayMuted)
        muteExchange (link, state, result, false);

    return result;
}

LoudspeakerOperations::Result LoudspeakerOperations::store (TimeoutSerial& link, State& state, int slot, const juce::String& name)
{
    auto result = resultFor (Operation::store);

    try
    {
        // throwIfRefused turns an error reply into an exception, so a refusal and a transport
        // error both take the catch below.
        CommandProtocol::throwIfRefused (exchangeLogged (link, CommandProtocol::storeLine (slot, name, state.receivedNames)));
    }
    catch (const std::exception& e)
    {
        const bool timedOut = failureOf (e) == Failure::timeout;
        // A timeout is titled as part of an upload, and any other failure as storing.
        logAndWarn (result, e, timedOut ? "Uploading profile" : "Storing profile", "Storing profile failed with error: ");
        return result;
    }

    // The record gets the cut name, the same form storedName gives the slot-name list.
    record (state, [slot, stored = storedName (name)] (UploadRecord& r)
            { r.stored (slot, stored); });
    return result;
}

LoudspeakerOperations::Result LoudspeakerOperations::format (TimeoutSerial& link, State& state)
{
    auto result = resultFor (Operation::format);
    printToLog ("Clearing all profiles");

    try
    {
        CommandProtocol::plainExchange (link, CommandProtocol::commandLine ("FRMT"));
        // The list is cleared before the read-back, so a failed read-back leaves it empty here.
        state.slotNames.clear();
        record (state, [] (UploadRecord& r)
                { r.formatted(); });

        // The format has happened whether or not the names can be read back;
        // a failed read-back still fails the operation.
        auto readBack = resultFor (Operation::format);
        // readSlotNames catches its own exceptions, so a failed read-back reaches this result
        // through append, not through the catch below.
        readSlotNames (link, state, readBack, true);
        append (result, readBack);
        // Added after the FRMT reply whether or not the read-back succeeded.
        inform (result, "Formatting", "Format complete. Please reboot the loudspeaker.");
    }
    catch (const std::exception& e)
    {
        logAndWarn (result, e, "Format", "Formatting failed with error: ");
    }

    return result;
}

LoudspeakerOperations::Result LoudspeakerOperations::renameLoudspeaker (TimeoutSerial& link, State& state, const juce::String& name)
{
    auto result = resultFor (Operation::renameLoudspeaker);
    printToLog ("Renaming loudspeaker ");
    printToLog (name + "\n");
    const auto oldName = state.name;
    // The new name goes into the state before the exchange and stays there whatever the reply.
    state.name = storedName (name);

    try
    {
        const auto reply = exchangeLogged (link, CommandProtocol::renameLine (name, state.receivedNames));
        if (CommandProtocol::isErrorLine (reply))
        {
            warn (result, "Storing loudspeaker name", fromUtf8 (reply));
            fail (result, Failure::refused, fromUtf8 (reply));
        }
        else
        {
            // The record is moved from the name held before this call, and only after a reply that
            // is not an error line.
            UploadRecord::renamed (state.port, oldName, state.name);
        }
    }
    catch (const std::exception& e)
    {
        logAndWarn (result, e, "Storing loudspeaker name", "Storing loudspeaker name failed with error: ");
    }

    return result;
}

LoudspeakerOperations::Result LoudspeakerOperations::renameSlot (TimeoutSerial& link, State& state, int slot, const juce::String& name)
{
    auto result = resultFor (Operation::renameSlot);

    // Only slots whose name was read can be renamed: with four names read, slots 0 to 3; with none
    // read, every slot is refused.
    if (! juce::isPositiveAndBelow (slot, state.slotNames.size()))
    {
        fail (result, Failure::invalidRequest, {});
        return result;
    }

    printToLog ("Renaming profile\n");
    printToLog (name);

    // The rename is a store under the new name; the list entry changes only when the store
    // succeeded.
    append (result, store (link, state, slot, name));
    if (result.succeeded)
        state.slotNames.set (slot, storedName (name));
    return result;
}

LoudspeakerOperations::Result LoudspeakerOperations::mute (TimeoutSerial& link, State& state)
{
    auto result = resultFor (Operation::mute);
    muteExchange (link, state, result, true);
    return result;
}

LoudspeakerOperations::Result LoudspeakerOperations::unmute (TimeoutSerial& link, State& state)
{
    auto result = resultFor (Operation::unmute);
    muteExchange (link, state, result, false);
    return result;
}

LoudspeakerOperations::Result LoudspeakerOperations::zizozor (TimeoutSerial& link, State& state, bool on, bool stayMuted)
{
    auto result = resultFor (Operation::zizozor);

    const bool muted = muteExchange (link, state, result, true);
    if (linkLost (result))
        return result;

    try
    {
        // Sends 1 to switch Zizozor mode on and 0 to switch it off, after the same mute step that
        // switchSlot uses.
        CommandProtocol::plainExchange (link, CommandProtocol::commandLine ("FOOT", on ? 1 : 0));
    }
    catch (const std::exception& e)
    {
        logAndWarn (result,
                    e,
                    "Switching to Zizozor",
                    failureOf (e) == Failure::timeout ? "Switching Zizozor Mode failed with error: "
                                                      : "Switchingto Zizozor Mode failed with error: ");
        // The loudspeaker is said to be left muted only if this call muted it.
        if (muted)
            sayLeftMuted (result, state);
        return result;
    }

    // The protocol's exchange has already waited the 500 ms the loudspeaker needs after "FOOT".
    if (! stayMuted)
        muteExchange (link, state, result, false);

    // Set once "FOOT" was answered, even when the unmute after it failed.
    state.zizozor = on;
    return result;
}

//==============================================================================
namespace
{
// Collects the transfer's warnings into the result as they come.
SectionTransfer::Observer collectingWarnings (const SectionTransfer::Observer& observer, LoudspeakerOperations::Result& result)
{
    // A copy of the observer with warn replaced. result is captured by reference, so the returned
    // observer must not outlive the result; each caller uses it only during SectionTransfer::run.
    auto collecting = observer;
    collecting.warn = [&result, forward = observer.warn] (const juce::String& title, const juce::String& text)
    {
        LoudspeakerOperations::warn (result, title, text);
        if (forward)
            forward (title, text);
    };
    return collecting;
}
} // namespace

std::optional<LoudspeakerOperations::Result> LoudspeakerOperations::refuseUploadSlot (const State& state, int slot)
{
    // The names read bound the slots; a command that did not ask for them may use all four.
    const auto slotCount = state.slotNames.isEmpty() ? 4 : juce::jmin (4, state.slotNames.size());
    if (juce::isPositiveAndBelow (slot, slotCount))
        return std::nullopt;

    auto result = resultFor (Operation::upload);
    warn (result,
          uploadTitle,
          "A sound profile can only be stored in one of the profile slots 1 to 4. Please select a profile slot "
          "before you upload a sound profile.");
    fail (result, Failure::invalidRequest, {});
    return result;
}

LoudspeakerOperations::Result LoudspeakerOperations::upload (TimeoutSerial& link,
                                                             State& state,
                                                             const LoudspeakerSession::UploadRequest& request,
                                                             const SectionTransfer::Observer& observer)
{
    // A refused slot ends the upload before anything is sent.
    if (auto refused = refuseUploadSlot (state, request.slot))
        return std::move (*refused);

    auto result = resultFor (Operation::upload);

    // A coefficient outside the fixed-point range would wrap into another filter.
    const auto fault = request.lines.has_value() ? std::nullopt : UploadLine::rangeFault (request.sections, request.balanceGainDb);
    if (fault.has_value())
    {
        warn (result, uploadTitle, "This sound profile cannot be uploaded: " + juce::String (*fault) + ". Nothing was sent.");
        fail (result, Failure::invalidRequest, {});
        return result;
    }

    const auto plan = request.lines.has_value() ? SectionTransfer::uploadPlan (*request.lines)
                                                : SectionTransfer::uploadPlan (request.sections, request.balanceGainDb);
    const auto outcome = SectionTransfer::run (link, plan, collectingWarnings (observer, result));
    // The record follows the outcome before it is reported, so even a cancelled transfer updates
    // it.
    recordTransfer (state, outcome, plan, request.source);

    if (outcome == SectionTransfer::Outcome::cancelled)
    {
        warn (result, uploadTitle, "You canceled the upload. Please power off and on your loudspeaker before you continue.");
        fail (result, Failure::cancelled, {});
        // After a cancel, the loudspeaker is always reported as left muted.
        sayLeftMuted (result, state);
        return result;
    }

    // The transfer has said why. The loudspeaker holds part of the profile in
    // its working filters, so it stays muted and the slot keeps what it had.
    if (outcome != SectionTransfer::Outcome::completed)
    {
        fail (result, Failure::refused, {});
        // Of the other unfinished outcomes, only failed adds the left-muted sentence.
        if (outcome == SectionTransfer::Outcome::failed)
            sayLeftMuted (result, state);
        return result;
    }

    const auto name = storedName (request.name);
    // Kept so a failed store can put the list back as it was.
    const auto namesBefore = state.slotNames;
    // A slot beyond the names read, possible only when none were read, is not added to the list.
    if (request.slot < state.slotNames.size())
        state.slotNames.set (request.slot, name);
    printToLog (request.name);

    const auto stored = store (link, state, request.slot, name);
    append (result, stored);
    if (! stored.succeeded)
        state.slotNames = namesBefore;

    if (! linkLost (result))
    {
        // A failed read-back keeps the names as they were.
        const auto namesRead = state.slotNames;
        Result readBack = resultFor (Operation::upload);
        // readSlotNames clears the list before reading, so a failed read-back puts back the names
        // from before it.
        if (! readSlotNames (link, state, readBack, true))
            state.slotNames = namesRead;
        // Only the read-back's notices are taken; its failure does not fail the upload.
        result.notices.insert (result.notices.end(), readBack.notices.begin(), readBack.notices.end());
    }

    // Also catches a store that lost the link, since store's failure was appended above.
    if (linkLost (result))
    {
        sayLeftMuted (result, state);
        return result;
    }

    try
    {
        // With stayMuted set, no command is sent and the state stays muted.
        if (! request.stayMuted)
            CommandProtocol::plainExchange (link, CommandProtocol::commandLine ("UMT"));
        state.muted = request.stayMuted;
    }
    catch (const std::exception& e)
    {
        logAndWarn (result, e, "Uploading profile", "Unmuting DSP failed with error: ");
        sayLeftMuted (result, state);
    }

    // The success notice needs every step to have succeeded, the store included; the read-back
    // does not count.
    if (result.succeeded)
        inform (result, "Upload", "Sound profile upload completed successfully.");

    return result;
}

LoudspeakerOperations::Result LoudspeakerOperations::measurementMode (TimeoutSerial& link,
                                                                      State& state,
                                                                      const SectionTransfer::Observer& observer)
{
    constexpr const char* title = "Measurement Mode";
    auto result = resultFor (Operation::measurementMode);

    // Built the same way for every call, and recorded with an empty upload source.
    const auto plan = SectionTransfer::measurementModePlan();
    const auto outcome = SectionTransfer::run (link, plan, collectingWarnings (observer, result));
    recordTransfer (state, outcome, plan, {});

    if (outcome == SectionTransfer::Outcome::cancelled)
    {
        warn (result,
              title,
              "You canceled switching to measurement mode. Please power off and on your loudspeaker before you "
              "continue.");
        fail (result, Failure::cancelled, {});
        sayLeftMuted (result, state);
        return result;
    }

    // A loudspeaker that did not take every section must not be unmuted as if it were flat.
    if (outcome != SectionTransfer::Outcome::completed)
    {
        fail (result, Failure::refused, {});
        if (outcome == SectionTransfer::Outcome::failed)
            sayLeftMuted (result, state);
        return result;
    }

    try
    {
        // Sent only after every section was taken, so the loudspeaker is unmuted only with the
        // full measurement plan in its working filters.
        CommandProtocol::plainExchange (link, CommandProtocol::commandLine ("UMT"));
        state.muted = false;
        inform (result,
                title,
                "Switching to measurement mode completed successfully. You can now start with calibration measurement.");
    }
    catch (const std::exception& e)
    {
        logAndWarn (result, e, title, "Switching to measurement mode failed with error: ");
        sayLeftMuted (result, state);
    }

    return result;
}

LoudspeakerOperations::Result LoudspeakerOperations::firmware (const juce::String& port,
                                                               State& state,
                                                               const LoudspeakerSession::FirmwareRequest& request,
                                                               const LoudspeakerSession::Progress& progress,
                                                               const std::function<bool()>& isStopping)
{
    auto result = resultFor (Operation::firmware);
    // The device counts as disconnected from the start, so a handshake is needed after
    // programming, whatever its outcome.
    state.connected = false;

    FirmwareProgrammer programmer (request.programmerPath, request.configurationPath);
    programmer.setStopRequest (isStopping);
    FirmwareProgrammer::Result programmed;
    try
    {
        programmed = programmer.program (nullptr, port, request.image, progress);
    }
    catch (const std::exception& e)
    {
        printToLog (textOf (e));
        warn (result, "Updating firmware", "Firmware update failed. Please check the log.");
        fail (result, Failure::portError, textOf (e));
        // On this exception path the image file is deleted before returning.
        request.image.deleteFile();
        return result;
    }

    result.output = programmed.output;
    if (programmed.hasMessage())
        result.notices.push_back ({ ! programmed.succeeded(), programmed.title, programmed.text });
    // A programmer that ran but did not succeed counts as refused; only an exception counts as
    // portError.
    if (! programmed.succeeded())
        fail (result, Failure::refused, {});
    return result;
}
