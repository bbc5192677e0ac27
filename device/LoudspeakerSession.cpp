/*
 * Each public call wraps its operation in a Job that enqueue hands to one Worker, which owns the
 * serial link and runs the jobs one at a time, in order, on its own thread. The worker keeps two
 * copies of State: `working`, changed only by the running job, and `published`, copied from it
 * under `lock` after each job or publish() and returned by getState. A result reaches the caller
 * through the job's promise, which works without a message loop, and, when a Completion was given,
 * also through a call posted to the message thread. stop() marks the worker as stopping, fails the
 * queued jobs, aborts the link and wakes the thread, which then closes the port and ends. The
 * destructor detaches the owner first, so that no completion or listener call reaches a session
 * that is being destroyed.
 */
#include "device/LoudspeakerSession.h"

#include "app/Log.h"
#include "device/FirmwareProgrammer.h"
#include "device/LoudspeakerOperations.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

using Result = LoudspeakerSession::Result;

namespace
{
// Runs `call` on the message thread, when there is one.
void postToMessageThread (std::function<void()> call)
{
    // Without a MessageManager, as in a console program, the call is dropped, and the promise is
    // then the only way a result arrives.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::MessageManager::callAsync (std::move (call));
}

// The result of a job that never ran or was refused: the operation's default result, failed with
// Failure::stopped and no detail.
Result stoppedResult (LoudspeakerSession::Operation operation)
{
    auto result = LoudspeakerOperations::resultFor (operation);
    LoudspeakerOperations::fail (result, LoudspeakerSession::Failure::stopped, {});
    return result;
}
} // namespace

//==============================================================================
class LoudspeakerSession::Worker : public std::enable_shared_from_this<Worker>
{
public:
    // One queued operation: `work` runs on the worker thread with the link and the working state;
    // finish fulfils `promise` exactly once and posts `completion` if there is one.
    struct Job
    {
        Operation operation;
        std::function<Result (Worker&)> work;
        Completion completion;
        std::promise<Result> promise;
    };

    // Both copies of the state start out holding only the port. The link starts as an unopened
    // TimeoutSerial, so getLink has an object to return before connect opens one.
    Worker (LoudspeakerSession& session, const juce::String& portPath)
        : owner (&session)
        , port (portPath)
        , link (std::make_unique<TimeoutSerial>())
    {
        working.port = port;
        published = working;
    }

    void start()
    {
        // The thread captures `this`; the session's destructor joins it before the Worker can go
        // away.
        thread = std::thread ([this]
                              { run(); });
    }

    std::shared_future<Result> add (std::unique_ptr<Job> job)
    {
        // The future is taken before the job moves into the queue, so the caller gets it whether
        // the job is queued or refused.
        auto future = job->promise.get_future().share();
        {
            const std::lock_guard<std::mutex> guard (lock);
            // An accepted job is moved out of `job`, so after this block `job` is null exactly
            // when it was queued. busy is set at once, so listeners see the operation as queued.
            if (! stopping)
            {
                queue.push_back (std::move (job));
                published.busy = true;
            }
        }

        // A refused job is finished outside the lock, because finish fulfils the promise and posts
        // the completion.
        if (job != nullptr) // refused: the session is stopping
            finish (*job, stoppedResult (job->operation));
        else
            wake.notify_all();

        notifyStateChanged();
        return future;
    }

    // A second call returns at once. The queue is swapped out under the lock and its jobs are
    // finished only after the lock is released. The link is aborted under the same lock that
    // setLink takes, so a link swapped in afterwards is aborted too.
    void stop()
    {
        std::deque<std::unique_ptr<Job>> dropped;
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (stopping)
                return;
            stopping = true;
            dropped.swap (queue);
            link->abort();
        }
        wake.notify_all();

        for (auto& job : dropped)
            finish (*job, stoppedResult (job->operation));
    }

    void join()
    {
        if (thread.joinable())
            thread.join();
    }

    void detachOwner()
    {
        const std::lock_guard<std::mutex> guard (listenersLock);
        owner = nullptr;
    }

    // Sleeps, cut short by stop(); false when stopping.
    bool pause (int milliseconds)
    {
        // The predicate ends the wait early when stop notifies. For example, pause(500) returns
        // true after 500 ms without a stop, and false at once if stop has already run.
        std::unique_lock<std::mutex> guard (lock);
        wake.wait_for (guard, std::chrono::milliseconds (milliseconds), [this]
                       { return stopping; });
        return ! stopping;
    }

    bool isStopping() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return stopping;
    }

    // Replaces the link; a stop that came meanwhile aborts the new one too.
    void setLink (std::unique_ptr<TimeoutSerial> newLink)
    {
        // A null link means closed: it is replaced by a fresh, unopened one, so that getLink never
        // finds nothing.
        if (newLink == nullptr)
            newLink = std::make_unique<TimeoutSerial>();

        // `old` outlives the locked block, so the previous link is destroyed only after `lock` has
        // been released.
        std::unique_ptr<TimeoutSerial> old;
        {
            const std::lock_guard<std::mutex> guard (lock);
            old = std::exchange (link, std::move (newLink));
            if (stopping)
                link->abort();
        }
    }

    // Not locked: only the running job uses the link, and stop reaches it only through abort,
    // under `lock`.
    TimeoutSerial& getLink() { return *link; }

    // Lets a job show what it has read while it is still running. published.busy is kept, because
    // `working` does not track the queue.
    void publish()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            const auto busy = published.busy;
            published = working;
            published.busy = busy;
        }
        notifyStateChanged();
    }

    State getState() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return published;
    }

    bool hasEnded() const { return ended; }

    void addListener (Listener* listener)
    {
        const std::lock_guard<std::mutex> guard (listenersLock);
        if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
            listeners.push_back (listener);
    }

    void removeListener (Listener* listener)
    {
        const std::lock_guard<std::mutex> guard (listenersLock);
        listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
    }

    // Set by cancelTransfer from any thread and read through observerFor's shouldStop. run clears
    // it before each job, so a cancel that arrives while no transfer is running has no effect on a
    // later one.
    std::atomic<bool> cancelRequested{ false };
    State working; // the worker thread's own copy, published after each change

    SectionTransfer::Observer observerFor (const Progress& progress)
    {
        SectionTransfer::Observer observer;
        observer.progress = progress;
        // The transfer checks this before each section: a user's cancel or a stop of the session
        // ends it.
        observer.shouldStop = [this]
        { return cancelRequested.load() || isStopping(); };
        return observer;
    }

private:
    void run()
    {
        for (;;)
        {
            std::unique_ptr<Job> job;
            {
                std::unique_lock<std::mutex> guard (lock);
                wake.wait (guard, [this]
                           { return stopping || ! queue.empty(); });
                // The queue need not be drained here: stop has already swapped it out and finished
                // its jobs.
                if (stopping)
                    break;
                job = std::move (queue.front());
                queue.pop_front();
            }

            cancelRequested = false;
            auto result = job->work (*this);
            // When the session stopped during the job, a failure without a type becomes `stopped`.
            // A typed failure, such as the port error from the aborted link, is kept, and a
            // success stays a success.
            if (isStopping() && ! result.succeeded)
                result.failure = result.failure == Failure::none ? Failure::stopped : result.failure;

            {
                const std::lock_guard<std::mutex> guard (lock);
                // Published before finish, so a caller that sees the future fulfilled or gets its
                // completion reads the finished job's state. busy stays true while more jobs wait.
                published = working;
                published.busy = ! queue.empty();
            }
            finish (*job, std::move (result));
            notifyStateChanged();
        }

        // Closing the port here, on the thread that used it.
        setLink (nullptr);
        {
            const std::lock_guard<std::mutex> guard (lock);
            published.busy = false;
        }
        // `ended` is set after busy has been cleared, so once hasStopped is true the published
        // state is final.
        ended = true;
        notifyStateChanged();
    }

    void finish (Job& job, Result result)
    {
        // The promise is set first, so a waiting future is fulfilled even when the completion is
        // later dropped.
        job.promise.set_value (result);

        if (job.completion == nullptr)
            return;

        // The posted call holds only a weak pointer. It runs the completion only if the Worker
        // still exists and detachOwner has not run; after that, futures are still fulfilled but
        // completions are dropped.
        postToMessageThread ([weak = weak_from_this(), completion = std::move (job.completion), result]
                             {
                                 if (auto self = weak.lock(); self != nullptr && self->hasOwner())
                                     completion (result); });
    }

    bool hasOwner()
    {
        const std::lock_guard<std::mutex> guard (listenersLock);
        return owner != nullptr;
    }

    void notifyStateChanged()
    {
        {
            const std::lock_guard<std::mutex> guard (listenersLock);
            // Nothing is posted when nobody listens; callListeners checks again on the message
            // thread.
            if (owner == nullptr || listeners.empty())
                return;
        }

        postToMessageThread ([weak = weak_from_this()]
                             {
                                 if (auto self = weak.lock())
                                     self->callListeners(); });
    }

    void callListeners()
    {
        std::vector<Listener*> toCall;
        LoudspeakerSession* session = nullptr;
        {
            const std::lock_guard<std::mutex> guard (listenersLock);
            // Listeners are called from a copy, so a listener may add or remove listeners during
            // its call. stillListening skips any that were removed in the meantime, and also every
            // one once the owner is gone, so a null `session` is never used.
            toCall = listeners;
            session = owner;
        }

        for (auto* listener : toCall)
        {
            if (! stillListening (listener))
                continue;
            listener->sessionStateChanged (*session);
        }
    }

    bool stillListening (Listener* listener)
    {
        const std::lock_guard<std::mutex> guard (listenersLock);
        return owner != nullptr && std::find (listeners.begin(), listeners.end(), listener) != listeners.end();
    }

    // Guarded by listenersLock; null after detachOwner.
    LoudspeakerSession* owner;
    const juce::String port;

    // `lock` guards queue, stopping, the link pointer and `published`. `listenersLock` separately
    // guards owner and listeners.
    mutable std::mutex lock;
    std::condition_variable wake;
    std::deque<std::unique_ptr<Job>> queue;
    bool stopping = false;
    std::unique_ptr<TimeoutSerial> link;
    State published;
    std::atomic<bool> ended{ false };

    std::mutex listenersLock;
    std::vector<Listener*> listeners;

    std::thread thread;
};

//==============================================================================
LoudspeakerSession::LoudspeakerSession (const juce::String& portPath)
    : port (portPath)
    , worker (std::make_shared<Worker> (*this, portPath))
{
    worker->start();
}

// Detaching first stops completions and listener calls from reaching this object. stop fails the
// queued jobs and aborts the link, and join waits for the port to be closed on the worker thread.
LoudspeakerSession::~LoudspeakerSession()
{
    worker->detachOwner();
    worker->stop();
    worker->join();
}

LoudspeakerSession::State LoudspeakerSession::getState() const
{
    return worker->getState();
}

void LoudspeakerSession::addListener (Listener* listener)
{
    worker->addListener (listener);
}

void LoudspeakerSession::removeListener (Listener* listener)
{
    worker->removeListener (listener);
}

void LoudspeakerSession::cancelTransfer()
{
    // Takes effect only while a transfer checks shouldStop; the flag is cleared when the next job
    // starts.
    worker->cancelRequested = true;
}

void LoudspeakerSession::stop()
{
    worker->stop();
}

bool LoudspeakerSession::hasStopped() const
{
    return worker->hasEnded();
}

std::shared_future<Result> LoudspeakerSession::enqueue (Operation operation,
                                                        std::function<Result (Worker&)> work,
                                                        Completion completion)
{
    auto job = std::make_unique<Worker::Job>();
    job->operation = operation;
    job->work = std::move (work);
    job->completion = std::move (completion);
    return worker->add (std::move (job));
}

//==============================================================================
std::shared_future<Result> LoudspeakerSession::connect (int settleDelayMs, Completion completion, bool quietOpen, HandshakeQueries queries)
{
    // The open's outcome replaces the link even on failure; a null link from a failed open becomes
    // a fresh unopened one. The working state is reset only after the open and the settle delay,
    // so a failed open leaves the previously read state in place.
    return enqueue (
        Operation::connect,
        [portPath = port, settleDelayMs, quietOpen, queries] (Worker& w)
        {
            // The lines of one handshake stay together although several run at once.
            const LogBlock block;

            std::unique_ptr<TimeoutSerial> opened;
            auto result = LoudspeakerOperations::open (portPath, opened, quietOpen);
            w.setLink (std::move (opened));
            if (! result.succeeded)
                return result;

            // A stop during the settle delay ends the connect with Failure::stopped before
            // anything is sent.
            if (settleDelayMs > 0 && ! w.pause (settleDelayMs))
                return stoppedResult (Operation::connect);

            w.working = State();
            w.working.port = portPath;
            result = LoudspeakerOperations::handshake (
                w.getLink(),
                w.working,
                [&w] (int ms)
                { return w.pause (ms); },
                queries);
            return result;
        },
        std::move (completion));
}

std::shared_future<Result> LoudspeakerSession::readMore (HandshakeQueries queries, Completion completion)
{
    // Tagged as a connect: its result carries Operation::connect.
    return enqueue (
        Operation::connect,
        [queries] (Worker& w)
        {
            const LogBlock block;
            return LoudspeakerOperations::readMore (
                w.getLink(),
                w.working,
                [&w] (int ms)
                { return w.pause (ms); },
                queries);
        },
        std::move (completion));
}

std::shared_future<Result> LoudspeakerSession::switchSlot (int slot, bool stayMuted, Completion completion)
{
    return enqueue (
        Operation::switchSlot,
        [slot, stayMuted] (Worker& w)
        { return LoudspeakerOperations::switchSlot (w.getLink(), w.working, slot, stayMuted); },
        std::move (completion));
}

std::shared_future<Result> LoudspeakerSession::store (int slot, const juce::String& name, Completion completion)
{
    return enqueue (
        Operation::store,
        [slot, name] (Worker& w)
        { return LoudspeakerOperations::store (w.getLink(), w.working, slot, name); },
        std::move (completion));
}

std::shared_future<Result> LoudspeakerSession::format (Completion completion)
{
    return enqueue (
        Operation::format,
        [] (Worker& w)
        { return LoudspeakerOperations::format (w.getLink(), w.working); },
        std::move (completion));
}

std::shared_future<Result> LoudspeakerSession::renameLoudspeaker (const juce::String& name, Completion completion)
{
    return enqueue (
        Operation::renameLoudspeaker,
        [name] (Worker& w)
        { return LoudspeakerOperations::renameLoudspeaker (w.getLink(), w.working, name); },
        std::move (completion));
}

std::shared_future<Result> LoudspeakerSession::renameSlot (int slot, const juce::String& name, Completion completion)
{
    return enqueue (
        Operation::renameSlot,
        [slot, name] (Worker& w)
        { return LoudspeakerOperations::renameSlot (w.getLink(), w.working, slot, name); },
        std::move (completion));
}

std::shared_future<Result> LoudspeakerSession::mute (Completion completion)
{
    return enqueue (
        Operation::mute,
        [] (Worker& w)
        { return LoudspeakerOperations::mute (w.getLink(), w.working); },
        std::move (completion));
}

std::shared_future<Result> LoudspeakerSession::unmute (Completion completion)
{
    return enqueue (
        Operation::unmute,
        [] (Worker& w)
        { return LoudspeakerOperations::unmute (w.getLink(), w.working); },
        std::move (completion));
}

std::shared_future<Result> LoudspeakerSession::zizozor (bool on, bool stayMuted, Completion completion)
{
    return enqueue (
        Operation::zizozor,
        [on, stayMuted] (Worker& w)
        { return LoudspeakerOperations::zizozor (w.getLink(), w.working, on, stayMuted); },
        std::move (completion));
}

std::shared_future<Result> LoudspeakerSession::upload (UploadRequest request, Progress progress, Completion completion)
{
    return enqueue (
        Operation::upload,
        [request = std::move (request), progress = std::move (progress)] (Worker& w)
        { return LoudspeakerOperations::upload (w.getLink(), w.working, request, w.observerFor (progress)); },
        std::move (completion));
}

std::shared_future<Result> LoudspeakerSession::measurementMode (Progress progress, Completion completion)
{
    return enqueue (
        Operation::measurementMode,
        [progress = std::move (progress)] (Worker& w)
        { return LoudspeakerOperations::measurementMode (w.getLink(), w.working, w.observerFor (progress)); },
        std::move (completion));
}

std::shared_future<Result> LoudspeakerSession::firmware (FirmwareRequest request, Progress progress, Completion completion)
{
    return enqueue (
        Operation::firmware,
        [portPath = port, request = std::move (request), progress = std::move (progress)] (Worker& w)
        {
            // The link is closed and replaced by an unopened one, and `connected` is cleared. The
            // new state is published when the job ends.
            auto result = LoudspeakerOperations::resultFor (Operation::firmware);

            // The bootloader entry opens the port itself; our link must be closed first.
            w.getLink().close();
            w.setLink (nullptr);
            w.working.connected = false;

            FirmwareProgrammer programmer (request.programmerPath, request.configurationPath);
            // Closing the window or unplugging ends avrdude too.
            programmer.setStopRequest ([&w]
                                       { return w.isStopping(); });
            FirmwareProgrammer::Result programmed;
            try
            {
                // If programming throws, the result gets a warning box and a port error carrying
                // the exception's text, and the image file is deleted.
                programmed = programmer.program (nullptr, portPath, request.image, progress);
            }
            catch (const std::exception& e)
            {
                printToLog (juce::String::fromUTF8 (e.what()));
                LoudspeakerOperations::warn (result, "Updating firmware", "Firmware update failed. Please check the log.");
                LoudspeakerOperations::fail (result, Failure::portError, juce::String::fromUTF8 (e.what()));
                request.image.deleteFile();
                return result;
            }

            result.output = programmed.output;
            if (programmed.hasMessage())
                result.notices.push_back ({ ! programmed.succeeded(), programmed.title, programmed.text });
            if (! programmed.succeeded())
                LoudspeakerOperations::fail (result, Failure::refused, {});
            return result;
        },
        std::move (completion));
}

// Each biquad the channel points to is copied by value, so the request does not depend on the
// profile afterwards.
LoudspeakerSession::UploadRequest LoudspeakerSession::UploadRequest::forChannel (const SonaworksProfile::Channel& channel,
                                                                                 int slot,
                                                                                 const juce::String& name,
                                                                                 bool stayMuted)
{
    UploadRequest request;
    for (const auto* biquad : channel.biquads)
        request.sections.push_back (*biquad);
    request.balanceGainDb = channel.balance_gain;
    request.slot = slot;
    request.name = name;
    request.stayMuted = stayMuted;
    return request;
}

// The operation's short name, such as "rename-slot" for renameSlot; an unknown value gives an
// empty string.
juce::String LoudspeakerSession::describe (Operation operation)
{
    switch (operation)
    {
        case Operation::connect:
            return "connect";
        case Operation::switchSlot:
            return "switch";
        case Operation::store:
            return "store";
        case Operation::format:
            return "format";
        case Operation::renameLoudspeaker:
            return "rename";
        case Operation::renameSlot:
            return "rename-slot";
        case Operation::mute:
            return "mute";
        case Operation::unmute:
            return "unmute";
        case Operation::zizozor:
            return "zizozor";
        case Operation::upload:
            return "upload";
        case Operation::measurementMode:
            return "measurement";
        case Operation::firmware:
            return "firmware";
    }
    return {};
}
