#pragma once

#include "device/LoudspeakerList.h"

#include <memory>
#include <optional>
#include <vector>

// A loudspeaker of a LoudspeakerList without a window: it drives its session as
// the window's row does (the mute and slot it shows change at once and follow
// what the loudspeaker took) and records what the list asked of it.
class SessionMember : public LoudspeakerList::Member
{
public:
    explicit SessionMember (std::shared_ptr<LoudspeakerSession> sessionToDrive);

    void connectionStarted() override { connecting = true; }
    bool connectionEnded (const LoudspeakerSession::Result& result, bool quiet) override;
    bool isConnecting() const override { return connecting; }
    bool isBusy() const override { return connecting || pending > 0; }
    bool hasAccessProblem() const override { return accessProblem; }
    bool mayHaveRegainedAccess() const override { return true; }
    bool isUpdatingFirmware() const override { return updatingFirmware; }
    bool isMuted() const override { return shownMuted; }
    std::optional<int> currentSlot() const override { return shownSlot; }
    void switchSlot (int slot, std::function<void()> taken = {}) override;
    void switchToCurrentSlot() override;
    void setMuted (bool muted, std::function<void()> taken = {}) override;
    void setZizozor (bool on) override;
    void setLinkRole (LoudspeakerList::LinkRole newRole) override { role = newRole; }

    std::shared_ptr<LoudspeakerSession> session;
    LoudspeakerList::LinkRole role = LoudspeakerList::LinkRole::unlinked;
    bool updatingFirmware = false;
    // The boxes of every connection attempt, in order.
    std::vector<LoudspeakerSession::Notice> notices;

private:
    // Runs the operation; `done` sees the result on the message thread.
    void run (const std::function<void (LoudspeakerSession::Completion)>& queue, std::function<void()> done);

    bool connecting = false;
    bool accessProblem = false;
    int pending = 0;
    bool shownMuted = false;
    std::optional<int> shownSlot;
    // Expires with the member: completions that arrive later do nothing.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
