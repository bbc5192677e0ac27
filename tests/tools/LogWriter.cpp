// Writes to the log as one more process of the user would (the window, a
// trellis-cli run), so tests can run many at once against one log file.
//   trellis-log-writer [--wait-for FILE] [--file-size-limit BYTES] TAG LINES
// It opens the log of $XDG_STATE_HOME (cutting it as every start does), once
// FILE exists when given, and logs LINES entries "TAG line N ..."; every tenth
// is a LogBlock of three entries "TAG block N.K ...". With a file size limit,
// writes beyond it fail as on a full disk.
#include "base/Log.h"

#include <csignal>
#include <iostream>
#include <sys/resource.h>

namespace
{
const juce::String filler = " abcdefghijklmnopqrstuvwxyz0123456789 end";

bool waitFor (const juce::File& file)
{
    for (int i = 0; i < 60000 && ! file.exists(); ++i)
        juce::Thread::sleep (1);
    return file.exists();
}

void limitFileSize (rlim_t bytes)
{
    // Writes past the limit then fail with EFBIG instead of killing the process.
    std::signal (SIGXFSZ, SIG_IGN);
    const rlimit limit{ bytes, bytes };
    setrlimit (RLIMIT_FSIZE, &limit);
}

void writeLines (const juce::String& tag, int lines)
{
    for (int n = 0; n < lines; ++n)
    {
        const auto number = juce::String (n).paddedLeft ('0', 4);
        if (n % 10 != 0)
        {
            printToLog (tag + " line " + number + filler);
            continue;
        }
        const LogBlock block;
        for (int k = 0; k < 3; ++k)
            printToLog (tag + " block " + number + "." + juce::String (k) + filler);
    }
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (argv[i]);

    if (const auto at = arguments.indexOf ("--wait-for"); at >= 0)
    {
        if (! waitFor (juce::File (arguments[at + 1])))
            return 3;
        arguments.removeRange (at, 2);
    }
    if (const auto at = arguments.indexOf ("--file-size-limit"); at >= 0)
    {
        limitFileSize ((rlim_t) arguments[at + 1].getLargeIntValue());
        arguments.removeRange (at, 2);
    }
    if (arguments.size() != 2)
    {
        std::cerr << "usage: trellis-log-writer [--wait-for FILE] [--file-size-limit BYTES] TAG LINES\n";
        return 2;
    }

    const auto writer = createLogFileWriter();
    setLogFileWriter (writer.get());
    writeLines (arguments[0], arguments[1].getIntValue());
    setLogFileWriter (nullptr);
    return 0;
}
