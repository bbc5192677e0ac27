#pragma once

#include "cli/CliArguments.h"

#include <iosfwd>

// The subcommands that talk to loudspeakers (list, info, switch, ..., firmware),
// run on LoudspeakerSession: the same exchanges, pauses and box texts as the
// window's rows, after a handshake of only the queries the command needs. Several loudspeakers are worked on in parallel, each on its
// own session; a failure on one does not stop the others.
//
// Results go to `out`, one line per loudspeaker, or with --json one JSON
// document; errors go to `err`, one line per message, each naming the
// loudspeaker, with the texts of the window's boxes. Progress
// of uploads and firmware updates goes to `err` too: bars on a terminal,
// plain lines otherwise. Everything is also written to the window's log file.
class CliDeviceCommands
{
public:
    // The exit status: 0 when every loudspeaker succeeded, 1 when an operation
    // failed on any, 2 when an operand names no loudspeaker (or two) or is a
    // path to nothing, 130 or 143 after SIGINT or SIGTERM (see CliInterrupt):
    // transfers stop after the line in progress, a loudspeaker they muted
    // without storing anything is unmuted, and each one's state is printed.
    static int run (const CliArguments& arguments, std::ostream& out, std::ostream& err);
};
