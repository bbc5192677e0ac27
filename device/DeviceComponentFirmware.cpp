#include "device/DeviceComponent.h"

// Not wired in yet.
void DeviceComponent::update_firmware() {}
