// The PicLan side of a profile connection (ConnectType 2): the outside
// PicLan driver reached through the client object Plan.
//
// Opening takes a handle and opens a raw connection to the profile's
// PicLanHost and PicLanPort; a failure gives the Disconnected dialog with
// "Connection Error (AllocHandle): " or "Connection Error (ConnOpen): " and
// the code's text (a driver that cannot be loaded gives the binding's
// "PicLan driver library not found: " text this way). While connected, a
// timer on the clock polls every 10 ms for at most 2048 bytes, delivered
// as one chunk inside the receiving bracket; nothing is read while a chunk
// is being delivered, nor while the output waiting reaches the transports'
// bound.
//
// Output goes out chunk by chunk through blocking writes. A chunk the
// driver refuses is tried again after 100 ms on a timer, 12 times in all;
// then the connection is given up with "PicLan Error During SendTermData: "
// and the code's text. A try sends only what the driver has not taken of
// the chunk yet. Each try ends as the block write's windows say: with the
// windows of 0 the host leaves them at, once the clock's second has changed
// without progress, so a driver that takes nothing is given up after about
// 12 seconds. The tries of a chunk are one wait to the user: its countdown
// window stays up over them and counts down to the last, and its "Timeout
// NOW!" gives the connection up at once. Chunks that arrive meanwhile wait
// behind it, in order.
#pragma once

#include "connections/Plan.h"
#include "connections/PlanDriver.h"
#include "connections/Transport.h"
#include "shared/Clock.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zel::net {

// What every PicLan transport of a session shares: the driver and the
// client objects' shared part. A Plan whose close is still under way lives
// on in here after its transport has gone.
class PicLanLink {
public:
    PicLanLink(Clock& clock, std::unique_ptr<PlanDriver> driver, PlanFrmView* view = nullptr);
    // A driver the caller keeps (tests).
    PicLanLink(Clock& clock, PlanDriver& driver, PlanFrmView* view = nullptr);
    ~PicLanLink();
    PicLanLink(const PicLanLink&) = delete;
    PicLanLink& operator=(const PicLanLink&) = delete;

    PlanLib& lib() { return *lib_; }
    Clock& clock() { return clock_; }

private:
    Clock& clock_;
    std::unique_ptr<PlanDriver> owned_;
    std::unique_ptr<PlanLib> lib_;
};

class PicLanTransport final : public ITransport,
                              public std::enable_shared_from_this<PicLanTransport> {
public:
    static constexpr int kPollMs = 10;
    static constexpr int kRetryPauseMs = 100;
    // Tries of one chunk before the connection is given up.
    static constexpr int kWriteTries = 12;
    static constexpr int16_t kLocalPort = 99;
    static constexpr int16_t kConnectionType = 2;

    PicLanTransport(ITransportOwner& owner, std::shared_ptr<PicLanLink> link);
    ~PicLanTransport() override;

    void open(const ConnectionProfileData& profile) override;
    void close() override;
    void detach() override;
    void sendData(std::string_view bytes) override;
    void sendBreak() override;
    size_t pendingOutput() const override { return queued_; }
    void cancelWaits() override;

    int16_t connectionNumber() const { return pno_; }
    bool polling() const { return poll_->isActive(); }
    Plan* plan() const { return plan_.get(); }

private:
    void opened(int16_t result, const std::string& host, int16_t port);
    void poll();
    // Starts the next chunk's write unless one waits or pauses.
    void pump();
    void written(int16_t result);
    void dropOutput();

    ITransportOwner& owner_;
    std::shared_ptr<PicLanLink> link_;
    std::shared_ptr<Plan> plan_;
    int16_t pno_ = 0;
    bool opened_ = false;
    bool attached_ = true;
    std::unique_ptr<Timer> poll_;
    std::deque<std::string> out_;
    size_t queued_ = 0;
    bool writing_ = false; // a chunk's write is under way
    bool pumping_ = false;
};

// What the PicLan transports of a session take from the program, once, at
// the first attempt.
struct PicLanContext {
    // term.ini, whose PicLanDriver key names the driver.
    std::string iniFile;
    // The countdown window of the waits of `frm`; empty (or returning null)
    // without a window side.
    std::function<PlanFrmView*(PlanFrm& frm)> makeWindow;
};

// The factory of ConnectType 2 for a session: the transports it makes share
// one PicLanLink, whose driver is bound by `context`'s term.ini at the first
// attempt.
TransportFactory picLanTransportFactory(Clock& clock, std::function<PicLanContext()> context);

} // namespace zel::net
