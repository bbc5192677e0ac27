/*
 * Runs the application binary in a sandbox of folders under a unique temporary root and drives it
 * through the X server with command-line tools. start() and startByName() build an argument list
 * and hand it to spawn(), which rewrites the environment to point at the sandbox, sends standard
 * output to a numbered file, links that file by pid and records the pid in processes.
 * waitForExit() reaps a process and drops it from processes, which isRunning() and stopAll() rely
 * on; the destructor stops everything before deleting the root. runAsUser() must come before the
 * starts it should affect, since spawn() and start() read the stored user.
 */
#include "tests/app/AppUnderTest.h"
#include "tests/support/UniqueTempFolder.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Read by spawn() to copy the test's own environment into the child's.
extern char** environ;

namespace
{
// Polls every 100 ms, checking the predicate before the deadline, so a timeout of 0 still
// evaluates it once; with 250 ms it is tried near 0, 100, 200 and 300 ms before giving up.
template <typename Predicate>
bool waitUntil (int timeoutMs, Predicate&& predicate)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        if (predicate())
            return true;
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (100);
    }
}

// Searches the test's own PATH, not the sandbox one; empty and relative entries are skipped, the
// first match wins, and a default File that does not exist comes back when nothing matches.
juce::File findOnPath (const juce::String& program)
{
    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
    {
        const auto candidate = juce::File::isAbsolutePath (folder) ? juce::File (folder).getChildFile (program) : juce::File();
        if (candidate.existsAsFile())
            return candidate;
    }
    return {};
}
} // namespace

AppUnderTest::AppUnderTest (const juce::String& testName)
{
    root = createUniqueTempFolder ("trellis-app-test");
    // All six folders exist before any start, since the application is handed their paths.
    for (const auto& folder : { getHomeFolder(), getStateFolder(), getPathFolder(), getSerialFolder(), getConfigFolder(), getRuntimeFolder() })
        folder.createDirectory();
    // $XDG_RUNTIME_DIR is private to its user.
    ::chmod (getRuntimeFolder().getFullPathName().toRawUTF8(), 0700);

    // A name such as "Suite/Case one" becomes "Suite_Case_one"; the folder is emptied first so
    // artefacts of an earlier run do not mix with this one.
    outputFolder = getBinaryFolder().getChildFile ("test-output/app").getChildFile (testName.replaceCharacters ("/ ", "__"));
    outputFolder.deleteRecursively();
    outputFolder.createDirectory();
}

AppUnderTest::~AppUnderTest()
{
    // Processes are stopped before their folders disappear from under them.
    stopAll();
    root.deleteRecursively();
}

juce::File AppUnderTest::getBinaryFolder()
{
    return juce::File (TRELLIS_BINARY_DIR);
}

juce::File AppUnderTest::getApplicationBinary()
{
    return getBinaryFolder().getChildFile ("bin/trellis");
}

bool AppUnderTest::putProgrammerOnPath()
{
    const auto avrdude = findOnPath ("avrdude");
    // An existing link of that name is replaced; false when avrdude is not on the test's PATH or
    // the link fails.
    return avrdude.existsAsFile() && avrdude.createSymbolicLink (getPathFolder().getChildFile ("avrdude"), true);
}

void AppUnderTest::runAsUser (uid_t uid, gid_t gid)
{
    user = std::make_pair (uid, gid);

    // The cookie of the test's X server, in a file the other user may read.
    const auto cookie = root.getChildFile ("Xauthority");
    const auto display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    // The cookie is only extracted when the test itself uses one; spawn() passes XAUTHORITY on
    // only if the file was written.
    if (juce::SystemStats::getEnvironmentVariable ("XAUTHORITY", {}).isNotEmpty())
        runTool ({ "xauth", "extract", cookie.getFullPathName(), display });

    // The whole root goes to the user, so the application can write its home, state and runtime
    // folders.
    runTool ({ "chown", "-R", juce::String ((int) uid) + ":" + juce::String ((int) gid), root.getFullPathName() });
}

pid_t AppUnderTest::start (const juce::StringArray& arguments)
{
    std::vector<std::string> argumentStrings;
    // posix_spawn does not search PATH, so argv[0] must be an absolute path: setpriv's here,
    // otherwise the binary's.
    if (user.has_value())
        argumentStrings = { "/usr/bin/setpriv", "--reuid=" + std::to_string (user->first), "--regid=" + std::to_string (user->second), "--clear-groups", "--" };
    argumentStrings.push_back (getApplicationBinary().getFullPathName().toStdString());
    for (const auto& argument : arguments)
        argumentStrings.push_back (argument.toStdString());
    return spawn (argumentStrings);
}

pid_t AppUnderTest::startByName()
{
    getApplicationBinary().createSymbolicLink (getPathFolder().getChildFile ("trellis"), true);
    // The shell is given by absolute path, while "trellis" is found through the sandbox PATH that
    // spawn() sets; no setpriv prefix is added here even after runAsUser().
    return spawn ({ "/bin/sh", "-c", "cd / && exec trellis" });
}

pid_t AppUnderTest::spawn (std::vector<std::string> argumentStrings)
{
    // Done before every start, because the application only looks the atoms up as it starts.
    internWindowManagerAtoms();

    std::vector<std::pair<const char*, juce::String>> overrides = {
        { "HOME", getHomeFolder().getFullPathName() },
        { "XDG_STATE_HOME", getStateFolder().getFullPathName() },
        { "XDG_CONFIG_HOME", getConfigFolder().getFullPathName() },
        { "XDG_RUNTIME_DIR", getRuntimeFolder().getFullPathName() },
        { "PATH", getPathFolder().getFullPathName() },
        { "TRELLIS_SERIAL_DIR", getSerialFolder().getFullPathName() },
    };
    if (user.has_value() && root.getChildFile ("Xauthority").existsAsFile())
        overrides.push_back ({ "XAUTHORITY", root.getChildFile ("Xauthority").getFullPathName() });

    std::vector<std::string> environment;
    // Any inherited entry whose name is overridden is dropped and the override appended, so each
    // name appears once; matching on "NAME=" keeps PATHX from being mistaken for PATH.
    for (char** e = environ; *e != nullptr; ++e)
    {
        const juce::String entry (*e);
        bool replaced = false;
        for (const auto& [name, value] : overrides)
            replaced = replaced || entry.startsWith (juce::String (name) + "=");
        if (! replaced)
            environment.emplace_back (*e);
    }
    for (const auto& [name, value] : overrides)
        environment.push_back (std::string (name) + "=" + value.toStdString());

    // These pointers point into argumentStrings and environment, which must stay alive and
    // unchanged until posix_spawn returns; the arguments are taken by value for that reason.
    std::vector<char*> argv, envp;
    for (auto& s : argumentStrings)
        argv.push_back (s.data());
    argv.push_back (nullptr);
    for (auto& s : environment)
        envp.push_back (s.data());
    envp.push_back (nullptr);

    // Standard output goes to a file named after the start, linked by pid once known.
    const auto outputFile = outputFolder.getChildFile ("start-" + juce::String (++spawnCount) + ".stdout");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outputFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    pid_t pid = -1;
    const auto spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    // A failed spawn returns -1 and is not recorded, so stopAll() never signals it.
    if (spawned != 0)
        return -1;

    // readStandardOutput() finds the output through this pid-named link.
    outputFile.createSymbolicLink (outputFolder.getChildFile (juce::String (pid) + ".stdout"), true);

    processes.push_back (pid);
    return pid;
}

juce::String AppUnderTest::readStandardOutput (pid_t pid) const
{
    return outputFolder.getChildFile (juce::String (pid) + ".stdout").loadFileAsString();
}

std::optional<int> AppUnderTest::waitForExit (pid_t pid, int timeoutMs)
{
    std::optional<int> status;
    waitUntil (timeoutMs, [&]
               {
        int raw = 0;
        if (waitpid (pid, &raw, WNOHANG) != pid)
            return false;
        // An exit code as it stands, or 128 plus the signal number, as a shell reports it: SIGTERM
        // gives 143.
        status = WIFEXITED (raw) ? WEXITSTATUS (raw) : 128 + WTERMSIG (raw);
        // A reaped pid cannot be waited for again, so it leaves the list here; later waits on it
        // time out with nothing.
        processes.erase (std::remove (processes.begin(), processes.end(), pid), processes.end());
        return true; });
    return status;
}

bool AppUnderTest::isRunning (pid_t pid)
{
    // Polls once with a zero timeout, which also reaps a process that has ended.
    return std::find (processes.begin(), processes.end(), pid) != processes.end() && ! waitForExit (pid, 0).has_value();
}

void AppUnderTest::stopAll()
{
    // Iterates a copy because waitForExit() erases from processes.
    for (const auto pid : std::vector<pid_t> (processes))
    {
        kill (pid, SIGTERM);
        if (! waitForExit (pid, 10000).has_value())
        {
            kill (pid, SIGKILL);
            waitForExit (pid, 10000);
        }
    }
}

juce::String AppUnderTest::runTool (const juce::StringArray& command, int timeoutMs)
{
    juce::ChildProcess process;
    // A tool that cannot be started yields an empty string.
    if (! process.start (command, juce::ChildProcess::wantStdOut))
        return {};

    // The output is read before waiting; a tool still running after timeoutMs is killed, and what
    // it wrote is returned anyway.
    auto output = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish (timeoutMs))
        process.kill();
    return output;
}

juce::StringArray AppUnderTest::findWindows (const juce::String& nameRegex, pid_t pid)
{
    juce::StringArray command{ "xdotool", "search", "--onlyvisible" };
    // With --all, xdotool needs both the pid and the name to match.
    if (pid > 0)
        command.addArray ({ "--all", "--pid", juce::String (pid) });
    command.addArray ({ "--name", nameRegex });
    return juce::StringArray::fromLines (runTool (command).trim());
}

juce::String AppUnderTest::waitForWindow (const juce::String& nameRegex, int timeoutMs, pid_t pid)
{
    juce::String id;
    waitUntil (timeoutMs, [&]
               {
        const auto windows = findWindows (nameRegex, pid);
        // The first matching window is taken when several exist.
        id = windows.isEmpty() ? juce::String() : windows[0];
        return id.isNotEmpty(); });
    return id;
}

bool AppUnderTest::waitForNoWindow (const juce::String& nameRegex, int timeoutMs, pid_t pid)
{
    return waitUntil (timeoutMs, [&]
                      { return findWindows (nameRegex, pid).isEmpty(); });
}

std::optional<AppUnderTest::Geometry> AppUnderTest::getGeometry (const juce::String& windowId)
{
    const auto lines = juce::StringArray::fromLines (runTool ({ "xdotool", "getwindowgeometry", "--shell", windowId }));
    // Reads the first KEY=value line of xdotool's shell-style output; a missing key yields
    // nothing.
    const auto valueOf = [&lines] (const char* key)
    {
        for (const auto& line : lines)
            if (line.startsWith (juce::String (key) + "="))
                return std::optional<int> (line.fromFirstOccurrenceOf ("=", false, false).getIntValue());
        return std::optional<int>();
    };

    const auto x = valueOf ("X"), y = valueOf ("Y"), w = valueOf ("WIDTH"), h = valueOf ("HEIGHT");
    // Any missing value, as for an unknown window id, yields nothing at all.
    if (! (x && y && w && h))
        return std::nullopt;
    return Geometry{ *x, *y, *w, *h };
}

void AppUnderTest::sendKeys (const juce::String& windowId, const juce::StringArray& keys)
{
    // One xdotool run, so nothing can take the focus between focusing and typing.
    juce::StringArray command{ "xdotool", "windowfocus", windowId, "key", "--delay", "50" };
    command.addArray (keys);
    runTool (command);
}

void AppUnderTest::typeText (const juce::String& windowId, const juce::String& text)
{
    runTool ({ "xdotool", "windowfocus", windowId, "type", "--delay", "30", text });
}

void AppUnderTest::click (const juce::String& windowId, int x, int y)
{
    // Button 1 is the left button, at coordinates relative to the window.
    runTool ({ "xdotool", "mousemove", "--window", windowId, juce::String (x), juce::String (y), "click", "1" });
}

juce::File AppUnderTest::takeScreenshot (const juce::String& name) const
{
    const auto file = outputFolder.getChildFile (name + ".png");
    // The root window is the whole screen; the path is returned even if the capture failed.
    runTool ({ "import", "-window", "root", "-depth", "8", file.getFullPathName() });
    return file;
}

juce::File AppUnderTest::getLogFile() const
{
    return getStateFolder().getChildFile ("VireoAudioTrellis/log.txt");
}

juce::String AppUnderTest::readLog() const
{
    return getLogFile().loadFileAsString();
}

bool AppUnderTest::waitForLog (const juce::String& text, int timeoutMs) const
{
    // The whole log is reread on every poll, so text written by an earlier start in the same
    // sandbox also counts.
    return waitUntil (timeoutMs, [&]
                      { return readLog().contains (text); });
}
