#include "cli/CliDeviceCommands.h"

#include "base/Log.h"
#include "base/ProgrammerLocator.h"
#include "cli/CliDeviceResolver.h"
#include "cli/CliInterrupt.h"
#include "cli/CliJson.h"
#include "cli/CliListing.h"
#include "cli/CliProfiles.h"
#include "cli/CliProgress.h"
#include "device/FirmwarePackage.h"
#include "device/LoudspeakerOperations.h"
#include "device/LoudspeakerSession.h"
#include "device/UploadLine.h"
#include "profiles/FrequencyResponse.h"
#include "serial/LoudspeakerPath.h"
#include "serial/PortAccessAdvice.h"
#include "serial/PortHolder.h"

#include <TrellisVersion.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <ostream>
#include <utility>

namespace
{
using Command = CliArguments::Command;
using Session = LoudspeakerSession;

// How long a loudspeaker may take to come back after its firmware was written.
constexpr int returnAfterFirmwareMs = 30000;
constexpr int returnPollMs = 500;
// How often a wait for a loudspeaker looks whether the user interrupted.
constexpr int interruptPollMs = 50;

// A box's paragraphs, one line each: the messages of a box stay apart.
juce::StringArray paragraphsOf (const juce::String& text)
{
    juce::StringArray paragraphs;
    juce::String paragraph;
    for (auto line : juce::StringArray::fromLines (text + "\n"))
    {
        line = line.trim();
        if (line.isNotEmpty())
            paragraph << (paragraph.isEmpty() ? "" : " ") << line;
        else if (paragraph.isNotEmpty())
            paragraphs.add (std::exchange (paragraph, {}));
    }
    return paragraphs;
}

juce::String slotText (int slotIndex)
{
    return slotIndex == CliArguments::factorySlot ? juce::String ("the factory setting") : "slot " + juce::String (slotIndex + 1);
}

// What a command asks in the handshake besides the version: the name for
// every output line that names the loudspeaker (and for progress bars), the
// rest only where it prints or needs it.
HandshakeQueries queriesFor (const CliArguments& arguments)
{
    switch (arguments.command)
    {
        case Command::list:
            return { .name = true, .slotNames = true, .currentSlot = true };
        case Command::info:
            return { .name = true, .deviceInformation = true, .slotNames = true, .currentSlot = true };
        case Command::rename: // its lines name the loudspeaker by its new name
            return {};
        case Command::store:
        case Command::renameSlot:
            return { .name = true, .slotNames = true };
        case Command::measurement: // off goes back to the slot the loudspeaker had
            return { .name = true, .currentSlot = ! arguments.on };
        default:
            return { .name = true };
    }
}

// Enough to tell loudspeakers by their names.
constexpr HandshakeQueries nameOnly{ .name = true };

struct Target
{
    juce::String port;
    std::unique_ptr<Session> session;
    std::optional<Session::Result> connected; // the handshake's result, once it ran
    HandshakeQueries asked;                   // what the handshake asked besides the version

    bool isConnected() const { return connected.has_value() && connected->succeeded; }

    // "Desk (/dev/ttyACM0)", or the port alone while the name is not known.
    juce::String label() const
    {
        const auto state = session->getState();
        if (state.connected && state.compatible && state.name.isNotEmpty())
            return state.name + " (" + port + ")";
        return port;
    }

    // The name for --json: nothing while it is not known.
    std::optional<juce::String> knownName() const
    {
        const auto state = session->getState();
        if (state.connected && state.compatible)
            return state.name;
        return std::nullopt;
    }

    // The name alone, for progress bars that share a line.
    juce::String shortLabel() const
    {
        const auto state = session->getState();
        if (state.connected && state.compatible && state.name.isNotEmpty())
            return state.name;
        return juce::File (port).getFileName();
    }

    CliListing::Entry entry() const
    {
        const auto state = session->getState();
        return { port, state.name, state.firmwareText, state.compatible, state.slotNames, state.currentSlot };
    }
};

class DeviceRun
{
public:
    DeviceRun (const CliArguments& a, std::ostream& o, std::ostream& e)
        : arguments (a)
        , out (o)
        , err (e)
        , progress (e, CliProgress::isStandardErrorTerminal(), CliProgress::standardErrorWidth())
        , interrupt ([this] (int signalNumber)
                     { announceInterrupt (signalNumber); })
    {
    }

    int run()
    {
        const LogFileScope logFile;
        printToLog ("trellis-cli " + juce::String (TrellisVersion::text) + ": " + CliArguments::nameOf (arguments.command) + "\n");
        const auto exitStatus = runCommand();
        return interrupted() ? CliInterrupt::exitStatusFor (interrupt.getSignal()) : exitStatus;
    }

private:
    int runCommand()
    {
        // A path to nothing is a mistake, not a name to ask every loudspeaker for.
        if (const auto missing = CliDeviceResolver::findMissingPath (arguments.devices); missing.isNotEmpty())
        {
            refuse (2, "no loudspeaker port " + missing + " (it does not exist)");
            return status;
        }

        // What needs no loudspeaker is checked first: a bad file or package touches none.
        if (arguments.command == Command::upload && ! prepareUpload())
            return status;
        if (arguments.command == Command::firmware && ! prepareFirmware())
            return status;

        const auto found = listLoudspeakerPorts();
        if (arguments.command == Command::list)
            return list (found);

        if (! resolveTargets (found))
            return status;

        connectAll (queriesFor (arguments));
        perform();
        progress.finish();
        report();
        return status;
    }

    //==========================================================================
    // On the interrupt's thread: says so at once; the main thread stops the loudspeakers' work.
    void announceInterrupt (int signalNumber)
    {
        const auto text = CliInterrupt::stoppingText (signalNumber);
        progress.printLine (text);
        printToLog (text + "\n");
    }

    bool interrupted() const { return interrupt.getSignal() != 0; }

    // Waits for a session's result. After an interrupt every transfer is asked,
    // again on each look, to stop before its next section, so that one that
    // starts meanwhile stops too; every other exchange ends by itself.
    Session::Result await (const std::shared_future<Session::Result>& future)
    {
        while (future.wait_for (std::chrono::milliseconds (interruptPollMs)) != std::future_status::ready)
            if (interrupted())
                for (auto& target : targets)
                    target.session->cancelTransfer();
        return future.get();
    }

    //==========================================================================
    bool prepareUpload()
    {
        const auto file = CliProfiles::resolveFile (arguments.file);
        const auto read = SonaworksProfileReader::readFile (file.getFullPathName());
        if (read.failure.isNotEmpty())
            return refuse (1, file.getFullPathName() + ": " + read.failure);

        const auto* profile = CliProfiles::findProfile (read.profiles, arguments.profileId);
        if (profile == nullptr)
            return refuse (2, file.getFullPathName() + " has no profile " + juce::String (arguments.profileId));
        if (profile->sample_rate != SonaworksProfileReader::offeredSampleRate)
            return refuse (2, "profile " + juce::String (arguments.profileId) + " is for " + juce::String (profile->sample_rate) + " Hz; only " + juce::String (SonaworksProfileReader::offeredSampleRate) + " Hz profiles can be uploaded");

        juce::StringArray channelNames;
        if (const auto* channels = FrequencyResponse::channelsOf (*profile))
        {
            for (const auto* channel : *channels)
            {
                if (channel->type == arguments.channel)
                {
                    if (const auto fault = UploadLine::rangeFault (*channel))
                        return refuse (1, "profile " + juce::String (arguments.profileId) + " channel " + channel->type + " cannot be uploaded: " + juce::String (*fault) + "; nothing was sent");
                    uploadName = SonaworksProfileReader::itemText (profile->id);
                    uploadRequest = Session::UploadRequest::forChannel (*channel, arguments.slotIndex, uploadName, false);
                    uploadRequest.source = UploadSource::of (file, uploadName, channel->type);
                    return true;
                }
                channelNames.add (channel->type);
            }
        }
        return refuse (2, "profile " + juce::String (arguments.profileId) + " has no channel '" + arguments.channel + "'" + (channelNames.isEmpty() ? juce::String ("; it has no channels") : "; its channels are " + channelNames.joinIntoString (", ")));
    }

    bool prepareFirmware()
    {
        const auto locator = ProgrammerLocator::forThisProcess();
        if (! locator.findProgrammer().has_value())
            return refuse (1, "Avrdude not present. Firmware updates need it. Install it with: " + juce::String (ProgrammerLocator::installCommand));

        const auto file = CliProfiles::resolveFile (arguments.file);
        if (! file.existsAsFile())
            return refuse (1, file.getFullPathName() + ": no such file");

        package = std::make_unique<FirmwarePackage> (file);
        for (const auto& step : { std::function<FirmwarePackage::Status()> ([this]
                                                                            { return package->readDeviceList(); }),
                                  std::function<FirmwarePackage::Status()> ([this]
                                                                            { return package->selectImage (arguments.serial); }),
                                  std::function<FirmwarePackage::Status()> ([this]
                                                                            { return package->extractImage(); }) })
        {
            if (const auto message = FirmwarePackage::messageFor (step()))
                return refuse (1, file.getFullPathName() + ": " + CliListing::oneLine (message->text));
        }

        firmwareRequest.image = package->getImageFile();
        firmwareRequest.programmerPath = locator.getProgrammerPath();
        firmwareRequest.configurationPath = locator.getConfigurationPath();
        return true;
    }

    bool refuse (int exitStatus, const juce::String& text)
    {
        err << "trellis-cli: " << text << "\n";
        printToLog ("trellis-cli: " + text + "\n");
        status = exitStatus;
        return false;
    }

    //==========================================================================
    int list (const juce::StringArray& found)
    {
        for (const auto& port : found)
            addTarget (port);
        connectAll (queriesFor (arguments));
        if (interrupted()) // a listing cut short must not pass for a whole one
            return status;

        juce::Array<CliListing::Entry> entries;
        for (const auto& target : targets)
        {
            if (target.isConnected())
                entries.add (target.entry());
            else
                reportFailure (target, *target.connected);
        }

        if (arguments.json)
            out << CliJson::toText (CliListing::toJson (entries)) << "\n";
        else if (entries.isEmpty() && found.isEmpty())
            out << "No loudspeaker found.\n";
        else
            for (const auto& entry : entries)
                out << CliListing::toLine (entry) << "\n";
        return status;
    }

    // Names are known only after a handshake: when an operand is a name, every
    // loudspeaker found is asked for its name first, and those not meant are
    // let go again.
    bool resolveTargets (const juce::StringArray& found)
    {
        juce::Array<CliDeviceResolver::Found> known;
        juce::StringArray unasked;
        if (CliDeviceResolver::needsNames (arguments.devices, found))
        {
            for (const auto& port : found)
                addTarget (port);
            connectAll (nameOnly);
            for (const auto& target : targets)
            {
                known.add ({ target.port, target.isConnected() ? target.session->getState().name : juce::String() });
                if (! target.isConnected())
                    unasked.add (target.port + " (" + failureText (target.port, *target.connected) + ")");
            }
        }
        else
        {
            for (const auto& port : found)
                known.add ({ port, {} });
        }

        const auto resolution = CliDeviceResolver::resolve (arguments.devices, known);
        if (resolution.error.isNotEmpty())
        {
            auto text = resolution.error;
            if (resolution.exitStatus == 2 && ! unasked.isEmpty())
                text << "; could not ask " << unasked.joinIntoString (", ");
            targets.clear();
            return refuse (resolution.exitStatus, text);
        }

        // Keep the sessions of the loudspeakers meant, in the operands' order; close the others.
        std::vector<Target> chosen;
        for (const auto& port : resolution.ports)
        {
            auto existing = std::find_if (targets.begin(), targets.end(), [&port] (const Target& t)
                                          { return t.port == port; });
            if (existing != targets.end())
                chosen.push_back (std::move (*existing));
            else
                chosen.push_back ({ port, std::make_unique<Session> (port), std::nullopt, {} });
        }
        targets = std::move (chosen);
        return true;
    }

    void addTarget (const juce::String& port)
    {
        targets.push_back ({ port, std::make_unique<Session> (port), std::nullopt, {} });
    }

    // Connects every target not yet connected, all at once, without a settle
    // delay, asking `queries`; one connected before is asked what it was not.
    void connectAll (const HandshakeQueries& queries)
    {
        std::vector<std::pair<Target*, std::shared_future<Session::Result>>> pending;
        for (auto& target : targets)
        {
            if (! target.connected.has_value())
                pending.emplace_back (&target, target.session->connect (0, {}, false, queries));
            else if (target.isConnected() && queries.without (target.asked).asksAnything())
                pending.emplace_back (&target, target.session->readMore (queries.without (target.asked)));
            else
                continue;
            target.asked = target.asked.with (queries);
        }
        for (auto& [target, future] : pending)
            target->connected = await (future);
    }

    //==========================================================================
    // Queues the operation on every connected loudspeaker; they work in
    // parallel, except measurement mode, which goes one loudspeaker after another.
    void perform()
    {
        std::vector<std::pair<Target*, std::shared_future<Session::Result>>> pending;
        for (auto& target : targets)
        {
            if (interrupted())
                break;
            if (! target.isConnected() || ! canOperate (target))
                continue;

            auto future = queueOperation (target);
            if (arguments.command == Command::measurement)
                await (future);
            pending.emplace_back (&target, std::move (future));
        }

        for (auto& [target, future] : pending)
            results[target->port] = await (future);

        if (interrupted())
        {
            unmuteStoppedTransfers();
            return;
        }

        if (arguments.command == Command::firmware)
            for (auto& [target, future] : pending)
                if (results[target->port].succeeded)
                    waitForReturn (*target);
    }

    bool canOperate (const Target& target) const
    {
        return target.session->getState().compatible || arguments.command == Command::info || arguments.command == Command::firmware;
    }

    std::shared_future<Session::Result> queueOperation (Target& target)
    {
        auto& session = *target.session;
        const auto label = target.shortLabel();
        const auto report = [this, label] (const char* stage)
        {
            return [this, label, stage] (double fraction)
            { progress.update (label, stage, fraction); };
        };

        switch (arguments.command)
        {
            case Command::switchSlot:
                return session.switchSlot (arguments.slotIndex, false);
            case Command::store:
                return session.store (arguments.slotIndex, arguments.name);
            case Command::rename:
                return session.renameLoudspeaker (arguments.name);
            case Command::renameSlot:
                return session.renameSlot (arguments.slotIndex, arguments.name);
            case Command::format:
                return session.format();
            case Command::mute:
                return session.mute();
            case Command::unmute:
                return session.unmute();
            case Command::zizozor:
                return session.zizozor (arguments.on, false);
            case Command::upload:
                return session.upload (uploadRequest, report ("upload"));
            case Command::measurement:
                if (arguments.on)
                    return session.measurementMode (report ("measurement mode"));
                // Back to the slot the loudspeaker had, as the window's button does.
                return session.switchSlot (session.getState().currentSlot.value_or (CliArguments::factorySlot), false);
            case Command::firmware:
                return session.firmware (firmwareRequest, report ("firmware"));
            case Command::info:
            case Command::list:
            case Command::profiles:
            case Command::doctor:
            case Command::setup:
            case Command::none:
                break;
        }

        // Nothing to send: the handshake was the whole of it.
        std::promise<Session::Result> done;
        done.set_value (*target.connected);
        return done.get_future().share();
    }

    // A transfer stopped by the interrupt has muted its loudspeaker and stored
    // nothing: it may sound again.
    void unmuteStoppedTransfers()
    {
        std::vector<std::pair<juce::String, std::shared_future<Session::Result>>> pending;
        for (auto& target : targets)
            if (const auto found = results.find (target.port); found != results.end() && found->second.failure == Session::Failure::cancelled)
                pending.emplace_back (target.port, target.session->unmute());
        for (auto& [port, future] : pending)
            unmuted[port] = await (future);
    }

    // After programming, the controller restarts; the loudspeaker is back when its handshake succeeds again.
    void waitForReturn (Target& target)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) returnAfterFirmwareMs;
        for (;;)
        {
            target.session = std::make_unique<Session> (target.port);
            target.connected = target.session->connect (0, {}, false, queriesFor (arguments)).get();
            if (target.isConnected() || juce::Time::getMillisecondCounter() > deadline)
                return;
            juce::Thread::sleep (returnPollMs);
        }
    }

    //==========================================================================
    void report()
    {
        // What was read is not printed when the reading was cut short.
        if (interrupted() && arguments.command == Command::info)
            return;

        juce::Array<CliListing::Entry> informed;
        for (const auto& target : targets)
        {
            if (! target.isConnected() || ! canOperate (target))
            {
                reportFailure (target, *target.connected);
                continue;
            }

            const auto found = results.find (target.port);
            if (interrupted() && (found == results.end() || found->second.failure == Session::Failure::cancelled))
                reportInterrupted (target);
            else if (found == results.end() || ! found->second.succeeded)
                reportFailure (target, found != results.end() ? found->second : *target.connected);
            else if (arguments.command == Command::info)
                informed.add (target.entry());
            else
                reportSuccess (target, found->second);
        }

        if (arguments.command == Command::info)
            printInfo (informed);
        else if (arguments.json)
            printOutcomes();
    }

    // Several loudspeakers are meant: one line or entry each.
    bool meansSeveral() const
    {
        return arguments.devices.size() > 1 || arguments.devices.contains (CliDeviceResolver::everyLoudspeaker);
    }

    // One JSON document, as for info: an array when several loudspeakers are meant, else one object.
    void printOutcomes()
    {
        if (meansSeveral())
            out << CliJson::toText (CliListing::toJson (outcomes)) << "\n";
        else if (! outcomes.isEmpty())
            out << CliJson::toText (CliListing::toJson (outcomes.getFirst())) << "\n";
    }

    void addOutcome (const Target& target, bool ok, const juce::StringArray& lines)
    {
        outcomes.add ({ target.port, target.knownName(), ok, lines.joinIntoString ("\n") });
    }

    // One JSON document: an array for "all", however many answered; an object for one DEVICE.
    void printInfo (const juce::Array<CliListing::Entry>& entries)
    {
        if (! arguments.json)
        {
            for (const auto& entry : entries)
                out << CliListing::toLine (entry) << "\n";
        }
        else if (arguments.devices.contains (CliDeviceResolver::everyLoudspeaker))
        {
            out << CliJson::toText (CliListing::toJson (entries)) << "\n";
        }
        else if (! entries.isEmpty())
        {
            out << CliJson::toText (CliListing::toJson (entries.getFirst())) << "\n";
        }
    }

    // After an interrupt: the state the loudspeaker is left in, on standard error and in the log.
    void reportInterrupted (const Target& target)
    {
        const auto text = interruptedStateText (target);
        err << target.label() << ": " << text << "\n";
        printToLog ("trellis-cli: " + target.label() + ": " + text + "\n");
        addOutcome (target, false, { text });
    }

    juce::String interruptedStateText (const Target& target) const
    {
        const auto found = results.find (target.port);
        if (found == results.end())
            return "interrupted before the " + CliArguments::nameOf (arguments.command) + " started; unchanged";

        const bool upload = found->second.operation == Session::Operation::upload;
        const juce::String stopped = upload ? "upload interrupted; nothing was stored, " + slotText (arguments.slotIndex) + " keeps what it had"
                                            : juce::String ("measurement mode interrupted");

        const auto unmute = unmuted.find (target.port);
        if (unmute != unmuted.end() && unmute->second.succeeded)
            return stopped + "; unmuted again, with " + (upload ? "partly changed" : "partly pass-through")
                + " filters until it switches slot or restarts";
        // The unmute's first message says why; that the loudspeaker is left muted is said here.
        return stopped + "; " + (unmute != unmuted.end() ? failureLines (target.port, unmute->second)[0] : juce::String ("not unmuted"))
            + "; the loudspeaker is left muted";
    }

    void reportSuccess (const Target& target, const Session::Result& result)
    {
        const auto label = target.label();
        const auto lines = successLines (target, result);
        if (arguments.json)
            addOutcome (target, true, lines);
        else
            for (const auto& line : lines)
                out << label << ": " << line << "\n";

        if (arguments.command != Command::firmware)
            printToLog ("trellis-cli: " + label + ": " + successText() + "\n");
    }

    // The boxes the window shows, else what was done; after a firmware update, also whether the loudspeaker is back.
    juce::StringArray successLines (const Target& target, const Session::Result& result) const
    {
        juce::StringArray said;
        for (const auto& notice : result.notices)
            said.add (CliListing::oneLine (notice.text));

        if (arguments.command == Command::firmware)
        {
            said.add (target.isConnected() ? "back with firmware " + target.session->getState().firmwareText : juce::String ("has not come back yet"));
            return said;
        }
        return { said.isEmpty() ? successText() : said.joinIntoString (" ") };
    }

    juce::String successText() const
    {
        switch (arguments.command)
        {
            case Command::switchSlot:
                return "switched to " + slotText (arguments.slotIndex);
            case Command::store:
                return "stored " + slotText (arguments.slotIndex) + " as \"" + LoudspeakerOperations::storedName (arguments.name) + "\"";
            case Command::rename:
                return "renamed to \"" + LoudspeakerOperations::storedName (arguments.name) + "\"";
            case Command::renameSlot:
                return slotText (arguments.slotIndex) + " renamed to \"" + LoudspeakerOperations::storedName (arguments.name) + "\"";
            case Command::format:
                return "formatted";
            case Command::mute:
                return "muted";
            case Command::unmute:
                return "unmuted";
            case Command::zizozor:
                return juce::String ("Zizozor mode ") + (arguments.on ? "on" : "off");
            case Command::upload:
                return "uploaded \"" + uploadName + "\" channel " + arguments.channel + " into " + slotText (arguments.slotIndex);
            case Command::measurement:
                return arguments.on ? "in measurement mode" : "back on its profile";
            default:
                return "done";
        }
    }

    // One line per message of the boxes the window would show, else one naming the failure.
    // What did happen (a format whose names could not be read back) is said on standard output.
    void reportFailure (const Target& target, const Session::Result& result)
    {
        juce::StringArray happened;
        for (const auto& notice : result.notices)
            if (! notice.warning)
                happened.add (CliListing::oneLine (notice.text));
        if (! arguments.json)
            for (const auto& line : happened)
                out << target.label() << ": " << line << "\n";

        const auto lines = failureLines (target.port, result);
        for (const auto& line : lines)
        {
            // A message that names the loudspeaker itself ("... is left muted.") needs no label before it.
            const auto labelled = line.startsWith (target.label()) ? line : target.label() + ": " + line;
            err << labelled << "\n";
            printToLog ("trellis-cli: " + labelled + "\n");
        }
        happened.addArray (lines);

        // Standard output of --json holds one JSON document and nothing else.
        if (arguments.json && arguments.command != Command::list && arguments.command != Command::info)
            addOutcome (target, false, happened);
        else if (! arguments.json && meansSeveral())
            out << target.label() << ": failed\n";
        status = 1;
    }

    static juce::StringArray failureLines (const juce::String& port, const Session::Result& result)
    {
        // The box's advice for a port in use lists the usual other holders; when it is the window, it says so instead.
        const auto holder = result.failure == Session::Failure::inUse ? PortHolder::find (port) : std::nullopt;
        const bool heldByWindow = holder.has_value() && holder->isTrellisWindow();

        juce::StringArray lines;
        for (const auto& notice : result.notices)
        {
            if (! notice.warning)
                continue;
            auto paragraphs = paragraphsOf (notice.text);
            if (heldByWindow)
                paragraphs.removeRange (1, paragraphs.size());
            lines.addArray (paragraphs);
        }

        if (heldByWindow)
            lines.add (PortAccessAdvice::forPortHeldByTrellisWindow (port, holder->id));
        else if (result.failure == Session::Failure::inUse && ! lines.joinIntoString (" ").contains ("in use"))
            lines.add ("in use");

        if (! lines.isEmpty())
            return lines;
        if (result.succeeded) // connected, but the firmware is too old for anything but an update
            return { "incompatible firmware" };
        return { Session::describe (result.operation) + " failed" + (result.detail.isNotEmpty() ? ": " + CliListing::oneLine (result.detail) : juce::String()) };
    }

    static juce::String failureText (const juce::String& port, const Session::Result& result)
    {
        return failureLines (port, result).joinIntoString (" ");
    }

    const CliArguments& arguments;
    std::ostream& out;
    std::ostream& err;
    CliProgress progress;
    CliInterrupt interrupt;
    int status = 0;

    std::vector<Target> targets;
    std::map<juce::String, Session::Result> results;
    std::map<juce::String, Session::Result> unmuted; // the unmute after an interrupted transfer
    juce::Array<CliListing::Outcome> outcomes;       // for an action's --json

    Session::UploadRequest uploadRequest;
    juce::String uploadName;
    std::unique_ptr<FirmwarePackage> package;
    Session::FirmwareRequest firmwareRequest;
};
} // namespace

int CliDeviceCommands::run (const CliArguments& arguments, std::ostream& out, std::ostream& err)
{
    return DeviceRun (arguments, out, err).run();
}
