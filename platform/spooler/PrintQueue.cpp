/*
 * Runs print jobs and printer questions one at a time on a detached worker thread and hands their
 * outcomes back to the owner's thread. Requests go through enqueue() into Shared::waiting. work()
 * takes each one under the mutex and records it as under way, runs it through run() outside the
 * lock, then moves it to Shared::finished and posts deliver(), which calls the callbacks on the
 * owner's thread. giveUp(), awaitAnswer() and abandonWorker() reach into the same Shared state
 * under its mutex to drop, wait for or abandon requests. An immediate queue skips all of this and
 * runs each request inline.
 */
#include "platform/spooler/PrintQueue.h"

#include <exception>
#include <set>

namespace zel::platform {

namespace {

constexpr const char* kNoService = "no print service is available";

} // namespace

// Everything the owner and one worker share, guarded by mutex; an abandoned worker keeps its own
// instance, so replacing shared_ never touches it.
struct PrintQueue::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable over; // the request under way is over
    std::deque<Entry> waiting;    // not started
    std::deque<Entry> finished;   // over, not yet delivered
    bool busy = false;            // the worker is on one
    // A copy of the job under way, so abandonWorker() can hand it back; empty while a question
    // runs.
    std::optional<Job> underWay;
    bool underWaySent = false; // the print service has its document whole
    bool ending = false;       // no further request starts
    // Ticket of the question under way, 0 while a job or nothing runs, so giveUp() can tell
    // whether to abandon the spooler call.
    Ticket questionUnderWay = 0;
    bool givenUp = false; // the question under way was given up
    // Rounds of deliver() under way, and what was given up meanwhile.
    int delivering = 0;
    // Tickets given up while deliver() holds entries swapped out of finished, where erase_if
    // cannot reach them.
    std::set<Ticket> givenUpWhileDelivering;
    bool stopping = false; // the worker is abandoned or the queue is going
};

// self_ holds a pointer to this; callbacks keep only weak copies, so once the queue is destroyed
// lock() fails and they skip it.
PrintQueue::PrintQueue(std::shared_ptr<PrintSpooler> spooler, Poster post)
    : spooler_(std::move(spooler)), post_(std::move(post)), shared_(std::make_shared<Shared>()),
      self_(std::make_shared<PrintQueue*>(this)) {}

std::shared_ptr<PrintQueue> PrintQueue::immediate(std::shared_ptr<PrintSpooler> spooler) {
    // An empty Poster is enough here, since enqueue() never reaches the worker when immediate_ is
    // set.
    auto q = std::make_shared<PrintQueue>(std::move(spooler), Poster());
    q->immediate_ = true;
    return q;
}

PrintQueue::~PrintQueue() {
    // Undelivered outcomes and unstarted requests are gathered into locals and dropped with them;
    // no callback runs.
    std::deque<Entry> notStarted, finished;
    std::optional<Job> underWay;
    abandonWorker(notStarted, finished, underWay);
}

void PrintQueue::run(PrintSpooler* spooler, Entry& entry, const PrintSpooler::SentWhole& sent) {
    // Nothing may leave the worker thread as an exception.
    if (!entry.job) {
        // A question keeps its answer in its captured state, so nothing is written to
        // entry.result.
        if (spooler && entry.question) {
            try {
                spooler->setBound(entry.bound);
                entry.question(*spooler);
            } catch (const std::exception&) {
                // The question's answer stays as it was made: no answer.
            }
        }
        return;
    }
    const Job& job = *entry.job;
    SpoolResult& r = entry.result;
    // Without a spooler a job fails with kNoService instead of being sent.
    if (!spooler) {
        r.printer = job.printer;
        r.error = kNoService;
        return;
    }
    try {
        spooler->setBound(job.bound);
        // Any format other than Pdf is sent raw; sent is passed through so the spooler can mark
        // underWaySent once the document is whole.
        r = job.format == Format::Pdf
                ? spooler->sendPdfFile(job.printer, job.path, job.jobName, sent)
                : spooler->sendRawFile(job.printer, job.path, job.jobName, sent);
    } catch (const std::exception& e) {
        // Reset first so no field of a partial result stays beside the exception's text.
        r = SpoolResult{};
        r.printer = job.printer;
        r.error = e.what();
    }
}

void PrintQueue::submit(Job job, Done done) {
    Entry e;
    e.job = std::move(job);
    e.done = std::move(done);
    enqueue(std::move(e));
}

PrintQueue::Ticket PrintQueue::ask(std::chrono::milliseconds bound, Question question,
                                   std::function<void()> answered, std::function<void()> takenUp) {
    // Pre-increment from 0 makes the first ticket 1, leaving 0 for jobs and notices.
    const Ticket ticket = ++tickets_;
    askAs(ticket, bound, std::move(question), std::move(answered), std::move(takenUp));
    return ticket;
}

void PrintQueue::askAs(Ticket ticket, std::chrono::milliseconds bound, Question question,
                       std::function<void()> answered, std::function<void()> takenUp) {
    Entry e;
    e.bound = bound;
    e.question = std::move(question);
    e.answered = std::move(answered);
    e.takenUp = std::move(takenUp);
    e.ticket = ticket;
    enqueue(std::move(e));
}

PrintQueue::Ticket PrintQueue::ask(std::chrono::milliseconds bound, Question question,
                                   std::function<void()> answered, Wait wait) {
    // Without a clock there is no wait to run: the wait's notAnswered is dropped and the plain ask
    // is used.
    if (!wait.clock)
        return ask(bound, std::move(question), std::move(answered));
    const Ticket ticket = ++tickets_;
    waits_[ticket].notAnswered = std::move(wait.notAnswered);
    // Both callbacks reach the queue only through alive, so once it is destroyed they skip the
    // wait bookkeeping.
    std::weak_ptr<PrintQueue*> alive = self_;
    askAs(
        ticket, bound, std::move(question),
        [alive, ticket, answered = std::move(answered)] {
            // Erasing the wait before answered runs means a later timer tick finds no entry in
            // waitRanOut().
            if (auto q = alive.lock())
                (*q)->endWait(ticket);
            if (answered)
                answered();
        },
        [alive, ticket, clock = wait.clock, bound] {
            if (auto q = alive.lock())
                (*q)->startWait(ticket, *clock, bound);
        });
    return ticket;
}

std::pair<PrintQueue::Question, std::function<void()>>
PrintQueue::printersQuestion(std::function<void(const PrinterList&)> answered) {
    auto answer = std::make_shared<PrinterList>();
    // Preset to the kNoService error, so if the question never runs, as without a spooler,
    // answered still reports a failure and not an empty list.
    answer->error = kNoService;
    return {[answer](PrintSpooler& s) {
                try {
                    *answer = s.listPrinters();
                    keepPrinterNames(*answer);
                } catch (const std::exception& e) {
                    *answer = PrinterList{};
                    answer->error = e.what();
                }
            },
            [answer, answered = std::move(answered)] {
                if (answered)
                    answered(*answer);
            }};
}

std::pair<PrintQueue::Question, std::function<void()>>
PrintQueue::printerQuestion(const std::string& printer, double paperWidthMm, double paperHeightMm,
                            std::function<void(const PrinterSetup&)> answered) {
    auto answer = std::make_shared<PrinterSetup>();
    answer->printer = printer;
    // As in printersQuestion, preset so an unasked question still answers with the printer named
    // and kNoService.
    answer->error = kNoService;
    return {[answer, printer, paperWidthMm, paperHeightMm](PrintSpooler& s) {
                try {
                    *answer = s.printerSetup(printer, paperWidthMm, paperHeightMm);
                } catch (const std::exception& e) {
                    *answer = PrinterSetup{};
                    answer->printer = printer;
                    answer->error = e.what();
                }
            },
            [answer, answered = std::move(answered)] {
                if (answered)
                    answered(*answer);
            }};
}

PrintQueue::Ticket PrintQueue::listPrinters(std::chrono::milliseconds bound,
                                            std::function<void(const PrinterList&)> answered,
                                            std::function<void()> takenUp) {
    auto [question, done] = printersQuestion(std::move(answered));
    return ask(bound, std::move(question), std::move(done), std::move(takenUp));
}

PrintQueue::Ticket PrintQueue::listPrinters(std::chrono::milliseconds bound,
                                            std::function<void(const PrinterList&)> answered,
                                            Wait wait) {
    auto [question, done] = printersQuestion(std::move(answered));
    return ask(bound, std::move(question), std::move(done), std::move(wait));
}

PrintQueue::Ticket PrintQueue::findPrinter(std::chrono::milliseconds bound,
                                           const std::string& printer, double paperWidthMm,
                                           double paperHeightMm,
                                           std::function<void(const PrinterSetup&)> answered,
                                           std::function<void()> takenUp) {
    auto [question, done] =
        printerQuestion(printer, paperWidthMm, paperHeightMm, std::move(answered));
    return ask(bound, std::move(question), std::move(done), std::move(takenUp));
}

PrintQueue::Ticket PrintQueue::findPrinter(std::chrono::milliseconds bound,
                                           const std::string& printer, double paperWidthMm,
                                           double paperHeightMm,
                                           std::function<void(const PrinterSetup&)> answered,
                                           Wait wait) {
    auto [question, done] =
        printerQuestion(printer, paperWidthMm, paperHeightMm, std::move(answered));
    return ask(bound, std::move(question), std::move(done), std::move(wait));
}

void PrintQueue::startWait(Ticket ticket, zel::Clock& clock, std::chrono::milliseconds bound) {
    auto it = waits_.find(ticket);
    // Only a registered wait with no timer yet starts one, so a second takenUp, or one after
    // giveUp(), does nothing.
    if (it == waits_.end() || it->second.deadline)
        return;
    it->second.deadline = clock.createTimer(zel::boundMs(bound), true,
                                            [this, ticket, bound] { waitRanOut(ticket, bound); });
    it->second.deadline->start();
}

void PrintQueue::endWait(Ticket ticket) {
    waits_.erase(ticket);
}

void PrintQueue::waitRanOut(Ticket ticket, std::chrono::milliseconds bound) {
    auto it = waits_.find(ticket);
    if (it == waits_.end())
        return;
    // Moved aside, not destroyed, because this runs inside the timer's own tick.
    spentDeadline_ = std::move(it->second.deadline);
    // Taken out before the erase, which would destroy the stored function.
    std::function<void(const std::string&)> notAnswered = std::move(it->second.notAnswered);
    waits_.erase(it);
    // Nobody waits for its answer now: the worker goes on with the
    // requests behind it, and the answer, when it comes, finds no one.
    giveUp(ticket);
    if (notAnswered)
        notAnswered(notAnsweredText(serviceName(), bound));
}

void PrintQueue::giveUp(Ticket ticket) {
    // Erasing the wait first keeps notAnswered from running later, whatever state the question is
    // in.
    endWait(ticket);
    // Ticket 0 names no question, and an immediate queue answered every question before ask()
    // returned, so nothing is pending.
    if (ticket == 0 || immediate_)
        return;
    std::lock_guard<std::mutex> lock(shared_->mutex);
    Shared& s = *shared_;
    // Jobs carry ticket 0 and never match; a takenUp notice carries its question's ticket, so it
    // is dropped too.
    auto sameTicket = [ticket](const Entry& e) { return !e.job && e.ticket == ticket; };
    std::erase_if(s.waiting, sameTicket);
    std::erase_if(s.finished, sameTicket);
    // Entries already swapped into a running deliver() are out of reach of erase_if; the set lets
    // that loop skip them.
    if (s.delivering > 0)
        s.givenUpWhileDelivering.insert(ticket);
    // givenUp keeps a second giveUp() from abandoning again; the worker checks it after run() to
    // drop the answer.
    if (s.busy && s.questionUnderWay == ticket && !s.givenUp) {
        s.givenUp = true;
        // Under the lock: the worker cannot have gone on to the next
        // request, so only this question's connection is closed.
        if (spooler_)
            spooler_->abandon();
    }
}

void PrintQueue::enqueue(Entry entry) {
    // Inline, in this order: takenUp, the request, then its callback, all on the caller's thread
    // before returning.
    if (immediate_) {
        if (!entry.job && entry.takenUp)
            entry.takenUp();
        run(spooler_.get(), entry);
        if (entry.job && entry.done)
            entry.done(*entry.job, entry.result);
        else if (!entry.job && entry.answered)
            entry.answered();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->waiting.push_back(std::move(entry));
    }
    // The worker starts lazily, and again after stop() or abandonWorker() cleared working_.
    if (!working_)
        startWorker();
    // Notified after the lock is released, so the woken worker can take the mutex at once.
    shared_->wake.notify_one();
}

void PrintQueue::startWorker() {
    // Never joined: at the end it is abandoned, however long the print
    // service keeps it.
    std::thread(work, shared_, spooler_, post_, std::weak_ptr<PrintQueue*>(self_)).detach();
    working_ = true;
}

void PrintQueue::work(std::shared_ptr<Shared> shared, std::shared_ptr<PrintSpooler> spooler,
                      Poster post, std::weak_ptr<PrintQueue*> owner) {
    Shared& s = *shared;
    // Has the owner's thread deliver what is finished. Posted while the lock
    // is held, so never after the owner stopped the worker (the program may
    // be ending); a queue gone by then is not touched.
    auto deliverSoon = [&post, &owner] {
        if (post)
            post([owner] {
                if (auto q = owner.lock())
                    (*q)->deliver();
            });
    };
    for (;;) {
        Entry entry;
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            // Wakes for stopping at once; while ending is set it starts nothing new, even with
            // requests waiting.
            s.wake.wait(lock, [&s] { return s.stopping || (!s.ending && !s.waiting.empty()); });
            if (s.stopping)
                return;
            entry = std::move(s.waiting.front());
            s.waiting.pop_front();
            s.busy = true;
            // Copied so stop() can hand the job back if the worker is abandoned mid-run.
            s.underWay = entry.job;
            s.underWaySent = false;
            s.questionUnderWay = entry.job ? 0 : entry.ticket;
            s.givenUp = false;
            // The notice enters finished ahead of the answer, so deliver() runs takenUp before
            // answered for the same question.
            if (!entry.job && entry.takenUp) {
                // The asker's wait starts now.
                Entry notice;
                notice.ticket = entry.ticket;
                notice.answered = std::move(entry.takenUp);
                s.finished.push_back(std::move(notice));
                deliverSoon();
            }
        }
        // run() happens outside the lock so giveUp(), awaitAnswer() and abandonWorker() can act
        // while the spooler call blocks; the sent callback takes the lock only briefly.
        run(spooler.get(), entry, [&s] {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.underWaySent = true;
        });
        std::lock_guard<std::mutex> lock(s.mutex);
        // After abandonment s is this worker's own instance; the entry is dropped and no deliver
        // is posted.
        if (s.stopping)
            return; // abandoned: the owner has let this request go
        // A question given up meanwhile has nobody to answer.
        const bool answer = !s.givenUp;
        if (answer)
            s.finished.push_back(std::move(entry));
        s.busy = false;
        s.underWay.reset();
        s.underWaySent = false;
        s.questionUnderWay = 0;
        s.givenUp = false;
        // Wakes awaitAnswer(), which waits for busy to go false.
        s.over.notify_all();
        if (answer)
            deliverSoon();
    }
}

void PrintQueue::deliver() {
    // Its own hold on the shared state: a callback may end the queue.
    std::shared_ptr<Shared> shared = shared_;
    std::deque<Entry> over;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        // Takes the whole finished deque at once; anything finishing during the callbacks waits
        // for the next posted deliver().
        over.swap(shared->finished);
        // A counter, not a flag: a callback may call deliver() again, and the set is cleared only
        // when the outermost round ends (depth 2 to 1 keeps it, 1 to 0 clears it).
        ++shared->delivering;
    }
    for (Entry& e : over) {
        // Jobs cannot be given up, so their done runs whenever one is set.
        if (e.job) {
            if (e.done)
                e.done(*e.job, e.result);
            continue;
        }
        {
            // Given up by a callback before it in this round.
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (shared->givenUpWhileDelivering.count(e.ticket))
                continue;
        }
        if (e.answered)
            e.answered();
    }
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (--shared->delivering == 0)
        shared->givenUpWhileDelivering.clear();
}

void PrintQueue::awaitAnswer(std::chrono::milliseconds bound) {
    // No worker, so nothing to wait for.
    if (!working_)
        return;
    Shared& s = *shared_;
    std::unique_lock<std::mutex> lock(s.mutex);
    // Set before busy is checked, so the worker starts nothing after the current request.
    s.ending = true;
    // Waits only for a job the service already has whole; a question, or a job still sending, is
    // abandoned at once by abandonWorker().
    if (s.busy && s.underWay && s.underWaySent) // the worker wakes it at the answer
        s.over.wait_for(lock, bound, [&s] { return !s.busy; });
}

void PrintQueue::abandonWorker(std::deque<Entry>& notStarted, std::deque<Entry>& finished,
                               std::optional<Job>& underWay, bool* underWaySent) {
    if (!working_)
        return;
    bool busy = false;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        // The worker sees stopping after run() and returns without touching anything.
        shared_->stopping = true;
        notStarted.swap(shared_->waiting);
        finished.swap(shared_->finished);
        busy = shared_->busy;
        underWay = shared_->underWay;
        if (underWaySent)
            *underWaySent = shared_->underWaySent;
    }
    shared_->wake.notify_all();
    // The request under way ends soon, its connection closed; the worker
    // does not wait to be joined.
    if (busy && spooler_)
        spooler_->abandon();
    // A fresh Shared for the next worker; the abandoned one keeps the old instance through its own
    // shared_ptr, so its late writes reach nothing the queue reads.
    shared_ = std::make_shared<Shared>();
    working_ = false;
}

PrintQueue::Left PrintQueue::stop(std::chrono::milliseconds answerBound) {
    awaitAnswer(answerBound);
    std::deque<Entry> notStarted, finished;
    std::optional<Job> underWay;
    bool unanswered = false; // the service has it whole and did not answer
    abandonWorker(notStarted, finished, underWay, &unanswered);
    // Outcomes that finished before the stop are still delivered, questions included.
    for (Entry& e : finished) {
        if (e.job && e.done)
            e.done(*e.job, e.result);
        else if (!e.job && e.answered)
            e.answered();
    }
    Left left;
    // underWay and underWaySent were read under one lock, so they agree: a job sent whole but
    // unanswered goes to unanswered, and any other job under way goes first in notHandedOver.
    if (underWay && unanswered)
        left.unanswered = std::move(underWay);
    else if (underWay)
        left.notHandedOver.push_back(std::move(*underWay));
    // Questions not yet started are dropped here with no callback.
    for (Entry& e : notStarted)
        if (e.job)
            left.notHandedOver.push_back(std::move(*e.job));
    return left;
}

std::string PrintQueue::serviceName() const {
    return spooler_ ? spooler_->serviceName() : std::string();
}

size_t PrintQueue::pending() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // One is added for the request under way, which is in neither deque: 2 waiting, 1 finished and
    // a busy worker give 4.
    return shared_->waiting.size() + shared_->finished.size() + (shared_->busy ? 1 : 0);
}

} // namespace zel::platform
