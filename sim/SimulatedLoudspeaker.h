#pragma once

#include "sim/BootloaderHandler.h"
#include "sim/SimulatedLoudspeakerFaults.h"
#include "sim/SimulatedLoudspeakerState.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A stand-in for one loudspeaker: the master side of a pseudo-terminal whose
// slave is linked as <directory>/tty.usbmodemSIM<number>, served by a thread
// of its own that speaks the command protocol with state, records every line
// it receives, and misbehaves on demand. Every public function is thread-safe.
class SimulatedLoudspeaker
{
public:
    struct Options
    {
        std::string directory;
        int number = 1;
        // Where the state is kept between runs; empty: nowhere.
        std::string stateFile;
        // The name of a loudspeaker without a saved state.
        std::string name = "Calix 2";
        SimulatedLoudspeakerFaults faults;
        // Ending of every line sent.
        std::string lineEnding = "\n";
        // How long the bootloader waits for a programmer byte before returning to the protocol.
        int bootloaderIdleMs = 8000;
    };

    struct TranscriptLine
    {
        std::chrono::steady_clock::time_point time;
        std::string text;
    };

    explicit SimulatedLoudspeaker (Options options);
    ~SimulatedLoudspeaker();

    // Creates the pseudo-terminal and the link and starts serving; after an
    // unplug it plugs the loudspeaker in again. Throws std::runtime_error on failure.
    void start();
    // Stops serving, closes the master and removes the link (an unplug).
    void stop();
    void unplug();
    bool isRunning() const;
    // Waits until the loudspeaker has been unplugged (by itself or by unplug()).
    bool waitForUnplug (std::chrono::milliseconds timeout) const;

    // The link: <directory>/tty.usbmodemSIM<number>.
    std::string getDevicePath() const;
    // The pseudo-terminal's slave device (/dev/pts/N) while running.
    std::string getSlavePath() const;

    // Every line received since start or the last clearTranscript, without its ending.
    std::vector<TranscriptLine> getTranscript() const;
    std::vector<std::string> getReceivedLines() const;
    void clearTranscript();
    // Waits until the transcript holds at least count lines.
    bool waitForLines (size_t count, std::chrono::milliseconds timeout) const;

    SimulatedLoudspeakerState getState() const;
    void setState (const SimulatedLoudspeakerState& state);
    std::string getName() const;
    std::array<std::string, SimulatedLoudspeakerState::numSlots> getSlotNames() const;
    int getActiveSlot() const;
    bool isMuted() const;
    bool isZizozor() const;
    SimulatedLoudspeakerState::Filters getWorkingFilters() const;
    SimulatedLoudspeakerState::Filters getStoredFilters (int slot) const;

    SimulatedLoudspeakerFaults getFaults() const;
    void setFaults (const SimulatedLoudspeakerFaults& faults);
    void clearFaults();
    void setVersionText (const std::string& text);
    void setSilentCommand (const std::string& word, bool silent = true);
    void setErrorCommand (const std::string& word, bool error = true);
    void setErrorOnNameSlot (int slot, bool error = true);
    void setJunkLinesBeforeHeader (int count);
    void setNakOnSection (int index, bool nak = true);
    void setSilentOnSection (int index, bool silent = true);
    void setReplyLatency (int milliseconds);
    void setUnplugAfterLines (int count);
    // The slot names that "FRMT" leaves (the factory names unless set here; a
    // loudspeaker whose format empties its slots has four empty names).
    void setSlotNamesAfterFormat (const std::array<std::string, SimulatedLoudspeakerState::numSlots>& names);
    // Sends bytes nobody asked for, at once (stray lines of a confused loudspeaker).
    void sendUnsolicited (const std::string& bytes);

    // The bootloader that runs after the 1200-baud open-and-close (see BootloaderHandler).
    void setBootloader (std::shared_ptr<BootloaderHandler> handler);
    // How often the 1200-baud open-and-close has been seen since construction.
    int getBootloaderRequestCount() const;
    bool waitForBootloaderRequests (int count, std::chrono::milliseconds timeout) const;
    bool isInBootloader() const;

    // The reply lines to one received line (without its ending), applied to
    // the state as the serving thread applies it; no transcript, no I/O.
    std::vector<std::string> replyTo (const std::string& line);

    // The words this loudspeaker understands, for matching a line to its command.
    static std::string commandWordOf (const std::string& line);

private:
    void run();
    void serveBytes (const char* data, size_t size);
    void serveLine (const std::string& line);
    std::vector<std::string> respondTo (const std::string& line, const std::string& word, const SimulatedLoudspeakerFaults& faults);
    std::vector<std::string> taggedReply (const std::string& word, std::vector<std::string> data, const SimulatedLoudspeakerFaults& faults) const;
    void checkBootloaderRequest();
    void leaveBootloader();
    bool writeAll (const std::string& bytes);
    bool waitForWake (int milliseconds);
    void wake();
    void closeDevice();
    void saveState();

    const Options options;
    const std::string devicePath;

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    SimulatedLoudspeakerState state;
    SimulatedLoudspeakerFaults faults;
    std::array<std::string, SimulatedLoudspeakerState::numSlots> slotNamesAfterFormat = SimulatedLoudspeakerState::factorySlotNames();
    std::vector<TranscriptLine> transcript;
    std::shared_ptr<BootloaderHandler> bootloader;
    std::string slavePath;
    bool running = false;
    int bootloaderRequests = 0;

    // Touched only by the serving thread while it runs.
    std::string pendingInput;
    size_t linesReceived = 0;
    std::shared_ptr<BootloaderHandler> activeBootloader;
    std::chrono::steady_clock::time_point lastBootloaderByte;

    int masterFd = -1;
    int wakeFds[2] = { -1, -1 };
    std::atomic<bool> stopRequested{ false };
    std::atomic<bool> inBootloader{ false };
    std::thread thread;
    // Serialises start, stop and unplug.
    std::mutex lifecycle;
};
