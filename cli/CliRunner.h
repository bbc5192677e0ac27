#pragma once

#include <juce_core/juce_core.h>

#include <iosfwd>

// The whole of trellis-cli behind main(): reads the command line, answers
// --help and --version, reports usage errors (status 2) and runs the
// subcommand. Output goes to `out`, errors to `err`, one line each.
class CliRunner
{
public:
    static int run (const juce::StringArray& arguments, std::ostream& out, std::ostream& err);
};
