// The search for the modem among the serial ports (FindModem with its
// probes) and the detection window's side of it. Qt Core only: the window
// is a thin view behind ModemDetectionView, made by the program's window
// side; without one the search still runs, but a choice between ports
// cannot be made.
//
// The search probes COM10 down to COM1 (each port's device from the
// CommPorts mapping): "AT" and a carriage return at "9600,n,8,1", one
// second (counted in whole seconds) for the answer "OK". A port whose
// answer is anything else, none, or that cannot be opened is taken off the
// list. Exactly one port left is used at once; otherwise the window asks
// the user, and the choice (or its refusal) ends the search.
#pragma once

#include "connections/ModemWait.h"
#include "platform/serial/SerialLine.h"
#include "shared/Clock.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zel::net {

// What the window tells the search.
class ModemDetectionListener {
public:
    virtual ~ModemDetectionListener() = default;
    // cmdOk with the entry selected (its index in the list).
    virtual void detectionOk(int index) = 0;
    // cmdCancel.
    virtual void detectionCancel() = 0;
    // The window was closed in another way (its close box, the desktop).
    virtual void detectionClosed() = 0;
};

// frmAutoDetectModem as the search drives it. Destroying the view unloads
// the window.
class ModemDetectionView {
public:
    virtual ~ModemDetectionView() = default;
    virtual void setListener(ModemDetectionListener* listener) = 0;
    // Combo1's entries, filled when the window loads.
    virtual void setPorts(const std::vector<std::string>& names) = 0;
    virtual void removePort(int index) = 0;
    virtual void selectPort(int index) = 0;
    // lblStatus.
    virtual void setStatusText(const std::string& text) = 0;
    // cmdOk, cmdCancel, Combo1 and Label1 together.
    virtual void setChoiceVisible(bool visible) = 0;
    // Shown while searching; the user can close it.
    virtual void showSearching() = 0;
    // Shown for the user's choice, in front of the program's windows; the
    // answer comes through the listener.
    virtual void showChoice() = 0;
    virtual void hideWindow() = 0;
};

inline constexpr const char* kMoreThanOneModemText =
    "There is more than one Modem on this computer.  Please select which Communication "
    "Port you want to use below.";

class ModemDetector : private ModemDetectionListener {
public:
    static constexpr int kProbeSeconds = 1;
    // found: a port was found or chosen; port: its number.
    using OnDone = std::function<void(bool found, int port)>;

    // `deviceOf` gives a COM port's device (empty: it cannot be opened).
    // `view` may be null (no window side).
    ModemDetector(Clock& clock, std::function<std::string(int port)> deviceOf,
                  serial::SerialLineOptions lineOptions, std::unique_ptr<ModemDetectionView> view);
    ~ModemDetector() override;

    // Starts the search; onDone runs once, when it has ended (never from
    // inside this call). It may destroy the detector.
    void findModem(OnDone onDone);
    // Stops a running search or choice and closes the window; onDone is
    // not called.
    void cancel();
    bool running() const { return running_; }
    // The running probe's wait (tests drive the clock by it).
    const ModemWait& wait() const { return wait_; }
    // The ports still on the list.
    std::vector<int> ports() const;

private:
    struct Entry {
        std::string name;
        int port;
    };
    void probe(int index);
    void probeAnswered(int index, const std::string& word);
    void searchDone();
    void end(bool found, int port);
    void lineInput();

    // ModemDetectionListener
    void detectionOk(int index) override;
    void detectionCancel() override;
    void detectionClosed() override;

    Clock& clock_;
    std::function<std::string(int)> deviceOf_;
    std::unique_ptr<ModemDetectionView> view_;
    serial::SerialLine line_;
    ModemWait wait_;
    std::vector<Entry> entries_;
    std::unique_ptr<Timer> next_;
    int nextIndex_ = -1;
    bool running_ = false;
    bool abort_ = false;
    bool choosing_ = false;
    OnDone onDone_;
};

} // namespace zel::net
