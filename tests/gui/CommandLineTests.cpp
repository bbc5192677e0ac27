/*
 * Tests how CommandLine turns an argument list into an action, a factory-mode flag and the unknown
 * option it reports.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

TEST (CommandLine, DecidesActionAndFactoryModeFromTheArguments)
{
    using Action = CommandLine::Action;
    // One argument list with the action, factory flag and unknown option it must yield; unknown is
    // empty when no option is reported.
    struct Case
    {
        juce::StringArray arguments;
        Action action;
        bool factory;
        juce::String unknown;
    };

    const Case cases[] = {
        { {}, Action::run, false, {} },
        { { "-f" }, Action::run, true, {} },
        { { "--factory" }, Action::run, true, {} },
        // The factory rule is a substring test over the whole command line.
        { { "--fast" }, Action::run, true, {} },
        { { "/tmp/x", "a-fb" }, Action::run, true, {} },
        { { "-x" }, Action::run, false, {} },
        // --help and --version come before every other rule.
        { { "--help" }, Action::printHelp, false, {} },
        { { "-h" }, Action::printHelp, false, {} },
        { { "-f", "--bogus", "--help" }, Action::printHelp, false, {} },
        { { "--version" }, Action::printVersion, false, {} },
        { { "--bogus", "--version" }, Action::printVersion, false, {} },
        // Any other "--" argument without "-f" is unknown, also next to -f.
        { { "--bogus" }, Action::usageError, false, "--bogus" },
        { { "-f", "--verbose" }, Action::usageError, true, "--verbose" },
        { { "--" }, Action::usageError, false, "--" },
        { { "--help=x" }, Action::usageError, false, "--help=x" },
    };

    for (const auto& c : cases)
    {
        // The joined arguments name the failing row.
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const CommandLine commandLine (c.arguments);
        EXPECT_EQ (commandLine.getAction(), c.action);
        EXPECT_EQ (commandLine.getUnknownOption(), c.unknown);
        // The factory flag is checked only for run and usage errors. For help and version it is
        // not asserted, so the false in those rows is not tested.
        if (c.action == Action::run || c.action == Action::usageError)
        {
            EXPECT_EQ (commandLine.isFactoryMode(), c.factory);
        }
    }
}
