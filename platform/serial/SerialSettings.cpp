/*
 * Turns the profile's "speed,parity,data,stop" text into SerialSettings, and SerialSettings into a
 * raw termios configuration. fields splits the text at commas and trims each piece. parseSettings
 * checks the count, the ranges and the speed against the kSpeeds table through speedConstant.
 * settingsOrDefault logs and falls back to the defaults when parsing fails. applySettings starts
 * from cfmakeraw, then clears and sets the flag bits.
 */
#include "platform/serial/SerialSettings.h"

#include "shared/WholeNumber.h"

#include <cctype>
#include <cstdio>
#include <utility>
#include <vector>

namespace zel::serial {

namespace {

// isspace is given unsigned char values, since a negative char would be outside its range.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

std::optional<int> wholeNumber(std::string_view s) {
    const auto value = parseWholeNumber(s, wholeNumberRuleFor<int>(kAnyWhitespace, false));
    return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}

struct SpeedEntry {
    int speed;
    speed_t constant;
};

// The speeds termios names. Speeds some serial controls offer beyond these
// (14400, 28800, 56000, 128000, 256000) have no constant and fall back.
constexpr SpeedEntry kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},         {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},         {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},       {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},   {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000},
};

// Always returns at least one field: "" gives one empty field, and "9600,n,8,1," gives five (the
// last one empty), which parseSettings then refuses.
std::vector<std::string_view> fields(std::string_view text) {
    std::vector<std::string_view> out;
    for (;;) {
        const size_t comma = text.find(',');
        out.push_back(trimmed(text.substr(0, comma)));
        if (comma == std::string_view::npos)
            return out;
        text.remove_prefix(comma + 1);
    }
}

} // namespace

// A linear scan of the table; B0 marks a speed with no constant (14400 gives B0).
speed_t speedConstant(int speed) {
    for (const SpeedEntry& e : kSpeeds) {
        if (e.speed == speed)
            return e.constant;
    }
    return B0;
}

std::optional<SerialSettings> parseSettings(std::string_view text) {
    const std::vector<std::string_view> f = fields(text);
    // The parity field must be one letter after trimming, so "none" or "" is refused here.
    if (f.size() != 4 || f[1].size() != 1)
        return std::nullopt;
    SerialSettings s;
    const std::optional<int> speed = wholeNumber(f[0]);
    const std::optional<int> data = wholeNumber(f[2]);
    const std::optional<int> stop = wholeNumber(f[3]);
    if (!speed || speedConstant(*speed) == B0 || !data || *data < 5 || *data > 8 || !stop ||
        (*stop != 1 && *stop != 2))
        return std::nullopt;
    s.speed = *speed;
    s.dataBits = *data;
    s.stopBits = *stop;
    // tolower lets 'N' and 'n' both mean no parity.
    switch (std::tolower(static_cast<unsigned char>(f[1][0]))) {
    case 'n':
        s.parity = Parity::none;
        break;
    case 'e':
        s.parity = Parity::even;
        break;
    case 'o':
        s.parity = Parity::odd;
        break;
    case 'm':
        s.parity = Parity::mark;
        break;
    case 's':
        s.parity = Parity::space;
        break;
    default:
        return std::nullopt;
    }
    return s;
}

// SerialSettings{} holds 9600, none, 8 and 1, the same values as kDefaultSettingsText in the
// logged line.
SerialSettings settingsOrDefault(std::string_view text,
                                 const std::function<void(const std::string&)>& log) {
    if (std::optional<SerialSettings> s = parseSettings(text))
        return *s;
    const std::string line = "serial settings \"" + std::string(text) +
                             "\" cannot be used on this line; using " + kDefaultSettingsText;
    if (log)
        log(line);
    else
        std::fprintf(stderr, "zelclient: %s\n", line.c_str());
    return SerialSettings{};
}

void applySettings(termios& t, const SerialSettings& s, Handshaking handshaking) {
    // Clearing these bits after cfmakeraw means every bit set below comes only from these
    // settings, not from whatever the device held before.
    cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    t.c_cflag |= CREAD | CLOCAL;
    switch (s.dataBits) {
    case 5:
        t.c_cflag |= CS5;
        break;
    case 6:
        t.c_cflag |= CS6;
        break;
    case 7:
        t.c_cflag |= CS7;
        break;
    // Any other count gives 8 bits; parseSettings only yields 5 to 8, but settings built by hand
    // may hold other values.
    default:
        t.c_cflag |= CS8;
        break;
    }
    if (s.stopBits == 2)
        t.c_cflag |= CSTOPB;
    switch (s.parity) {
    case Parity::none:
        break;
    case Parity::even:
        t.c_cflag |= PARENB;
        break;
    case Parity::odd:
        t.c_cflag |= PARENB | PARODD;
        break;
    // With CMSPAR, PARODD makes the parity bit always 1 (mark); without PARODD it is always 0
    // (space).
    case Parity::mark:
        t.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case Parity::space:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    }
    // rtsCtsXonXoff matches both tests, so it turns on CRTSCTS and IXON/IXOFF together.
    if (handshaking == Handshaking::rtsCts || handshaking == Handshaking::rtsCtsXonXoff)
        t.c_cflag |= CRTSCTS;
    if (handshaking == Handshaking::xonXoff || handshaking == Handshaking::rtsCtsXonXoff)
        t.c_iflag |= IXON | IXOFF;
    // One byte or more per read: with nothing there, a non-blocking read
    // then says "try again" instead of returning 0, which reads as a
    // hang-up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    speed_t speed = speedConstant(s.speed);
    // Settings built by hand with a speed like 14400 have no constant and go out at 9600.
    if (speed == B0)
        speed = B9600;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
}

} // namespace zel::serial
