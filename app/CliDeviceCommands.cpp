/*
 * Runs one loudspeaker command of the command-line tool and turns each loudspeaker's outcome into
 * output lines and an exit status. DeviceRun::run first checks anything that needs no loudspeaker
 * (an upload's profile file, a firmware package), then lists the loudspeaker ports and resolves
 * the operands to targets, handshaking early when names are needed. It then connects every target
 * concurrently, queues the operation on each, collects the results by port and prints one report
 * per target. The targets vector, the results map and the status code are shared through the whole
 * run. The log file stays open throughout, through LogFileScope.
 */
#include "app/CliDeviceCommands.h"

#include "app/CliDeviceResolver.h"
#include "app/CliJson.h"
#include "app/CliListing.h"
#include "app/CliProfiles.h"
#include "app/CliProgress.h"
#include "app/Log.h"
#include "app/ProgrammerLocator.h"
#include "device/FirmwarePackage.h"
#include "device/LoudspeakerSession.h"
#include "profiles/FrequencyResponse.h"
#include "serial/EnumDevices.h"
#include "serial/LoudspeakerPath.h"

#include <TrellisVersion.h>

#include <functional>
#include <future>
#include <map>
#include <ostream>

namespace
{
using Command = CliArguments::Command;
using Session = LoudspeakerSession;

// How long a loudspeaker may take to come back after its firmware was written.
constexpr int returnAfterFirmwareMs = 30000;
// Pause between reconnect attempts in waitForReturn; against the 30000 ms deadline this allows at
// most about 60 pauses, and fewer when the handshakes themselves take time.
constexpr int returnPollMs = 500;

// A box's text on one line: errors are one line each.
juce::String oneLine (const juce::String& text)
{
    // Splits on line breaks, trims each line and drops blank ones, so "Cannot open\n\n  busy \n"
    // becomes "Cannot open busy".
    auto lines = juce::StringArray::fromLines (text);
    lines.trim();
    lines.removeEmptyStrings();
    return lines.joinIntoString (" ");
}

juce::String slotText (int slotIndex)
{
    // Slot indices are zero-based, so 0 reads "slot 1" and 3 reads "slot 4"; factorySlot is the
    // one value named differently.
    return slotIndex == CliArguments::factorySlot ? juce::String ("the factory setting") : "slot " + juce::String (slotIndex + 1);
}

juce::StringArray findLoudspeakerPorts()
{
    juce::StringArray ports;
    // Keeps only the paths isLoudspeakerPath accepts, in the order enumDevices returned them.
    for (const auto& path : enumDevices())
        if (isLoudspeakerPath (path))
            ports.add (path);
    return ports;
}

// The window's log file, open for as long as the command runs.
class LogFileScope
{
public:
    LogFileScope()
        : writer (createLogFileWriter())
    {
        // The destructor body clears the global writer before the member unique_ptr destroys the
        // logger, so printToLog never sees a destroyed logger.
        setLogFileWriter (writer.get());
    }

    ~LogFileScope() { setLogFileWriter (nullptr); }

private:
    std::unique_ptr<juce::FileLogger> writer;
};

// One target per port. The session is held by unique_ptr so a Target can be moved between vectors
// (see resolveTargets). connected stays empty until connectAll or waitForReturn fills it.
struct Target
{
    juce::String port;
    std::unique_ptr<Session> session;
    std::optional<Session::Result> connected; // the handshake's result, once it ran

    // A handshake can succeed against firmware too old to operate; such a target still counts as
    // connected here, and canOperate decides whether it may be used.
    bool isConnected() const { return connected.has_value() && connected->succeeded; }

    // "Desk (/dev/ttyACM0)", or the port alone while the name is not known.
    juce::String label() const
    {
        // The name is used only when the loudspeaker is connected, compatible and reports a
        // non-empty name; otherwise the port alone is shown.
        const auto state = session->getState();
        if (state.connected && state.compatible && state.name.isNotEmpty())
            return state.name + " (" + port + ")";
        return port;
    }

    // The name alone, for progress bars that share a line.
    juce::String shortLabel() const
    {
        const auto state = session->getState();
        if (state.connected && state.compatible && state.name.isNotEmpty())
            return state.name;
        // Falls back to the last path component: "/dev/ttyACM0" gives "ttyACM0".
        return juce::File (port).getFileName();
    }

    CliListing::Entry entry() const
    {
        const auto state = session->getState();
        // Fields follow CliListing::Entry's order: port, name, firmware, compatible, slots,
        // current slot.
        return { port, state.name, state.firmwareText, state.compatible, state.slotNames, state.currentSlot };
    }
};

class DeviceRun
{
public:
    // Progress goes to the error stream; whether that stream is a terminal, and its width, are
    // decided once here.
    DeviceRun (const CliArguments& a, std::ostream& o, std::ostream& e)
        : arguments (a)
        , out (o)
        , err (e)
        , progress (e, CliProgress::isStandardErrorTerminal(), CliProgress::standardErrorWidth())
    {
    }

    int run()
    {
        // Opened before anything else, so refusals and every later message also reach the log
        // file.
        const LogFileScope logFile;
        // The first log line names the version and the command.
        printToLog ("trellis-cli " + juce::String (TrellisVersion::text) + ": " + CliArguments::nameOf (arguments.command) + "\n");

        // What needs no loudspeaker is checked first: a bad file or package touches none.
        if (arguments.command == Command::upload && ! prepareUpload())
            return status;
        if (arguments.command == Command::firmware && ! prepareFirmware())
            return status;

        // Only reached once any upload or firmware preparation has succeeded.
        const auto found = findLoudspeakerPorts();
        // list takes every port found and skips operand resolution.
        if (arguments.command == Command::list)
            return list (found);

        // resolveTargets may already hold handshaken sessions; connectAll below connects only the
        // targets still without a result.
        if (! resolveTargets (found))
            return status;

        connectAll();
        perform();
        // The progress display is ended before the report, so report lines never interleave with
        // progress bars.
        progress.finish();
        report();
        return status;
    }

private:
    //==========================================================================
    bool prepareUpload()
    {
        // A file that cannot be read exits with 1; a profile or channel that does not match the
        // arguments exits with 2.
        const auto file = CliProfiles::resolveFile (arguments.file);
        const auto read = SonaworksProfileReader::readFile (file.getFullPathName());
        if (read.failure.isNotEmpty())
            return refuse (1, file.getFullPathName() + ": " + read.failure);

        const auto* profile = CliProfiles::findProfile (read.profiles, arguments.profileId);
        if (profile == nullptr)
            return refuse (2, file.getFullPathName() + " has no profile " + juce::String (arguments.profileId));
        // Only profiles at the offered sample rate pass; any other rate is refused before a
        // loudspeaker is touched.
        if (profile->sample_rate != SonaworksProfileReader::offeredSampleRate)
            return refuse (2, "profile " + juce::String (arguments.profileId) + " is for " + juce::String (profile->sample_rate) + " Hz; only " + juce::String (SonaworksProfileReader::offeredSampleRate) + " Hz profiles can be uploaded");

        juce::StringArray channelNames;
        // When channelsOf returns null, the profile is treated as having no channels.
        if (const auto* channels = FrequencyResponse::channelsOf (*profile))
        {
            for (const auto* channel : *channels)
            {
                // The first channel whose type equals the requested one wins. Names are collected
                // only for channels tried before a match, which is the full list when there is
                // none.
                if (channel->type == arguments.channel)
                {
                    uploadName = SonaworksProfileReader::itemText (profile->id);
                    // Built once here; queueOperation sends this same request to every target.
                    uploadRequest = Session::UploadRequest::forChannel (*channel, arguments.slotIndex, uploadName, false);
                    return true;
                }
                channelNames.add (channel->type);
            }
        }
        // For example: "profile 7 has no channel 'C'; its channels are L, R".
        return refuse (2, "profile " + juce::String (arguments.profileId) + " has no channel '" + arguments.channel + "'" + (channelNames.isEmpty() ? juce::String ("; it has no channels") : "; its channels are " + channelNames.joinIntoString (", ")));
    }

    bool prepareFirmware()
    {
        const auto locator = ProgrammerLocator::forThisProcess();
        // A missing programmer stops the command with status 1 before any file is read.
        if (! locator.findProgrammer().has_value())
            return refuse (1, "Avrdude not present. Firmware updates need it. Install it with: " + juce::String (ProgrammerLocator::installCommand));

        const auto file = CliProfiles::resolveFile (arguments.file);
        if (! file.existsAsFile())
            return refuse (1, file.getFullPathName() + ": no such file");

        package = std::make_unique<FirmwarePackage> (file);
        // The three steps run in this order; the first whose status maps to a message stops
        // preparation, and later steps do not run.
        for (const auto& step : { std::function<FirmwarePackage::Status()> ([this]
                                                                            { return package->readDeviceList(); }),
                                  std::function<FirmwarePackage::Status()> ([this]
                                                                            { return package->selectImage (arguments.serial); }),
                                  std::function<FirmwarePackage::Status()> ([this]
                                                                            { return package->extractImage(); }) })
        {
            if (const auto message = FirmwarePackage::messageFor (step()))
                return refuse (1, file.getFullPathName() + ": " + oneLine (message->text));
        }

        // The request is filled only after every step has passed.
        firmwareRequest.image = package->getImageFile();
        firmwareRequest.programmerPath = locator.getProgrammerPath();
        firmwareRequest.configurationPath = locator.getConfigurationPath();
        return true;
    }

    // Returns false so bool functions can end with "return refuse (...)"; the message goes to both
    // the error stream and the log.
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
        // Every port found becomes a target; no operand filtering applies to list.
        for (const auto& port : found)
            addTarget (port);
        connectAll();

        juce::Array<CliListing::Entry> entries;
        // After connectAll every target has a handshake result, so dereferencing connected is
        // defined here.
        for (const auto& target : targets)
        {
            if (target.isConnected())
                entries.add (target.entry());
            else
                reportFailure (target, *target.connected);
        }

        // JSON is printed even when there are no entries. "No loudspeaker found." appears only
        // when no port was found at all. If ports were found but every handshake failed, stdout
        // gets no listing lines and the failures go to the error stream.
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
    // loudspeaker found is asked first, and those not meant are let go again.
    bool resolveTargets (const juce::StringArray& found)
    {
        juce::Array<CliDeviceResolver::Found> known;
        juce::StringArray unasked;
        // When needsNames is false, no handshake happens here, and the ports enter resolution
        // without names.
        if (CliDeviceResolver::needsNames (arguments.devices, found))
        {
            for (const auto& port : found)
                addTarget (port);
            connectAll();
            for (const auto& target : targets)
            {
                // Failed handshakes still enter resolution, with an empty name, and are noted for
                // the error text.
                known.add ({ target.port, target.isConnected() ? target.session->getState().name : juce::String() });
                if (! target.isConnected())
                    unasked.add (target.port + " (" + oneLine (failureText (*target.connected)) + ")");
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
            // The list of ports that could not be asked is appended only to errors with status 2;
            // for example it adds "; could not ask /dev/ttyACM1 (in use)".
            if (resolution.exitStatus == 2 && ! unasked.isEmpty())
                text << "; could not ask " << unasked.joinIntoString (", ");
            // Destroys every session opened for name lookup before the command stops.
            targets.clear();
            return refuse (resolution.exitStatus, text);
        }

        // Keep the sessions of the loudspeakers meant, in the operands' order; close the others.
        std::vector<Target> chosen;
        for (const auto& port : resolution.ports)
        {
            // A session already handshaken during name lookup is moved into chosen rather than
            // reopened; the moved-from entries are discarded with the old vector.
            auto existing = std::find_if (targets.begin(), targets.end(), [&port] (const Target& t)
                                          { return t.port == port; });
            if (existing != targets.end())
                chosen.push_back (std::move (*existing));
            else
                chosen.push_back ({ port, std::make_unique<Session> (port), std::nullopt });
        }
        // Any target not chosen is destroyed here with its session.
        targets = std::move (chosen);
        return true;
    }

    void addTarget (const juce::String& port)
    {
        // The session is created with the handshake still pending; connected stays empty until
        // connectAll.
        targets.push_back ({ port, std::make_unique<Session> (port), std::nullopt });
    }

    // Connects every target not yet connected, all at once, without a settle delay.
    void connectAll()
    {
        // connect's argument is the settle delay, 0 here.
        std::vector<std::pair<Target*, std::shared_future<Session::Result>>> pending;
        // All handshakes are started before any is awaited, so they run concurrently. The Target
        // pointers stay valid because targets is not resized while they are held.
        for (auto& target : targets)
            if (! target.connected.has_value())
                pending.emplace_back (&target, target.session->connect (0));
        // get blocks until each handshake ends; once this loop finishes, every target has a
        // result.
        for (auto& [target, future] : pending)
            target->connected = future.get();
    }

    //==========================================================================
    // Queues the operation on every connected loudspeaker; they work in
    // parallel, except measurement mode, which goes one loudspeaker after another.
    void perform()
    {
        std::vector<std::pair<Target*, std::shared_future<Session::Result>>> pending;
        for (auto& target : targets)
        {
            // Unconnected and inoperable targets get no operation and no entry in results; report
            // uses their handshake result instead.
            if (! target.isConnected() || ! canOperate (target))
                continue;

            auto future = queueOperation (target);
            // Waiting here before queuing the next target serialises measurement mode. Every other
            // command is queued on all targets before any is awaited.
            if (arguments.command == Command::measurement)
                future.wait();
            pending.emplace_back (&target, std::move (future));
        }

        for (auto& [target, future] : pending)
            results[target->port] = future.get();

        // Only after every operation has finished are the successful firmware targets polled, one
        // after another.
        if (arguments.command == Command::firmware)
            for (auto& [target, future] : pending)
                if (results[target->port].succeeded)
                    waitForReturn (*target);
    }

    bool canOperate (const Target& target) const
    {
        // info and firmware are allowed on a loudspeaker that handshook but is incompatible; every
        // other command needs compatible firmware.
        return target.session->getState().compatible || arguments.command == Command::info || arguments.command == Command::firmware;
    }

    std::shared_future<Session::Result> queueOperation (Target& target)
    {
        auto& session = *target.session;
        const auto label = target.shortLabel();
        // Builds one progress callback per stage. The label is captured by value so the callback
        // stays valid after this function returns, and stage is a string literal.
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
            // These commands have no operation, so they fall through to the ready future below;
            // info is then reported from the handshake.
            case Command::info:
            case Command::list:
            case Command::profiles:
            case Command::doctor:
            case Command::none:
                break;
        }

        // Nothing to send: the handshake was the whole of it.
        std::promise<Session::Result> done;
        // The promise is fulfilled at once, so perform can await this future like any other and
        // receives the handshake result.
        done.set_value (*target.connected);
        return done.get_future().share();
    }

    // After programming, the controller restarts; the loudspeaker is back when its handshake succeeds again.
    void waitForReturn (Target& target)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) returnAfterFirmwareMs;
        for (;;)
        {
            // Each attempt replaces the previous session with a fresh one on the same port.
            target.session = std::make_unique<Session> (target.port);
            target.connected = target.session->connect (0).get();
            // The loop ends on the first successful handshake or once the deadline has passed,
            // whichever comes first. Either way, connected keeps the last attempt's result, which
            // reportSuccess uses to tell back from not back.
            if (target.isConnected() || juce::Time::getMillisecondCounter() > deadline)
                return;
            juce::Thread::sleep (returnPollMs);
        }
    }

    //==========================================================================
    void report()
    {
        // Reports follow the targets' order, which is the operands' order after resolveTargets.
        for (const auto& target : targets)
        {
            if (! target.isConnected())
            {
                reportFailure (target, *target.connected);
                continue;
            }
            if (! canOperate (target))
            {
                // A connected but incompatible target gets its handshake result reported; with no
                // warning notices, failureText calls it "incompatible firmware".
                reportFailure (target, *target.connected);
                continue;
            }

            // Every target that reaches this line was queued in perform, so its port has an entry.
            const auto& result = results[target.port];
            if (result.succeeded)
                reportSuccess (target, result);
            else
                reportFailure (target, result);
        }
    }

    void reportSuccess (const Target& target, const Session::Result& result)
    {
        const auto label = target.label();
        switch (arguments.command)
        {
            case Command::info:
                // info prints the entry read at handshake, as JSON or as one line per loudspeaker.
                out << (arguments.json ? CliJson::toText (CliListing::toJson (target.entry())) : CliListing::toLine (target.entry())) << "\n";
                return;
            case Command::firmware:
                for (const auto& notice : result.notices)
                    out << label << ": " << oneLine (notice.text) << "\n";
                // The version shown is the one read by the handshake in waitForReturn, not the one
                // before programming.
                out << label << ": " << (target.isConnected() ? "back with firmware " + target.session->getState().firmwareText : juce::String ("has not come back yet")) << "\n";
                return;
            default:
                break;
        }

        juce::StringArray said;
        for (const auto& notice : result.notices)
            said.add (oneLine (notice.text));
        // Notices, when present, replace the success text on stdout, while the log always records
        // the success text.
        out << label << ": " << (said.isEmpty() ? successText() : said.joinIntoString (" ")) << "\n";
        printToLog ("trellis-cli: " + label + ": " + successText() + "\n");
    }

    juce::String successText() const
    {
        switch (arguments.command)
        {
            case Command::switchSlot:
                return "switched to " + slotText (arguments.slotIndex);
            case Command::store:
                return "stored " + slotText (arguments.slotIndex) + " as \"" + arguments.name + "\"";
            case Command::rename:
                return "renamed to \"" + arguments.name + "\"";
            case Command::renameSlot:
                return slotText (arguments.slotIndex) + " renamed to \"" + arguments.name + "\"";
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

    // One line per box the window would show, else one naming the failure.
    // What did happen (a format whose names could not be read back) is said too.
    void reportFailure (const Target& target, const Session::Result& result)
    {
        // Non-warning notices go to stdout, each on its own line; warnings instead become the
        // failure text on the error stream.
        for (const auto& notice : result.notices)
            if (! notice.warning)
                out << target.label() << ": " << oneLine (notice.text) << "\n";

        const auto text = failureText (result);
        err << target.label() << ": " << text << "\n";
        printToLog ("trellis-cli: " + target.label() + ": " + text + "\n");
        // With several operands or the every-loudspeaker operand, stdout also gets a "failed"
        // line, so it carries one line for each target.
        if (arguments.devices.size() > 1 || arguments.devices.contains (CliDeviceResolver::everyLoudspeaker))
            out << target.label() << ": failed\n";
        // Any single failure makes the whole run exit with 1.
        status = 1;
    }

    static juce::String failureText (const Session::Result& result)
    {
        juce::StringArray lines;
        for (const auto& notice : result.notices)
            if (notice.warning)
                lines.add (oneLine (notice.text));
        // "in use" is added only when no warning already says so, to avoid repeating it.
        if (result.failure == Session::Failure::inUse && ! lines.joinIntoString (" ").contains ("in use"))
            lines.add ("in use");
        if (! lines.isEmpty())
            return lines.joinIntoString (" ");
        // Reached only when the handshake succeeded without warnings, which means the loudspeaker
        // was incompatible.
        if (result.succeeded) // connected, but the firmware is too old for anything but an update
            return "incompatible firmware";
        // Otherwise the text is the operation's description plus " failed", then ": " and the
        // detail on one line when a detail was given.
        return Session::describe (result.operation) + " failed" + (result.detail.isNotEmpty() ? ": " + oneLine (result.detail) : juce::String());
    }

    const CliArguments& arguments;
    std::ostream& out;
    std::ostream& err;
    CliProgress progress;
    // Stays 0 unless refuse or reportFailure sets it.
    int status = 0;

    std::vector<Target> targets;
    std::map<juce::String, Session::Result> results;

    // Filled by prepareUpload; upload's success text uses uploadName too.
    Session::UploadRequest uploadRequest;
    juce::String uploadName;
    std::unique_ptr<FirmwarePackage> package;
    // Filled by prepareFirmware only after the package has been read, selected and extracted.
    Session::FirmwareRequest firmwareRequest;
};
} // namespace

int CliDeviceCommands::run (const CliArguments& arguments, std::ostream& out, std::ostream& err)
{
    // The DeviceRun is a temporary holding references to arguments and both streams, which outlive
    // it here.
    return DeviceRun (arguments, out, err).run();
}
