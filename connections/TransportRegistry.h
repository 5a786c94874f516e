// The transports of this folder by the profile's ConnectType: 1 TCP, 2
// PicLan, 3 the modem. Connection control takes this table as it stands and
// only calls the factory of the profile's type; a new transport is one more
// row here, beside its own factory.
#pragma once

#include "connections/ModemTransport.h"
#include "connections/PicLanTransport.h"
#include "connections/TcpTransport.h"
#include "connections/Transport.h"

#include <functional>
#include <map>
#include <utility>

namespace zel::net {

// What each transport asks of the session at every attempt.
struct TransportSources {
    std::function<TcpTransport::ChunkObserver()> chunkObserver;
    std::function<PicLanContext()> picLan;
    std::function<ModemContext()> modem;
};

inline std::map<int, TransportFactory> transportFactories(Clock& clock, TransportSources sources) {
    std::map<int, TransportFactory> table;
    table[1] = tcpTransportFactory(clock, std::move(sources.chunkObserver));
    table[2] = picLanTransportFactory(clock, std::move(sources.picLan));
    table[3] = modemTransportFactory(clock, std::move(sources.modem));
    return table;
}

} // namespace zel::net
