/*
 * Builds the help texts from one static table of pages, one per subcommand, each with a synopsis,
 * a one-line summary and its own detailed text. The overview lists every page's summary in table
 * order. forCommand prints one page and appends shared blocks chosen by two predicates. Commands
 * that change loudspeakers and report per loudspeaker get the JSON outcome text. Commands that
 * take loudspeakers get the DEVICE text. A command without a page gets the generic usage line and,
 * from forCommand, the whole overview.
 */
#include "cli/CliHelp.h"

namespace
{
using Command = CliArguments::Command;

// One row of the help table. The three texts are string literals, so a Page is cheap to copy and
// its pointers stay valid for the whole run.
struct Page
{
    // The key findPage searches by; findPage returns the first row whose command matches.
    Command command;
    const char* synopsis; // after the subcommand's name
    const char* summary;  // one line for the overview
    const char* details;  // the subcommand's own help, after the usage line
};

// The table is a function-local static built on the first call and shared afterwards, which is why
// findPage can hand out pointers into it.
const std::vector<Page>& pages()
{
    // The rows appear in the overview in this order. Every details text ends in a newline, so
    // forCommand can follow it with a blank line and a shared block. List, info, profiles, doctor
    // and setup describe --json in their own details. These are exactly the pages for which
    // reportsOutcomes is false, so none of them gets the generic outcome text as well.
    static const std::vector<Page> table{
        { Command::list, "[--json]", "list the loudspeakers: port, name, firmware, slots, current slot", "Finds the loudspeakers as the window does (USB ports and TRELLIS_SERIAL_DIR),\n"
                                                                                                         "connects to them in parallel and prints one line each: port, name, firmware\n"
                                                                                                         "version, the four slot names and the current slot. A loudspeaker whose\n"
                                                                                                         "firmware is too old is shown as incompatible.\n"
                                                                                                         "\n"
                                                                                                         "  --json  an array of objects with the keys port, name, firmware, compatible,\n"
                                                                                                         "          slots (four names) and current (\"factory\", 1 to 4, or null)\n" },
        { Command::info, "DEVICE [--json]", "show one loudspeaker's state", "Connects to one loudspeaker and prints its port, name, firmware version,\n"
                                                                            "slot names and current slot.\n"
                                                                            "\n"
                                                                            "  --json  one object with the keys of `list --json`; for DEVICE all, an array\n"
                                                                            "          of such objects\n" },
        { Command::switchSlot, "DEVICE... SLOT [--json]", "switch loudspeakers to a profile slot", "Switches each loudspeaker to SLOT: factory (the factory setting) or 1 to 4.\n" },
        { Command::store, "DEVICE SLOT NAME [--json]", "store the working filters into a slot", "Stores the loudspeaker's working filters into SLOT (1 to 4) under NAME.\n" },
        { Command::rename, "DEVICE NAME [--json]", "rename a loudspeaker", "Gives the loudspeaker a new name.\n" },
        { Command::renameSlot, "DEVICE SLOT NAME [--json]", "rename a profile slot", "Renames slot SLOT (1 to 4): stores it again under NAME, as the window's row does.\n" },
        { Command::format, "DEVICE --yes [--json]", "clear every profile slot", "Clears all profiles of the loudspeaker. It refuses without --yes.\n"
                                                                                "\n"
                                                                                "  --yes  do it\n" },
        { Command::mute, "DEVICE... [--json]", "mute loudspeakers", "Mutes the DSP of each loudspeaker.\n" },
        { Command::unmute, "DEVICE... [--json]", "unmute loudspeakers", "Unmutes the DSP of each loudspeaker.\n" },
        { Command::zizozor, "DEVICE... on|off [--json]", "switch Zizozor mode", "Switches the Zizozor mode of each loudspeaker on or off (in the window:\n"
                                                                                "\"Vivorud Mode\", on a row or, for every linked row, below the list).\n" },
        { Command::upload, "DEVICE... FILE --slot N --profile ID --channel NAME [--json]", "upload a sound profile into a slot", "Uploads one channel of a sound profile file (.json, or the encrypted .bin) as\n"
                                                                                                                                 "the window's row does: mutes, sends the filter sections, stores them into\n"
                                                                                                                                 "slot N under the profile's name (for example \"2 (192kHz)\"), reads the slot\n"
                                                                                                                                 "names back and unmutes. A failed transfer stores nothing and leaves the\n"
                                                                                                                                 "loudspeaker muted. `trellis-cli profiles FILE` shows the IDs and channels.\n"
                                                                                                                                 "Example files are in /usr/share/vireo-trellis/examples/.\n"
                                                                                                                                 "\n"
                                                                                                                                 "  --slot N        the slot to store into, 1 to 4\n"
                                                                                                                                 "  --profile ID    the profile's number in the file (a 192 kHz profile)\n"
                                                                                                                                 "  --channel NAME  the channel, for example Left\n" },
        { Command::measurement, "DEVICE... on|off [--json]", "measurement mode on or off", "Switches the loudspeakers into measurement mode (every filter passes the\n"
                                                                                           "signal unchanged) and back to their profiles, one after another, as the\n"
                                                                                           "window's \"Measurement Mode\" button does.\n" },
        { Command::firmware, "DEVICE PACKAGE --serial SERIAL [--json]", "update the firmware", "Updates the loudspeaker's firmware from a .fw package with avrdude, choosing\n"
                                                                                               "the image for the loudspeaker's serial number. Waits for the loudspeaker to\n"
                                                                                               "come back and prints avrdude's outcome.\n"
                                                                                               "\n"
                                                                                               "  --serial SERIAL  the serial number on the loudspeaker's label\n" },
        { Command::profiles, "FILE [--json] | FILE --response --profile ID [--points N]", "show the profiles and channels of a sound profile file", "Lists the profiles of a sound profile file (.json or .bin) with their sample\n"
                                                                                                                                                    "rates and channels, and which of them can be uploaded.\n"
                                                                                                                                                    "\n"
                                                                                                                                                    "  --json          the same as an array of objects\n"
                                                                                                                                                    "  --response      the frequency response of each channel of one profile as\n"
                                                                                                                                                    "                  CSV: a header frequency_hz,<channel>,... then N rows from\n"
                                                                                                                                                    "                  20 Hz to 20000 Hz (log-spaced), gains in dB\n"
                                                                                                                                                    "  --profile ID    the profile to compute, by its number in the file\n"
                                                                                                                                                    "  --points N      rows of the CSV (default 200)\n" },
        { Command::doctor, "[--json] [--write-udev-rule FILE]", "check access to the loudspeakers, ModemManager, avrdude and the log", "Checks for each loudspeaker found whether this user can open its port (and if\n"
                                                                                                                                       "not, which group owns it), whether ModemManager runs and an ignore rule keeps\n"
                                                                                                                                       "it away, whether avrdude is there and its version, and whether the log folder\n"
                                                                                                                                       "is writable. Prints a udev rule for the plugged loudspeakers' USB ids.\n"
                                                                                                                                       "Exits with 0 when all is well, 1 otherwise.\n"
                                                                                                                                       "\n"
                                                                                                                                       "  --json                  one JSON object: ok, checks (each with the keys\n"
                                                                                                                                       "                          check, port, ok, result and advice; port and\n"
                                                                                                                                       "                          advice may be null), udevRule and udevRuleFile\n"
                                                                                                                                       "                          (the file written, or null)\n"
                                                                                                                                       "  --write-udev-rule FILE  write that rule into FILE, whose name ends in .rules,\n"
                                                                                                                                       "                          for example\n"
                                                                                                                                       "                          /etc/udev/rules.d/71-vireo-trellis-local.rules\n" },
        { Command::setup, "save FILE [DEVICE...] | diff FILE | apply FILE [--yes] [--json]", "save a studio setup, compare it, restore it", "A setup file holds, for every loudspeaker, its name, port, firmware, the four\n"
                                                                                                                                            "slot names with the exact filter lines Trellis uploaded into each (null when\n"
                                                                                                                                            "they are not known) and the current slot. The lines come from the upload\n"
                                                                                                                                            "record, $XDG_DATA_HOME/VireoAudioTrellis/ (default ~/.local/share), which\n"
                                                                                                                                            "the window and trellis-cli keep for every upload, store, switch, measurement\n"
                                                                                                                                            "mode and format; a slot renamed elsewhere counts as not known.\n"
                                                                                                                                            "\n"
                                                                                                                                            "  save FILE [DEVICE...]  write the setup of the loudspeakers (default: every\n"
                                                                                                                                            "                         one found)\n"
                                                                                                                                            "  diff FILE              print per loudspeaker what differs from the file;\n"
                                                                                                                                            "                         exit 0 when everything matches, 1 when something\n"
                                                                                                                                            "                         differs, 2 when the file cannot be read\n"
                                                                                                                                            "  apply FILE --yes       upload every slot whose filters differ or are not\n"
                                                                                                                                            "                         known, as `upload` does, then switch to the file's\n"
                                                                                                                                            "                         current slot; loudspeakers in parallel, nothing sent\n"
                                                                                                                                            "                         to one that matches. A slot without lines in the\n"
                                                                                                                                            "                         file cannot be restored and is left alone. Exit 0\n"
                                                                                                                                            "                         only when every loudspeaker of the file matches\n"
                                                                                                                                            "                         afterwards. Without --yes it prints the plan,\n"
                                                                                                                                            "                         changes nothing and exits with 2.\n"
                                                                                                                                            "  --json                 diff: one object with the keys matches and\n"
                                                                                                                                            "                         loudspeakers (each name, port, present, matches,\n"
                                                                                                                                            "                         differences, plan); save and apply: an array of\n"
                                                                                                                                            "                         objects with the keys port, name, ok and message\n" },
    };
    return table;
}

// A linear search over the sixteen rows, which returns nullptr for a command with no page, such as
// Command::none.
const Page* findPage (Command command)
{
    for (const auto& page : pages())
        if (page.command == command)
            return &page;
    return nullptr;
}

// Only list, profiles and doctor take no DEVICE operand. Every other command with a page, setup
// included, gets the DEVICE text appended to its help.
bool takesDevices (Command command)
{
    return command != Command::list && command != Command::profiles && command != Command::doctor;
}

// The commands that change loudspeakers and say per loudspeaker how it went.
bool reportsOutcomes (Command command)
{
    // info only reads, and setup describes its own JSON shapes, so both are left out. Of the
    // sixteen pages, eleven get outcomeJson: switchSlot, store, rename, renameSlot, format, mute,
    // unmute, zizozor, upload, measurement and firmware.
    return takesDevices (command) && command != Command::info && command != Command::setup;
}

// Shared by every command that reportsOutcomes picks, so it is worded once. It uses the same
// two-space option indent as the pages' own option lists, so it reads as part of them.
constexpr const char* outcomeJson = "  --json  the outcome as JSON: for each loudspeaker an object with the keys\n"
                                    "          port, name (null while it is not known), ok and message; an\n"
                                    "          array of them for several DEVICEs or all, else one object.\n"
                                    "          Progress and errors stay on standard error.\n";
} // namespace

// Command::none and any other command without a page get the generic form. For Command::store the
// line is the prefix, the name from CliArguments::nameOf, a space and the synopsis DEVICE SLOT
// NAME [--json].
juce::String CliHelp::usageLine (Command command)
{
    if (const auto* page = findPage (command))
        return "Usage: trellis-cli " + CliArguments::nameOf (command) + " " + page->synopsis;
    return "Usage: trellis-cli SUBCOMMAND [OPTIONS] [OPERANDS]";
}

// Used by both the overview and the help of every command that takes DEVICE, so the rules are
// worded once. They describe the operands CliDeviceResolver accepts: a path, an exact name, or
// all.
juce::String CliHelp::deviceOperand()
{
    return "DEVICE is a port path (/dev/ttyACM0, or an entry of TRELLIS_SERIAL_DIR), a\n"
           "loudspeaker's name as `trellis-cli list` shows it (exact match), or `all` for\n"
           "every loudspeaker found. Several DEVICEs are worked on in parallel.\n";
}

juce::String CliHelp::overview()
{
    // The two continuation lines start with seven spaces, the length of "Usage: ", so every form
    // of the command line lines up under the first.
    juce::String text = usageLine (Command::none) + "\n"
        + "       trellis-cli SUBCOMMAND --help\n"
          "       trellis-cli --version\n"
          "\n"
          "Configures Vireo Audio Calix 2 loudspeakers over USB from the command line,\n"
          "with the same code as the Trellis window.\n"
          "\n"
          "Subcommands:\n";
    // paddedRight pads each name to 13 characters, so after the two-space indent every summary
    // starts at column 16. A name longer than 13 characters is not cut; it pushes its own summary
    // further right.
    for (const auto& page : pages())
        text << "  " << CliArguments::nameOf (page.command).paddedRight (' ', 13) << page.summary << "\n";

    // The exit statuses listed here are the ones CliDeviceCommands::run documents: 0, 1, 2, and
    // 130 or 143 after SIGINT or SIGTERM.
    text << "\n"
         << deviceOperand()
         << "\n"
            "Exit status: 0 on success, 1 when an operation failed on any loudspeaker,\n"
            "2 on a usage error, 130 or 143 when interrupted (SIGINT, SIGTERM): a transfer\n"
            "then stops after the line in progress, the loudspeaker is unmuted when nothing\n"
            "was stored, and the state each is left in is printed. Errors go to standard\n"
            "error, one line each.\n"
            "\n"
            "With --json (every subcommand has it) standard output holds one JSON document\n"
            "and nothing else, or nothing when the command stops before it works on a\n"
            "loudspeaker (a usage error, a file that cannot be read, a DEVICE that matches\n"
            "none). Progress and errors stay on standard error.\n"
            "\n"
            "Everything is also written to the window's log,\n"
            "$XDG_STATE_HOME/VireoAudioTrellis/log.txt (default ~/.local/state).\n"
            "\n"
            "Environment:\n"
            "  TRELLIS_SERIAL_DIR  a folder whose entries are listed as serial ports too\n"
            "                      (where trellis-speaker-sim puts simulated loudspeakers)\n"
            "\n"
            "Example profiles and a firmware package to try it with:\n"
            "/usr/share/vireo-trellis/examples/.\n";
    return text;
}

// A command without a page falls back to the whole overview, never an empty text.
juce::String CliHelp::forCommand (Command command)
{
    const auto* page = findPage (command);
    if (page == nullptr)
        return overview();

    // The usage line, a blank line, then the page's own text. Each block appended below starts
    // with a newline, and details already ends in one, so each block follows a blank line.
    juce::String text = usageLine (command) + "\n\n" + page->details;
    // For switchSlot the result is usage, details, outcome JSON and then the DEVICE text. For info
    // and setup the outcome block is skipped but the DEVICE text still follows. For doctor only
    // usage and details remain.
    if (reportsOutcomes (command))
        text << "\n"
             << outcomeJson;
    // The DEVICE text comes last, after any outcome block.
    if (takesDevices (command))
        text << "\n"
             << deviceOperand();
    return text;
}
