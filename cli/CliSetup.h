#pragma once

#include "cli/CliArguments.h"

#include <iosfwd>

// `trellis-cli setup save|diff|apply`: studio setup files (StudioSetup) against
// the loudspeakers found and their upload records. Every loudspeaker found is
// connected in parallel with the queries a setup needs (name, slot names,
// current slot); apply queues its uploads and the switch on each
// loudspeaker's session, the loudspeakers in parallel, and reads nothing from
// one it sends nothing to.
class CliSetup
{
public:
    // save: 0 once written, 1 when a loudspeaker or the file failed, 2 for a DEVICE that names none.
    // diff: 0 when everything matches, 1 when something differs, 2 for a file that cannot be read.
    // apply: 0 when everything matches afterwards, 1 otherwise, 2 without --yes (the plan only) or for a file that cannot be read.
    static int run (const CliArguments& arguments, std::ostream& out, std::ostream& err);
};
