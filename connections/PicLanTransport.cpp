#include "connections/PicLanTransport.h"

#include "connections/PlanLibrary.h"
#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/ZelError.h"

namespace zel::net {

PicLanLink::PicLanLink(Clock& clock, std::unique_ptr<PlanDriver> driver, PlanFrmView* view)
    : clock_(clock), owned_(std::move(driver)),
      lib_(std::make_unique<PlanLib>(*owned_, clock, view)) {}

PicLanLink::PicLanLink(Clock& clock, PlanDriver& driver, PlanFrmView* view)
    : clock_(clock), lib_(std::make_unique<PlanLib>(driver, clock, view)) {}

// The shared part goes before the driver it calls.
PicLanLink::~PicLanLink() {
    lib_.reset();
}

PicLanTransport::PicLanTransport(ITransportOwner& owner, std::shared_ptr<PicLanLink> link)
    : owner_(owner), link_(std::move(link)),
      poll_(link_->clock().createTimer(kPollMs, false, [this] { poll(); })) {}

PicLanTransport::~PicLanTransport() {
    attached_ = false;
    poll_->stop();
}

void PicLanTransport::open(const ConnectionProfileData& profile) {
    // A fresh client object for every attempt: its handle lives as long as
    // it does.
    plan_ = std::make_shared<Plan>(link_->lib());
    int16_t handle = 0;
    try {
        handle = plan_->AllocHandle(1);
    } catch (const ZelError& e) {
        owner_.transportFailed("Connection Error (AllocHandle): " + e.description());
        return;
    }
    if (handle < 0) {
        owner_.transportFailed("Connection Error (AllocHandle): " + plan_->ErrorStr(handle));
        return;
    }
    const std::string host = profile.picLanHost;
    const int16_t port = profile.picLanPort;
    std::weak_ptr<PicLanTransport> self = weak_from_this();
    try {
        plan_->ConnOpen(handle, host, kConnectionType, port, kLocalPort,
                        [self, host, port](int16_t r, int16_t) {
                            if (auto t = self.lock())
                                t->opened(r, host, port);
                        });
    } catch (const ZelError& e) {
        owner_.transportFailed("Connection Error (ConnOpen): \r\n" + e.description());
    }
}

void PicLanTransport::opened(int16_t result, const std::string& host, int16_t port) {
    if (!attached_)
        return;
    if (result < 0) {
        owner_.transportFailed("Connection Error (ConnOpen): \r\n" + plan_->ErrorStr(result) +
                               "\r\nHost: " + host + " (" + std::to_string(port) + ")");
        return;
    }
    pno_ = result;
    opened_ = true;
    poll_->start();
    owner_.transportConnected();
}

void PicLanTransport::poll() {
    // The receiving-flag rule: the chunk being delivered finishes first.
    if (!attached_ || !plan_ || owner_.receiving() || readingHeldBack())
        return;
    std::shared_ptr<PicLanTransport> alive = shared_from_this();
    std::string s;
    const int16_t n = plan_->ConnRead(pno_, s);
    // Nothing, or an error: the poll simply tries again.
    if (n < 1 || s.empty())
        return;
    deliverChunk(owner_, s, attached_);
}

void PicLanTransport::sendData(std::string_view bytes) {
    if (!plan_ || !opened_)
        throw ZelError(kErrWrongState, "The PicLan connection is not open.",
                       "PicLanTransport.sendData");
    if (bytes.empty())
        return;
    out_.emplace_back(bytes);
    queued_ += bytes.size();
    pump();
}

// A write that completes inside the call comes back through written()
// while this loop runs: the loop takes the next chunk, so a long queue
// never nests calls.
void PicLanTransport::pump() {
    if (pumping_)
        return;
    pumping_ = true;
    std::shared_ptr<PicLanTransport> alive = shared_from_this();
    while (attached_ && plan_ && !writing_ && !out_.empty()) {
        writing_ = true;
        std::weak_ptr<PicLanTransport> self = weak_from_this();
        // The tries and their pauses run on the clock inside the write; the
        // event loop goes on meanwhile.
        plan_->ConnWriteBlock(pno_, out_.front(),
                              [self](int16_t r, size_t) {
                                  if (auto t = self.lock())
                                      t->written(r);
                              },
                              {kWriteTries, kRetryPauseMs});
    }
    pumping_ = false;
}

void PicLanTransport::written(int16_t result) {
    writing_ = false;
    if (!attached_ || out_.empty())
        return;
    if (result >= 0) {
        queued_ -= out_.front().size();
        out_.pop_front();
        pump();
        return;
    }
    // Every try failed, or the user ended the wait.
    const std::string text = "PicLan Error During SendTermData: \r\n" + plan_->ErrorStr(result);
    dropOutput();
    owner_.transportBroken(text);
}

void PicLanTransport::sendBreak() {
    if (plan_ && opened_)
        plan_->ConnBreak(pno_);
}

void PicLanTransport::dropOutput() {
    out_.clear();
    queued_ = 0;
    writing_ = false;
}

void PicLanTransport::cancelWaits() {
    if (writing_)
        link_->lib().frm().cancel();
    dropOutput();
}

void PicLanTransport::close() {
    poll_->stop();
    cancelWaits();
    std::shared_ptr<Plan> plan = std::move(plan_);
    if (!plan)
        return;
    if (!opened_)
        return; // nothing was opened: dropping the object releases its handle
    opened_ = false;
    // The object lives until the driver has closed, then goes with its
    // handle. The result is not looked at.
    resumeAfterError("PicLanTransport.close",
                     [&] { plan->ConnClose(pno_, [plan](int16_t) mutable { plan.reset(); }); });
}

void PicLanTransport::detach() {
    attached_ = false;
    poll_->stop();
    cancelWaits();
}

TransportFactory picLanTransportFactory(Clock& clock, std::function<PicLanContext()> context) {
    // One binding and one shared part for the session, made at the first
    // attempt (the driver's name is read from term.ini then).
    auto link = std::make_shared<std::shared_ptr<PicLanLink>>();
    return [&clock, context = std::move(context),
            link](ITransportOwner& owner) -> std::shared_ptr<ITransport> {
        if (!*link) {
            PicLanContext ctx = context ? context() : PicLanContext{};
            *link = std::make_shared<PicLanLink>(clock, PlanLibrary::fromConfig(ctx.iniFile));
            PlanFrm& frm = (*link)->lib().frm();
            if (ctx.makeWindow)
                frm.setView(ctx.makeWindow(frm));
        }
        return std::make_shared<PicLanTransport>(owner, *link);
    };
}

} // namespace zel::net
