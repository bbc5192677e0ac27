/*
 * Runs the command line: it parses the arguments and stops with status 2 on a usage error, then
 * answers --version and then --help, and otherwise passes the parsed arguments to the subcommand's
 * run and returns its status. The usage error is checked first, so a faulty line never prints help
 * or the version.
 */
#include "cli/CliRunner.h"

#include "cli/CliArguments.h"
#include "cli/CliDeviceCommands.h"
#include "cli/CliDoctor.h"
#include "cli/CliHelp.h"
#include "cli/CliProfiles.h"
#include "cli/CliSetup.h"

#include <TrellisVersion.h>

#include <ostream>

namespace
{
int reportUsageError (const CliArguments& arguments, std::ostream& err)
{
    err << "trellis-cli: " << arguments.usageError << "\n";
    // With no subcommand recognised the message points to the general help; otherwise it gives
    // that subcommand's usage line and its own --help.
    if (arguments.command == CliArguments::Command::none)
        err << "Try 'trellis-cli --help' for the subcommands.\n";
    else
        err << CliHelp::usageLine (arguments.command) << "\n"
            << "Try 'trellis-cli " << CliArguments::nameOf (arguments.command) << " --help' for more.\n";
    return 2;
}
} // namespace

int CliRunner::run (const juce::StringArray& arguments, std::ostream& out, std::ostream& err)
{
    const auto parsed = CliArguments::parse (arguments);
    using Command = CliArguments::Command;

    if (parsed.usageError.isNotEmpty())
        return reportUsageError (parsed, err);

    if (parsed.wantsVersion)
    {
        out << "trellis-cli " << TrellisVersion::text << "\n";
        return 0;
    }
    if (parsed.wantsHelp)
    {
        out << (parsed.command == Command::none ? CliHelp::overview() : CliHelp::forCommand (parsed.command));
        return 0;
    }

    switch (parsed.command)
    {
        case Command::profiles:
            return CliProfiles::run (parsed, out, err);
        case Command::doctor:
            return CliDoctor::run (parsed, PortDoctor::Roots(), out, err);
        case Command::setup:
            return CliSetup::run (parsed, out, err);
        default:
            // Every command other than profiles, doctor and setup goes to the device commands with
            // the same parsed arguments.
            return CliDeviceCommands::run (parsed, out, err);
    }
}
