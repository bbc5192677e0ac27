#pragma once

#include "device/HandshakeQueries.h"
#include "device/ReceivedNames.h"
#include "device/UploadRecord.h"
#include "profiles/SonaworksProfile.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

// One connected loudspeaker: its serial link and one worker thread that runs
// the operations queued on it, one after the other, in the order they were
// queued. Free of GUI code; the window's rows and the command-line tool drive
// the same sessions, so the loudspeaker sees the same lines and pauses from both.
//
// Operations take everything they need as arguments and never look at a view.
// Each returns a future of its Result, so a console program can wait for it
// without a message loop; a view passes a Completion instead, which is called
// on the message thread. Results carry the message boxes the window shows
// (Notice), with their exact titles and texts, and a typed Failure.
//
// Every exchange and its log lines are exactly those of the row operations of
// the window. The handshake's log lines are written as one block.
//
// Thread safety: every public function may be called from any thread.
class LoudspeakerSession
{
public:
    struct State
    {
        juce::String port;
        bool connected = false;         // the handshake has ended (also with incompatible firmware)
        bool compatible = false;        // firmware at least minimumFirmwareVersion
        juce::String firmwareText;      // the version line as received, without its line break
        juce::String name{ "Calix 2" }; // "Incompatible device" for incompatible firmware
        juce::StringArray slotNames;    // slots 1 to 4 after the handshake
        std::optional<int> currentSlot; // -1 factory, 0 to 3; empty while unknown
        bool muted = false;             // as last set by mute/unmute
        bool zizozor = false;           // as last switched
        bool busy = false;              // an operation is running or queued
        ReceivedNames receivedNames;    // names it sent that were not UTF-8, for sending them back
    };

    enum class Operation
    {
        connect,
        switchSlot,
        store,
        format,
        renameLoudspeaker,
        renameSlot,
        mute,
        unmute,
        zizozor,
        upload,
        measurementMode,
        firmware
    };

    enum class Failure
    {
        none,
        portError,        // the link failed (boost::system::system_error)
        timeout,          // no reply in time ("Timeout expired")
        refused,          // the loudspeaker answered "[ERROR]" or did not acknowledge
        inUse,            // the port is held by another program
        permissionDenied, // the port may not be opened by this user
        missing,          // the port is gone
        openFailed,       // the port could not be opened for another reason
        cancelled,        // the user stopped a transfer
        stopped,          // the session was stopped (unplugged, closed) first
        invalidRequest    // the arguments cannot be carried out (no such slot, no channel)
    };

    // A message box as the window shows it; the command-line tool prints its text.
    struct Notice
    {
        bool warning = true;
        juce::String title;
        juce::String text;
    };

    struct Result
    {
        Operation operation = Operation::connect;
        bool succeeded = false;
        Failure failure = Failure::none;
        juce::String detail;         // the exception's text, or the refusing reply
        std::vector<Notice> notices; // in the order the window shows them
        // connect: the loudspeaker is to be shown (also with incompatible firmware).
        // firmware: avrdude's whole output.
        juce::String output;
    };

    // Called on the message thread.
    using Completion = std::function<void (const Result&)>;
    // Called on the session's worker thread; keep it short (store the value).
    using Progress = std::function<void (double)>;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The state changed (an operation started, ended, or read something). Message thread.
        virtual void sessionStateChanged (LoudspeakerSession& session) = 0;
    };

    struct UploadRequest
    {
        // The channel's sections and balance gain, copied: the caller's profiles may change meanwhile.
        std::vector<SonaworksProfile::Biquad> sections;
        float balanceGainDb = 0.0f;
        int slot = 0;           // 0 to 3
        juce::String name;      // as the chooser shows it, e.g. "2 (192kHz)"
        bool stayMuted = false; // the user has muted the loudspeaker: do not unmute
        // Lines to send as they are instead of the sections (a setup being restored).
        std::optional<std::vector<std::string>> lines;
        UploadSource source; // for the upload record

        static UploadRequest forChannel (const SonaworksProfile::Channel& channel, int slot, const juce::String& name, bool stayMuted);
    };

    struct FirmwareRequest
    {
        juce::File image;               // the extracted image; deleted when the programmer has run
        juce::String programmerPath;    // avrdude
        juce::String configurationPath; // empty: avrdude's own default
    };

    static constexpr unsigned int baudRate = 115200;
    static constexpr int readTimeoutMs = 5000;

    explicit LoudspeakerSession (const juce::String& portPath);
    // Stops the session (see stop) and waits for its worker.
    ~LoudspeakerSession();

    LoudspeakerSession (const LoudspeakerSession&) = delete;
    LoudspeakerSession& operator= (const LoudspeakerSession&) = delete;

    const juce::String& getPort() const noexcept { return port; }
    State getState() const;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // Opens the port, waits the settle delay (cut short by stop), and runs the
    // handshake with `queries` (the window's whole handshake by default).
    // Succeeds when the loudspeaker is to be shown; then Result::output is
    // empty and the state holds what was read. With `quietOpen` (a retry of a
    // port that failed before) a failure to open is neither logged nor given a box.
    std::shared_future<Result> connect (int settleDelayMs,
                                        Completion completion = {},
                                        bool quietOpen = false,
                                        HandshakeQueries queries = HandshakeQueries::everything());
    // After a connect: asks what that handshake left out of `queries`
    // (nothing when the firmware is incompatible). Its lines are one log block.
    std::shared_future<Result> readMore (HandshakeQueries queries, Completion completion = {});

    // "MT", "RD<slot>", 500 ms, and "UMT" unless stayMuted. Slot -1 is factory.
    std::shared_future<Result> switchSlot (int slot, bool stayMuted, Completion completion = {});
    // "STR<slot> <name>" (the name cut to 255 bytes).
    std::shared_future<Result> store (int slot, const juce::String& name, Completion completion = {});
    // "FRMT", then the slot names again.
    std::shared_future<Result> format (Completion completion = {});
    // "STNM<name>".
    std::shared_future<Result> renameLoudspeaker (const juce::String& name, Completion completion = {});
    // Takes the new name for the slot and stores the slot under it.
    std::shared_future<Result> renameSlot (int slot, const juce::String& name, Completion completion = {});
    std::shared_future<Result> mute (Completion completion = {});
    std::shared_future<Result> unmute (Completion completion = {});
    // "MT", "FOOT1"/"FOOT0", 500 ms, and "UMT" unless stayMuted.
    std::shared_future<Result> zizozor (bool on, bool stayMuted, Completion completion = {});

    // The whole upload after the user's choices: the section transfer, storing
    // into the slot under the name, reading the names back and unmuting. A
    // failed or cancelled transfer stores nothing and leaves the loudspeaker muted.
    std::shared_future<Result> upload (UploadRequest request, Progress progress = {}, Completion completion = {});
    // 20 pass-through sections, then "UMT".
    std::shared_future<Result> measurementMode (Progress progress = {}, Completion completion = {});
    // Closes the link, restarts the controller into its bootloader (1200 baud,
    // 2 s) and runs avrdude; its progress (0 to 1) is parsed from its output.
    // The link stays closed afterwards.
    std::shared_future<Result> firmware (FirmwareRequest request, Progress progress = {}, Completion completion = {});

    // Stops a running transfer before its next section (Failure::cancelled).
    void cancelTransfer();

    // Ends the session: operations still queued end with Failure::stopped, the
    // port is closed so that an operation in flight ends with the port error,
    // and the worker ends. Does not wait; the destructor does.
    void stop();

    // True once the worker has ended.
    bool hasStopped() const;

    static juce::String describe (Operation operation);

private:
    class Worker;

    std::shared_future<Result> enqueue (Operation operation,
                                        std::function<Result (Worker&)> work,
                                        Completion completion);

    const juce::String port;
    std::shared_ptr<Worker> worker;
};
