#pragma once

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility> (breaks in C++20).
#include <utility>

#include <boost/asio.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <atomic>
#include <stdexcept>
#include <string>

// Thrown when a read does not see its delimiter before the deadline.
class timeout_exception : public std::runtime_error
{
public:
    explicit timeout_exception (const std::string& what)
        : std::runtime_error (what)
    {
    }
};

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
class TimeoutSerial
{
public:
    // A link that is not open: every read and write throws a port error.
    TimeoutSerial();
    TimeoutSerial (const std::string& devname, unsigned int baud_rate);
    ~TimeoutSerial();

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
    void writeString (const std::string& s);
    std::string readStringUntil (const std::string& delim);

private:
    enum ReadState
    {
        pending,
        completed,
        failed,
        timedOut
    };

    struct ReadSetupParameters
    {
        bool fixedLength = false;
        std::string delimiter;
        char* destination = nullptr;
        size_t length = 0;
    };

    // Takes the advisory lock and sets TIOCEXCL on the freshly opened port.
    void claimExclusively (const std::string& devname);
    // Clears TIOCEXCL before the port is closed, so the next opener is not refused.
    void releaseExclusively();

    void performReadSetup (const ReadSetupParameters& param);
    void readCompleted (const boost::system::error_code& error, const size_t bytesTransferred);
    void timeoutExpired (const boost::system::error_code& error);

    // Cancels the port's pending read and runs its aborted completion.
    void cancelPort();
    // Runs the completions of cancelled operations so that they cannot end a later read.
    void discardCancelledOperations();

    boost::asio::io_context ioContext;
    boost::asio::serial_port serialPort;
    boost::asio::basic_deadline_timer<boost::posix_time::ptime> deadline;
    boost::posix_time::time_duration readTimeout;
    boost::asio::streambuf receiveBuffer;
    ReadState readState = pending;
    size_t bytesRead = 0;
    ReadSetupParameters readSetup;
    std::atomic<bool> aborted{ false };

    void throwIfAborted (const char* operation) const;
};
