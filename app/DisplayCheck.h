#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace DisplayCheck
{
// Whether the X display that DISPLAY names can be opened, tried before JUCE
// starts its window system (which crashes or hangs without one). Nothing when
// it can; else how to name it after "cannot open display ": the value of
// DISPLAY, or "(DISPLAY is not set)".
std::optional<juce::String> unopenableDisplay();
} // namespace DisplayCheck
