/*
 * Saves the variable's old value, if it has one, and applies the new one; the destructor puts the
 * saved state back through the same setOrUnset.
 */
#include "tests/support/ScopedEnvironment.h"

#include <cstdlib>

namespace
{
void setOrUnset (const juce::String& name, const std::optional<juce::String>& value)
{
    if (value)
        setenv (name.toRawUTF8(), value->toRawUTF8(), 1);
    else
        unsetenv (name.toRawUTF8());
}
} // namespace

ScopedEnvironment::ScopedEnvironment (const char* variableName, std::optional<juce::String> value)
    : name (variableName)
{
    // An unset variable leaves previous empty, so the destructor removes it again.
    if (const auto* old = std::getenv (variableName))
        previous = juce::String::fromUTF8 (old);

    setOrUnset (name, value);
}

ScopedEnvironment::~ScopedEnvironment() { setOrUnset (name, previous); }
