#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Sets an environment variable (or removes it, given no value) for the life of
// the object and puts the old state back afterwards. Set it before starting
// threads that read the variable.
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* variableName, std::optional<juce::String> value);
    ~ScopedEnvironment();

private:
    juce::String name;
    std::optional<juce::String> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedEnvironment)
};
