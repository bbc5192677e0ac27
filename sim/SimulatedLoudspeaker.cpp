/*
 * Simulates a loudspeaker on a pseudo-terminal. start opens the master side, puts a link at a
 * fixed device path pointing to the slave, creates a wake pipe and starts a thread. run polls the
 * master, splits text into lines and answers them through serveLine and respondTo. After a close
 * at 1200 baud, run instead hands raw bytes to a BootloaderHandler. The mutex lifecycle serialises
 * start, stop and sendUnsolicited, while lock guards state, faults, transcript, counters and
 * running; changed is notified after those change, for the waitFor calls. Changes to state are
 * written to the state file when one is configured.
 */
#include "sim/SimulatedLoudspeaker.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace
{
// Commands that take nothing after their word, and those whose arguments follow it directly.
const std::array<const char*, 9> wordsWithoutArguments{ "GVRSN", "GTNM", "SCNDSP", "SCNPRM", "NM", "PRFL", "FRMT", "MT", "UMT" };
// commandWordOf tries exact matches against the first list, then prefix matches against this one
// in order, so "STR1 Bass" is STR and "GTNMx" matches nothing.
const std::array<const char*, 5> wordsWithArguments{ "STNM", "STR", "RD", "FOOT", "BQD" };

// A line longer than this without an ending is noise; it is dropped.
constexpr size_t maxLineLength = 65536;
// How often a loudspeaker whose port nobody has open looks for the port being opened.
constexpr int hungUpPollMs = 10;

// Appends strerror(errno), so errno must still hold the failing call's value when this is reached.
[[noreturn]] void fail (const std::string& what)
{
    throw std::runtime_error (what + ": " + std::strerror (errno));
}

// Accepts only a whole decimal int: "2" and "-1" pass, while "", "2x" and " 2" fail.
bool parseInt (const std::string& text, int& value)
{
    const auto* end = text.data() + text.size();
    const auto result = std::from_chars (text.data(), end, value);
    return ! text.empty() && result.ec == std::errc() && result.ptr == end;
}

// The loudspeaker keeps at most this many bytes of a name.
constexpr size_t maxNameBytes = 255;

// Truncates by bytes, so a 300-byte name keeps its first 255 bytes.
std::string cutName (const std::string& name)
{
    return name.substr (0, std::min (name.size(), maxNameBytes));
}
} // namespace

// The device path depends only on the directory and the number (number 2 gives tty.usbmodemSIM2),
// so it stays the same across restarts even though the slave name changes.
SimulatedLoudspeaker::SimulatedLoudspeaker (Options opts)
    : options (std::move (opts))
    , devicePath ((std::filesystem::path (options.directory) / ("tty.usbmodemSIM" + std::to_string (options.number))).string())
    , faults (options.faults)
{
    state.name = options.name;

    // Without a state file the loudspeaker starts from the configured name and the state's
    // defaults.
    if (! options.stateFile.empty())
        state.loadFrom (juce::File (juce::String::fromUTF8 (options.stateFile.c_str())));
}

SimulatedLoudspeaker::~SimulatedLoudspeaker()
{
    // stop joins the thread before any member it uses is destroyed.
    stop();
}

void SimulatedLoudspeaker::start()
{
    const std::lock_guard<std::mutex> guard (lifecycle);

    // A running loudspeaker is left alone; a thread that ended by itself (unplugAfterLines or a
    // poll error) is joined so a new one can start.
    if (thread.joinable())
    {
        if (isRunning())
            return;

        thread.join();
    }

    // A pipe left over from an earlier run is closed before pipe2 makes a new one.
    for (auto& fd : wakeFds)
        if (fd >= 0)
            ::close (std::exchange (fd, -1));

    const auto master = ::posix_openpt (O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        fail ("posix_openpt");

    char slaveName[256] = {};
    if (::grantpt (master) != 0 || ::unlockpt (master) != 0 || ::ptsname_r (master, slaveName, sizeof (slaveName)) != 0)
    {
        ::close (master);
        fail ("pseudo-terminal");
    }

    // Raw from the start: an echoing line discipline would send our replies back to us.
    termios settings{};
    ::tcgetattr (master, &settings);
    ::cfmakeraw (&settings);
    ::cfsetspeed (&settings, B115200);
    ::tcsetattr (master, TCSANOW, &settings);
    ::fcntl (master, F_SETFL, ::fcntl (master, F_GETFL) | O_NONBLOCK);

    // Errors here are ignored; if the directory cannot be made, the symlink call below fails and
    // reports it.
    std::error_code error;
    std::filesystem::create_directories (options.directory, error);
    // A link left by an earlier run is removed, since symlink fails when the path already exists.
    if (std::filesystem::is_symlink (devicePath, error))
        std::filesystem::remove (devicePath, error);

    if (::symlink (slaveName, devicePath.c_str()) != 0)
    {
        // close may overwrite errno, so it is saved for fail's message.
        const auto savedErrno = errno;
        ::close (master);
        errno = savedErrno;
        fail ("symlink " + devicePath);
    }

    if (::pipe2 (wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        ::close (master);
        ::unlink (devicePath.c_str());
        fail ("pipe");
    }

    // These are set before the thread is created, so run sees them without the lock.
    masterFd = master;
    pendingInput.clear();
    linesReceived = 0;
    stopRequested = false;

    {
        const std::lock_guard<std::mutex> stateGuard (lock);
        slavePath = slaveName;
        running = true;
    }

    // The thread starts last, after everything run uses is in place.
    thread = std::thread ([this]
                          { run(); });
}

void SimulatedLoudspeaker::stop()
{
    const std::lock_guard<std::mutex> guard (lifecycle);

    // Set before waking, so that run, returning from poll, sees it; wake does nothing when the
    // pipe is already closed.
    stopRequested = true;
    wake();

    if (thread.joinable())
        thread.join();

    // The pipe is closed only after the join, so run never polls a closed descriptor.
    for (auto& fd : wakeFds)
        if (fd >= 0)
            ::close (std::exchange (fd, -1));
}

// Stopping removes the link and closes the master, which the application sees as the device going
// away.
void SimulatedLoudspeaker::unplug()
{
    stop();
}

bool SimulatedLoudspeaker::isRunning() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return running;
}

bool SimulatedLoudspeaker::waitForUnplug (std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard (lock);
    // False on timeout, with the thread still running.
    return changed.wait_for (guard, timeout, [this]
                             { return ! running; });
}

std::string SimulatedLoudspeaker::getDevicePath() const
{
    return devicePath;
}

std::string SimulatedLoudspeaker::getSlavePath() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return slavePath;
}

std::vector<SimulatedLoudspeaker::TranscriptLine> SimulatedLoudspeaker::getTranscript() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return transcript;
}

std::vector<std::string> SimulatedLoudspeaker::getReceivedLines() const
{
    const std::lock_guard<std::mutex> guard (lock);
    std::vector<std::string> lines;
    // Only the text is copied; the arrival times are dropped.
    for (const auto& line : transcript)
        lines.push_back (line.text);
    return lines;
}

void SimulatedLoudspeaker::clearTranscript()
{
    const std::lock_guard<std::mutex> guard (lock);
    transcript.clear();
}

bool SimulatedLoudspeaker::waitForLines (size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard (lock);
    // The count covers every line since the last clearTranscript, so clearing starts the count
    // from zero.
    return changed.wait_for (guard, timeout, [this, count]
                             { return transcript.size() >= count; });
}

SimulatedLoudspeakerState SimulatedLoudspeaker::getState() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return state;
}

void SimulatedLoudspeaker::setState (const SimulatedLoudspeakerState& newState)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        state = newState;
    }
    // saveState takes the lock itself, so it runs only after the guard is released.
    saveState();
}

// These getters go through a full copy of the state made under the lock.
std::string SimulatedLoudspeaker::getName() const { return getState().name; }
void SimulatedLoudspeaker::setSlotNamesAfterFormat (const std::array<std::string, SimulatedLoudspeakerState::numSlots>& names)
{
    const std::lock_guard<std::mutex> guard (lock);
    slotNamesAfterFormat = names;
}

std::array<std::string, SimulatedLoudspeakerState::numSlots> SimulatedLoudspeaker::getSlotNames() const { return getState().slotNames; }
int SimulatedLoudspeaker::getActiveSlot() const { return getState().activeSlot; }
bool SimulatedLoudspeaker::isMuted() const { return getState().muted; }
bool SimulatedLoudspeaker::isZizozor() const { return getState().zizozor; }
SimulatedLoudspeakerState::Filters SimulatedLoudspeaker::getWorkingFilters() const { return getState().working; }

SimulatedLoudspeakerState::Filters SimulatedLoudspeaker::getStoredFilters (int slot) const
{
    const std::lock_guard<std::mutex> guard (lock);
    // at throws std::out_of_range for a slot outside 0 to numSlots - 1.
    return state.stored.at (static_cast<size_t> (slot));
}

SimulatedLoudspeakerFaults SimulatedLoudspeaker::getFaults() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return faults;
}

void SimulatedLoudspeaker::setFaults (const SimulatedLoudspeakerFaults& newFaults)
{
    const std::lock_guard<std::mutex> guard (lock);
    faults = newFaults;
}

void SimulatedLoudspeaker::clearFaults()
{
    setFaults ({});
}

namespace
{
// true inserts and false erases; repeating either call leaves the set unchanged.
template <typename Value>
void setMember (std::set<Value>& set, const Value& value, bool present)
{
    if (present)
        set.insert (value);
    else
        set.erase (value);
}
} // namespace

void SimulatedLoudspeaker::setVersionText (const std::string& text)
{
    const std::lock_guard<std::mutex> guard (lock);
    faults.versionText = text;
}

void SimulatedLoudspeaker::setSilentCommand (const std::string& word, bool silent)
{
    const std::lock_guard<std::mutex> guard (lock);
    setMember (faults.silentCommands, word, silent);
}

void SimulatedLoudspeaker::setErrorCommand (const std::string& word, bool error)
{
    const std::lock_guard<std::mutex> guard (lock);
    setMember (faults.errorCommands, word, error);
}

void SimulatedLoudspeaker::setErrorOnNameSlot (int slot, bool error)
{
    const std::lock_guard<std::mutex> guard (lock);
    setMember (faults.errorNameSlots, slot, error);
}

void SimulatedLoudspeaker::setJunkLinesBeforeHeader (int count)
{
    const std::lock_guard<std::mutex> guard (lock);
    faults.junkLinesBeforeHeader = count;
}

void SimulatedLoudspeaker::setNakOnSection (int index, bool nak)
{
    const std::lock_guard<std::mutex> guard (lock);
    setMember (faults.nakSections, index, nak);
}

void SimulatedLoudspeaker::setSilentOnSection (int index, bool silent)
{
    const std::lock_guard<std::mutex> guard (lock);
    setMember (faults.silentSections, index, silent);
}

void SimulatedLoudspeaker::setReplyLatency (int milliseconds)
{
    const std::lock_guard<std::mutex> guard (lock);
    faults.replyLatencyMs = milliseconds;
}

void SimulatedLoudspeaker::setUnplugAfterLines (int count)
{
    const std::lock_guard<std::mutex> guard (lock);
    faults.unplugAfterLines = count;
}

void SimulatedLoudspeaker::setBootloader (std::shared_ptr<BootloaderHandler> handler)
{
    const std::lock_guard<std::mutex> guard (lock);
    bootloader = std::move (handler);
}

int SimulatedLoudspeaker::getBootloaderRequestCount() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return bootloaderRequests;
}

bool SimulatedLoudspeaker::waitForBootloaderRequests (int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard (lock);
    return changed.wait_for (guard, timeout, [this, count]
                             { return bootloaderRequests >= count; });
}

bool SimulatedLoudspeaker::isInBootloader() const
{
    return inBootloader;
}

std::string SimulatedLoudspeaker::commandWordOf (const std::string& line)
{
    for (const auto* word : wordsWithoutArguments)
        if (line == word)
            return word;

    for (const auto* word : wordsWithArguments)
        if (line.rfind (word, 0) == 0)
            return word;

    return {};
}

//==============================================================================
void SimulatedLoudspeaker::run()
{
    // True while the master last reported that nobody has the slave open.
    bool hungUp = false;
    std::array<char, 4096> buffer{};

    while (! stopRequested)
    {
        // The bootloader is left when its handler says it is finished, or when no byte has come
        // for bootloaderIdleMs.
        if (activeBootloader != nullptr
            && (activeBootloader->isFinished()
                || std::chrono::steady_clock::now() - lastBootloaderByte > std::chrono::milliseconds (options.bootloaderIdleMs)))
            leaveBootloader();

        // While nobody has the port open the master reports a hang-up at once,
        // so then only the wake pipe is waited on, for a short while.
        pollfd fds[2] = { { wakeFds[0], POLLIN, 0 }, { masterFd, POLLIN, 0 } };
        // 10 ms while hung up, 50 ms in the bootloader so the idle time is checked, otherwise
        // blocking until data or a wake.
        const auto timeout = hungUp ? hungUpPollMs : (activeBootloader != nullptr ? 50 : -1);

        // Only the pipe is polled while hung up; any error other than EINTR ends the thread as a
        // stop would.
        if (::poll (fds, hungUp ? 1 : 2, timeout) < 0 && errno != EINTR)
            break;

        if ((fds[0].revents & POLLIN) != 0)
        {
            // Wake bytes are drained so the next poll blocks again.
            char drained[64];
            while (::read (wakeFds[0], drained, sizeof (drained)) > 0)
            {
            }
        }

        if (stopRequested)
            break;

        if (hungUp)
        {
            // A zero-timeout probe: POLLHUP still set means the port is still closed. The request
            // check repeats each time, but it fires once, because it resets the speed.
            pollfd probe{ masterFd, POLLIN, 0 };
            ::poll (&probe, 1, 0);

            if ((probe.revents & POLLHUP) != 0)
                checkBootloaderRequest();
            else
                hungUp = false;

            continue;
        }

        if ((fds[1].revents & POLLIN) != 0)
        {
            const auto count = ::read (masterFd, buffer.data(), buffer.size());

            if (count > 0)
            {
                serveBytes (buffer.data(), static_cast<size_t> (count));
                continue;
            }

            // EAGAIN and EINTR retry; a read of 0 or any other error falls through and is treated
            // as a hang-up.
            if (count < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
        }
        else if ((fds[1].revents & (POLLHUP | POLLERR)) == 0)
        {
            // Neither data nor hang-up: a wake or the bootloader's 50 ms timeout, so the loop just
            // goes round again.
            continue;
        }

        // The application closed the port (or never opened it).
        hungUp = true;
        // A half line from the session that just closed is discarded.
        pendingInput.clear();
        checkBootloaderRequest();
    }

    // Cleanup happens in this order: the bootloader is left, the link and master are closed, and
    // only then is running cleared and waiters notified.
    leaveBootloader();
    closeDevice();

    {
        const std::lock_guard<std::mutex> guard (lock);
        running = false;
        slavePath.clear();
    }
    changed.notify_all();
}

void SimulatedLoudspeaker::serveBytes (const char* data, size_t size)
{
    if (activeBootloader != nullptr)
    {
        lastBootloaderByte = std::chrono::steady_clock::now();
        writeAll (activeBootloader->handleBytes (std::string (data, size)));
        return;
    }

    // Carriage return ends a line as well, so that a terminal program can be used by hand.
    for (size_t i = 0; i < size && ! stopRequested; ++i)
    {
        const auto c = data[i];

        // Empty lines are skipped, so "\r\n" ends only one line.
        if (c == '\n' || c == '\r')
        {
            if (! pendingInput.empty())
                serveLine (std::exchange (pendingInput, {}));
        }
        else if (pendingInput.size() < maxLineLength)
        {
            // Bytes past maxLineLength are discarded while the line continues; the first 65536 are
            // served at the next line ending.
            pendingInput += c;
        }
    }
}

void SimulatedLoudspeaker::serveLine (const std::string& line)
{
    // Faults are copied under the lock, so one line is handled with a consistent set even if a
    // test changes them meanwhile.
    SimulatedLoudspeakerFaults currentFaults;

    {
        const std::lock_guard<std::mutex> guard (lock);
        transcript.push_back ({ std::chrono::steady_clock::now(), line });
        currentFaults = faults;
    }
    changed.notify_all();

    ++linesReceived;
    // Counts lines since start. With unplugAfterLines 3, the third line is recorded but never
    // answered, and the thread stops as if unplugged.
    if (currentFaults.unplugAfterLines > 0 && linesReceived >= static_cast<size_t> (currentFaults.unplugAfterLines))
    {
        stopRequested = true;
        return;
    }

    const auto word = commandWordOf (line);
    const auto reply = respondTo (line, word, currentFaults);

    if (reply.empty())
        return;

    // False means stop was requested during the delay; the reply is then dropped.
    if (currentFaults.replyLatencyMs > 0 && ! waitForWake (currentFaults.replyLatencyMs))
        return;

    std::string bytes;
    for (const auto& replyLine : reply)
        bytes += replyLine + options.lineEnding;

    writeAll (bytes);
}

std::vector<std::string> SimulatedLoudspeaker::taggedReply (const std::string& word,
                                                            std::vector<std::string> data,
                                                            const SimulatedLoudspeakerFaults& currentFaults) const
{
    std::vector<std::string> lines;

    // With 2 junk lines the reply is "dbg: noise 1", "dbg: noise 2", "[GVRSN]", then the data.
    for (int i = 1; i <= currentFaults.junkLinesBeforeHeader; ++i)
        lines.push_back ("dbg: noise " + std::to_string (i));

    lines.push_back ("[" + word + "]");
    lines.insert (lines.end(), data.begin(), data.end());
    return lines;
}

std::vector<std::string> SimulatedLoudspeaker::respondTo (const std::string& line,
                                                          const std::string& word,
                                                          const SimulatedLoudspeakerFaults& currentFaults)
{
    // A line matching no command word gets "[ERROR]".
    if (word.empty())
        return { "[ERROR]" };

    // Silence is checked first, so a word in both sets gets no reply at all.
    if (currentFaults.silentCommands.count (word) != 0)
        return {};

    if (currentFaults.errorCommands.count (word) != 0)
        return { "[ERROR]" };

    // The rest after the word, unstripped: "RD2" gives "2", but "RD 2" gives " 2", which parseInt
    // rejects.
    const auto arguments = line.substr (word.size());
    // A unique_lock, so the branches that save can release it first; saveState locks on its own.
    std::unique_lock<std::mutex> guard (lock);

    if (word == "GVRSN")
        return taggedReply (word, { currentFaults.versionText }, currentFaults);

    if (word == "GTNM")
        return taggedReply (word, { state.name }, currentFaults);

    if (word == "SCNDSP")
        return taggedReply (word,
                            { "Calix 2 SIM" + std::to_string (options.number) + " ADAU1701 48000Hz sections="
                              + std::to_string (SimulatedSection::maxSections) },
                            currentFaults);

    if (word == "SCNPRM")
        return taggedReply (word,
                            { "profile=" + std::to_string (state.activeSlot) + " mute=" + (state.muted ? "1" : "0")
                              + " foot=" + (state.zizozor ? "1" : "0") },
                            currentFaults);

    if (word == "NM")
    {
        std::vector<std::string> names;
        // errorNameSlots numbers slots from 1, while slotNames is indexed from 0.
        for (int slot = 1; slot <= SimulatedLoudspeakerState::numSlots; ++slot)
            names.push_back (currentFaults.errorNameSlots.count (slot) != 0 ? "[ERROR]" : state.slotNames[static_cast<size_t> (slot - 1)]);
        return taggedReply (word, names, currentFaults);
    }

    if (word == "PRFL")
        return taggedReply (word, { std::to_string (state.activeSlot) }, currentFaults);

    if (word == "BQD")
    {
        const auto section = SimulatedSection::fromLine (line);
        // A malformed or out-of-range section answers "NAK" without touching the state.
        if (! section.has_value() || section->index >= static_cast<uint32_t> (SimulatedSection::maxSections))
            return { "NAK" };

        const auto index = static_cast<int> (section->index);
        // Silence takes precedence over NAK for the same section.
        if (currentFaults.silentSections.count (index) != 0)
            return {};
        if (currentFaults.nakSections.count (index) != 0)
            return { "NAK" };

        state.working[section->index] = *section;
        guard.unlock();
        saveState();
        return { "ACK" };
    }

    int number = 0;

    if (word == "RD")
    {
        // Slot -1 loads pass-through filters into the working set; 0 to numSlots - 1 load that
        // stored slot.
        if (! parseInt (arguments, number) || number < -1 || number >= SimulatedLoudspeakerState::numSlots)
            return { "[ERROR]" };

        state.activeSlot = number;
        state.working = number < 0 ? SimulatedLoudspeakerState::passThroughFilters() : state.stored[static_cast<size_t> (number)];
    }
    else if (word == "STR")
    {
        const auto space = arguments.find (' ');
        // Expects "<slot> <name>": "STR1 Bass" copies the working filters into slot 1 and names it
        // "Bass"; "STR1 " stores an empty name.
        if (space == std::string::npos || ! parseInt (arguments.substr (0, space), number) || number < 0
            || number >= SimulatedLoudspeakerState::numSlots)
            return { "[ERROR]" };

        state.stored[static_cast<size_t> (number)] = state.working;
        state.slotNames[static_cast<size_t> (number)] = cutName (arguments.substr (space + 1));
    }
    else if (word == "STNM")
    {
        if (arguments.empty())
            return { "[ERROR]" };

        state.name = cutName (arguments);
    }
    else if (word == "FRMT")
    {
        // Names come from setSlotNamesAfterFormat, and every stored slot becomes pass-through; the
        // working filters and active slot stay.
        state.slotNames = slotNamesAfterFormat;
        state.stored.fill (SimulatedLoudspeakerState::passThroughFilters());
    }
    else if (word == "FOOT")
    {
        if (arguments != "0" && arguments != "1")
            return { "[ERROR]" };

        state.zizozor = arguments == "1";
    }
    else if (word == "MT" || word == "UMT")
    {
        state.muted = word == "MT";
    }

    // Every word reaching here answers "OK" and is saved, even when it changed nothing.
    guard.unlock();
    saveState();
    return { "OK" };
}

void SimulatedLoudspeaker::checkBootloaderRequest()
{
    termios settings{};
    // The master reads the speed the application set, since both sides share the line settings.
    if (::tcgetattr (masterFd, &settings) != 0 || ::cfgetospeed (&settings) != B1200)
        return;

    // The port was closed at 1200 baud: the controller restarts into its bootloader.
    // The line goes back to the usual rate so that the request is seen only once.
    ::cfsetspeed (&settings, B115200);
    ::tcsetattr (masterFd, TCSANOW, &settings);

    std::shared_ptr<BootloaderHandler> handler;
    {
        const std::lock_guard<std::mutex> guard (lock);
        handler = bootloader;
    }

    // Without a handler the request is still counted, but bytes keep going to the line protocol.
    if (handler != nullptr)
    {
        activeBootloader = handler;
        lastBootloaderByte = std::chrono::steady_clock::now();
        inBootloader = true;
        activeBootloader->begin();
    }

    // Counted only once the bootloader is ready, so a waiter sees it running.
    {
        const std::lock_guard<std::mutex> guard (lock);
        ++bootloaderRequests;
    }
    changed.notify_all();
}

void SimulatedLoudspeaker::leaveBootloader()
{
    // pendingInput is cleared so leftover bootloader bytes cannot begin a text line.
    activeBootloader.reset();
    inBootloader = false;
    pendingInput.clear();
}

std::vector<std::string> SimulatedLoudspeaker::replyTo (const std::string& line)
{
    // Answers directly, with no transcript entry, latency or unplug count, using the current
    // faults.
    return respondTo (line, commandWordOf (line), getFaults());
}

void SimulatedLoudspeaker::sendUnsolicited (const std::string& bytes)
{
    const std::lock_guard<std::mutex> guard (lifecycle);
    // A single write with no retry; whatever the line does not take at once is lost.
    if (running && masterFd >= 0)
        [[maybe_unused]]
        const auto written = ::write (masterFd, bytes.data(), bytes.size());
}

bool SimulatedLoudspeaker::writeAll (const std::string& bytes)
{
    size_t written = 0;

    while (written < bytes.size())
    {
        const auto count = ::write (masterFd, bytes.data() + written, bytes.size() - written);

        if (count > 0)
        {
            written += static_cast<size_t> (count);
            continue;
        }

        if (count < 0 && errno == EINTR)
            continue;

        // EAGAIN waits for room; any other error gives up on the rest.
        if (count < 0 && errno != EAGAIN)
            return false; // nobody listening; what was not taken is lost as on a real line

        // Waits up to 100 ms for room or a wake, then retries unless a stop was requested.
        pollfd fds[2] = { { wakeFds[0], POLLIN, 0 }, { masterFd, POLLOUT, 0 } };
        ::poll (fds, 2, 100);

        if (stopRequested)
            return false;
    }

    return true;
}

bool SimulatedLoudspeaker::waitForWake (int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);

    while (! stopRequested)
    {
        // Rounded up: the reply never leaves before the latency has passed.
        const auto left = std::chrono::ceil<std::chrono::milliseconds> (end - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return true;

        pollfd fd{ wakeFds[0], POLLIN, 0 };
        ::poll (&fd, 1, static_cast<int> (left));
    }

    return false;
}

void SimulatedLoudspeaker::wake()
{
    // Does nothing once the pipe is closed, after stop or before the first start.
    if (wakeFds[1] >= 0)
    {
        const char byte = 1;
        [[maybe_unused]] const auto ignored = ::write (wakeFds[1], &byte, 1);
    }
}

void SimulatedLoudspeaker::closeDevice()
{
    std::error_code error;
    // Only a link is removed; a regular file at that path stays.
    if (std::filesystem::is_symlink (devicePath, error))
        std::filesystem::remove (devicePath, error);

    if (masterFd >= 0)
        ::close (std::exchange (masterFd, -1));
}

void SimulatedLoudspeaker::saveState()
{
    if (options.stateFile.empty())
        return;

    // The snapshot is taken under the lock, and the file is written outside it.
    const auto snapshot = getState();
    snapshot.saveTo (juce::File (juce::String::fromUTF8 (options.stateFile.c_str())));
}
