/*
 * Implements setup save, diff and apply through SetupRun, one object for each call. save connects
 * and writes the file without reading it. diff and apply first read the setup file, then connect
 * every loudspeaker path in parallel and compare with SetupPlanner::plan. apply without --yes
 * prints the plan only; with it, each loudspeaker runs its jobs one after another while the
 * loudspeakers run side by side, and a second plan reports what matches afterwards. The interrupt
 * callback only writes the log; the main thread polls the signal every 50 ms while it waits and
 * asks transfers to stop. saidOf collects what was said of each port, so --json can carry it in
 * the document.
 */
#include "cli/CliSetup.h"

#include "base/Log.h"
#include "cli/CliDeviceResolver.h"
#include "cli/CliInterrupt.h"
#include "cli/CliJson.h"
#include "cli/CliListing.h"
#include "cli/CliProfiles.h"
#include "device/LoudspeakerSession.h"
#include "device/SetupPlanner.h"
#include "device/StudioSetup.h"
#include "serial/EnumDevices.h"
#include "serial/LoudspeakerPath.h"

#include <TrellisVersion.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace
{
using Session = LoudspeakerSession;

// The handshake asks for the name, the slot names and the current slot, which is what the planner
// compares and what save records.
constexpr HandshakeQueries setupQueries{ .name = true, .slotNames = true, .currentSlot = true };
// How often a wait for a loudspeaker looks whether the user interrupted.
constexpr int interruptPollMs = 50;

// One port found, with its session and the result of its handshake; usable needs both a successful
// handshake and compatible firmware.
struct Connected
{
    juce::String port;
    std::unique_ptr<Session> session;
    Session::Result handshake;

    bool usable() const { return handshake.succeeded && session->getState().compatible; }

    juce::String label() const
    {
        const auto state = session->getState();
        // "Name (port)" when the loudspeaker is usable and has told its name, otherwise just the
        // port.
        return usable() && state.name.isNotEmpty() ? state.name + " (" + port + ")" : port;
    }

    SetupPlanner::Present present() const { return SetupPlanner::Present::of (port, session->getState()); }
};

class SetupRun
{
public:
    // The interrupt callback captures this and runs on the interrupt's thread; it only writes to
    // the log, and everything else is left to the main thread's polling.
    SetupRun (const CliArguments& a, std::ostream& o, std::ostream& e)
        : arguments (a)
        , out (o)
        , err (e)
        , file (CliProfiles::resolveFile (arguments.file))
        , interrupt ([this] (int signalNumber)
                     { announceInterrupt (signalNumber); })
    {
    }

    int run()
    {
        const LogFileScope logFile;
        printToLog ("trellis-cli " + juce::String (TrellisVersion::text) + ": setup " + arguments.setupAction + "\n");

        // save returns before the file is read, because it writes that file rather than reading
        // it.
        if (arguments.setupAction == "save")
            return save();

        const auto parsed = StudioSetup::read (file);
        if (! parsed.setup.has_value())
            return refuse (2, file.getFullPathName() + ": " + parsed.error);
        setup = *parsed.setup;

        connectAll();
        const auto status = arguments.setupAction == "diff" ? diff() : apply();
        // An interrupt replaces the action's own status with the one CliInterrupt::exitStatusFor
        // gives for the signal.
        return interrupted() ? CliInterrupt::exitStatusFor (interrupt.getSignal()) : status;
    }

private:
    // On the interrupt's thread: into the log at once; the main thread says it on standard error.
    void announceInterrupt (int signalNumber)
    {
        printToLog (CliInterrupt::stoppingText (signalNumber) + "\n");
    }

    // On the main thread: whether the user interrupted; said once on standard error.
    bool interrupted()
    {
        // A signal number of 0 means no interrupt so far.
        const auto signalNumber = interrupt.getSignal();
        if (signalNumber != 0 && ! interruptSaid)
        {
            interruptSaid = true;
            err << CliInterrupt::stoppingText (signalNumber) << std::endl;
        }
        return signalNumber != 0;
    }

    // Waits for a result; after an interrupt every transfer is asked, on each look, to stop before its next section.
    Session::Result await (const std::shared_future<Session::Result>& future)
    {
        // Waiting in 50 ms steps rather than blocking lets an interrupt be seen mid-wait. On every
        // step after it, each session is asked to cancel, not just the one waited on.
        while (future.wait_for (std::chrono::milliseconds (interruptPollMs)) != std::future_status::ready)
            if (interrupted())
                for (auto& loudspeaker : loudspeakers)
                    loudspeaker.session->cancelTransfer();
        return future.get();
    }

    int refuse (int exitStatus, const juce::String& text)
    {
        err << "trellis-cli: " << text << "\n";
        printToLog ("trellis-cli: " + text + "\n");
        return exitStatus;
    }

    //==========================================================================
    void connectAll()
    {
        // Every connect is started before any is awaited, so the handshakes run at once; pending
        // and loudspeakers share positions, which the wait loop relies on.
        std::vector<std::shared_future<Session::Result>> pending;
        for (const auto& port : enumDevices())
        {
            if (! isLoudspeakerPath (port))
                continue;
            loudspeakers.push_back ({ port, std::make_unique<Session> (port), {} });
            pending.push_back (loudspeakers.back().session->connect (0, {}, false, setupQueries));
        }
        for (size_t i = 0; i < pending.size(); ++i)
            loudspeakers[i].handshake = await (pending[i]);

        for (size_t i = 0; i < loudspeakers.size(); ++i)
        {
            // usable keeps positions in loudspeakers; each loudspeaker that is not usable is
            // reported once here.
            if (loudspeakers[i].usable())
                usable.push_back (i);
            else
                reportFailure (loudspeakers[i], loudspeakers[i].handshake);
        }
    }

    std::vector<SetupPlanner::Present> presentNow() const
    {
        std::vector<SetupPlanner::Present> present;
        for (const auto i : usable)
            present.push_back (loudspeakers[i].present());
        return present;
    }

    // presentIndex counts within presentNow's list, which follows usable's order, so it maps back
    // through usable to the connection.
    const Connected& connectedFor (const SetupPlanner::Step& step) const { return loudspeakers[usable[(size_t) step.presentIndex]]; }

    juce::String labelFor (const SetupPlanner::Step& step) const
    {
        // A loudspeaker in the file but not found has no session, so it is labelled by its name in
        // the file.
        if (step.isMissing())
            return setup.loudspeakers[(size_t) step.fileIndex].name;
        return connectedFor (step).label();
    }

    void reportFailure (const Connected& loudspeaker, const Session::Result& result)
    {
        juce::StringArray lines;
        // Warning notices from the result are preferred as the reason, each made one line.
        for (const auto& notice : result.notices)
            if (notice.warning)
                lines.add (CliListing::oneLine (notice.text));
        if (lines.isEmpty())
            lines.add (result.succeeded ? juce::String ("incompatible firmware")
                                        : Session::describe (result.operation) + " failed" + (result.detail.isNotEmpty() ? ": " + CliListing::oneLine (result.detail) : juce::String()));
        for (const auto& line : lines)
        {
            // The label is prefixed only when the line does not already start with it, so no line
            // names the loudspeaker twice.
            const auto labelled = line.startsWith (loudspeaker.label()) ? line : loudspeaker.label() + ": " + line;
            err << labelled << "\n";
            printToLog ("trellis-cli: " + labelled + "\n");
        }
        // The lines are kept for the JSON outcome, and failed makes the action end with status 1.
        saidOf[loudspeaker.port].addArray (lines);
        failed = true;
    }

    //==========================================================================
    int save()
    {
        connectAll();

        juce::Array<CliDeviceResolver::Found> found;
        for (const auto i : usable)
            found.add ({ loudspeakers[i].port, loudspeakers[i].session->getState().name });

        juce::StringArray chosen;
        // With DEVICE arguments the resolver maps them to ports, and an error stops before
        // anything is written; without them every usable loudspeaker is saved.
        if (! arguments.devices.isEmpty())
        {
            const auto resolution = CliDeviceResolver::resolve (arguments.devices, found);
            if (resolution.error.isNotEmpty())
                return refuse (resolution.exitStatus, resolution.error);
            chosen = resolution.ports;
        }
        else
        {
            for (const auto& f : found)
                chosen.add (f.port);
        }

        StudioSetup saved;
        juce::Array<CliListing::Outcome> outcomes;
        // Outcomes follow the order of chosen; the inner loop finds that port among the usable
        // ones.
        for (const auto& port : chosen)
        {
            for (const auto i : usable)
            {
                if (loudspeakers[i].port != port)
                    continue;
                const auto described = SetupPlanner::describe (loudspeakers[i].present());
                saved.loudspeakers.push_back (described);
                outcomes.add ({ port, described.name, true, SetupPlanner::savedText (described) });
            }
        }
        // The text said on standard error why the others were left out; --json says it in the
        // document too, without a name, as the device commands do for a loudspeaker not read.
        if (arguments.json && arguments.devices.isEmpty())
            for (const auto& loudspeaker : loudspeakers)
                if (! loudspeaker.usable())
                    outcomes.add ({ loudspeaker.port, std::nullopt, false, saidOf[loudspeaker.port].joinIntoString ("\n") });

        juce::String error;
        // A write failure gives status 1 and prints nothing on out.
        if (! saved.write (file, &error))
            return refuse (1, error);

        if (arguments.json)
            out << CliJson::toText (CliListing::toJson (outcomes)) << "\n";
        else
            for (const auto& outcome : outcomes)
                out << *outcome.name << " (" << outcome.port << "): " << outcome.message << "\n";
        if (! arguments.json)
            out << SetupPlanner::savedFileText ((int) saved.loudspeakers.size(), file) << "\n";
        printToLog ("trellis-cli: setup saved to " + file.getFullPathName() + "\n");
        // The file is written even when some loudspeaker failed; such a failure still makes the
        // status 1.
        return failed ? 1 : 0;
    }

    //==========================================================================
    juce::var stepToJson (const SetupPlanner::Step& step) const
    {
        // port is null and present false for a loudspeaker that was not found; differences and
        // plan are arrays of the step's lines.
        auto* object = new juce::DynamicObject();
        const auto& wanted = setup.loudspeakers[(size_t) step.fileIndex];
        object->setProperty ("name", wanted.name);
        object->setProperty ("port", step.isMissing() ? juce::var() : juce::var (connectedFor (step).port));
        object->setProperty ("present", ! step.isMissing());
        object->setProperty ("matches", step.matches());
        juce::Array<juce::var> differences, plan;
        for (const auto& line : step.differences)
            differences.add (line);
        for (const auto& line : step.planLines())
            plan.add (line);
        object->setProperty ("differences", differences);
        object->setProperty ("plan", plan);
        return juce::var (object);
    }

    void printDiff (const std::vector<SetupPlanner::Step>& steps, bool withPlan) const
    {
        // With --json one object carries the overall match and one entry per step, and the plan is
        // included whatever withPlan says.
        if (arguments.json)
        {
            auto* object = new juce::DynamicObject();
            object->setProperty ("matches", SetupPlanner::allMatch (steps));
            juce::Array<juce::var> list;
            for (const auto& step : steps)
                list.add (stepToJson (step));
            object->setProperty ("loudspeakers", list);
            out << CliJson::toText (juce::var (object)) << "\n";
            return;
        }

        const auto label = [this] (const SetupPlanner::Step& step)
        { return labelFor (step); };
        // diffLines gets the label function so missing loudspeakers show their file name and found
        // ones show "Name (port)".
        for (const auto& line : SetupPlanner::diffLines (steps, label, withPlan))
            out << line << "\n";
    }

    int diff()
    {
        const auto steps = SetupPlanner::plan (setup, presentNow());
        printDiff (steps, false);
        // 0 when every step matches, 1 otherwise; nothing is sent to any loudspeaker.
        return SetupPlanner::allMatch (steps) ? 0 : 1;
    }

    //==========================================================================
    // One loudspeaker's work, one job after the other.
    struct Job
    {
        juce::String what;
        std::function<std::shared_future<Session::Result>()> start;
    };

    // Uploads come first in the step's order, then the switch to the recalled slot if there is
    // one. Each job only starts when runPlan calls start; the session pointer stays valid because
    // each session lives behind its own unique_ptr.
    std::vector<Job> jobsFor (const SetupPlanner::Step& step)
    {
        std::vector<Job> jobs;
        auto* session = connectedFor (step).session.get();
        for (const auto& upload : step.uploads)
            jobs.push_back ({ "uploaded " + SetupPlanner::slotText (upload.slot) + " \"" + upload.name + "\"", [this, session, upload]
                              { return session->upload (SetupPlanner::requestFor (upload, file, false)); } });
        if (const auto recall = step.recall)
            jobs.push_back ({ "switched to " + SetupPlanner::slotText (*recall), [session, recall]
                              { return session->switchSlot (*recall, false); } });
        return jobs;
    }

    // Every loudspeaker's jobs, the loudspeakers in parallel; after an interrupt
    // nothing more starts, and a loudspeaker whose transfer was stopped is unmuted.
    void runPlan (const std::vector<SetupPlanner::Step>& steps)
    {
        struct Running
        {
            const Connected* loudspeaker;
            std::vector<Job> jobs;
            size_t next = 0;
            std::optional<std::shared_future<Session::Result>> inFlight;
        };
        std::vector<Running> running;
        for (const auto& step : steps)
            if (! step.isMissing() && step.hasWork())
                running.push_back ({ &connectedFor (step), jobsFor (step), 0, std::nullopt });

        for (;;)
        {
            bool busy = false;
            for (auto& r : running)
            {
                if (r.inFlight.has_value() && r.inFlight->wait_for (std::chrono::milliseconds (0)) == std::future_status::ready)
                {
                    // next was advanced when the job started, so next - 1 is the job that just
                    // finished.
                    finishJob (*r.loudspeaker, r.jobs[r.next - 1].what, r.inFlight->get());
                    r.inFlight.reset();
                }
                if (! r.inFlight.has_value() && r.next < r.jobs.size() && ! interrupted())
                    r.inFlight = r.jobs[r.next++].start();
                busy = busy || r.inFlight.has_value();
            }
            if (! busy)
                break;
            if (interrupted())
                for (auto& r : running)
                    r.loudspeaker->session->cancelTransfer();
            juce::Thread::sleep (interruptPollMs);
        }
    }

    void finishJob (const Connected& loudspeaker, const juce::String& what, const Session::Result& result)
    {
        // On success the text output says what was done at once; with --json it is kept in saidOf
        // for the final document.
        if (result.succeeded)
        {
            if (arguments.json)
                saidOf[loudspeaker.port].add (what);
            else
                out << loudspeaker.label() << ": " << what << "\n";
            printToLog ("trellis-cli: " + loudspeaker.label() + ": " + what + "\n");
            return;
        }
        // A failure other than a cancel is reported like a connection failure.
        if (result.failure != Session::Failure::cancelled)
        {
            reportFailure (loudspeaker, result);
            return;
        }

        // Stopped by the interrupt: nothing was stored; the loudspeaker may sound again.
        const auto unmuted = await (loudspeaker.session->unmute());
        const auto text = "interrupted; nothing was stored in that slot"
            + juce::String (unmuted.succeeded ? "; unmuted again" : "; the loudspeaker is left muted");
        err << loudspeaker.label() << ": " << text << "\n";
        printToLog ("trellis-cli: " + loudspeaker.label() + ": " + text + "\n");
        saidOf[loudspeaker.port].add (text);
        failed = true;
    }

    int apply()
    {
        const auto steps = SetupPlanner::plan (setup, presentNow());
        // Without --yes the plan is printed with its lines and the status is 2; no loudspeaker is
        // changed.
        if (! arguments.yes)
        {
            printDiff (steps, true);
            return refuse (2, "nothing was changed; add --yes to apply the plan");
        }

        runPlan (steps);
        // After an interrupt the text says no more; --json still gives its one document.
        if (interrupted() && ! arguments.json)
            return 1;

        // What the loudspeakers hold now, by the names read back and the record.
        juce::Array<CliListing::Outcome> outcomes;
        // Planning again against what the sessions now report shows what actually took effect.
        const auto after = SetupPlanner::plan (setup, presentNow());
        for (const auto& step : after)
        {
            const auto label = labelFor (step);
            const auto said = step.outcomeLines();
            if (arguments.json)
            {
                // A loudspeaker that was not found gets an empty port, and saidOf has nothing
                // under an empty port, so its message holds only the step's outcome lines.
                const auto port = step.isMissing() ? juce::String() : connectedFor (step).port;
                auto message = saidOf[port];
                message.addArray (said);
                outcomes.add ({ port, setup.loudspeakers[(size_t) step.fileIndex].name, step.matches(), message.joinIntoString ("\n") });
                continue;
            }
            for (const auto& line : said)
                (step.matches() ? out : err) << label << ": " << line << "\n";
        }
        if (arguments.json)
            out << CliJson::toText (CliListing::toJson (outcomes)) << "\n";
        // 0 only when every loudspeaker matches and no connection or job failed.
        return SetupPlanner::allMatch (after) && ! failed ? 0 : 1;
    }

    const CliArguments& arguments;
    std::ostream& out;
    std::ostream& err;
    const juce::File file;
    StudioSetup setup;
    std::vector<Connected> loudspeakers;
    std::vector<size_t> usable; // positions in `loudspeakers` of those compatible and connected
    // What was said of each port as its work ended (with --json, what it did is said only here).
    std::map<juce::String, juce::StringArray> saidOf;
    // Set by reportFailure and by a cancelled job; it makes save and apply end with 1.
    bool failed = false;
    CliInterrupt interrupt;
    // Makes sure the stopping text is written to standard error only once, however often
    // interrupted() is polled.
    bool interruptSaid = false;
};
} // namespace

int CliSetup::run (const CliArguments& arguments, std::ostream& out, std::ostream& err)
{
    // A fresh SetupRun for each call, so no connections or said lines carry over between runs.
    return SetupRun (arguments, out, err).run();
}
