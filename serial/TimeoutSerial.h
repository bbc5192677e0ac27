#pragma once

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility> (breaks in C++20).
#include <utility>

#include <boost/asio.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "serial/SerialLink.h"

#include <array>
#include <atomic>
#include <optional>
#include <string>

#include <termios.h>

// Thrown when a port cannot be opened, with the reason a view can name.
class port_open_error : public boost::system::system_error
{
public:
    enum class Reason
    {
        inUse,            // another program (or another link of ours) holds it
        permissionDenied, // this user may not open it
        missing,          // no such device (any more)
        other
    };

    port_open_error (const boost::system::error_code& error, Reason why, const std::string& devname);
    // A refusal in its own words: "open: " + devname + " " + whatIsWrong.
    port_open_error (const boost::system::error_code& error, Reason why, const std::string& devname, const std::string& whatIsWrong);

    Reason reason() const noexcept { return why; }
    const char* what() const noexcept override;

    static Reason reasonFor (const boost::system::error_code& error);

private:
    Reason why;
    std::string message;
};

// A serial port with synchronous writes and reads up to a delimiter that end
// after a deadline. Its I/O context runs only inside readStringUntil, on the
// caller's thread. One object is used by one thread at a time.
//
// A port is opened exclusively: TIOCEXCL keeps other programs out, and an
// advisory lock (flock) on the device keeps out every other copy of this code,
// also one running as root, which TIOCEXCL does not stop. Opening a port that
// is held throws port_open_error with Reason::inUse; nothing is sent to it.
//
// Only a terminal that nobody types in is taken: the controlling terminal
// (also as /dev/tty), the terminal of standard input, output or error, the
// virtual consoles and the system console are refused with Reason::other and
// left untouched. On close the port gets back the line settings it had before
// open, except the speed: a loudspeaker's controller restarts into its
// bootloader when its port is closed at 1200 baud, so the speed the link ran
// at stays (the bootloader entry relies on that, and a speed left at 1200 by
// an earlier entry must not restart the loudspeaker on every close).
class TimeoutSerial : public SerialLink
{
public:
    // A link that is not open: every read and write throws a port error.
    TimeoutSerial();
    TimeoutSerial (const std::string& devname, unsigned int baud_rate);
    ~TimeoutSerial() override;

    TimeoutSerial (const TimeoutSerial&) = delete;
    TimeoutSerial& operator= (const TimeoutSerial&) = delete;

    void open (const std::string& devname,
               unsigned int baud_rate,
               boost::asio::serial_port_base::parity opt_parity = boost::asio::serial_port_base::parity (boost::asio::serial_port_base::parity::none),
               boost::asio::serial_port_base::character_size opt_csize = boost::asio::serial_port_base::character_size (8),
               boost::asio::serial_port_base::flow_control opt_flow = boost::asio::serial_port_base::flow_control (boost::asio::serial_port_base::flow_control::none),
               boost::asio::serial_port_base::stop_bits opt_stop = boost::asio::serial_port_base::stop_bits (boost::asio::serial_port_base::stop_bits::one));

    bool isOpen() const;
    // Closes the port; a blocked read on another thread is not woken. Safe to call when closed.
    void close();
    void setTimeout (const boost::posix_time::time_duration& t);

    // Callable from any thread: a read in progress ends at once, and every later
    // read and write throws, as when the device has gone. For ending a session.
    void abort();
    bool wasAborted() const noexcept { return aborted; }
    void writeString (const std::string& s) override;

private:
    enum ReadState
    {
        pending,
        completed,
        failed,
        timedOut
    };

    bool receiveSome (LineAssembler& received, Clock::time_point deadline) override;
    void discardReceived() override;

    // Opens the device without touching its line settings; throws port_open_error.
    static int openDescriptor (const std::string& devname);
    // Takes the advisory lock and sets TIOCEXCL on the freshly opened port.
    void claimExclusively (const std::string& devname);
    // Remembers the line settings and switches the port to raw mode.
    void makeRaw (const std::string& devname);
    // Closes the port that open could not finish and throws port_open_error.
    [[noreturn]] void abandonOpen (const std::string& devname, int errorNumber);
    // Gives the port back the line settings it had before open (keeping the
    // speed) and clears TIOCEXCL, so the next opener is not refused: TIOCEXCL
    // outlives our descriptor while another one is open (a pty's other side).
    void release();

    void startRead();
    void readCompleted (const boost::system::error_code& error, const size_t bytesTransferred);
    void timeoutExpired (const boost::system::error_code& error);

    // Cancels the port's pending read and runs its aborted completion.
    void cancelPort();
    // Runs the completions of cancelled operations so that they cannot end a later read.
    void discardCancelledOperations();

    boost::asio::io_context ioContext;
    boost::asio::serial_port serialPort;
    boost::asio::basic_deadline_timer<boost::posix_time::ptime> deadline;
    std::array<char, 4096> receiveBuffer;
    ReadState readState = pending;
    size_t bytesRead = 0;
    boost::system::error_code readError;
    std::atomic<bool> aborted{ false };
    // What open changed and release gives back; nothing of another holder's.
    std::optional<termios> settingsBeforeOpen;
    bool setExclusive = false;

    void throwIfAborted (const char* operation) const;
};
