// The print worker: every request to the print service runs on a worker
// thread of its own, one at a time in the order they were given, so that a
// slow or silent print service never holds up the thread that asks (the
// user-interface thread, which also carries the host's bytes and the
// user's keys). Two kinds of request share it: jobs, which hand a finished
// file to the spooler, and questions (the printers, the default printer, a
// printer's margins), whose answers the asker waits for.
//
// A question's bound starts when the worker takes it up, not when it is
// asked: questions and jobs before it may keep it waiting, each within its
// own bound. The asker hears when its question is taken up (to start its
// own wait then), and can give a question up: one not yet taken up is
// dropped unasked, one under way is abandoned, so that a question nobody
// waits for never holds up the requests behind it. An asker that waits on
// a clock of its own hands the queue that wait with the question (Wait):
// its deadline lives here, started when the question is taken up, and
// when it runs out the question is given up and the asker told why.
//
// The worker opens each job's file itself, by its path: nothing else is
// shared with it. When a request is over, its outcome waits in the queue
// and the owner is woken through the poster given at creation; deliver(),
// run on the owner's thread, then calls each finished request's callback
// there, in order.
//
// stop() ends the worker without waiting for it, but for one case: a job
// whose document the print service already has whole gets a short bound
// (kEndAnswerBound) for the service's answer, on a condition the worker
// signals, never an event loop; answered within it, the job is delivered
// as finished. Otherwise the request under way is abandoned (the spooler
// closes its connection) and the worker thread is left to end by itself;
// it reports nothing more. The jobs the service does not have (the one
// under way when its document had not gone whole, and those not yet
// started) are handed back, and apart from them the one it has whole but
// did not answer for; questions are dropped, and finished requests are
// delivered. A stopped queue starts a new worker at the next request.
#pragma once

#include "platform/spooler/PrintSpooler.h"
#include "shared/Clock.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zel::platform {

class PrintQueue {
public:
    enum class Format { Raw, Pdf };

    struct Job {
        std::string printer; // empty: the default printer
        std::string path;    // the file whose bytes or document are printed
        std::string jobName; // the name the print service shows
        Format format = Format::Raw;
        // How long the print service may keep the job waiting at each step.
        std::chrono::milliseconds bound{PrintSpooler::kDefaultBound};
    };
    // Runs on the owner's thread, from deliver() or stop().
    using Done = std::function<void(const Job&, const SpoolResult&)>;
    // Called on the worker thread to have deliver() run soon on the
    // owner's thread; it must be safe to call from any thread.
    using Poster = std::function<void(std::function<void()>)>;
    // A question: runs on the worker with the spooler, bounded as the
    // question says; it keeps its answer where its answered callback finds it.
    using Question = std::function<void(PrintSpooler&)>;
    // A question's number, to give it up by; never 0.
    using Ticket = unsigned long long;
    // What stop() leaves: the jobs the print service does not have, the one
    // under way first, and the job whose whole document it has but whose
    // answer did not come within the end's bound.
    struct Left {
        std::vector<Job> notHandedOver;
        std::optional<Job> unanswered;
    };
    // How long stop() waits for the answer to a document the print service
    // has whole. A healthy service answers the end of a document in
    // milliseconds, even over a network; a second covers a busy one many
    // times over and keeps the program's end prompt.
    static constexpr std::chrono::milliseconds kEndAnswerBound{1000};
    // How long the asker waits for a question's answer: the question's
    // bound, counted on the asker's clock from when the worker takes the
    // question up. When it runs out the question is given up (as giveUp()
    // does) and notAnswered runs on the owner's thread with the words that
    // tell the user why ("the print service did not answer within 30 s").
    struct Wait {
        zel::Clock* clock = nullptr;
        std::function<void(const std::string& why)> notAnswered;
    };

    PrintQueue(std::shared_ptr<PrintSpooler> spooler, Poster post);
    // A queue without a worker: every request runs and its callback is
    // called before submit() or ask() returns. For tools and tests that
    // have no event loop.
    static std::shared_ptr<PrintQueue> immediate(std::shared_ptr<PrintSpooler> spooler);
    // Abandons the request under way at once, without stop()'s wait for an
    // answer; outcomes not yet delivered are dropped.
    ~PrintQueue();
    PrintQueue(const PrintQueue&) = delete;
    PrintQueue& operator=(const PrintQueue&) = delete;

    void submit(Job job, Done done);
    // Asks the print service on the worker, in turn with the jobs: takenUp
    // runs on the owner's thread when the worker takes the question up (its
    // bound starts then), answered once it is over. Without a spooler the
    // question is not asked and both run all the same.
    Ticket ask(std::chrono::milliseconds bound, Question question, std::function<void()> answered,
               std::function<void()> takenUp = {});
    // The same, with the asker's wait: answered runs when the answer comes
    // within it, notAnswered when it runs out first; never both.
    Ticket ask(std::chrono::milliseconds bound, Question question, std::function<void()> answered,
               Wait wait);
    // The printers and the default printer.
    Ticket listPrinters(std::chrono::milliseconds bound,
                        std::function<void(const PrinterList&)> answered,
                        std::function<void()> takenUp = {});
    Ticket listPrinters(std::chrono::milliseconds bound,
                        std::function<void(const PrinterList&)> answered, Wait wait);
    // A printer by name (empty: the default) and its margins for a paper.
    Ticket findPrinter(std::chrono::milliseconds bound, const std::string& printer,
                       double paperWidthMm, double paperHeightMm,
                       std::function<void(const PrinterSetup&)> answered,
                       std::function<void()> takenUp = {});
    Ticket findPrinter(std::chrono::milliseconds bound, const std::string& printer,
                       double paperWidthMm, double paperHeightMm,
                       std::function<void(const PrinterSetup&)> answered, Wait wait);
    // The asker no longer waits for the question: not yet taken up, it is
    // dropped unasked; under way, it is abandoned (the spooler closes its
    // connection) and the worker goes on with the next request. Neither its
    // takenUp nor its answered runs after this, nor its wait's notAnswered.
    // A question already over, or a ticket of another queue, changes
    // nothing.
    void giveUp(Ticket ticket);
    // Calls the callbacks of the requests that are over, in order.
    void deliver();
    // Ends the worker as above, waiting at most answerBound for the answer
    // to a document the print service has whole.
    Left stop(std::chrono::milliseconds answerBound = kEndAnswerBound);

    // Where the print service is, for the user; empty when unknown.
    std::string serviceName() const;
    // Requests made and not yet delivered.
    size_t pending() const;

private:
    struct Entry {
        std::optional<Job> job; // a job, or else a question
        Done done;
        SpoolResult result;
        std::chrono::milliseconds bound{PrintSpooler::kDefaultBound};
        Question question;
        // Run on the owner's thread: the answer, or (in a notice that the
        // question was taken up) takenUp.
        std::function<void()> answered;
        std::function<void()> takenUp;
        Ticket ticket = 0;
    };
    struct Shared;
    // An asker's wait under way: its timer runs from when the worker took
    // the question up.
    struct Waiting {
        std::unique_ptr<zel::Timer> deadline;
        std::function<void(const std::string& why)> notAnswered;
    };

    void enqueue(Entry entry);
    void askAs(Ticket ticket, std::chrono::milliseconds bound, Question question,
               std::function<void()> answered, std::function<void()> takenUp);
    // The typed questions: the answer kept where answered finds it.
    static std::pair<Question, std::function<void()>>
    printersQuestion(std::function<void(const PrinterList&)> answered);
    static std::pair<Question, std::function<void()>>
    printerQuestion(const std::string& printer, double paperWidthMm, double paperHeightMm,
                    std::function<void(const PrinterSetup&)> answered);
    // The asker's wait for the question with this ticket starts, ends (its
    // answer came, or it was given up) or runs out.
    void startWait(Ticket ticket, zel::Clock& clock, std::chrono::milliseconds bound);
    void endWait(Ticket ticket);
    void waitRanOut(Ticket ticket, std::chrono::milliseconds bound);
    void startWorker();
    // At the end: no further request starts, and a job whose document the
    // print service has whole is given up to `bound` to be answered.
    void awaitAnswer(std::chrono::milliseconds bound);
    // Abandons the worker: it finishes on its own and reports nothing more.
    // The requests it had not started and the outcomes not yet delivered
    // come back, and the job under way with whether the print service has
    // its document whole.
    void abandonWorker(std::deque<Entry>& notStarted, std::deque<Entry>& finished,
                       std::optional<Job>& underWay, bool* underWaySent = nullptr);
    static void work(std::shared_ptr<Shared> shared, std::shared_ptr<PrintSpooler> spooler,
                     Poster post, std::weak_ptr<PrintQueue*> owner);
    static void run(PrintSpooler* spooler, Entry& entry, const PrintSpooler::SentWhole& sent = {});

    std::shared_ptr<PrintSpooler> spooler_;
    Poster post_;
    bool immediate_ = false;
    // The state the current worker shares with the queue; a worker that
    // is abandoned keeps its own.
    std::shared_ptr<Shared> shared_;
    // Reached by the owner's posted calls only while the queue lives.
    std::shared_ptr<PrintQueue*> self_;
    bool working_ = false;
    Ticket tickets_ = 0;
    // The askers' waits, by ticket (the owner's thread only).
    std::map<Ticket, Waiting> waits_;
    // The timer of a wait that ran out, kept until the next one runs out:
    // it is not deleted inside its own tick.
    std::unique_ptr<zel::Timer> spentDeadline_;
};

} // namespace zel::platform
