/*
 * Diagnoses how loudspeaker serial ports are set up and can write the udev rule that the diagnosis
 * produced. Ports are found under the given system root plus any folder named by
 * TRELLIS_SERIAL_DIR. The PortDoctor report is printed to stdout. When a rule file was asked for,
 * it is written only if the report produced a rule. The exit status is 0 only when the report is
 * all well and no writing step failed.
 */
#include "app/CliDoctor.h"

#include "app/CliProfiles.h"
#include "app/Log.h"
#include "serial/EnumDevices.h"
#include "serial/LoudspeakerPath.h"

#include <ostream>

juce::StringArray CliDoctor::findLoudspeakerPorts (const PortDoctor::Roots& roots)
{
    // An unset variable yields an empty string, and enumDevices receives that as the extra folder.
    const auto extraFolder = juce::SystemStats::getEnvironmentVariable ("TRELLIS_SERIAL_DIR", {});
    juce::StringArray ports;
    for (const auto& path : enumDevices (roots.sys.getChildFile ("class/tty"), extraFolder))
        if (isLoudspeakerPath (path))
            ports.add (path);
    return ports;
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
    out << report.toText();

    // With no rule file asked for, the exit status comes from the report alone.
    if (arguments.udevRuleFile.isEmpty())
        return report.allWell() ? 0 : 1;

    const auto file = CliProfiles::resolveFile (arguments.udevRuleFile);
    // No rule means no plugged loudspeaker exposed USB ids; the command fails and the file is left
    // untouched.
    if (report.udevRule.isEmpty())
    {
        err << "trellis-cli: no plugged loudspeaker showed its USB ids, so there is no rule to write; "
            << file.getFullPathName() << " is unchanged\n";
        return 1;
    }

    const auto written = PortDoctor::writeUdevRule (file, report.udevRule);
    if (written.failed())
    {
        err << "trellis-cli: " << written.getErrorMessage();
        // The hint about sudo is added only when the folder itself is not writable.
        if (! PortDoctor::isWritableFolder (file.getParentDirectory()))
            err << ": this user may not write into " << file.getParentDirectory().getFullPathName()
                << " (run it with sudo, or write the rule elsewhere and copy it there)";
        err << "\n";
        return 1;
    }

    out << "\nWrote the rule to " << file.getFullPathName() << ". To apply it now:\n"
        << "  sudo udevadm control --reload && sudo udevadm trigger --subsystem-match=tty\n";
    // A written rule does not change the status, which still reflects the report.
    return report.allWell() ? 0 : 1;
}
