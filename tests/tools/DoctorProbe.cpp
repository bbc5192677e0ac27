// Runs one doctor check as whoever starts it, so tests can run it as another
// user (setpriv) and see what that user would be told.
//   trellis-doctor-probe access PORT    the access check and, when it fails, the advice
//   trellis-doctor-probe writable DIR   whether the log folder check passes
#include "serial/PortAccessAdvice.h"
#include "serial/PortDoctor.h"

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: trellis-doctor-probe access PORT | writable FOLDER\n";
        return 2;
    }

    const juce::String mode (argv[1]), path (argv[2]);
    if (mode == "access")
    {
        const auto access = PortDoctor().checkAccess (juce::File (path));
        std::cout << "canOpen=" << access.canOpen << "\n"
                  << "error=" << access.error << "\n"
                  << "group=" << access.group << "\n"
                  << "inGroupNow=" << access.inGroupNow << "\n"
                  << "listedInGroup=" << access.listedInGroup << "\n";
        if (! access.canOpen)
            std::cout << PortAccessAdvice::forOpenFailure (path, access.error) << "\n";
        return 0;
    }

    if (mode == "writable")
    {
        std::cout << "writable=" << PortDoctor::isWritableFolder (juce::File (path)) << "\n";
        return 0;
    }
    return 2;
}
