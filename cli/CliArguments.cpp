/*
 * Turns trellis-cli's argument words into a CliArguments. A static table pairs each subcommand
 * with its name, its flag options and its valued options. parse first handles the words that may
 * stand first: help, version, or a misplaced option. It then finds the subcommand, and a Parser
 * splits the remaining words into flags, option values and positional operands. checkOperands
 * checks and stores the operands for that command, and checkOptions runs only when that left no
 * error. Every error goes through Parser::fail, which keeps the first one, so the reported line is
 * always the earliest problem found.
 */
#include "cli/CliArguments.h"

#include "serial/PortDoctor.h"

#include <optional>

namespace
{
using Command = CliArguments::Command;

// One row per subcommand; split accepts only the options named here, and `valued` options consume
// a value while `flags` must not carry one.
struct CommandSpec
{
    Command command;
    const char* name;
    juce::StringArray flags;  // options without a value
    juce::StringArray valued; // options that take one
};

const std::vector<CommandSpec>& specs()
{
    // Built once on first call. Its order is the order allCommands returns, and the order in which
    // unknownCommandError tries names for a suggestion.
    static const std::vector<CommandSpec> table{
        { Command::list, "list", { "--json" }, {} },
        { Command::info, "info", { "--json" }, {} },
        { Command::switchSlot, "switch", { "--json" }, {} },
        { Command::store, "store", { "--json" }, {} },
        { Command::rename, "rename", { "--json" }, {} },
        { Command::renameSlot, "rename-slot", { "--json" }, {} },
        { Command::format, "format", { "--yes", "--json" }, {} },
        { Command::mute, "mute", { "--json" }, {} },
        { Command::unmute, "unmute", { "--json" }, {} },
        { Command::zizozor, "zizozor", { "--json" }, {} },
        { Command::upload, "upload", { "--json" }, { "--slot", "--profile", "--channel" } },
        { Command::measurement, "measurement", { "--json" }, {} },
        { Command::firmware, "firmware", { "--json" }, { "--serial" } },
        { Command::profiles, "profiles", { "--json", "--response" }, { "--profile", "--points" } },
        { Command::doctor, "doctor", { "--json" }, { "--write-udev-rule" } },
        { Command::setup, "setup", { "--json", "--yes" }, {} },
    };
    return table;
}

// Linear search. It returns nullptr only for Command::none, which has no row; parse calls it only
// after commandNamed found a row, so the dereference there holds.
const CommandSpec* findSpec (Command command)
{
    for (const auto& spec : specs())
        if (spec.command == command)
            return &spec;
    return nullptr;
}

// A whole decimal number within [low, high]; nothing for anything else ("2x", "+2", "").
std::optional<int> parseNumber (const juce::String& text, int low, int high)
{
    // Digits only, so signs and spaces fail. At most nine digits keeps getIntValue inside int
    // range. Leading zeros pass: "02" gives 2.
    if (text.isEmpty() || text.length() > 9 || ! text.containsOnly ("0123456789"))
        return std::nullopt;
    const auto value = text.getIntValue();
    // Range check after conversion: with [1, 4], "5" and "0" both give nothing.
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

// Names reach the loudspeaker inside a command line: a line break would end it and start another.
bool hasControlCharacters (const juce::String& text)
{
    // Walks code points; everything below 0x20 (tab, line feed, carriage return) and DEL counts.
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c < 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

// Levenshtein distance kept in two rows of b.length() + 1 cells; for example, "swich" against
// "switch" gives 1.
int editDistance (const juce::String& a, const juce::String& b)
{
    std::vector<int> previous ((size_t) b.length() + 1), current (previous.size());
    // Row zero: turning an empty prefix of a into j characters of b costs j insertions.
    for (size_t j = 0; j < previous.size(); ++j)
        previous[j] = (int) j;

    for (int i = 1; i <= a.length(); ++i)
    {
        current[0] = i;
        for (int j = 1; j <= b.length(); ++j)
        {
            // The cost of a substitution, or nothing when the characters match.
            const int substitution = previous[(size_t) j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            // Cheapest of substitution, deletion (the cell above) and insertion (the cell to the
            // left).
            current[(size_t) j] = juce::jmin (substitution, previous[(size_t) j] + 1, current[(size_t) j - 1] + 1);
        }
        // After the swap, `previous` holds row i. When a is empty the loop never runs, and the
        // result is b.length().
        std::swap (previous, current);
    }
    return previous.back();
}

juce::String unknownCommandError (const juce::String& word)
{
    juce::String error = "unknown subcommand '" + word + "'";
    // The first name within two edits wins, in table order: "mutee" suggests "mute", which comes
    // before "unmute".
    for (const auto& spec : specs())
        if (editDistance (word, spec.name) <= 2)
            return error + "; did you mean '" + spec.name + "'?";
    return error;
}

class Parser
{
public:
    // Keeps references to the result and the spec, so both must outlive the parser; parse keeps
    // all three as locals in one scope.
    Parser (CliArguments& r, const CommandSpec& s)
        : result (r)
        , spec (s)
    {
    }

    // Splits options from positional words; false after a usage error.
    bool split (const juce::StringArray& words)
    {
        bool optionsEnded = false;
        for (int i = 0; i < words.size(); ++i)
        {
            const auto& word = words[i];
            // A lone "-" and every word after "--" are operands, so a NAME may begin with a dash.
            if (optionsEnded || word == "-" || ! word.startsWith ("-"))
            {
                positional.add (word);
                continue;
            }
            if (word == "--")
            {
                optionsEnded = true;
                continue;
            }
            // Help is noted wherever it stands; parse then returns before any operand check, so
            // "switch --help" needs no operands.
            if (word == "--help" || word == "-h")
            {
                result.wantsHelp = true;
                continue;
            }

            // "--slot=2" gives option "--slot" with inline value "2"; "--slot=" gives an empty
            // value, which some checks in checkOptions reject.
            const auto option = word.upToFirstOccurrenceOf ("=", false, false);
            const bool hasInlineValue = word.containsChar ('=');

            if (spec.flags.contains (option))
            {
                if (hasInlineValue)
                    return fail (option + " takes no value");
                flags.add (option);
            }
            else if (spec.valued.contains (option))
            {
                // Without '=', the next word is taken whatever it is: in "--slot --json", "--json"
                // becomes the slot value.
                if (! hasInlineValue && i + 1 >= words.size())
                    return fail (option + " needs a value");
                // set replaces an earlier value, so the last occurrence of a valued option wins.
                values.set (option, hasInlineValue ? word.fromFirstOccurrenceOf ("=", false, false) : words[++i]);
            }
            else
            {
                // An option that belongs to another subcommand is rejected here, by name.
                return fail ("unknown option '" + option + "' for " + spec.name);
            }
        }
        return true;
    }

    // Returns false so that checks can be chained with &&; a later check that runs anyway cannot
    // replace the first message.
    bool fail (const juce::String& error)
    {
        if (result.usageError.isEmpty())
            result.usageError = error;
        return false;
    }

    bool hasFlag (const char* option) const { return flags.contains (option); }
    bool hasValue (const char* option) const { return values.containsKey (option); }
    juce::String value (const char* option) const { return values[option]; }

    // The message says either that operands are missing or lists every positional word when there
    // are too many.
    bool expectCount (int count, const juce::String& operands)
    {
        if (positional.size() == count)
            return true;
        return fail (juce::String (spec.name) + " takes " + operands
                     + (positional.size() < count ? ", and some are missing" : ", and there are more words than that: " + positional.joinIntoString (" ")));
    }

    bool expectAtLeast (int count, const juce::String& operands)
    {
        if (positional.size() >= count)
            return true;
        return fail (juce::String (spec.name) + " takes " + operands + ", and some are missing");
    }

    // "factory" matches in any case and only where allowed; "3" becomes slotIndex 2.
    bool takeSlot (const juce::String& text, bool factoryAllowed)
    {
        if (factoryAllowed && text.equalsIgnoreCase ("factory"))
        {
            result.slotIndex = CliArguments::factorySlot;
            return true;
        }
        if (const auto number = parseNumber (text, 1, 4))
        {
            result.slotIndex = *number - 1;
            return true;
        }
        return fail ("SLOT must be " + juce::String (factoryAllowed ? "factory, 1, 2, 3 or 4" : "1, 2, 3 or 4") + ", not '" + text + "'");
    }

    bool takeName (const juce::String& text)
    {
        // Whitespace alone is refused, but an accepted name is stored untrimmed.
        if (text.trim().isEmpty())
            return fail ("NAME must not be empty");
        if (hasControlCharacters (text))
            return fail ("NAME must not hold line breaks, tabs or other control characters");
        result.name = text;
        return true;
    }

    bool takeOnOff (const juce::String& text)
    {
        if (text != "on" && text != "off")
            return fail (juce::String (spec.name) + " ends with on or off, not '" + text + "'");
        result.on = text == "on";
        return true;
    }

    // An empty word, such as a quoted "" from the shell, is refused before any device is stored.
    bool takeDevices (const juce::StringArray& words)
    {
        for (const auto& word : words)
            if (word.isEmpty())
                return fail ("DEVICE must not be empty");
        result.devices = words;
        return true;
    }

    // Needs at least one operand; each caller runs it only after a count check has passed.
    juce::StringArray allButLast() const
    {
        auto words = positional;
        words.remove (words.size() - 1);
        return words;
    }

    juce::StringArray positional;

private:
    CliArguments& result;
    const CommandSpec& spec;
    juce::StringArray flags;
    juce::StringPairArray values;
};

// Each case chains checks with &&, so words are indexed only after the count check passes. Each
// later step runs only while the earlier ones succeed.
void checkOperands (Parser& p, CliArguments& r)
{
    const auto& words = p.positional;
    switch (r.command)
    {
        case Command::list:
            p.expectCount (0, "no operands");
            break;
        case Command::info:
            p.expectCount (1, "one DEVICE") && p.takeDevices (words);
            break;
        case Command::switchSlot:
            // The last word is the slot and the rest are devices: "switch a b 2" gives devices {a,
            // b} and slotIndex 1.
            p.expectAtLeast (2, "DEVICE... SLOT") && p.takeSlot (words[words.size() - 1], true) && p.takeDevices (p.allButLast());
            break;
        case Command::store:
        case Command::renameSlot:
            p.expectCount (3, "DEVICE SLOT NAME") && p.takeDevices ({ words[0] }) && p.takeSlot (words[1], false) && p.takeName (words[2]);
            break;
        case Command::rename:
            p.expectCount (2, "DEVICE NAME") && p.takeDevices ({ words[0] }) && p.takeName (words[1]);
            break;
        case Command::format:
            p.expectCount (1, "one DEVICE") && p.takeDevices (words);
            // r.yes is already set by parse before this runs. The error-free check guarantees that
            // words[0] exists.
            if (r.usageError.isEmpty() && ! r.yes)
                p.fail ("format clears every profile slot of " + words[0] + "; add --yes to do it");
            break;
        case Command::mute:
        case Command::unmute:
            p.expectAtLeast (1, "DEVICE...") && p.takeDevices (words);
            break;
        case Command::zizozor:
        case Command::measurement:
            p.expectAtLeast (2, "DEVICE... on|off") && p.takeOnOff (words[words.size() - 1]) && p.takeDevices (p.allButLast());
            break;
        case Command::upload:
            if (p.expectAtLeast (2, "DEVICE... FILE") && p.takeDevices (p.allButLast()))
                r.file = words[words.size() - 1];
            break;
        case Command::firmware:
            if (p.expectCount (2, "DEVICE PACKAGE") && p.takeDevices ({ words[0] }))
                r.file = words[1];
            break;
        case Command::profiles:
            if (p.expectCount (1, "one FILE"))
                r.file = words[0];
            break;
        case Command::doctor:
            p.expectCount (0, "no operands");
            break;
        case Command::setup:
            // Form: setup ACTION FILE [DEVICE...]. Devices follow only save, where there may be
            // none; diff and apply take exactly two words.
            if (! p.expectAtLeast (2, "save|diff|apply and a FILE"))
                break;
            r.setupAction = words[0];
            r.file = words[1];
            if (r.setupAction != "save" && r.setupAction != "diff" && r.setupAction != "apply")
                p.fail ("setup is followed by save, diff or apply, not '" + words[0] + "'");
            else if (r.setupAction == "save")
                p.takeDevices (juce::StringArray (words.begin() + 2, words.size() - 2));
            else if (words.size() > 2)
                p.fail ("setup " + r.setupAction + " takes one FILE, and there are more words than that: " + words.joinIntoString (" ", 2));
            else if (r.yes && r.setupAction != "apply")
                p.fail ("--yes goes with setup apply");
            // Runs even after an earlier failure; fail keeps whichever error came first.
            if (r.file.isEmpty())
                p.fail ("FILE must not be empty");
            break;
        case Command::none:
            break;
    }
}

// Reached only when the operands were usable, so option errors never hide operand errors.
void checkOptions (Parser& p, CliArguments& r)
{
    switch (r.command)
    {
        case Command::upload:
        {
            // The slot comes from --slot here rather than from an operand, with the same 1 to 4
            // mapping to 0 to 3.
            if (! p.hasValue ("--slot"))
                p.fail ("upload needs --slot N (1 to 4)");
            else if (const auto slot = parseNumber (p.value ("--slot"), 1, 4))
                r.slotIndex = *slot - 1;
            else
                p.fail ("--slot must be 1, 2, 3 or 4, not '" + p.value ("--slot") + "'");

            if (! p.hasValue ("--profile"))
                p.fail ("upload needs --profile ID (see: trellis-cli profiles FILE)");
            if (! p.hasValue ("--channel") || p.value ("--channel").isEmpty())
                p.fail ("upload needs --channel NAME (see: trellis-cli profiles FILE)");
            r.channel = p.value ("--channel");
            break;
        }
        case Command::firmware:
            if (! p.hasValue ("--serial") || p.value ("--serial").trim().isEmpty())
                p.fail ("firmware needs --serial SERIAL, the loudspeaker's serial number");
            // The serial is trimmed before it is stored, matching the check above, which already
            // refused blank values.
            r.serial = p.value ("--serial").trim();
            break;
        case Command::profiles:
            // --profile and --points belong only with --response, which itself needs --profile and
            // excludes --json.
            if (r.response && r.json)
                p.fail ("--response prints CSV; it does not go with --json");
            if (r.response && ! p.hasValue ("--profile"))
                p.fail ("--response needs --profile ID");
            if (! r.response && (p.hasValue ("--profile") || p.hasValue ("--points")))
                p.fail ("--profile and --points go with --response");
            if (p.hasValue ("--points"))
            {
                if (const auto points = parseNumber (p.value ("--points"), 2, 100000))
                    r.points = *points;
                else
                    p.fail ("--points must be a whole number from 2 to 100000, not '" + p.value ("--points") + "'");
            }
            break;
        case Command::doctor:
            // The name is resolved against the working directory before PortDoctor judges it;
            // udevRuleFile stays empty when the option is absent.
            if (p.hasValue ("--write-udev-rule") && p.value ("--write-udev-rule").isEmpty())
                p.fail ("--write-udev-rule needs a FILE");
            else if (p.hasValue ("--write-udev-rule") && ! PortDoctor::isRulesFile (juce::File::getCurrentWorkingDirectory().getChildFile (p.value ("--write-udev-rule"))))
                p.fail ("--write-udev-rule writes a udev rules file, whose name ends in .rules; not '" + p.value ("--write-udev-rule") + "'");
            r.udevRuleFile = p.value ("--write-udev-rule");
            break;
        default:
            break;
    }

    // Shared by every command whose spec accepts --profile; "0" and anything over six digits are
    // refused.
    if (p.hasValue ("--profile"))
    {
        if (const auto id = parseNumber (p.value ("--profile"), 1, 999999))
            r.profileId = *id;
        else
            p.fail ("--profile must be a profile's number (1 or more), not '" + p.value ("--profile") + "'");
    }
}
} // namespace

// Returns at the first decision that ends parsing, with help, version or usageError set for the
// caller.
CliArguments CliArguments::parse (const juce::StringArray& arguments)
{
    CliArguments result;
    if (arguments.isEmpty())
    {
        result.usageError = "a subcommand is missing";
        return result;
    }

    const auto& first = arguments[0];
    if (first == "--help" || first == "-h")
    {
        result.wantsHelp = true;
        return result;
    }
    if (first == "--version")
    {
        result.wantsVersion = true;
        return result;
    }
    // "help NAME" keeps the command so that its help can be shown; a bare "help" leaves
    // Command::none. Any further words are ignored.
    if (first == "help")
    {
        result.wantsHelp = true;
        if (arguments.size() > 1 && (result.command = commandNamed (arguments[1])) == Command::none)
            result.usageError = unknownCommandError (arguments[1]);
        return result;
    }
    // Any other leading dash is an option placed before the subcommand.
    if (first.startsWith ("-"))
    {
        result.usageError = "unknown option '" + first + "'; the subcommand comes first";
        return result;
    }

    result.command = commandNamed (first);
    if (result.command == Command::none)
    {
        result.usageError = unknownCommandError (first);
        return result;
    }

    Parser parser (result, *findSpec (result.command));
    // The subcommand itself is dropped, so split sees only what follows it.
    juce::StringArray rest (arguments);
    rest.remove (0);
    if (! parser.split (rest) || result.wantsHelp)
        return result;

    // These flags are set before checkOperands, because format and setup consult r.yes there.
    result.json = parser.hasFlag ("--json");
    result.yes = parser.hasFlag ("--yes");
    result.response = parser.hasFlag ("--response");

    checkOperands (parser, result);
    if (result.usageError.isEmpty())
        checkOptions (parser, result);
    return result;
}

// Empty for Command::none, which has no table row.
juce::String CliArguments::nameOf (Command command)
{
    if (const auto* spec = findSpec (command))
        return spec->name;
    return {};
}

// An exact, case-sensitive match against the table; anything else gives Command::none.
CliArguments::Command CliArguments::commandNamed (const juce::String& name)
{
    for (const auto& spec : specs())
        if (name == spec.name)
            return spec.command;
    return Command::none;
}

// Table order; Command::none is not included.
juce::Array<CliArguments::Command> CliArguments::allCommands()
{
    juce::Array<Command> commands;
    for (const auto& spec : specs())
        commands.add (spec.command);
    return commands;
}
