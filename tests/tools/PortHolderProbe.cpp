// Holds a loudspeaker port as Trellis does (TIOCEXCL and flock) until it is
// killed, or for two minutes, so that tests have the port held by another
// process; a copy named "trellis" stands in for the Trellis window.
//   trellis-port-holder PORT    prints "held <process id>" once it holds the port
#include "serial/TimeoutSerial.h"

#include <iostream>
#include <unistd.h>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: trellis-port-holder PORT\n";
        return 2;
    }

    try
    {
        const TimeoutSerial port (argv[1], 115200);
        std::cout << "held " << ::getpid() << std::endl;
        ::sleep (120);
    }
    catch (const std::exception& e)
    {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
