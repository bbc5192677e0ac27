#include "app/Dialogs.h"
#include "app/Log.h"
#include "device/CommandProtocol.h"
#include "device/DeviceComponent.h"
#include "serial/PortAccessAdvice.h"

#include <unistd.h>

namespace
{
constexpr unsigned int baudRate = 115200;

void warn (const juce::String& title, const juce::String& text)
{
    Dialogs::get().showMessageAsync (Dialogs::Icon::warning, title, text);
}

void logException (const std::exception& e)
{
    printToLog (juce::String::fromUTF8 (e.what()));
}

juce::String fromUtf8 (const std::string& s)
{
    return juce::String::fromUTF8 (s.data(), (int) s.size());
}

// The errno value behind a failed open, or 0 when it did not come from the system.
int errorNumberOf (const boost::system::system_error& e)
{
    const auto& category = e.code().category();
    if (category == boost::system::system_category() || category == boost::system::generic_category())
        return e.code().value();
    return 0;
}

DeviceComponent::AccessProblem accessProblemFor (int errorNumber)
{
    switch (PortAccessAdvice::classify (errorNumber))
    {
        case PortAccessAdvice::Cause::permissionDenied:
            return DeviceComponent::AccessProblem::permissionDenied;
        case PortAccessAdvice::Cause::busy:
            return DeviceComponent::AccessProblem::busy;
        case PortAccessAdvice::Cause::gone:
        case PortAccessAdvice::Cause::other:
            break;
    }
    return DeviceComponent::AccessProblem::none;
}
} // namespace

bool DeviceComponent::mayHaveRegainedAccess() const
{
    if (accessProblem == AccessProblem::permissionDenied)
        return ::access (port_name.toRawUTF8(), R_OK | W_OK) == 0;
    return accessProblem == AccessProblem::busy;
}

void DeviceComponent::handleOpenFailure (const boost::system::system_error& e, bool quietWhileUnchanged)
{
    const auto errorNumber = errorNumberOf (e);
    const auto problem = accessProblemFor (errorNumber);

    // A quiet retry only tells when the reason changed into another access problem;
    // a port that is gone meanwhile is left to the scan, which removes the row.
    if (quietWhileUnchanged && (problem == accessProblem || problem == AccessProblem::none))
        return;

    const auto what = juce::String::fromUTF8 (e.what());
    const auto advice = PortAccessAdvice::forOpenFailure (port_name, errorNumber);
    printToLog (what);
    printToLog (advice + "\n");
    warn ("Opening device", "Opening device failed with error: " + what + "\n\n" + advice);

    accessProblem = problem;
    if (hasAccessProblem())
    {
        printToLog ("Keeping the row of " + port_name + " until its port can be opened\n");
        showAccessProblem (PortAccessAdvice::shortReason (port_name, errorNumber));
    }
}

bool DeviceComponent::connect (int settleDelayMs, bool quietWhileUnchanged)
{
    const auto path = port_name.toStdString();

    try
    {
        if (serial == nullptr)
        {
            if (! quietWhileUnchanged)
                printToLog (port_name + "\n");
            serial = std::make_unique<TimeoutSerial> (path, baudRate);
            serial->open (path, baudRate);
            serial->setTimeout (boost::posix_time::seconds (5));
        }
        else
        {
            serial->open (path, baudRate);
        }
    }
    catch (const boost::system::system_error& e)
    {
        serial.reset();
        handleOpenFailure (e, quietWhileUnchanged);
        return false;
    }
    catch (const timeout_exception& e)
    {
        logAndWarn ("Opening device", "Opening device failed with error: ", e.what());
        return false;
    }

    if (hasAccessProblem())
    {
        printToLog ("The port of " + port_name + " can be opened now\n");
        accessProblem = AccessProblem::none;
        hideAccessProblem();
    }

    if (settleDelayMs > 0)
        juce::Thread::sleep (settleDelayMs);

    printToLog ("request_firmware_version()\n");
    try
    {
        if (CommandProtocol::beginTaggedExchange (*serial, "GVRSN"))
        {
            const auto version = CommandProtocol::readLine (*serial);
            printToLog (fromUtf8 (version));
            fw_compatible = CommandProtocol::versionValue (version) >= min_fw_version;
        }
        else
        {
            fw_compatible = false;
        }
    }
    catch (const std::exception& e)
    {
        // Only boost::system::system_error and timeout_exception come from the link.
        logException (e);
        printToLog ("request_firmware_version () failed\n");
        return false;
    }

    juce::Thread::sleep (100);

    if (! fw_compatible)
    {
        device_name = "Incompatible device";
        textEditorName.setText (device_name, false);
        warn ("Requesting firmware version",
              "The connected device is not compatible with this app. Please update the firmware first.");
        textEditorName.setEnabled (false);
        textButtonMute.setEnabled (false);
        comboBoxProfiles.setEnabled (false);
        toggleButtonLink.setEnabled (false);
        textButtonUpload.setEnabled (false);
        textButtonClearAllProfiles.setEnabled (false);
        textButtonFootswitch.setEnabled (false);
        return true;
    }

    printToLog ("Request name\n");
    try
    {
        if (! CommandProtocol::beginTaggedExchange (*serial, "GTNM"))
        {
            warn ("Requesting loudspeaker name", "Could not receive loudspeaker name");
            return false;
        }
        const auto name = CommandProtocol::readLine (*serial);
        printToLog (fromUtf8 (name));
        device_name = CommandProtocol::withoutLineBreaks (name);
        textEditorName.setText (device_name, false);
    }
    catch (const std::exception& e)
    {
        logException (e);
        return false;
    }

    juce::Thread::sleep (100);

    printToLog ("Request dsp\n");
    if (runInfoQuery ("SCNDSP") != QueryResult::read)
        return false;

    juce::Thread::sleep (100);

    printToLog ("Request eeprom\n");
    if (runInfoQuery ("SCNPRM") != QueryResult::read)
        return false;

    juce::Thread::sleep (100);

    if (! request_profile_names (false))
        return false;

    juce::Thread::sleep (100);

    if (! request_current_profile())
        return false;

    juce::Thread::sleep (100);
    return true;
}

DeviceComponent::QueryResult DeviceComponent::runInfoQuery (const std::string& word)
{
    try
    {
        if (! CommandProtocol::beginTaggedExchange (link(), word))
        {
            warn ("Requesting device infos", "Could not receive device infos");
            return QueryResult::refused;
        }
        printToLog (fromUtf8 (CommandProtocol::readLine (link())));
        return QueryResult::read;
    }
    catch (const std::exception& e)
    {
        logException (e);
        return QueryResult::failed;
    }
}

bool DeviceComponent::request_profile_names (bool reportExceptionsInBox)
{
    printToLog ("request_profile_names()\n");

    try
    {
        if (! CommandProtocol::beginTaggedExchange (link(), "NM"))
        {
            warn ("Requesting profile names", "Could not receive name for profile names");
            return false;
        }

        profile_names.clear();
        for (int k = 1; k <= 4; ++k)
        {
            const auto line = CommandProtocol::readLine (link());
            if (CommandProtocol::isErrorLine (line))
            {
                warn ("Requesting profile names", "Could not receive name for profile " + juce::String (k));
                return false;
            }
            profile_names.add (CommandProtocol::withoutLineBreaks (line));
        }
    }
    catch (const std::exception& e)
    {
        logException (e);
        if (reportExceptionsInBox)
            warn ("Requesting profile names", "Getting profile names failed with error: " + juce::String::fromUTF8 (e.what()));
        return false;
    }

    for (const auto& name : profile_names)
        printToLog (name + "\n");

    fillProfileBox();
    return true;
}

void DeviceComponent::fillProfileBox()
{
    comboBoxProfiles.addItem ("Factory EQ", 1);
    // The box takes no empty entries: an unnamed slot cannot be chosen.
    for (int i = 0; i < profile_names.size(); ++i)
        if (profile_names[i].isNotEmpty())
            comboBoxProfiles.addItem (profile_names[i], i + 2);
}

bool DeviceComponent::request_current_profile()
{
    printToLog ("request_current_profile()\n");

    try
    {
        if (! CommandProtocol::beginTaggedExchange (link(), "PRFL"))
        {
            warn ("Requesting current profile", "Could not receive current profile.");
            return false;
        }

        const auto line = CommandProtocol::readLine (link());
        printToLog (fromUtf8 (line));

        const int n = CommandProtocol::profileValue (line);
        if (n >= -1 && n <= 3)
        {
            comboBoxProfiles.setSelectedId (n + 2, juce::dontSendNotification);
            textButtonUpload.setEnabled (comboBoxProfiles.getSelectedId() != 1);
            current_profile = n;
        }
    }
    catch (const std::exception& e)
    {
        logException (e);
        return false;
    }

    return true;
}
