/*
 * Reads reply lines by taking whole lines from the shared LineAssembler and asking the link's
 * receiveSome for more bytes, until a line arrives, a line grows too long or the deadline passes.
 */
#include "serial/SerialLink.h"

#include <thread>

std::string SerialLink::readStringUntil (const std::string& delimiter, Clock::time_point notAfter)
{
    // The earlier of notAfter and now plus the read time-out.
    auto deadline = notAfter;
    if (readTimeout.count() > 0)
        deadline = std::min (deadline, Clock::now() + readTimeout);

    for (;;)
    {
        if (auto line = lines.takeLine (delimiter))
            return *line;

        if (lines.holdsOverlongLine (delimiter))
        {
            // Cleared so the next read starts afresh.
            lines.clear();
            throw timeout_exception (overlongText);
        }

        if (! receiveSome (lines, deadline))
            throw timeout_exception (timeoutText);
    }
}

void SerialLink::discardInput()
{
    lines.clear();
    discardReceived();
}

void SerialLink::pause (std::chrono::milliseconds duration)
{
    if (duration.count() > 0)
        std::this_thread::sleep_for (duration);
}
