// The one way the send path reaches whichever transport is open, and the
// core of sending a text to the database host.
//
// Plain C++ (no Qt). The full send path adds chunking, the send timer and
// the session log in front of sendTermDataCore.
#pragma once

#include <string>

namespace zel {

// The open transport as the send path sees it (socket, PicLan or serial
// line): it takes one text and sends it as it is.
class TermTransport {
public:
    virtual ~TermTransport() = default;
    virtual void sendData(const std::string& text) = 0;
};

// Sends sData whole on the transport while connected; an empty text sends
// nothing, and text while not connected (or with no transport) is dropped.
void sendTermDataCore(const std::string& sData, bool connected, TermTransport* transport);

} // namespace zel
