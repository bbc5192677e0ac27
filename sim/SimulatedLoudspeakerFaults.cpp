/*
 * Reads one "key=value" fault setting into the fault set and supplies the matching usage text.
 * apply splits the text at its first '=', checks the value the way its key requires and records
 * it. Set-valued keys add to what earlier calls gave, while scalar keys overwrite. Text that is
 * not understood returns false and changes nothing. describe lists the same nine keys apply
 * accepts.
 */
#include "sim/SimulatedLoudspeakerFaults.h"

#include <charconv>

namespace
{
// True only when the whole text is a decimal int: "", "12x", " 3", "+3" and out-of-range values
// fail, while "-3" parses and is left to each caller's range check.
bool toNumber (const std::string& text, int& number)
{
    const auto* end = text.data() + text.size();
    const auto result = std::from_chars (text.data(), end, number);
    return result.ec == std::errc() && result.ptr == end;
}
} // namespace

bool SimulatedLoudspeakerFaults::apply (const std::string& text)
{
    // The split is at the first '=', so "version=a=b" sets the version text to "a=b".
    const auto equals = text.find ('=');
    if (equals == std::string::npos)
        return false;

    const auto key = text.substr (0, equals);
    const auto value = text.substr (equals + 1);
    int number = 0;

    // A known key with a bad value falls through to the final else, so "error-name=5", "junk=-1"
    // and "silent=" all return false. "version=" is accepted and empties the version text.
    if (key == "version")
        versionText = value;
    else if (key == "silent" && ! value.empty())
        silentCommands.insert (value);
    else if (key == "error" && ! value.empty())
        errorCommands.insert (value);
    else if (key == "error-name" && toNumber (value, number) && number >= 1 && number <= 4)
        errorNameSlots.insert (number);
    else if (key == "junk" && toNumber (value, number) && number >= 0)
        junkLinesBeforeHeader = number;
    else if (key == "nak" && toNumber (value, number) && number >= 0)
        nakSections.insert (number);
    else if (key == "silent-section" && toNumber (value, number) && number >= 0)
        silentSections.insert (number);
    else if (key == "latency" && toNumber (value, number) && number >= 0)
        replyLatencyMs = number;
    else if (key == "unplug-after" && toNumber (value, number) && number >= 0)
        unplugAfterLines = number;
    else
        return false;

    return true;
}

std::string SimulatedLoudspeakerFaults::describe()
{
    return "  version=TEXT       the firmware version line (default 0D10)\n"
           "  silent=WORD        no reply to the command WORD (GVRSN, NM, MT, BQD, ...)\n"
           "  error=WORD         \"[ERROR]\" in reply to the command WORD\n"
           "  error-name=K       \"[ERROR]\" instead of the name of slot K (1 to 4) in the NM reply\n"
           "  junk=N             N noise lines before every tagged reply\n"
           "  nak=K              \"NAK\" in reply to filter section K\n"
           "  silent-section=K   no reply to filter section K\n"
           "  latency=MS         wait MS milliseconds before every reply\n"
           "  unplug-after=N     unplug right after receiving N lines\n";
}
