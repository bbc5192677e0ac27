#include "tests/support/PortHoldingProcess.h"

#include <csignal>

PortHoldingProcess::PortHoldingProcess (const std::string& port, const juce::String& programName)
{
    const auto program = folder.getFile().getChildFile (programName);
    if (! juce::File (TRELLIS_BINARY_DIR "/bin/trellis-port-holder").createSymbolicLink (program, true))
        return;
    if (! process.start (juce::StringArray{ program.getFullPathName(), juce::String (port) }, juce::ChildProcess::wantStdOut))
        return;

    // "held <id>" once it holds the port; nothing (its end) when it could not. Byte by
    // byte: a read of more waits until that many have come.
    juce::String said;
    char byte = 0;
    while (byte != '\n')
    {
        if (process.readProcessOutput (&byte, 1) != 1)
            return;
        said += juce::String::charToString ((juce::juce_wchar) (unsigned char) byte);
    }
    if (said.startsWith ("held "))
        id = said.fromFirstOccurrenceOf (" ", false, false).trim().getIntValue();
}

PortHoldingProcess::~PortHoldingProcess()
{
    // Asked to end, the holder closes the port as Trellis does, clearing its
    // exclusive mode: killed, it would leave the port busy for every user but
    // root while the test still has the other side open.
    if (id > 0)
        ::kill (id, SIGTERM);
    if (! process.waitForProcessToFinish (10000))
        process.kill();
    process.waitForProcessToFinish (10000);
}
