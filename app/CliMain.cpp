#include "cli/CliRunner.h"

#include <iostream>

int main (int argc, char* argv[])
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto status = CliRunner::run (arguments, std::cout, std::cerr);

    // A script must not take a cut-off listing (a full disk, a closed pipe) for a whole one.
    if (! std::cout.flush())
    {
        std::cerr << "trellis-cli: could not write the output\n";
        return status == 0 ? 1 : status;
    }
    return status;
}
