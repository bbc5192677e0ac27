#pragma once

#include "cli/CliArguments.h"
#include "serial/PortDoctor.h"

#include <iosfwd>

// `trellis-cli doctor`: the checks of PortDoctor for every loudspeaker port
// found, and the udev rule for their USB ids, printed or written to a file.
// With --json, standard output holds one JSON document (see toJson).
class CliDoctor
{
public:
    // The system folders are parameters so the command runs against a fake tree
    // too; loudspeakers are listed from <sys>/class/tty and TRELLIS_SERIAL_DIR.
    static int run (const CliArguments& arguments,
                    const PortDoctor::Roots& roots,
                    std::ostream& out,
                    std::ostream& err);

    // {"ok", "checks": [{"check", "port", "ok", "result", "advice"}...], "udevRule", "udevRuleFile"}:
    // port, advice, the rule and the file written are null when there is none.
    static juce::var toJson (const PortDoctor::Report& report, const juce::String& writtenRuleFile);

    // The loudspeaker ports the window would find on this system tree.
    static juce::StringArray findLoudspeakerPorts (const PortDoctor::Roots& roots);
};
