#include "device/DeviceComponent.h"

// Not wired in yet.
void DeviceComponent::upload_profile() {}
void DeviceComponent::load_sonarworks_json (juce::String, SoundProfileComponent*) {}
