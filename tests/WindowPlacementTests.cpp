#include "app/WindowPlacement.h"

#include <gtest/gtest.h>

TEST (WindowPlacement, RestoresOnlyWhereTheTitleCanStillBeGrabbed)
{
    juce::RectangleList<int> screens;
    screens.add ({ 0, 0, 1280, 1024 });
    screens.add ({ 1280, 0, 1920, 1080 }); // a second monitor to the right

    const juce::Point<int> size (750, 700);
    struct Case
    {
        std::optional<juce::Point<int>> remembered;
        bool restored;
    };
    const Case cases[] = {
        { std::nullopt, false },
        { juce::Point<int> (100, 80), true },
        { juce::Point<int> (1600, 200), true },  // on the second monitor
        { juce::Point<int> (900, 100), true },   // across both
        { juce::Point<int> (-300, 100), true },  // 450 of 750 px on screen
        { juce::Point<int> (-500, 100), false }, // 250 px
        { juce::Point<int> (5000, 100), false }, // a monitor that is gone
        { juce::Point<int> (100, -40), false },  // title strip above the screen
        { juce::Point<int> (100, 1100), false }, // below the first monitor, beside nothing
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.remembered ? c.remembered->toString() : juce::String ("none"));
        const auto position = WindowPlacement::restorablePosition (c.remembered, size, screens);
        EXPECT_EQ (position.has_value(), c.restored);
        if (c.restored && position)
        {
            EXPECT_EQ (*position, *c.remembered);
        }
    }
}
