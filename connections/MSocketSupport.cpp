/*
 * Keeps the process-wide socket service for CSocket: a registry of watched descriptors with their
 * read and write notifiers, host-name lookups run on detached threads, and the table that turns
 * system errors into socket error numbers and texts. RegisterSocket creates disabled notifiers,
 * WatchSocket turns them on and off, and readiness reaches CSocket::SocketReady only while the
 * registration it was made for still stands. ResolveHost starts a thread whose reply is queued to
 * the application object and handed to the owner through PostGetHostEvent, if the lookup is still
 * recorded. The service object is created on first use and deleted later once no socket and no
 * lookup remain. Failures are kept in one last-error slot, read with LastError.
 */
#include "connections/MSocketSupport.h"

#include "connections/CSocket.h"
#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/ZelError.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <thread>

using zel::net::CSocket;

namespace zel::MSocketSupport {

namespace {

// The largest UDP payload over IPv4.
constexpr int32_t kMaxDatagram = 65507;

// One registration. The serial tells apart registrations that reuse the same descriptor number;
// each registration takes a fresh one from gNextSerial.
struct Watched {
    CSocket* owner = nullptr;
    uint64_t serial = 0;
    // Owned by the service object; deleted later, never inside their own signal.
    QSocketNotifier* reader = nullptr;
    QSocketNotifier* writer = nullptr;
};

// The socket that asked for an outstanding lookup, kept under its task number in
// SocketService::lookups.
struct Lookup {
    CSocket* owner = nullptr;
};

// The object that receives every readiness notification and lookup reply
// on the GUI thread. It lives from the first registration to the removal
// of the last one.
class SocketService : public QObject {
public:
    // Keyed by descriptor; RegisterSocket refuses a second entry for the same one.
    std::map<int, Watched> sockets;
    std::map<int32_t, Lookup> lookups;
};

// One slot for the whole process, overwritten by every record call.
RecordedError gLastError;
// InitWinsockService calls minus CleanupWinsockService calls, never below zero.
int gUsers = 0;
bool gStarted = false;
uint64_t gNextSerial = 1;
// Kept positive so that 0 stays free as ResolveHost's failure return.
int32_t gNextLookup = 1;
SocketService* gService = nullptr;

// Shared with lookup threads, which may outlive everything else: allocated
// once and never freed, so a late thread never touches a destroyed mutex.
struct LookupGate {
    std::mutex mutex;
    bool open = true; // cleared when the application object goes away
};
// Built on first call; the static's initialisation is thread-safe by language rule, so lookup
// threads and the GUI thread share one gate.
LookupGate* gate() {
    static LookupGate* g = new LookupGate;
    return g;
}

// Runs from qAddPostRoutine as the application object goes away; since runLookup checks and posts
// under the same mutex, a thread either posts before this or sees the gate closed.
void closeGate() {
    std::lock_guard<std::mutex> lock(gate()->mutex);
    gate()->open = false;
}

void record(int number, const std::string& source) {
    gLastError = {number, GetErrorDescription(number), source};
}

SocketService* service() {
    if (!gService)
        gService = new SocketService;
    return gService;
}

// deleteLater, because this may run inside a slot whose context is the service; clearing gService
// at once lets the next registration build a new object. The notifiers are its children and go
// with it.
void dropServiceWhenIdle() {
    if (gService && gService->sockets.empty() && gService->lookups.empty()) {
        gService->deleteLater();
        gService = nullptr;
    }
}

// Disabled and disconnected at once so no further activation reaches the lambda; deleted later
// because it may be the notifier whose signal is being handled.
void retire(QSocketNotifier* n) {
    if (!n)
        return;
    n->setEnabled(false);
    QObject::disconnect(n, nullptr, nullptr, nullptr);
    n->deleteLater();
}

// Finds the owner of a descriptor, only while the registration that a
// notification was made for still stands.
CSocket* ownerOf(int fd, uint64_t serial) {
    if (!gService)
        return nullptr;
    auto it = gService->sockets.find(fd);
    if (it == gService->sockets.end() || it->second.serial != serial)
        return nullptr;
    return it->second.owner;
}

void deliverReadiness(int fd, uint64_t serial, bool readable) {
    if (CSocket* owner = ownerOf(fd, serial))
        owner->SocketReady(readable);
}

void deliverLookup(int32_t task, uint32_t address, std::string name, int error) {
    if (!gService)
        return;
    auto it = gService->lookups.find(task);
    if (it == gService->lookups.end())
        return; // its socket went away meanwhile
    CSocket* owner = it->second.owner;
    // Erased before the call, so the owner may start another lookup from inside it without that
    // entry being removed afterwards.
    gService->lookups.erase(it);
    // The owner hears of the reply after the lookup is forgotten, so that
    // it may start another one from inside the call.
    // Dropped, as every failure inside a notification is.
    zel::resumeAfterError("MSocketSupport.lookupDone", [&] {
        // On failure the owner gets task 0, address 0 and an empty name along with the error.
        if (error != 0)
            owner->PostGetHostEvent(0, 0, std::string(), error);
        else
            owner->PostGetHostEvent(task, address, name, error);
    });
    dropServiceWhenIdle();
}

// Runs on a detached thread and touches only its arguments and the gate, never gService. Asks for
// IPv4 only and uses the first result.
void runLookup(int32_t task, std::string host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* res = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
    // Saved straight away: with EAI_SYSTEM the reason is in errno, which later calls may change.
    int saved = errno;
    uint32_t address = 0;
    std::string name;
    int error = 0;
    if (rc == 0 && res) {
        // Kept in network byte order, as s_addr holds it.
        address = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
        name = res->ai_canonname ? res->ai_canonname : host;
    } else {
        error = ErrorFromLookup(rc, saved);
    }
    if (res)
        freeaddrinfo(res);
    // The lock covers both the check and the post, so closeGate cannot run between them.
    std::lock_guard<std::mutex> lock(gate()->mutex);
    QCoreApplication* app = QCoreApplication::instance();
    if (!gate()->open || !app)
        return;
    // Queued to the application object, so deliverLookup runs on the GUI thread.
    QMetaObject::invokeMethod(
        app, [task, address, name, error] { deliverLookup(task, address, name, error); },
        Qt::QueuedConnection);
}

} // namespace

const RecordedError& LastError() {
    return gLastError;
}

void RecordError(int number, const std::string& source) {
    record(number, source);
}

// Returns the largest datagram size to the caller.
int32_t InitWinsockService() {
    ++gUsers;
    gStarted = true;
    return kMaxDatagram;
}

void CleanupWinsockService() {
    if (gUsers > 0)
        --gUsers;
    // Registered sockets keep the service marked started even when no user remains.
    if (gUsers == 0 && RegisteredCount() == 0)
        gStarted = false;
}

bool IsStarted() {
    return gStarted;
}

// Notifiers start disabled; WatchSocket decides what is watched. A negative descriptor or null
// owner is recorded as kErrNotSocket, a descriptor already registered as kErrInterrupted, both
// returning false.
bool RegisterSocket(int fd, CSocket* owner) {
    if (fd < 0 || !owner) {
        record(kErrNotSocket, "MSocketSupport.RegisterSocket");
        return false;
    }
    SocketService* svc = service();
    if (svc->sockets.count(fd)) {
        record(kErrInterrupted, "MSocketSupport.RegisterSocket");
        return false;
    }
    Watched w;
    w.owner = owner;
    w.serial = gNextSerial++;
    w.reader = new QSocketNotifier(fd, QSocketNotifier::Read, svc);
    w.writer = new QSocketNotifier(fd, QSocketNotifier::Write, svc);
    w.reader->setEnabled(false);
    w.writer->setEnabled(false);
    // Copied into the lambdas so readiness for this registration never reaches a later one on the
    // same descriptor.
    uint64_t serial = w.serial;
    QObject::connect(w.reader, &QSocketNotifier::activated, svc,
                     [fd, serial] { deliverReadiness(fd, serial, true); });
    QObject::connect(w.writer, &QSocketNotifier::activated, svc,
                     [fd, serial] { deliverReadiness(fd, serial, false); });
    svc->sockets[fd] = w;
    return true;
}

bool UnregisterSocket(int fd) {
    if (!gService || fd < 0)
        return false;
    auto it = gService->sockets.find(fd);
    if (it == gService->sockets.end())
        return false;
    retire(it->second.reader);
    retire(it->second.writer);
    CSocket* owner = it->second.owner;
    gService->sockets.erase(it);
    // A lookup made by this socket has lost its asker.
    for (auto l = gService->lookups.begin(); l != gService->lookups.end();) {
        if (l->second.owner == owner)
            l = gService->lookups.erase(l);
        else
            ++l;
    }
    dropServiceWhenIdle();
    return true;
}

// Unknown descriptors are ignored; a notifier is touched only when its state must change.
void WatchSocket(int fd, bool read, bool write) {
    if (!gService)
        return;
    auto it = gService->sockets.find(fd);
    if (it == gService->sockets.end())
        return;
    if (it->second.reader->isEnabled() != read)
        it->second.reader->setEnabled(read);
    if (it->second.writer->isEnabled() != write)
        it->second.writer->setEnabled(write);
}

// Queues a write notification for a later pass of the event loop instead of calling the owner now;
// the captured serial drops it if the socket was unregistered or its descriptor re-registered
// meanwhile.
void PostWriteEvent(int fd) {
    if (!gService)
        return;
    auto it = gService->sockets.find(fd);
    if (it == gService->sockets.end())
        return;
    uint64_t serial = it->second.serial;
    QMetaObject::invokeMethod(
        gService,
        [fd, serial] {
            CSocket* owner = ownerOf(fd, serial);
            // Dropped, as every failure inside a notification is.
            zel::resumeAfterError("MSocketSupport.postWrite", [&] {
                if (owner)
                    owner->PostSocketEvent(kFdWrite, 0);
            });
        },
        Qt::QueuedConnection);
}

int RegisteredCount() {
    return gService ? static_cast<int>(gService->sockets.size()) : 0;
}

// Returns a positive task number, or 0 with the error recorded. The post routine is added once, on
// the first call.
int32_t ResolveHost(const std::string& hostName, CSocket* owner) {
    static bool gateHooked = false;
    if (!gateHooked) {
        // Lookups still running when the application object goes away must
        // not post to it.
        qAddPostRoutine(closeGate);
        gateHooked = true;
    }
    // Without an application object no reply could be delivered.
    if (!QCoreApplication::instance()) {
        record(kErrInterrupted, "MSocketSupport.ResolveHost");
        return 0;
    }
    SocketService* svc = service();
    // One outstanding lookup per socket: a newer one replaces the older.
    for (auto l = svc->lookups.begin(); l != svc->lookups.end();) {
        if (l->second.owner == owner)
            l = svc->lookups.erase(l);
        else
            ++l;
    }
    int32_t task = gNextLookup++;
    // Restarted at 1 once it is no longer positive.
    if (gNextLookup <= 0)
        gNextLookup = 1;
    try {
        std::thread(runLookup, task, hostName).detach();
    } catch (const std::system_error&) {
        record(10055, "MSocketSupport.ResolveHost");
        dropServiceWhenIdle();
        return 0;
    }
    // Recorded only after the thread started; the reply is queued to the GUI thread, so it cannot
    // be handled before this entry exists.
    svc->lookups[task] = Lookup{owner};
    return task;
}

// Only forgets the task; the thread runs on and its reply is dropped.
void CancelLookup(int32_t taskHandle) {
    if (!gService)
        return;
    gService->lookups.erase(taskHandle);
    dropServiceWhenIdle();
}

int PendingLookups() {
    return gService ? static_cast<int>(gService->lookups.size()) : 0;
}

namespace {

// The socket errors: the system's errno values (at most two) that stand for
// each, its number and its text. An errno outside the table is reported as
// 10107 (system call failure).
struct SocketError {
    int errnos[2];
    int number;
    const char* text;
};
// Rows written with {} have both errnos zero; ErrorFromErrno never looks them up for errno 0, so
// they are reached only by number.
const SocketError kSocketErrors[] = {
    {{EINTR}, 10004, "Interrupted function call."},
    {{EACCES, EPERM}, 10013, "Permission denied."},
    {{EFAULT}, 10014, "Bad address."},
    {{EINVAL}, 10022, "Invalid argument."},
    {{EMFILE, ENFILE}, 10024, "Too many open files."},
    {{EAGAIN}, 10035, "Resource temporarily unavailable."},
    {{EINPROGRESS}, 10036, "Operation now in progress."},
    {{EALREADY}, 10037, "Operation already in progress."},
    {{ENOTSOCK, EBADF}, 10038, "Socket operation on nonsocket."},
    {{EDESTADDRREQ}, 10039, "Destination address required."},
    {{EMSGSIZE}, 10040, "Message too long."},
    {{EPROTOTYPE}, 10041, "Protocol wrong type for socket."},
    {{ENOPROTOOPT}, 10042, "Bad protocol option."},
    {{EPROTONOSUPPORT}, 10043, "Protocol not supported."},
    {{ESOCKTNOSUPPORT}, 10044, "Socket type not supported."},
    {{EOPNOTSUPP}, 10045, "Operation not supported."},
    {{EPFNOSUPPORT}, 10046, "Protocol family not supported."},
    {{EAFNOSUPPORT}, 10047, "Address family not supported by protocol family."},
    {{EADDRINUSE}, 10048, "Address already in use."},
    {{EADDRNOTAVAIL}, 10049, "Cannot assign requested address."},
    {{ENETDOWN}, 10050, "Network is down."},
    {{ENETUNREACH}, 10051, "Network is unreachable."},
    {{ENETRESET}, 10052, "Network dropped connection on reset."},
    {{ECONNABORTED, EPIPE}, 10053, "Software caused connection abort."},
    {{ECONNRESET}, 10054, "Connection reset by peer."},
    {{ENOBUFS, ENOMEM}, 10055, "No buffer space available."},
    {{EISCONN}, 10056, "Socket is already connected."},
    {{ENOTCONN}, 10057, "Socket is not connected."},
    {{ESHUTDOWN}, 10058, "Cannot send after socket shutdown."},
    {{ETIMEDOUT}, 10060, "Connection timed out."},
    {{ECONNREFUSED}, 10061, "Connection refused."},
    {{EHOSTDOWN}, 10064, "Host is down."},
    {{EHOSTUNREACH}, 10065, "No route to host."},
    {{EUSERS}, 10067, "Too many processes."},
    {{}, 10091, "Network subsystem is unavailable."},
    {{}, 10092, "Winsock.dll version out of range."},
    {{}, 10093, "Successful WSAStartup not yet performed."},
    {{}, 10101, "Graceful shutdown in progress."},
    {{}, 10107, "System call failure."},
    {{}, 10109, "Class type not found."},
    {{}, 11001, "Host not found."},
    {{}, 11002, "Nonauthoritative host not found."},
    {{}, 11003, "This is a nonrecoverable error."},
    {{}, 11004, "Valid name, no data record of requested type."},
};

} // namespace

// Linear search; a number not in the table gives "Unknown error.".
std::string GetErrorDescription(int number) {
    for (const SocketError& row : kSocketErrors)
        if (row.number == number)
            return row.text;
    return "Unknown error.";
}

// The first row naming e wins, e.g. EBADF gives 10038; 0 or an unlisted errno gives 10107.
int ErrorFromErrno(int e) {
    if (e != 0)
        for (const SocketError& row : kSocketErrors)
            if (row.errnos[0] == e || row.errnos[1] == e)
                return row.number;
    return 10107;
}

// Maps getaddrinfo results, e.g. EAI_NONAME gives 11001; EAI_SYSTEM defers to the saved errno and
// any unlisted code gives 11003.
int ErrorFromLookup(int rc, int savedErrno) {
    switch (rc) {
    case 0:
        return 0;
    case EAI_NONAME:
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
        return 11001;
    case EAI_AGAIN:
        return 11002;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return 11004;
#endif
    case EAI_MEMORY:
        return 10055;
    case EAI_FAMILY:
        return 10047;
    case EAI_SYSTEM:
        return ErrorFromErrno(savedErrno);
    default:
        return 11003;
    }
}

// Example: 40000 becomes 40000 - 65536 = -25536; 70000 or -1 throws overflow.
int16_t UnsignedToInteger(int32_t value) {
    if (value < 0 || value > 65535)
        throw zel::ZelError(zel::kErrOverflow, "Overflow", "MSocketSupport.UnsignedToInteger");
    return static_cast<int16_t>(value >= 32768 ? value - 65536 : value);
}

// Inverse of UnsignedToInteger: -25536 becomes 40000.
int32_t IntegerToUnsigned(int16_t value) {
    return value < 0 ? value + 65536 : value;
}

} // namespace zel::MSocketSupport
