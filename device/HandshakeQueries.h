#pragma once

// What a handshake asks after the firmware version, which it always asks
// first (nothing else goes to an incompatible loudspeaker). The window asks
// everything; a command of trellis-cli asks only what it prints or needs. The
// queries go out in the window's order, with its pause between any two.
struct HandshakeQueries
{
    bool name = false;              // "GTNM"
    bool deviceInformation = false; // "SCNDSP" and "SCNPRM", written to the log only
    bool slotNames = false;         // "NM"
    bool currentSlot = false;       // "PRFL"
    // The window pauses after the last query as after every other one.
    bool pauseAfterLast = false;

    // The window's handshake.
    static constexpr HandshakeQueries everything() { return { true, true, true, true, true }; }

    constexpr bool asksAnything() const { return name || deviceInformation || slotNames || currentSlot; }

    // These queries without those that `asked` has asked already.
    constexpr HandshakeQueries without (const HandshakeQueries& asked) const
    {
        return { name && ! asked.name,
                 deviceInformation && ! asked.deviceInformation,
                 slotNames && ! asked.slotNames,
                 currentSlot && ! asked.currentSlot,
                 pauseAfterLast };
    }

    // These queries and those of `other`.
    constexpr HandshakeQueries with (const HandshakeQueries& other) const
    {
        return { name || other.name,
                 deviceInformation || other.deviceInformation,
                 slotNames || other.slotNames,
                 currentSlot || other.currentSlot,
                 pauseAfterLast || other.pauseAfterLast };
    }

    constexpr bool operator== (const HandshakeQueries&) const = default;
};
