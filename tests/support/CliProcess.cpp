/*
 * Runs trellis-cli as a child process and collects its output. start builds the arguments (prefix
 * words, binary, arguments) and an environment adjusted from the caller's. It connects standard
 * output to a pipe and standard error to a pipe or pseudo-terminal, and returns a Running that
 * owns the child's id and the read ends. finish reads both ends until they close or the deadline
 * passes, kills a child that is still writing, and reaps it; run is start followed by finish.
 */
#include "tests/support/CliProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
// Keeps each inherited variable whose name is not a key of changes, then appends those that have a
// value: {HOME: "/tmp", LANG: nothing} drops both inherited entries and adds HOME=/tmp.
std::vector<std::string> childEnvironment (const std::map<std::string, std::optional<std::string>>& changes)
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        if (changes.count (text.substr (0, text.find ('='))) == 0)
            result.push_back (text);
    }
    for (const auto& [name, value] : changes)
        if (value.has_value())
            result.push_back (name + "=" + *value);
    return result;
}

// A pseudo-terminal 100 columns wide: [0] the side this process reads, [1] the child's standard error.
bool openTerminal (int ends[2])
{
    const int master = ::posix_openpt (O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt (master) != 0 || ::unlockpt (master) != 0)
        return false;
    const int slave = ::open (::ptsname (master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
        return false;
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    ::ioctl (master, TIOCSWINSZ, &size);
    // Output as the program wrote it, without the terminal turning "\n" into "\r\n".
    termios settings{};
    ::tcgetattr (slave, &settings);
    ::cfmakeraw (&settings);
    ::tcsetattr (slave, TCSANOW, &settings);
    ends[0] = master;
    ends[1] = slave;
    return true;
}

// The pointers point into texts, which must outlive the spawn; the trailing null ends the list.
std::vector<char*> pointersTo (std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back (text.data());
    pointers.push_back (nullptr);
    return pointers;
}
} // namespace

juce::String CliProcess::binary()
{
    return TRELLIS_BINARY_DIR "/bin/trellis-cli";
}

CliProcess::Result CliProcess::run (const juce::StringArray& arguments, int timeoutSeconds) const
{
    return start (arguments)->finish (timeoutSeconds);
}

std::unique_ptr<CliProcess::Running> CliProcess::start (const juce::StringArray& arguments) const
{
    std::vector<std::string> argv;
    for (const auto& word : prefix)
        argv.push_back (word.toStdString());
    argv.push_back (binary().toStdString());
    for (const auto& word : arguments)
        argv.push_back (word.toStdString());
    auto envTexts = childEnvironment (environment);
    auto argPointers = pointersTo (argv);
    auto envPointers = pointersTo (envTexts);

    int outPipe[2], errPipe[2];
    // If a pipe or the terminal cannot be made, the Running has no process and an empty
    // startError, so finish gives exit status -1 and no output.
    if (::pipe2 (outPipe, O_CLOEXEC) != 0 || (errorOnTerminal ? ! openTerminal (errPipe) : ::pipe2 (errPipe, O_CLOEXEC) != 0))
        return std::make_unique<Running> (-1, -1, -1);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2 (&actions, errPipe[1], 2);

    pid_t pid = -1;
    const auto spawned = ::posix_spawnp (&pid, argPointers[0], &actions, nullptr, argPointers.data(), envPointers.data());
    // The parent's write ends are closed so that each pipe reports its end once the child exits,
    // not only at the deadline.
    posix_spawn_file_actions_destroy (&actions);
    ::close (outPipe[1]);
    ::close (errPipe[1]);

    if (spawned != 0)
    {
        ::close (outPipe[0]);
        ::close (errPipe[0]);
        auto failed = std::make_unique<Running> (-1, -1, -1);
        failed->startError = "could not start " + argv[0];
        return failed;
    }
    return std::make_unique<Running> (pid, outPipe[0], errPipe[0]);
}

CliProcess::Running::Running (int processId, int outputPipe, int errorPipe)
    : pid (processId)
    , outFd (outputPipe)
    , errFd (errorPipe)
{
}

// Finishing with no time left skips the read loop, so an unfinished child is killed and reaped.
CliProcess::Running::~Running()
{
    if (pid > 0)
        finish (0);
}

void CliProcess::Running::sendSignal (int signalNumber) const
{
    if (pid > 0)
        ::kill (pid, signalNumber);
}

// Each poll waits at most 200 ms, so the deadline is checked at least that often. An end whose
// read returns 0 or fails is closed and set to -1, which poll then skips.
CliProcess::Result CliProcess::Running::finish (int timeoutSeconds)
{
    Result result;
    if (pid <= 0)
    {
        result.err = startError;
        return result;
    }

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (timeoutSeconds);
    pollfd fds[2] = { { outFd, POLLIN, 0 }, { errFd, POLLIN, 0 } };
    std::string* sinks[2] = { &result.out, &result.err };
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline)
    {
        if (::poll (fds, 2, 200) <= 0)
            continue;
        for (int i = 0; i < 2; ++i)
        {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const auto count = ::read (fds[i].fd, buffer, sizeof (buffer));
            if (count > 0)
                sinks[i]->append (buffer, (size_t) count);
            else // the end, or EIO from a terminal whose last writer has gone
            {
                ::close (fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& entry : fds)
        if (entry.fd >= 0)
            ::close (entry.fd);

    // Only a deadline that came first leaves an end open; killing the child lets the blocking
    // waitpid return.
    if (open > 0)
        ::kill (pid, SIGKILL);

    ::waitpid (pid, &status, 0);
    // With pid at -1, sendSignal, the destructor and a second finish leave the reaped process
    // alone. A child ended by a signal reports -1.
    pid = -1;
    result.exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    return result;
}

juce::String CliProcess::example (const char* name)
{
    return TRELLIS_SOURCE_DIR "/resources/examples/" + juce::String (name);
}

namespace
{
// Where the JSON array or object at the start of the text ends (after white
// space); 0 when the text does not start with one or it is not closed.
// JUCE's parser reads one value and ignores what follows it.
size_t endOfFirstDocument (const std::string& text)
{
    // Counts bracket depth outside strings and skips escaped characters inside them. For [1,"]"] x
    // the quoted bracket is ignored, depth returns to 0 at index 6, and the result is 7. Any other
    // character at depth 0, as in 42, gives 0.
    int depth = 0;
    bool inString = false, escaped = false;
    for (size_t i = text.find_first_not_of (" \t\r\n"); i < text.size(); ++i)
    {
        const auto c = text[i];
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
            ++depth;
        else if (c == ']' || c == '}')
        {
            if (--depth == 0)
                return i + 1;
        }
        else if (depth == 0)
            return 0;
    }
    return 0;
}
} // namespace

juce::var CliProcess::parseJson (const std::string& text)
{
    juce::var value;
    // The checks record failures without stopping the test; the value is returned either way.
    EXPECT_TRUE (juce::JSON::parse (juce::String::fromUTF8 (text.c_str()), value).wasOk()) << text;
    const auto end = endOfFirstDocument (text);
    EXPECT_NE (end, 0u) << "not a JSON array or object: " << text;
    EXPECT_EQ (text.find_first_not_of (" \t\r\n", end), std::string::npos) << "more than one JSON document: " << text;
    return value;
}
