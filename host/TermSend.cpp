/*
 * Passes each nonempty text unchanged to the transport, only while connected.
 */
#include "TermSend.h"

namespace zel {

void sendTermDataCore(const std::string& sData, bool connected, TermTransport* transport) {
    if (sData.empty() || !connected || !transport)
        return;
    transport->sendData(sData);
}

} // namespace zel
