#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <sys/types.h>
#include <vector>

// Runs the real application binary (build/bin/trellis) in a sandbox and drives
// it through the X server the tests run in, as a user would: windows are found
// by name with xdotool, keys and clicks go through the X server, screenshots are
// taken of the whole screen, and the application's log file is read back.
//
// Each instance owns a private HOME, XDG_STATE_HOME, XDG_CONFIG_HOME and
// XDG_RUNTIME_DIR (where the per-user instance lock lives), a private PATH folder
// (empty unless a test puts programs there) and a serial folder handed to the
// application as TRELLIS_SERIAL_DIR. Every process it started is stopped when
// it is destroyed. Tests using this class share the X server and find windows
// by name, so they do not run at the same time as each other.
class AppUnderTest
{
public:
    struct Geometry
    {
        int x = 0, y = 0, width = 0, height = 0;
    };

    // `testName` names the output folder (build/test-output/app/<testName>).
    explicit AppUnderTest (const juce::String& testName);
    ~AppUnderTest();

    // The folders the application sees.
    juce::File getHomeFolder() const { return root.getChildFile ("home"); }
    juce::File getStateFolder() const { return root.getChildFile ("state"); }
    juce::File getPathFolder() const { return root.getChildFile ("path"); }
    juce::File getSerialFolder() const { return root.getChildFile ("serial"); }
    juce::File getConfigFolder() const { return root.getChildFile ("config"); }
    juce::File getRuntimeFolder() const { return root.getChildFile ("runtime"); }

    // Runs every later start as this user (through setpriv, so the test must run
    // as root) with the folders above handed over to it and a copy of the X
    // server's cookie it can read.
    void runAsUser (uid_t uid, gid_t gid);
    // Where screenshots and other artefacts of the test go; kept after the test.
    juce::File getOutputFolder() const { return outputFolder; }

    static juce::File getApplicationBinary();
    static juce::File getBinaryFolder();

    // Links Debian's avrdude into the private PATH folder; false when there is none.
    bool putProgrammerOnPath();

    // Starts one more copy of the application with these arguments; returns its pid.
    pid_t start (const juce::StringArray& arguments = {});
    // Starts it as a menu entry or a shell does: by the bare name "trellis",
    // found through PATH (a link in the PATH folder), from the folder "/".
    pid_t startByName();
    // The first process started.
    pid_t getPid() const { return processes.empty() ? -1 : processes.front(); }

    // What a started process wrote to its standard output so far.
    juce::String readStandardOutput (pid_t pid) const;

    // Waits for a process to end; its exit status, or nothing on time-out.
    std::optional<int> waitForExit (pid_t pid, int timeoutMs);
    bool isRunning (pid_t pid);
    // Asks every running process to end (SIGTERM), then kills what is left.
    void stopAll();

    // Visible top-level windows whose name matches the regular expression,
    // optionally only those of one process.
    static juce::StringArray findWindows (const juce::String& nameRegex, pid_t pid = 0);
    // Waits until such a window exists; its id, or an empty string on time-out.
    static juce::String waitForWindow (const juce::String& nameRegex, int timeoutMs = 30000, pid_t pid = 0);
    // Waits until no such window exists.
    static bool waitForNoWindow (const juce::String& nameRegex, int timeoutMs = 30000, pid_t pid = 0);
    static std::optional<Geometry> getGeometry (const juce::String& windowId);

    // Input through the X server: keys as xdotool names them ("Return", "ctrl+a").
    static void sendKeys (const juce::String& windowId, const juce::StringArray& keys);
    static void typeText (const juce::String& windowId, const juce::String& text);
    // A left click at a point in the window's coordinates.
    static void click (const juce::String& windowId, int x, int y);
    // Asks the window to close, as a window manager's close button does.
    static bool closeWindow (const juce::String& windowId);
    // Creates the window manager's atoms in the X server, as a desktop would
    // have done; start() calls it so that closeWindow reaches the application.
    static void internWindowManagerAtoms();

    // Saves the whole screen as <output folder>/<name>.png.
    juce::File takeScreenshot (const juce::String& name) const;

    juce::File getLogFile() const;
    juce::String readLog() const;
    // Waits until the log file contains the text.
    bool waitForLog (const juce::String& text, int timeoutMs = 30000) const;

    // Runs a tool with the test's own environment; its standard output.
    static juce::String runTool (const juce::StringArray& command, int timeoutMs = 20000);

private:
    pid_t spawn (std::vector<std::string> argumentStrings);

    juce::File root;
    juce::File outputFolder;
    std::vector<pid_t> processes;
    int spawnCount = 0;
    std::optional<std::pair<uid_t, gid_t>> user;

    JUCE_DECLARE_NON_COPYABLE (AppUnderTest)
};
