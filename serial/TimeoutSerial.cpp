/*
 * Opens a serial device for the command protocol and reads from it with deadlines. Opening refuses
 * consoles and the program's own terminal, hands the descriptor to an asio serial port, takes the
 * flock and TIOCEXCL, saves the line settings and switches to raw mode, then applies the asio
 * options; release undoes the settings and TIOCEXCL before any close. Each receiveSome queues one
 * async read and, for a finite deadline, a timer, then runs the I/O context one handler at a time
 * until readCompleted or timeoutExpired moves readState off pending. Cancelled handlers are
 * drained before returning, so a stale completion cannot end the next read.
 */
#include "serial/TimeoutSerial.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace
{
using boost::asio::serial_port_base;

[[noreturn]] void throwError (const boost::system::error_code& error, const char* prefix)
{
    throw boost::system::system_error (error, prefix);
}

// Terminals that are somebody's keyboard and screen by their Linux device
// numbers: /dev/tty (the caller's controlling terminal), /dev/console and
// the virtual consoles /dev/tty0 to /dev/tty63.
std::optional<std::string> consoleDevice (dev_t device)
{
    // Major 5 minor 0 is /dev/tty, 5:1 /dev/console, and major 4 below minor 64 the virtual
    // consoles; minors of 64 and above under major 4 fall through to nullopt.
    const auto deviceMajor = major (device), deviceMinor = minor (device);
    if (deviceMajor == 5 && deviceMinor == 0)
        return "the controlling terminal";
    if (deviceMajor == 5 && deviceMinor == 1)
        return "the system console";
    if (deviceMajor == 4 && deviceMinor < 64)
        return "a virtual console";
    return std::nullopt;
}

// Checked by path before opening, so a console is refused without being opened; a failed stat or a
// node that is not a character device gives nothing, leaving any error to the open itself.
std::optional<std::string> consoleDeviceAt (const std::string& devname)
{
    struct stat info = {};
    if (::stat (devname.c_str(), &info) != 0 || ! S_ISCHR (info.st_mode))
        return std::nullopt;
    return consoleDevice (info.st_rdev);
}

// The same for an open descriptor, and also the terminal this process runs in.
std::optional<std::string> terminalInUse (int fd)
{
    struct stat port = {};
    if (::fstat (fd, &port) != 0 || ! S_ISCHR (port.st_mode))
        return std::nullopt;

    if (auto console = consoleDevice (port.st_rdev))
        return console;

    // Succeeds only on the caller's own controlling terminal.
    pid_t session = 0;
    if (::ioctl (fd, TIOCGSID, &session) == 0)
        return "the controlling terminal";

    // Compares device numbers, so another path to the same terminal as a standard stream is still
    // caught.
    for (const int stream : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
    {
        struct stat info = {};
        if (::isatty (stream) != 0 && ::fstat (stream, &info) == 0 && info.st_rdev == port.st_rdev)
            return "the terminal this program runs in";
    }

    return std::nullopt;
}

[[noreturn]] void refuseTerminal (const std::string& devname, const std::string& what)
{
    // ENOTTY with Reason::other, so a refused terminal is not reported as busy or missing.
    const boost::system::error_code error (ENOTTY, boost::system::system_category());
    throw port_open_error (error, port_open_error::Reason::other, devname, "is " + what + ", not a loudspeaker port");
}

bool restartsRead (const boost::system::error_code& error)
{
    // Conditions after which nothing is wrong with the device; the read simply goes on.
    return error == boost::asio::error::interrupted
        || error == boost::asio::error::would_block
        || error == boost::asio::error::try_again;
}
} // namespace

// An inUse reason replaces boost's text with a plain sentence naming the device; any other reason
// keeps system_error's message with its "open" prefix.
port_open_error::port_open_error (const boost::system::error_code& error, Reason reason, const std::string& devname)
    : boost::system::system_error (error, "open")
    , why (reason)
    , message (reason == Reason::inUse ? "open: " + devname + " is in use by another program"
                                       : std::string (boost::system::system_error::what()))
{
}

port_open_error::port_open_error (const boost::system::error_code& error, Reason reason, const std::string& devname, const std::string& whatIsWrong)
    : boost::system::system_error (error, "open")
    , why (reason)
    , message ("open: " + devname + " " + whatIsWrong)
{
}

const char* port_open_error::what() const noexcept
{
    return message.c_str();
}

port_open_error::Reason port_open_error::reasonFor (const boost::system::error_code& error)
{
    // Example: a second copy of this code meeting the flock gets EWOULDBLOCK, and a TIOCEXCL
    // refusal gives EBUSY; both map to inUse.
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
{
}

TimeoutSerial::TimeoutSerial (const std::string& devname, unsigned int baud_rate)
    : serialPort (ioContext)
    , deadline (ioContext)
{
    open (devname, baud_rate);
}

TimeoutSerial::~TimeoutSerial()
{
    // Settings and TIOCEXCL go back while the descriptor is still open; close errors are ignored
    // because a destructor must not throw.
    release();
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
    // Reopening closes first, which also gives the previous port back its settings.
    if (isOpen())
        close();

    if (const auto console = consoleDeviceAt (devname))
        refuseTerminal (devname, *console);

    const auto fd = openDescriptor (devname);
    // The descriptor check catches what the path check cannot, such as a pty that is this
    // program's own terminal; fd is closed by hand because the port does not own it yet.
    if (const auto terminal = terminalInUse (fd))
    {
        ::close (fd);
        refuseTerminal (devname, *terminal);
    }

    boost::system::error_code error;
    // From here serialPort owns fd; before this each failure path closes it itself.
    serialPort.assign (fd, error);
    if (error)
    {
        ::close (fd);
        throw port_open_error (error, port_open_error::reasonFor (error), devname);
    }

    // Locking comes before makeRaw, so a port held elsewhere is closed by abandonOpen before any
    // of its settings are saved or changed.
    claimExclusively (devname);
    makeRaw (devname);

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

    // The context may be stopped after an earlier port's reads; restart lets run_one work again.
    ioContext.restart();
}

bool TimeoutSerial::isOpen() const
{
    return serialPort.is_open();
}

int TimeoutSerial::openDescriptor (const std::string& devname)
{
    // Non-blocking: a modem line without carrier would otherwise wait here.
    const auto fd = ::open (devname.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        // errno is read at once, before another call can change it.
        const boost::system::error_code error (errno, boost::system::system_category());
        throw port_open_error (error, port_open_error::reasonFor (error), devname);
    }
    return fd;
}

void TimeoutSerial::claimExclusively (const std::string& devname)
{
    const auto fd = serialPort.native_handle();

    // Either failure throws through abandonOpen; setExclusive is set only when both succeed, so
    // release clears only a TIOCEXCL this object set.
    if (::flock (fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl (fd, TIOCEXCL) != 0)
        abandonOpen (devname, errno);
    setExclusive = true;
}

void TimeoutSerial::makeRaw (const std::string& devname)
{
    const auto fd = serialPort.native_handle();
    termios settings = {};
    // Fails on what is no terminal at all, such as an ordinary file.
    if (::tcgetattr (fd, &settings) != 0)
        abandonOpen (devname, errno);

    // Saved before any change, so release restores exactly what was there; if tcgetattr failed it
    // stays empty and release leaves the settings alone.
    settingsBeforeOpen = settings;
    ::cfmakeraw (&settings);
    // Bytes with parity or framing errors are dropped, the receiver is enabled, and modem control
    // lines are ignored so reads do not wait on carrier.
    settings.c_iflag |= IGNPAR;
    settings.c_cflag |= CREAD | CLOCAL;
    if (::tcsetattr (fd, TCSANOW, &settings) != 0)
        abandonOpen (devname, errno);
}

void TimeoutSerial::abandonOpen (const std::string& devname, int errorNumber)
{
    const boost::system::error_code error (errorNumber, boost::system::system_category());
    // Release runs before close because it needs the open descriptor.
    release();
    boost::system::error_code ignored;
    serialPort.close (ignored);
    throw port_open_error (error, port_open_error::reasonFor (error), devname);
}

void TimeoutSerial::release()
{
    if (! isOpen())
        return;

    const auto fd = serialPort.native_handle();
    if (settingsBeforeOpen.has_value())
    {
        termios now = {};
        // Example: a port found at 115200 and run at 9600 gets its old flags back but keeps 9600
        // in and out; if tcgetattr fails, the saved speed returns too.
        auto restored = *settingsBeforeOpen;
        if (::tcgetattr (fd, &now) == 0)
        {
            ::cfsetispeed (&restored, ::cfgetispeed (&now));
            ::cfsetospeed (&restored, ::cfgetospeed (&now));
        }
        ::tcsetattr (fd, TCSANOW, &restored);
        settingsBeforeOpen.reset();
    }

    if (setExclusive)
        ::ioctl (fd, TIOCNXCL);
    // Reset whatever happened, so a second release does nothing.
    setExclusive = false;
}

void TimeoutSerial::close()
{
    if (! isOpen())
        return;

    // Unlike the destructor, a failing close here is thrown.
    release();

    boost::system::error_code error;
    serialPort.close (error);
    if (error)
        throwError (error, "close");
}

void TimeoutSerial::setTimeout (const boost::posix_time::time_duration& t)
{
    // Converted to whole milliseconds; zero means reads wait without limit.
    setReadTimeout (std::chrono::milliseconds (t.total_milliseconds()));
}

void TimeoutSerial::abort()
{
    // The flag is set first so a read starting later throws at once; the cancel is posted, so it
    // runs inside the context on the reading thread.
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

    // An empty string writes nothing and makes no system call.
    if (s.empty())
        return;

    // boost::asio::write hands the port at most 65536 bytes per system call and
    // waits for the port to become writable when the device takes no more.
    boost::system::error_code error;
    boost::asio::write (serialPort, boost::asio::buffer (s.data(), s.size()), error);
    if (error)
        throwError (error, "write");
}

bool TimeoutSerial::receiveSome (LineAssembler& received, Clock::time_point until)
{
    throwIfAborted ("read");
    // The read and the timer are both queued on the context; whichever handler runs first decides
    // the state.
    startRead();

    // With no finite deadline no timer is armed, so only bytes, a failure or an abort end the
    // wait.
    if (until != Clock::time_point::max())
    {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds> (until - Clock::now());
        // Clamped at zero, so a deadline already passed makes the timer fire at once.
        deadline.expires_from_now (boost::posix_time::microseconds (std::max<std::int64_t> (0, left.count())));
        deadline.async_wait ([this] (const boost::system::error_code& error)
                             { timeoutExpired (error); });
    }

    // Reset before running: readCompleted and timeoutExpired act only while the state is pending,
    // and they run only inside run_one below.
    readState = pending;
    bytesRead = 0;
    readError = {};

    for (;;)
    {
        try
        {
            // One handler per turn; a reissued read leaves the state pending and the loop goes
            // round again.
            if (ioContext.run_one() == 0)
            {
                // Nothing left to wait for although the read has not ended: treat it as a read error.
                readState = failed;
                ioContext.restart();
            }
        }
        catch (const boost::system::system_error& e)
        {
            // A handler threw: cancelled handlers are drained so the next read starts clean, and
            // the error is thrown again with an empty prefix.
            discardCancelledOperations();
            throw boost::system::system_error (e.code(), "");
        }

        switch (readState)
        {
            case pending:
                break;

            case completed:
                // The cancelled wait completes harmlessly at the start of the next read.
                deadline.cancel();
                // Only this completion's bytes are appended, because receiveBuffer is reused by
                // the next startRead.
                received.append (receiveBuffer.data(), bytesRead);
                return true;

            case failed:
            {
                deadline.cancel();
                cancelPort();
                // Example: abort posts a cancel, the read completes with operation_aborted, which
                // restartsRead rejects, so the state is failed and this throws operation_aborted
                // instead of the port's error.
                throwIfAborted ("read");
                // The reason, such as end of file when the device went away.
                throw boost::system::system_error (readError, "Error while reading");
            }

            case timedOut:
                // The pending read is cancelled and its aborted completion drained; readCompleted
                // then finds the state timedOut, not pending, and changes nothing.
                cancelPort();
                return false;
        }
    }
}

void TimeoutSerial::discardReceived()
{
    // Drops bytes the kernel holds that no read has taken; discardInput clears what the
    // LineAssembler already has.
    if (isOpen())
        ::tcflush (serialPort.native_handle(), TCIFLUSH);
}

void TimeoutSerial::cancelPort()
{
    boost::system::error_code error;
    serialPort.cancel (error);
    // Drained before the error is thrown, so even a failed cancel leaves no completion queued.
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
        // Restarted so a stopped context can run; poll runs only handlers already ready and never
        // waits.
        ioContext.poll();
    }
    catch (const boost::system::system_error&)
    {
    }

    // Restarted again so the next run_one works after poll emptied the queue or threw.
    ioContext.restart();
}

void TimeoutSerial::startRead()
{
    // Takes whatever is available, up to the 4096 bytes of receiveBuffer.
    serialPort.async_read_some (boost::asio::buffer (receiveBuffer),
                                [this] (const boost::system::error_code& error, size_t bytes)
                                { readCompleted (error, bytes); });
}

void TimeoutSerial::readCompleted (const boost::system::error_code& error, const size_t bytesTransferred)
{
    // Any bytes end the wait even mid-line; the LineAssembler joins the pieces.
    if (! error && bytesTransferred > 0)
    {
        readState = completed;
        bytesRead = bytesTransferred;
        return;
    }

    // While the read is still wanted, a zero-byte read without error or an interrupted or
    // would-block read is simply issued again.
    if (readState == pending && (! error || restartsRead (error)))
    {
        startRead();
        return;
    }

    // After a timeout or a failure the state is no longer pending, so the cancelled read's
    // completion is ignored and the first error stays.
    if (readState == pending)
    {
        readState = failed;
        readError = error;
    }
}

void TimeoutSerial::timeoutExpired (const boost::system::error_code& error)
{
    // A cancelled timer completes with an error and is ignored; a timer firing after the read
    // completed finds the state no longer pending.
    if (! error && readState == pending)
        readState = timedOut;
}
