#pragma once

#include "cli/CliArguments.h"

// The help texts of trellis-cli: the overview and one page per subcommand.
// The manual page (resources/linux/trellis-cli.1.in) says the same in troff.
class CliHelp
{
public:
    // "Usage: trellis-cli switch DEVICE... SLOT"
    static juce::String usageLine (CliArguments::Command command);

    static juce::String overview();
    static juce::String forCommand (CliArguments::Command command);

    // The paragraph on what a DEVICE operand may be.
    static juce::String deviceOperand();
};
