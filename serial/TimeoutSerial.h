#pragma once

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility> (breaks in C++20).
#include <utility>

#include <boost/asio.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "serial/SerialLink.h"

#include <array>
#include <string>

// A serial port with synchronous writes and reads up to a delimiter that end
// after a deadline. Its I/O context runs only inside readStringUntil, on the
// caller's thread. One object is used by one thread at a time.
class TimeoutSerial : public SerialLink
{
public:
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
    void close();
    void setTimeout (const boost::posix_time::time_duration& t);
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
};
