// The two byte-to-character tables of the system: CP437, the PC character
// set whose glyphs (line drawing, blocks, symbols for control bytes) the
// OEM faces show, and Windows-1252, in which text is typed, copied and
// pasted, and which the other faces show; the line-drawing face mixes the
// two.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zel::Codepages {

// The Unicode character whose glyph shows a CP437 byte. Bytes 1-31 and 127
// give their PC symbols (smileys, arrows, the house); byte 0 gives U+0000.
char32_t cp437ToUnicode(uint8_t byte);

// The Unicode character of a Windows-1252 byte. The five bytes the code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the same C1 code
// points, as the Windows conversion does, so every byte round-trips.
char32_t cp1252ToUnicode(uint8_t byte);

// The Windows-1252 byte of a character, or nothing when it has none.
std::optional<uint8_t> unicodeToCp1252(char32_t ch);

// The characters a face shows for bytes 128-255, by the face's character
// set. Bytes below 128 are the same in every set: ASCII, with the PC
// symbols for the control bytes, as the screen shows them.
enum class GlyphSet : uint8_t {
    Windows1252, // the default character set
    Oem,         // CP437: the OEM faces
    LineDraw,    // Windows-1252, but 176-223 are the CP437 shades, box-drawing
                 // and block characters: the line-drawing face
};

// The Unicode character whose glyph shows a byte in a face of the set.
char32_t glyphToUnicode(GlyphSet set, uint8_t byte);

// Whether the set shows 176-223 as the CP437 shades, lines and blocks.
inline bool hasLineCharacters(GlyphSet set) {
    return set != GlyphSet::Windows1252;
}

// Whole strings: bytes to UTF-8, and UTF-8 to Windows-1252 bytes, dropping
// characters that have no Windows-1252 code (and invalid UTF-8).
std::string cp1252ToUtf8(const std::string& bytes);
std::string utf8ToCp1252(const std::string& utf8);
std::string cp437ToUtf8(const std::string& bytes);

} // namespace zel::Codepages
