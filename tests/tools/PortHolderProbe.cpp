// Holds a loudspeaker port as Trellis does (TIOCEXCL and flock) until SIGTERM
// (then it closes the port as Trellis does) or for two minutes, so that tests have the port held by another
// process; a copy named "trellis" stands in for the Trellis window.
//   trellis-port-holder PORT    prints "held <process id>" once it holds the port
#include "serial/TimeoutSerial.h"

#include <csignal>
#include <ctime>
#include <iostream>
#include <pthread.h>
#include <unistd.h>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: trellis-port-holder PORT\n";
        return 2;
    }

    sigset_t stop;
    sigemptyset (&stop);
    sigaddset (&stop, SIGTERM);
    pthread_sigmask (SIG_BLOCK, &stop, nullptr);

    try
    {
        const TimeoutSerial port (argv[1], 115200);
        std::cout << "held " << ::getpid() << std::endl;
        const timespec limit{ 120, 0 };
        ::sigtimedwait (&stop, nullptr, &limit);
    }
    catch (const std::exception& e)
    {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
