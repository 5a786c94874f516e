// SIGTERM, SIGHUP and SIGINT as ordinary events of the event loop: the
// handler only writes the signal's number into a pipe, and a socket
// notifier on the other end reports it, so that the shutdown itself runs
// outside the handler.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace zel {

class ShutdownSignals : public QObject {
    Q_OBJECT
public:
    explicit ShutdownSignals(QObject* parent = nullptr);
    ~ShutdownSignals() override;

signals:
    void received(int signalNumber);

private:
    void readPipe();
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace zel
