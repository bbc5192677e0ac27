#pragma once

#include <juce_core/juce_core.h>

// One sound profile of a profile file: a sample rate and configurations of
// channels, each channel a chain of biquad sections.
struct SonaworksProfile
{
    struct Biquad
    {
        float a0 = 1.0f;
        float a1 = 0.0f;
        float a2 = 0.0f;
        float b0 = 1.0f;
        float b1 = 0.0f;
        float b2 = 0.0f;
    };

    struct Channel
    {
        float balance_gain = 0.0f;
        float delay = 0.0f;
        float post_gain = 0.0f;
        float pre_gain = 0.0f;
        juce::String type;
        juce::OwnedArray<Biquad> biquads;
    };

    struct Configuration
    {
        juce::OwnedArray<Channel> channels;
    };

    int32_t id = 0;
    int32_t sample_rate = 0;
    juce::String dsp_type;
    juce::OwnedArray<Configuration> configurations;
};
