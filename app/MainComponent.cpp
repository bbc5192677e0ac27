#include "app/MainComponent.h"

MainComponent::MainComponent() { setSize (600, 800); }
MainComponent::~MainComponent() = default;
void MainComponent::setFactoryMode (bool) {}
void MainComponent::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xff2f2f2f)); }
void MainComponent::resized() {}
