/*
 * Keeps the mute and slot a window row would show, changes them at once, and corrects them from
 * the session's state when each queued operation completes. run counts the operations in flight
 * for isBusy. It guards each completion with a weak pointer to alive, so a completion that arrives
 * after the member is gone does nothing.
 */
#include "tests/support/SessionMember.h"

using Failure = LoudspeakerSession::Failure;

SessionMember::SessionMember (std::shared_ptr<LoudspeakerSession> sessionToDrive)
    : session (std::move (sessionToDrive))
{
}

bool SessionMember::connectionEnded (const LoudspeakerSession::Result& result, bool)
{
    connecting = false;
    notices.insert (notices.end(), result.notices.begin(), result.notices.end());

    // A busy or forbidden port counts as an access problem and returns true; a missing or
    // unopenable port returns false and leaves accessProblem as it was.
    if (result.failure == Failure::inUse || result.failure == Failure::permissionDenied)
    {
        accessProblem = true;
        return true;
    }
    if (result.failure == Failure::missing || result.failure == Failure::openFailed)
        return false;

    accessProblem = false;
    // Only when the port was reached are the shown slot and mute taken from the session.
    const auto state = session->getState();
    shownSlot = state.currentSlot;
    shownMuted = state.muted;
    return result.succeeded;
}

void SessionMember::run (const std::function<void (LoudspeakerSession::Completion)>& queue, std::function<void()> done)
{
    ++pending;
    queue ([this, weak = std::weak_ptr<bool> (alive), done = std::move (done)] (const LoudspeakerSession::Result&)
           {
               if (weak.expired())
                   return;
               --pending;
               done(); });
}

void SessionMember::switchSlot (int slot, std::function<void()> taken)
{
    // Asking for the slot already shown queues nothing and never calls taken.
    if (shownSlot == slot)
        return;

    shownSlot = slot;
    const bool stayMuted = shownMuted;
    run ([this, slot, stayMuted] (LoudspeakerSession::Completion c)
         { session->switchSlot (slot, stayMuted, std::move (c)); },
         [this, slot, taken = std::move (taken)]
         {
             const auto current = session->getState().currentSlot;
             // A session without a current slot leaves the shown slot as it was set; taken runs
             // only when the loudspeaker ended on the slot asked for.
             if (current.has_value())
                 shownSlot = current;
             if (current == slot && taken != nullptr)
                 taken();
         });
}

void SessionMember::switchToCurrentSlot()
{
    // With no slot shown, -1 is passed to the session.
    const int slot = shownSlot.value_or (-1);
    const bool stayMuted = shownMuted;
    run ([this, slot, stayMuted] (LoudspeakerSession::Completion c)
         { session->switchSlot (slot, stayMuted, std::move (c)); },
         [] {});
}

void SessionMember::setMuted (bool muted, std::function<void()> taken)
{
    shownMuted = muted;
    run ([this, muted] (LoudspeakerSession::Completion c)
         {
             if (muted)
                 session->mute (std::move (c));
             else
                 session->unmute (std::move (c)); },
         [this, muted, taken = std::move (taken)]
         {
             shownMuted = session->getState().muted;
             // taken runs only when the session's mute matches the one asked for.
             if (shownMuted == muted && taken != nullptr)
                 taken();
         });
}

void SessionMember::setZizozor (bool on)
{
    const bool stayMuted = shownMuted;
    run ([this, on, stayMuted] (LoudspeakerSession::Completion c)
         { session->zizozor (on, stayMuted, std::move (c)); },
         [] {});
}
