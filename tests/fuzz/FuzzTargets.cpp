/*
 * Lists every fuzz target under the name of its corpus and regression folders.
 */
#include "tests/fuzz/FuzzTargets.h"

namespace FuzzTargets
{
const std::vector<Named>& all()
{
    // Built once, on the first call.
    static const std::vector<Named> targets{
        { "profile", profile },
        { "container", container },
        { "firmware-package", firmwarePackage },
        { "intel-hex", intelHex },
        { "replies", replies },
        { "simulator", simulator },
        { "setup", setup },
    };
    return targets;
}
} // namespace FuzzTargets
