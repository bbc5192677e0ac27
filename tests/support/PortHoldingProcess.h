#pragma once

#include "tests/support/TestFolder.h"

#include <juce_core/juce_core.h>

#include <string>

// Another process that holds a port as Trellis does (build/bin/trellis-port-holder),
// started under a program name of the test's choice ("trellis" stands in for
// the window) through a link of that name. Killed with the object.
class PortHoldingProcess
{
public:
    PortHoldingProcess (const std::string& port, const juce::String& programName);
    ~PortHoldingProcess();

    // Its process id once it holds the port; 0 when it could not take it.
    int getId() const { return id; }

private:
    TestFolder folder;
    juce::ChildProcess process;
    int id = 0;

    JUCE_DECLARE_NON_COPYABLE (PortHoldingProcess)
};
