#include "device/SetupPlanner.h"
#include "device/StudioSetup.h"
#include "device/UploadRecord.h"
#include "base/Utf8Text.h"
#include "tests/fuzz/FuzzTargets.h"

#include <juce_core/juce_core.h>

// A setup file and an upload record from any bytes; a setup that is read is
// written and read back the same, and planned against one loudspeaker.
int FuzzTargets::setup (const uint8_t* data, size_t size)
{
    const auto parsed = StudioSetup::parse (data, size);
    if (parsed.setup.has_value())
    {
        const auto text = parsed.setup->toJsonText();
        const auto again = StudioSetup::parse (text.toRawUTF8(), text.getNumBytesAsUTF8());
        if (! again.setup.has_value() || again.setup->toJsonText() != text)
            __builtin_trap();

        SetupPlanner::Present present;
        present.name = parsed.setup->loudspeakers.empty() ? juce::String ("Desk") : parsed.setup->loudspeakers.front().name;
        present.slotNames = { "A", "B", "C", "D" };
        SetupPlanner::plan (*parsed.setup, { present });
    }

    if (const auto text = Utf8Text::decodeStrict (reinterpret_cast<const char*> (data), size))
        UploadRecord::fromJsonText (*text);
    return 0;
}
