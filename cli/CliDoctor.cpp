/*
 * Runs the port checks of the doctor subcommand and reports them either as text or as one JSON
 * document. It can also write the suggested udev rule into a file. run gathers the ports from the
 * system tree and TRELLIS_SERIAL_DIR, then lets PortDoctor examine them. The rule is written
 * before the JSON is built, so the document can name the file that was written.
 */
#include "cli/CliDoctor.h"

#include "base/Log.h"
#include "cli/CliJson.h"
#include "cli/CliProfiles.h"
#include "serial/LoudspeakerPath.h"

#include <ostream>

namespace
{
// An empty text becomes a void var, which the JSON document shows as null.
juce::var textOrNull (const juce::String& text)
{
    return text.isEmpty() ? juce::var() : juce::var (text);
}

// Writes the report's rule into the file; false, with a line on `err`, when there is none or it cannot be written.
bool writeRule (const juce::File& file, const PortDoctor::Report& report, std::ostream& err)
{
    if (report.udevRule.isEmpty())
    {
        err << "trellis-cli: no plugged loudspeaker showed its USB ids, so there is no rule to write; "
            << file.getFullPathName() << " is unchanged\n";
        return false;
    }

    // A non-empty rule can still fail to be written. The folder check below only adds a hint to
    // the error line; it does not decide whether the write failed.
    const auto written = PortDoctor::writeUdevRule (file, report.udevRule);
    if (written.failed())
    {
        err << "trellis-cli: " << written.getErrorMessage();
        if (! PortDoctor::isWritableFolder (file.getParentDirectory()))
            err << ": this user may not write into " << file.getParentDirectory().getFullPathName()
                << " (run it with sudo, or write the rule elsewhere and copy it there)";
        err << "\n";
        return false;
    }
    return true;
}
} // namespace

juce::StringArray CliDoctor::findLoudspeakerPorts (const PortDoctor::Roots& roots)
{
    // An unset TRELLIS_SERIAL_DIR gives an empty folder name.
    const auto extraFolder = juce::SystemStats::getEnvironmentVariable ("TRELLIS_SERIAL_DIR", {});
    return listLoudspeakerPorts (roots.sys.getChildFile ("class/tty"), extraFolder);
}

juce::var CliDoctor::toJson (const PortDoctor::Report& report, const juce::String& writtenRuleFile)
{
    juce::Array<juce::var> checks;
    for (const auto& finding : report.findings)
    {
        // Each DynamicObject is held by the var it is wrapped in, which frees it together with the
        // array.
        auto* check = new juce::DynamicObject();
        check->setProperty ("check", finding.check);
        check->setProperty ("port", textOrNull (finding.port));
        check->setProperty ("ok", finding.ok);
        check->setProperty ("result", finding.text);
        check->setProperty ("advice", textOrNull (finding.advice));
        checks.add (juce::var (check));
    }

    auto* document = new juce::DynamicObject();
    document->setProperty ("ok", report.allWell());
    document->setProperty ("checks", checks);
    document->setProperty ("udevRule", textOrNull (report.udevRule));
    document->setProperty ("udevRuleFile", textOrNull (writtenRuleFile));
    return juce::var (document);
}

int CliDoctor::run (const CliArguments& arguments,
                    const PortDoctor::Roots& roots,
                    std::ostream& out,
                    std::ostream& err)
{
    const PortDoctor doctor (roots);
    const auto report = doctor.examine (findLoudspeakerPorts (roots),
                                        ProgrammerLocator::forThisProcess(),
                                        getLogFile().getParentDirectory());
    if (! arguments.json)
        out << report.toText();

    // A failed rule write turns the 0 of a clean report into 1.
    auto status = report.allWell() ? 0 : 1;
    juce::String written;
    if (arguments.udevRuleFile.isNotEmpty())
    {
        const auto file = CliProfiles::resolveFile (arguments.udevRuleFile);
        if (writeRule (file, report, err))
            written = file.getFullPathName();
        else
            status = 1;
    }

    // Printed after the write, so udevRuleFile holds the file actually written, or null when none
    // was.
    if (arguments.json)
        out << CliJson::toText (toJson (report, written)) << "\n";

    if (written.isNotEmpty())
    {
        // Standard output of --json holds the document alone.
        auto& said = arguments.json ? err : out;
        said << (arguments.json ? "" : "\n") << "Wrote the rule to " << written << ". To apply it now:\n"
             << "  sudo udevadm control --reload && sudo udevadm trigger --subsystem-match=tty\n";
    }
    return status;
}
