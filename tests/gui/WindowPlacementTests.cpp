#include "gui/WindowPlacement.h"

#include <gtest/gtest.h>

#include <climits>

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

TEST (WindowPlacement, PositionsBeyondSixteenBitsAreNeverRestored)
{
    juce::RectangleList<int> screens;
    screens.add ({ 0, 0, 1280, 1024 });
    screens.add ({ 30000, 0, 4000, 1000 }); // far to the right of a wide desk

    const juce::Point<int> size (750, 700);
    struct Case
    {
        juce::Point<int> remembered;
        bool restored;
    };
    const Case cases[] = {
        { { 32000, 100 }, true },
        { { 32767, 100 }, true },
        { { 32768, 100 }, false }, // on the far screen, but no X11 position
        { { 100, -32768 }, false },
        { { -32768, 100 }, false },
        { { INT_MAX - 100, 100 }, false },
        { { INT_MAX, INT_MAX }, false },
        { { INT_MIN, 100 }, false },
        { { 100, INT_MAX - 10 }, false },
        { { INT_MIN + 100, INT_MIN + 100 }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.remembered.toString());
        EXPECT_EQ (WindowPlacement::restorablePosition (c.remembered, size, screens).has_value(), c.restored);
    }

    // A window wider than any position is not placed by its remembered corner either.
    EXPECT_FALSE (WindowPlacement::restorablePosition (juce::Point<int> (100, 100), { INT_MAX, 700 }, screens).has_value());
}
