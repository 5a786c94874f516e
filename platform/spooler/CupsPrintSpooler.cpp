// Print jobs through libcups: one IPP connection per job, the job created,
// its document streamed in blocks and closed, every step checked and every
// wait for the server bounded.
#include "platform/spooler/PrintSpooler.h"
#include "shared/Clock.h"

#include <cups/cups.h>

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

namespace zel::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::streamsize kBlockSize = 16384;
constexpr int kUsualIppPort = 631;
// How often a silent server's wait is checked against the deadline.
constexpr std::chrono::milliseconds kWaitSlice{250};

// A reason from libcups' last request on this thread: the print service's
// own text, which may end with a full stop, as a clause.
std::string lastCupsError() {
    const char* text = cupsLastErrorString();
    std::string reason = text ? reasonClause(text) : std::string();
    return reason.empty() ? "the print service refused the job" : reason;
}

// Where libcups of this thread reaches the print service, for the user:
// the server with its port when that is not the usual one, or the local
// socket's path.
std::string serviceText() {
    std::string server = cupsServer();
    if (!server.empty() && server[0] != '/' && ippPort() != kUsualIppPort)
        server += ":" + std::to_string(ippPort());
    return server;
}

class Connection;

} // namespace

// The connections of the requests under way, so that abandon() can reach
// them from another thread.
struct CupsPrintSpooler::Live {
    std::mutex mutex;
    std::vector<Connection*> connections;
};

namespace {

// One connection to the print server whose every request gets the bound:
// start() before a request sets its deadline (a question sets it once for
// all of its requests). Until it closes, it can be abandoned from another
// thread: its socket is shut down, which wakes libcups at once, and every
// wait of libcups on it ends at the next slice.
class Connection {
public:
    Connection(std::chrono::milliseconds bound, std::shared_ptr<CupsPrintSpooler::Live> live)
        : bound_(bound), live_(std::move(live)) {
        std::lock_guard<std::mutex> lock(live_->mutex);
        live_->connections.push_back(this);
    }
    ~Connection() {
        {
            std::lock_guard<std::mutex> lock(live_->mutex);
            auto& all = live_->connections;
            all.erase(std::remove(all.begin(), all.end(), this), all.end());
        }
        if (http_)
            httpClose(http_);
        if (socket_ >= 0)
            ::close(socket_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool open() {
        http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                             zel::boundMs(bound_), &cancel_);
        if (!http_)
            return false;
        const auto slice = std::min(bound_, kWaitSlice);
        httpSetTimeout(http_, std::max(0.001, slice.count() / 1000.0), keepWaiting, this);
        // A descriptor of our own for the socket: shutting it down reaches
        // the socket libcups reads, and it is never a descriptor that
        // libcups closed and the process reused.
        std::lock_guard<std::mutex> lock(live_->mutex);
        socket_ = ::fcntl(httpGetFd(http_), F_DUPFD_CLOEXEC, 0);
        if (abandoned_)
            shutDown();
        return !abandoned_;
    }
    http_t* get() const { return http_; }
    void start() { deadline_ = Clock::now() + bound_; }
    bool timedOut() const { return Clock::now() >= deadline_; }
    bool abandoned() const { return abandoned_; }
    // Why the last request failed: the bound when it ran out, the service
    // closing the connection, else libcups' reason.
    std::string reason() const {
        if (abandoned_)
            return "the request to the print service was given up";
        if (timedOut())
            return notAnsweredText(serviceText(), bound_);
        if (closedByService())
            return "the print service at " + serviceText() + " closed the connection";
        return lastCupsError();
    }
    // From any thread, with the spooler's live list locked.
    void abandon() {
        abandoned_ = true;
        cancel_ = 1; // httpConnect2 looks at it while it connects
        shutDown();
    }

private:
    // The request failed on the way (libcups has no answer to give, only a
    // stale system error) and the service had closed its side: it went
    // half-way through, or before, its answer.
    bool closedByService() const {
        const ipp_status_t status = cupsLastError();
        if (status != IPP_STATUS_ERROR_SERVICE_UNAVAILABLE && status != IPP_STATUS_ERROR_INTERNAL)
            return false;
        if (socket_ < 0)
            return false;
        pollfd p{socket_, POLLRDHUP, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }

    // libcups asks this whenever the server has kept a request waiting for
    // a slice: go on waiting until the request's deadline.
    static int keepWaiting(http_t*, void* self) {
        auto* c = static_cast<Connection*>(self);
        return !c->abandoned_ && !c->timedOut() ? 1 : 0;
    }
    void shutDown() {
        if (socket_ >= 0)
            ::shutdown(socket_, SHUT_RDWR);
    }

    std::chrono::milliseconds bound_;
    std::shared_ptr<CupsPrintSpooler::Live> live_;
    Clock::time_point deadline_ = Clock::now();
    http_t* http_ = nullptr;
    int socket_ = -1;
    std::atomic<bool> abandoned_{false};
    // Read by libcups as a plain int while it connects; set once.
    int cancel_ = 0;
};

SpoolResult failure(const std::string& printer, std::string error) {
    SpoolResult r;
    r.printer = printer;
    r.error = std::move(error);
    return r;
}

std::string unreachable() {
    return "cannot reach the print service at " + serviceText();
}

// The "Default" line of an lpoptions file: "Default name[/instance] options".
std::string lpoptionsDefault(const std::string& path) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string keyword, name;
        if (words >> keyword >> name && strcasecmp(keyword.c_str(), "Default") == 0)
            return name;
    }
    return {};
}

// The user's own default: LPDEST, PRINTER (not the generic "lp"), then the
// user's lpoptions, then the system's.
std::string userDefault() {
    if (const char* lpdest = std::getenv("LPDEST"); lpdest && *lpdest)
        return lpdest;
    if (const char* printer = std::getenv("PRINTER");
        printer && *printer && std::strcmp(printer, "lp") != 0)
        return printer;
    if (const char* home = std::getenv("HOME"); home && *home)
        if (std::string name = lpoptionsDefault(std::string(home) + "/.cups/lpoptions");
            !name.empty())
            return name;
    const char* root = std::getenv("CUPS_SERVERROOT");
    return lpoptionsDefault(std::string(root && *root ? root : "/etc/cups") + "/lpoptions");
}

// The server's default queue; empty when it has none or did not say. The
// caller sets the deadline.
std::string serverDefault(Connection& c) {
    ipp_t* response = cupsDoRequest(c.get(), ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/");
    std::string name;
    if (response) {
        if (ipp_attribute_t* a = ippFindAttribute(response, "printer-name", IPP_TAG_NAME))
            name = ippGetString(a, 0, nullptr);
        ippDelete(response);
    }
    return name;
}

// Why there is no default printer: the server did not answer, closed the
// connection, refused, or said it has none. A failed request is told as
// every other request's is, never by libcups' text alone, which is a stale
// system error when the service went away half-way.
std::string noDefaultReason(const Connection& c) {
    const ipp_status_t status = cupsLastError();
    const bool failed = status > IPP_STATUS_OK_CONFLICTING && status != IPP_STATUS_ERROR_NOT_FOUND;
    if (c.abandoned() || c.timedOut() || failed)
        return c.reason();
    return "there is no default printer";
}

std::string printerUri(const std::string& queue) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", queue.c_str());
    return uri;
}

// Create-Job on the queue; the job's number, or 0 when it was refused.
int createJob(Connection& c, const std::string& queue, const std::string& title) {
    ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printerUri(queue).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
    c.start();
    ipp_t* response = cupsDoRequest(c.get(), request, ("/printers/" + queue).c_str());
    int jobId = 0;
    if (response) {
        if (ipp_attribute_t* a = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER))
            jobId = ippGetInteger(a, 0);
        ippDelete(response);
    }
    return cupsLastError() > IPP_STATUS_OK_CONFLICTING ? 0 : jobId;
}

// Best effort, on a fresh connection: the job's own one may be stuck. Not
// when the job was given up: the program is ending.
void cancelJob(const Connection& jobs, std::chrono::milliseconds bound,
               const std::shared_ptr<CupsPrintSpooler::Live>& live, const std::string& queue,
               int jobId) {
    if (jobs.abandoned())
        return;
    Connection c(bound, live);
    c.start();
    if (!c.open())
        return;
    cupsCancelJob2(c.get(), queue.c_str(), jobId, 0);
}

// Sends the end of the document (what is still buffered and the closing
// empty chunk), which the answer's wait would otherwise send first: once it
// has gone, the print service has the whole document. False when it could
// not be sent.
bool endDocument(Connection& c) {
    return httpWrite2(c.get(), "", 0) >= 0;
}

// An integer member of a collection; -1 when it has none.
int member(ipp_t* collection, const char* name) {
    ipp_attribute_t* a = collection ? ippFindAttribute(collection, name, IPP_TAG_INTEGER) : nullptr;
    return a ? ippGetInteger(a, 0) : -1;
}

// The margins the printer names for a paper (hundredths of millimetres in
// the printer's answer): of the media it lists in that size, either way
// round within a millimetre, the one with the widest margins, so that a
// borderless variant of the size does not count for it.
void marginsForPaper(ipp_t* response, double widthMm, double heightMm, PrinterSetup& setup) {
    ipp_attribute_t* db =
        ippFindAttribute(response, "media-col-database", IPP_TAG_BEGIN_COLLECTION);
    const int w = static_cast<int>(std::lround(widthMm * 100));
    const int h = static_cast<int>(std::lround(heightMm * 100));
    constexpr int kSlack = 100;
    auto near = [](int a, int b) { return std::abs(a - b) <= kSlack; };
    int widest = -1;
    for (int i = 0; db && i < ippGetCount(db); ++i) {
        ipp_t* media = ippGetCollection(db, i);
        ipp_attribute_t* size = ippFindAttribute(media, "media-size", IPP_TAG_BEGIN_COLLECTION);
        ipp_t* dims = size ? ippGetCollection(size, 0) : nullptr;
        const int x = member(dims, "x-dimension");
        const int y = member(dims, "y-dimension");
        if (!((near(x, w) && near(y, h)) || (near(x, h) && near(y, w))))
            continue;
        const int left = member(media, "media-left-margin");
        const int top = member(media, "media-top-margin");
        const int right = member(media, "media-right-margin");
        const int bottom = member(media, "media-bottom-margin");
        if (left < 0 || top < 0 || right < 0 || bottom < 0 || left + top + right + bottom <= widest)
            continue;
        widest = left + top + right + bottom;
        setup.leftMm = left / 100.0;
        setup.topMm = top / 100.0;
        setup.rightMm = right / 100.0;
        setup.bottomMm = bottom / 100.0;
    }
}

} // namespace

CupsPrintSpooler::CupsPrintSpooler(std::string server)
    : server_(std::move(server)), live_(std::make_shared<Live>()) {}

CupsPrintSpooler::~CupsPrintSpooler() = default;

SpoolResult CupsPrintSpooler::printRawFile(const std::string& printer, const std::string& path,
                                           const std::string& jobName) {
    return printFile(printer, path, jobName, CUPS_FORMAT_RAW, {});
}

SpoolResult CupsPrintSpooler::printPdfFile(const std::string& printer, const std::string& path,
                                           const std::string& jobName) {
    return printFile(printer, path, jobName, CUPS_FORMAT_PDF, {});
}

SpoolResult CupsPrintSpooler::sendRawFile(const std::string& printer, const std::string& path,
                                          const std::string& jobName, const SentWhole& sent) {
    return printFile(printer, path, jobName, CUPS_FORMAT_RAW, sent);
}

SpoolResult CupsPrintSpooler::sendPdfFile(const std::string& printer, const std::string& path,
                                          const std::string& jobName, const SentWhole& sent) {
    return printFile(printer, path, jobName, CUPS_FORMAT_PDF, sent);
}

std::string CupsPrintSpooler::serviceName() const {
    // libcups keeps its settings per thread; reading them asks nothing of
    // the print service.
    return server_.empty() ? serviceText() : server_;
}

void CupsPrintSpooler::abandon() {
    std::lock_guard<std::mutex> lock(live_->mutex);
    for (Connection* c : live_->connections)
        c->abandon();
}

std::string CupsPrintSpooler::defaultPrinterName() {
    if (!server_.empty())
        cupsSetServer(server_.c_str());
    if (std::string name = userDefault(); !name.empty())
        return name;
    Connection c(bound(), live_);
    c.start();
    return c.open() ? serverDefault(c) : std::string();
}

PrinterList CupsPrintSpooler::listPrinters() {
    if (!server_.empty())
        cupsSetServer(server_.c_str());
    PrinterList list;
    Connection c(bound(), live_);
    c.start(); // one bound for the whole question
    if (!c.open()) {
        list.error = c.abandoned() ? c.reason() : unreachable();
        return list;
    }
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    static const char* const kWanted[] = {"printer-name"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr,
                  kWanted);
    ipp_t* response = cupsDoRequest(c.get(), request, "/");
    const ipp_status_t status = cupsLastError();
    if (response) {
        for (ipp_attribute_t* a = ippFindAttribute(response, "printer-name", IPP_TAG_NAME); a;
             a = ippFindNextAttribute(response, "printer-name", IPP_TAG_NAME))
            list.printers.push_back(ippGetString(a, 0, nullptr));
        ippDelete(response);
    }
    // A server without printers says so with "not found".
    if (!response || (status > IPP_STATUS_OK_CONFLICTING && status != IPP_STATUS_ERROR_NOT_FOUND)) {
        list.printers.clear();
        list.error = c.reason();
        return list;
    }
    list.defaultPrinter = userDefault();
    if (list.defaultPrinter.empty()) {
        list.defaultPrinter = serverDefault(c);
        if (list.defaultPrinter.empty() && (c.abandoned() || c.timedOut())) {
            list.printers.clear();
            list.error = c.reason();
            return list;
        }
    }
    list.ok = true;
    return list;
}

PrinterSetup CupsPrintSpooler::printerSetup(const std::string& printer, double paperWidthMm,
                                            double paperHeightMm) {
    if (!server_.empty())
        cupsSetServer(server_.c_str());
    PrinterSetup setup;
    Connection c(bound(), live_);
    c.start(); // one bound for the whole question
    if (!c.open()) {
        setup.error = c.abandoned() ? c.reason() : unreachable();
        return setup;
    }
    std::string name = printer.empty() ? userDefault() : printer;
    if (name.empty()) {
        name = serverDefault(c);
        if (name.empty()) {
            setup.error = noDefaultReason(c);
            return setup;
        }
    }
    setup.printer = name;
    const std::string queue = queueOf(name);
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printerUri(queue).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    static const char* const kWanted[] = {"printer-name", "media-col-database"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                  kWanted);
    ipp_t* response = cupsDoRequest(c.get(), request, "/");
    const ipp_status_t status = cupsLastError();
    if (response && status <= IPP_STATUS_OK_CONFLICTING)
        marginsForPaper(response, paperWidthMm, paperHeightMm, setup);
    if (response)
        ippDelete(response);
    if (status == IPP_STATUS_ERROR_NOT_FOUND && !c.abandoned() && !c.timedOut())
        setup.error = "there is no printer named " + name;
    else if (!response || status > IPP_STATUS_OK_CONFLICTING)
        setup.error = c.reason();
    setup.ok = setup.error.empty();
    return setup;
}

SpoolResult CupsPrintSpooler::printFile(const std::string& printer, const std::string& path,
                                        const std::string& jobName, const char* format,
                                        const SentWhole& sent) {
    if (!server_.empty())
        cupsSetServer(server_.c_str());
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return failure(printer, "cannot read " + path + ": " + std::strerror(errno));

    Connection c(bound(), live_);
    c.start();
    if (!c.open())
        return failure(printer, c.abandoned() ? c.reason() : unreachable());
    std::string name = printer.empty() ? userDefault() : printer;
    if (name.empty()) {
        name = serverDefault(c);
        if (name.empty())
            return failure(printer, noDefaultReason(c));
    }
    const std::string queue = queueOf(name);

    int jobId = createJob(c, queue, jobName);
    if (jobId <= 0)
        return failure(name, c.reason());
    // Best effort: the job is cancelled where its document did not go whole.
    auto cancelled = [&](std::string error) {
        cancelJob(c, bound(), live_, queue, jobId);
        return failure(name, std::move(error));
    };

    c.start();
    if (cupsStartDocument(c.get(), queue.c_str(), jobId, jobName.c_str(), format, 1) !=
        HTTP_STATUS_CONTINUE)
        return cancelled(c.reason());
    char block[kBlockSize];
    bool written = true;
    while (written && in) {
        in.read(block, kBlockSize);
        std::streamsize got = in.gcount();
        c.start(); // each block is one wait for the server to take it
        if (got > 0)
            written = cupsWriteRequestData(c.get(), block, static_cast<size_t>(got)) ==
                      HTTP_STATUS_CONTINUE;
    }
    if (!written)
        return cancelled(c.reason());
    bool readAll = in.eof() && !in.bad();
    c.start();
    if (readAll) {
        if (!endDocument(c))
            return cancelled(c.reason());
        if (sent)
            sent(); // the service has it whole; its answer is still to come
    }
    ipp_status_t status = cupsFinishDocument(c.get(), queue.c_str());
    if (!readAll || status > IPP_STATUS_OK_CONFLICTING)
        return cancelled(!readAll ? "reading " + path + " failed" : c.reason());
    SpoolResult r;
    r.ok = true;
    r.jobId = jobId;
    r.printer = name;
    return r;
}

} // namespace zel::platform
