#include "serial/TimeoutSerial.h"

#include <cerrno>

#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>

namespace
{
using boost::asio::serial_port_base;

// A whole call that never expires in practice.
const boost::posix_time::time_duration noDeadline = boost::posix_time::hours (100000);

[[noreturn]] void throwError (const boost::system::error_code& error, const char* prefix)
{
    throw boost::system::system_error (error, prefix);
}

bool restartsRead (const boost::system::error_code& error)
{
    // Conditions after which nothing is wrong with the device; the read simply goes on.
    return error == boost::asio::error::interrupted
        || error == boost::asio::error::would_block
        || error == boost::asio::error::try_again;
}
} // namespace

port_open_error::port_open_error (const boost::system::error_code& error, Reason reason, const std::string& devname)
    : boost::system::system_error (error, "open")
    , why (reason)
    , message (reason == Reason::inUse ? "open: " + devname + " is in use by another program"
                                       : std::string (boost::system::system_error::what()))
{
}

const char* port_open_error::what() const noexcept
{
    return message.c_str();
}

port_open_error::Reason port_open_error::reasonFor (const boost::system::error_code& error)
{
    switch (error.value())
    {
        case EBUSY:
        case EWOULDBLOCK:
            return Reason::inUse;
        case EACCES:
        case EPERM:
            return Reason::permissionDenied;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return Reason::missing;
        default:
            return Reason::other;
    }
}

TimeoutSerial::TimeoutSerial()
    : serialPort (ioContext)
    , deadline (ioContext)
    , readTimeout (boost::posix_time::seconds (0))
{
}

TimeoutSerial::TimeoutSerial (const std::string& devname, unsigned int baud_rate)
    : serialPort (ioContext)
    , deadline (ioContext)
    , readTimeout (boost::posix_time::seconds (0))
{
    open (devname, baud_rate);
}

TimeoutSerial::~TimeoutSerial()
{
    releaseExclusively();
    boost::system::error_code ignored;
    serialPort.close (ignored);
}

void TimeoutSerial::open (const std::string& devname,
                          unsigned int baud_rate,
                          serial_port_base::parity opt_parity,
                          serial_port_base::character_size opt_csize,
                          serial_port_base::flow_control opt_flow,
                          serial_port_base::stop_bits opt_stop)
{
    if (isOpen())
        close();

    boost::system::error_code error;
    serialPort.open (devname, error);
    if (error)
        throw port_open_error (error, port_open_error::reasonFor (error), devname);

    claimExclusively (devname);

    const auto apply = [this] (const auto& option)
    {
        boost::system::error_code optionError;
        serialPort.set_option (option, optionError);
        if (optionError)
            throwError (optionError, "set_option");
    };

    apply (serial_port_base::baud_rate (baud_rate));
    apply (opt_parity);
    apply (opt_csize);
    apply (opt_flow);
    apply (opt_stop);

    ioContext.restart();
}

bool TimeoutSerial::isOpen() const
{
    return serialPort.is_open();
}

void TimeoutSerial::claimExclusively (const std::string& devname)
{
    const auto fd = serialPort.native_handle();

    if (::flock (fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl (fd, TIOCEXCL) != 0)
    {
        const boost::system::error_code error (errno, boost::system::system_category());
        boost::system::error_code ignored;
        serialPort.close (ignored);
        throw port_open_error (error, port_open_error::reasonFor (error), devname);
    }
}

void TimeoutSerial::releaseExclusively()
{
    if (isOpen())
        ::ioctl (serialPort.native_handle(), TIOCNXCL);
}

void TimeoutSerial::close()
{
    if (! isOpen())
        return;

    releaseExclusively();

    boost::system::error_code error;
    serialPort.close (error);
    if (error)
        throwError (error, "close");
}

void TimeoutSerial::setTimeout (const boost::posix_time::time_duration& t)
{
    readTimeout = t;
}

void TimeoutSerial::abort()
{
    aborted = true;
    boost::asio::post (ioContext, [this]
                       {
                           boost::system::error_code ignored;
                           serialPort.cancel (ignored); });
}

void TimeoutSerial::throwIfAborted (const char* operation) const
{
    if (aborted)
        throw boost::system::system_error (boost::asio::error::operation_aborted, operation);
}

void TimeoutSerial::writeString (const std::string& s)
{
    throwIfAborted ("write");

    if (s.empty())
        return;

    // boost::asio::write hands the port at most 65536 bytes per system call and
    // waits for the port to become writable when the device takes no more.
    boost::system::error_code error;
    boost::asio::write (serialPort, boost::asio::buffer (s.data(), s.size()), error);
    if (error)
        throwError (error, "write");
}

std::string TimeoutSerial::readStringUntil (const std::string& delim)
{
    throwIfAborted ("read");

    readSetup = ReadSetupParameters();
    readSetup.delimiter = delim;
    performReadSetup (readSetup);

    deadline.expires_from_now (readTimeout.ticks() == 0 ? noDeadline : readTimeout);
    deadline.async_wait ([this] (const boost::system::error_code& error)
                         { timeoutExpired (error); });

    readState = pending;
    bytesRead = 0;

    for (;;)
    {
        try
        {
            if (ioContext.run_one() == 0)
            {
                // Nothing left to wait for although the read has not ended: treat it as a read error.
                readState = failed;
                ioContext.restart();
            }
        }
        catch (const boost::system::system_error& e)
        {
            discardCancelledOperations();
            throw boost::system::system_error (e.code(), "");
        }

        switch (readState)
        {
            case pending:
                break;

            case completed:
            {
                // The cancelled wait completes harmlessly at the start of the next read.
                deadline.cancel();

                const auto lineLength = bytesRead - delim.size();
                const auto data = receiveBuffer.data();
                std::string result (boost::asio::buffers_begin (data),
                                    boost::asio::buffers_begin (data) + static_cast<std::ptrdiff_t> (lineLength));
                receiveBuffer.consume (bytesRead);
                return result;
            }

            case failed:
            {
                deadline.cancel();
                cancelPort();
                throwIfAborted ("read");
                throw boost::system::system_error (boost::system::error_code(), "Error while reading");
            }

            case timedOut:
            {
                cancelPort();
                throw timeout_exception ("Timeout expired");
            }
        }
    }
}

void TimeoutSerial::cancelPort()
{
    boost::system::error_code error;
    serialPort.cancel (error);
    discardCancelledOperations();

    if (error)
        throwError (error, "cancel");
}

void TimeoutSerial::discardCancelledOperations()
{
    // Cancelled operations still deliver an aborted completion. Running them
    // here keeps them from ending the next read.
    try
    {
        ioContext.restart();
        ioContext.poll();
    }
    catch (const boost::system::system_error&)
    {
    }

    ioContext.restart();
}

void TimeoutSerial::performReadSetup (const ReadSetupParameters& param)
{
    if (param.fixedLength)
    {
        boost::asio::async_read (serialPort,
                                 boost::asio::buffer (param.destination, param.length),
                                 [this] (const boost::system::error_code& error, size_t bytes)
                                 { readCompleted (error, bytes); });
    }
    else
    {
        boost::asio::async_read_until (serialPort,
                                       receiveBuffer,
                                       param.delimiter,
                                       [this] (const boost::system::error_code& error, size_t bytes)
                                       { readCompleted (error, bytes); });
    }
}

void TimeoutSerial::readCompleted (const boost::system::error_code& error, const size_t bytesTransferred)
{
    if (! error)
    {
        readState = completed;
        bytesRead = bytesTransferred;
        return;
    }

    if (readState == pending && restartsRead (error))
    {
        performReadSetup (readSetup);
        return;
    }

    if (readState == pending)
        readState = failed;
}

void TimeoutSerial::timeoutExpired (const boost::system::error_code& error)
{
    if (! error && readState == pending)
        readState = timedOut;
}
