#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace RunningProcesses
{
// The processes (not zombies) whose command line holds `text` in one of its arguments.
std::vector<int> withArgumentContaining (const juce::String& text);

// Whether the process exists and is not a zombie.
bool isRunning (int pid);
} // namespace RunningProcesses
