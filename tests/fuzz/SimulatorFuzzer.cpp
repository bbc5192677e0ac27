/*
 * Fuzzes the loudspeaker simulator. The input goes either as command lines to a simulated
 * loudspeaker or as a state file that is loaded and round-tripped.
 */
#include "sim/SimulatedLoudspeaker.h"
#include "sim/SimulatedLoudspeakerState.h"
#include "tests/fuzz/FuzzTargets.h"

// The first byte picks the path: the lines a host sends, or a state file.
int FuzzTargets::simulator (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    const std::string rest (reinterpret_cast<const char*> (data + 1), size - 1);

    if ((data[0] & 1) == 0)
    {
        SimulatedLoudspeaker::Options options;
        options.directory = "/nonexistent";
        SimulatedLoudspeaker speaker (options);

        size_t start = 0;
        // Splits at each CR or LF and skips empty pieces, so "A\r\nB" gives the lines "A" and "B".
        // Once the last piece is read, start passes the size and the loop ends.
        while (start <= rest.size())
        {
            auto end = rest.find_first_of ("\r\n", start);
            if (end == std::string::npos)
                end = rest.size();
            if (end > start)
                speaker.replyTo (rest.substr (start, end - start));
            start = end + 1;
        }
    }
    else
    {
        SimulatedLoudspeakerState state;
        // A state that loads is turned back into a var and read into a fresh state.
        if (state.loadFromBytes (rest.data(), rest.size()))
            SimulatedLoudspeakerState().fromVar (state.toVar());
    }

    return 0;
}
