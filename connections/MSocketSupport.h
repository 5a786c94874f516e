// What every socket of the process shares: the registration table that
// leads a readiness notification back to the CSocket it belongs to, the
// asynchronous host-name lookup, and the Winsock-style error numbers and
// texts that the rest of the program shows to the user.
//
// Sockets are POSIX non-blocking descriptors watched by QSocketNotifier on
// the GUI thread. Name lookups run on a short-lived worker thread each; the
// result is posted back to the GUI thread and dropped there when the socket
// that asked is gone. Nothing here ever waits for a lookup.
#pragma once

#include <cstdint>
#include <string>

namespace zel::net {
class CSocket;
}

namespace zel::MSocketSupport {

using zel::net::CSocket;

// Notification codes, as the socket's owner receives them.
constexpr int kFdRead = 1;
constexpr int kFdWrite = 2;
constexpr int kFdAccept = 8;
constexpr int kFdConnect = 16;
constexpr int kFdClose = 32;

// Error numbers used by name.
constexpr int kErrInterrupted = 10004;
constexpr int kErrWouldBlock = 10035;
constexpr int kErrNotSocket = 10038;
constexpr int kErrAddrNotAvail = 10049;
constexpr int kErrConnAborted = 10053;
constexpr int kErrConnReset = 10054;
constexpr int kErrTimedOut = 10060;
constexpr int kErrConnRefused = 10061;
constexpr int kErrHostNotFound = 11001;

// The error that RegisterSocket or ResolveHost stored when it failed.
struct RecordedError {
    int number = 0;
    std::string description;
    std::string source;
};
const RecordedError& LastError();
void RecordError(int number, const std::string& source);

// Counts the sockets that use the service; returns the largest datagram
// payload. The first call starts the service, later calls only count.
int32_t InitWinsockService();
void CleanupWinsockService();
bool IsStarted();

// Starts watching a descriptor for its owner. Nothing is watched until
// WatchSocket says so. Returns false (error recorded) on failure.
bool RegisterSocket(int fd, CSocket* owner);
// Stops watching and forgets the descriptor; pending notifications for it
// are dropped. Returns false when it was not registered.
bool UnregisterSocket(int fd);
// Which readiness the owner wants to hear about now.
void WatchSocket(int fd, bool read, bool write);
// Queues a write notification for the descriptor, handled later from the
// event loop (the notice that a whole send buffer has gone out).
void PostWriteEvent(int fd);
// Number of registered descriptors (for tests).
int RegisteredCount();

// Starts a lookup of an IPv4 address for hostName on behalf of owner.
// Returns a task handle (> 0), or 0 with the error recorded. The reply
// reaches owner->PostGetHostEvent later, unless CancelLookup or the
// owner's unregistering came first.
int32_t ResolveHost(const std::string& hostName, CSocket* owner);
void CancelLookup(int32_t taskHandle);
int PendingLookups();

// The user-facing text of an error number ("Unknown error." for numbers
// without one).
std::string GetErrorDescription(int number);
// errno to error number.
int ErrorFromErrno(int e);
// getaddrinfo's result (and errno for EAI_SYSTEM) to error number.
int ErrorFromLookup(int rc, int savedErrno);

// Port numbers: 0..65535 to the signed 16-bit form with the same bits
// (raises overflow outside that range), and back.
int16_t UnsignedToInteger(int32_t value);
int32_t IntegerToUnsigned(int16_t value);

} // namespace zel::MSocketSupport
