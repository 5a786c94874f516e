// Conversions between PC text and the text of a Pick host, as pure
// functions on bytes: line ends and attribute marks, bytes and hexadecimal
// digits, bytes and the Pick quoting of high characters, and dates as Pick
// day numbers; and the same conversions over a string array, the form in
// which long data arrives: one long text held piece after piece.
//
// A conversion that reads a text part by part carries a residual: the end
// of one part that cannot be converted until the next part comes (a CR that
// may start CR LF, the first digit of a pair, an escape byte). The caller
// starts with an empty residual and passes the same one to every part.
//
// Pick quoting: the escape byte 240 followed by the byte value minus 240
// stands for each of the bytes 240, 241, 249, 250, 251 and 255; all other
// bytes stand for themselves.
//
// Dates are the platform's date values: days since 30 December 1899, the
// fraction of a day the time. Pick day 0 is 31 December 1967.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::plan {

using StrArray = std::vector<std::string>;

inline constexpr unsigned char kPickEscape = 240;
// The platform's date value of Pick day 0, 31 December 1967.
inline constexpr int64_t kPickDayZero = 24837;

std::string ConvAMtoCRLF(std::string_view s);
// Each CR LF becomes an attribute mark; a CR followed by anything else is
// dropped; a CR at the end of the part waits in the residual.
std::string ConvCRLFtoAM(std::string_view s, std::string& Residual);

// Two upper-case digits per byte.
std::string ConvBinToHex(std::string_view s);
// Pairs of digits (either case) to bytes; a pair that is not a hexadecimal
// number gives byte 0; an odd last digit waits in the residual.
std::string ConvHexToBin(std::string_view s, std::string& Residual);

std::string ConvBinToPick(std::string_view s);
// Quoted text back to bytes; an escape at the end of the part waits in the
// residual. An escape followed by a byte above 15 stands for no byte: the
// text is refused (nullopt) and the residual is left as it was.
std::optional<std::string> ConvPickToBin(std::string_view s, std::string& Residual);

// The six quoted bytes each replaced by byte 127.
std::string ConvStrip(std::string_view s);

// The Pick day number of a date (its day count rounded to a whole number,
// halves to the even one) as decimal text; nullopt for a value that is not
// a date (not finite, or outside the years 100 to 9999).
std::optional<std::string> ConvDateToPick(double date);
// The date of a Pick day number written as decimal text (spaces around it
// and a sign allowed); nullopt for text that is not a whole number or a day
// outside the years 100 to 9999.
std::optional<double> ConvPickToDate(std::string_view s);

// The conversions piece by piece, in place; the residual is carried from
// piece to piece. StrArrayPickToBin refuses the whole array (false, the
// array and the residual unchanged) when a piece holds a bad escape.
void StrArrayAMtoCRLF(StrArray& d);
void StrArrayBinToHex(StrArray& d);
void StrArrayBinToPick(StrArray& d);
void StrArrayStrip(StrArray& d);
void StrArrayCRLFtoAM(StrArray& d, std::string& Residual);
void StrArrayHexToBin(StrArray& d, std::string& Residual);
bool StrArrayPickToBin(StrArray& d, std::string& Residual);

// The total length of the pieces.
size_t StrArrayLen(const StrArray& d);
// Moves the first l characters of s into d (rebuilt, one piece per piece
// of s that gave characters, the last one cut where l ends); s then drops
// its leading empty pieces, or keeps its size with every piece empty.
void StrArrayGet(StrArray& s, StrArray& d, int64_t l);

// The pieces joined into one text.
std::string StrArrayJoin(const StrArray& d);

} // namespace zel::plan
