// Text from the Pick host through the conversions that read it: Pick
// quoting, hexadecimal digits and line ends, cut into parts anywhere. Cut
// or whole, a conversion gives the same bytes; what it refuses whole it
// refuses in parts; the quoting and the hexadecimal form of any bytes read
// back to those bytes.
//
// Input: a cut byte (the text is cut into parts of its value modulo 16,
// plus one), then the text.
#include "connections/PlanConv.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

void require(bool ok) {
    if (!ok)
        std::abort();
}

template <class Conv> auto inParts(const std::string& text, size_t part, Conv conv) {
    std::string residual;
    std::string out;
    for (size_t at = 0; at < text.size(); at += part) {
        auto piece = conv(text.substr(at, part), residual);
        if (!piece)
            return std::optional<std::pair<std::string, std::string>>();
        out += *piece;
    }
    return std::optional<std::pair<std::string, std::string>>({out, residual});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const size_t part = data[0] % 16 + 1;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    using zel::plan::ConvPickToBin;
    std::string residual;
    const std::optional<std::string> whole = ConvPickToBin(text, residual);
    const auto parts = inParts(
        text, part, [](const std::string& s, std::string& r) { return ConvPickToBin(s, r); });
    require(whole.has_value() == parts.has_value());
    if (whole) {
        require(parts->first == *whole && parts->second == residual);
        require(whole->size() <= text.size());
    }
    std::string none;
    require(ConvPickToBin(zel::plan::ConvBinToPick(text), none) == text && none.empty());

    const auto hex = [](const std::string& s, std::string& r) {
        return std::optional<std::string>(zel::plan::ConvHexToBin(s, r));
    };
    std::string hexResidual;
    const std::string hexWhole = zel::plan::ConvHexToBin(text, hexResidual);
    const auto hexParts = inParts(text, part, hex);
    require(hexParts->first == hexWhole && hexParts->second == hexResidual);
    require(hexWhole.size() == text.size() / 2);
    require(zel::plan::ConvHexToBin(zel::plan::ConvBinToHex(text), none) == text && none.empty());

    const auto crlf = [](const std::string& s, std::string& r) {
        return std::optional<std::string>(zel::plan::ConvCRLFtoAM(s, r));
    };
    std::string crlfResidual;
    const std::string crlfWhole = zel::plan::ConvCRLFtoAM(text, crlfResidual);
    const auto crlfParts = inParts(text, part, crlf);
    require(crlfParts->first == crlfWhole && crlfParts->second == crlfResidual);
    return 0;
}
