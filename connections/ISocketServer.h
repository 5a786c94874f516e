// The listener that a CSocket reports to. The owner hands itself to the
// socket with SetCallback(index, this); every notification carries that
// index back, so one listener can tell several sockets apart.
#pragma once

#include <cstdint>
#include <string>

namespace zel::net {

class ISocketServer {
public:
    // {C13CC0DD-9A40-4562-BF66-6B8071F5AC1A}
    static constexpr const char* kIid = "{C13CC0DD-9A40-4562-BF66-6B8071F5AC1A}";

    // The peer closed the connection; received data was reported first.
    virtual void OnClose(int16_t Index) = 0;
    // The connection stands.
    virtual void OnConnect(int16_t Index) = 0;
    // A listening socket has a connection waiting; requestID is its handle
    // for Accept.
    virtual void OnConnectionRequest(int16_t Index, int32_t requestID) = 0;
    // bytesTotal bytes wait in the socket's receive buffer.
    virtual void OnDataArrival(int16_t Index, int32_t bytesTotal) = 0;
    // The connection failed or was lost; the socket is already gone.
    virtual void OnError(int16_t Index, int16_t Number, std::string& Description, int32_t Scode,
                         const std::string& Source, const std::string& HelpFile,
                         int32_t HelpContext, bool& CancelDisplay) = 0;
    // Everything given to SendData has been accepted by the system.
    virtual void OnSendComplete(int16_t Index) = 0;
    virtual void OnSendProgress(int16_t Index, int32_t bytesSent, int32_t bytesRemaining) = 0;

protected:
    ~ISocketServer() = default;
};

} // namespace zel::net
