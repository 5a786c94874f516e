// The settings of a serial line as users write them in a profile: speed,
// parity letter, data bits and stop bits joined by commas ("9600,n,8,1"),
// and how they become a termios configuration.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <termios.h>

namespace zel::serial {

enum class Parity { none, even, odd, mark, space };

struct SerialSettings {
    int speed = 9600;
    Parity parity = Parity::none;
    int dataBits = 8;
    int stopBits = 1;

    bool operator==(const SerialSettings&) const = default;
};

// Flow control, numbered as the profile's handshaking values are.
enum class Handshaking { none = 0, xonXoff = 1, rtsCts = 2, rtsCtsXonXoff = 3 };

// The text every setting falls back to.
inline constexpr const char* kDefaultSettingsText = "9600,n,8,1";

// Reads "speed,parity,data,stop". Blanks around a field are allowed and the
// parity letter may be either case. Nothing for a text this line cannot
// carry: a missing or extra field, a speed termios has no constant for,
// data bits outside 5 to 8, stop bits other than 1 and 2, a parity other
// than n, e, o, m and s.
std::optional<SerialSettings> parseSettings(std::string_view text);

// The settings of a profile's text; a text parseSettings refuses gives the
// default settings, and the reason goes to `log` (standard error when none
// is given).
SerialSettings settingsOrDefault(std::string_view text,
                                 const std::function<void(const std::string&)>& log = {});

// The termios speed constant of a speed in bits per second, or B0 when
// there is none.
speed_t speedConstant(int speed);

// A raw line with these settings and flow control: no echo, no line
// editing, no translation of any byte; the receiver on; modem status
// ignored (a line that is opened does not wait for carrier); reads of
// whatever has come (the descriptor does not block).
void applySettings(termios& t, const SerialSettings& settings, Handshaking handshaking);

} // namespace zel::serial
