#include "device/DeviceComponent.h"

// The upload flow is not wired in yet: the button does nothing for now.
void DeviceComponent::upload_profile() {}
