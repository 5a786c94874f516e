// Whether every XML part of a saved package is well-formed XML 1.0: UTF-8
// throughout, no character XML 1.0 forbids (neither raw nor as a character
// reference such as "&#1;"), and elements that nest. pugixml alone lets
// character references to control characters through, which every strict
// reader refuses, so those are looked for here first.
//
// Header only, for the workbook tests and the fuzz targets.
#pragma once

#include <pugixml.hpp>
#include <zip.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace workbooktest {

namespace detail {

inline bool xmlChar(uint32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// The first fault of one part's text, or empty.
inline std::string xmlFault(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        uint32_t cp = lead;
        size_t len = 1;
        if (lead >= 0x80) {
            len = (lead & 0xE0) == 0xC0   ? 2
                  : (lead & 0xF0) == 0xE0 ? 3
                  : (lead & 0xF8) == 0xF0 ? 4
                                          : 0;
            if (len == 0 || i + len > s.size())
                return "bytes that are not UTF-8 at " + std::to_string(i);
            cp = lead & (0x7F >> len);
            for (size_t k = 1; k < len; ++k) {
                const auto b = static_cast<unsigned char>(s[i + k]);
                if ((b & 0xC0) != 0x80)
                    return "bytes that are not UTF-8 at " + std::to_string(i);
                cp = (cp << 6) | (b & 0x3F);
            }
        }
        if (!xmlChar(cp))
            return "the character " + std::to_string(cp) + " at " + std::to_string(i);
        if (cp == '&' && s.substr(i, 2) == "&#") {
            const bool hex = s.substr(i, 3) == "&#x";
            size_t j = i + (hex ? 3 : 2);
            uint64_t v = 0;
            for (; j < s.size() && s[j] != ';' && v <= 0x10FFFF; ++j) {
                const char c = s[j];
                const int d = c >= '0' && c <= '9'          ? c - '0'
                              : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                            : -1;
                if (d < 0)
                    return "a broken character reference at " + std::to_string(i);
                v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
            }
            if (v > 0x10FFFF || !xmlChar(static_cast<uint32_t>(v)))
                return "a reference to the character " + std::to_string(v) + " at " +
                       std::to_string(i);
        }
        i += len;
    }
    pugi::xml_document doc;
    const pugi::xml_parse_result r = doc.load_buffer(s.data(), s.size(), pugi::parse_default);
    if (!r)
        return std::string(r.description()) + " at " + std::to_string(r.offset);
    return {};
}

} // namespace detail

// The first part of the package at `path` that is not well-formed, with
// what is wrong in it; empty when every XML part is well-formed.
inline std::string packageXmlFault(const std::string& path) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!z)
        return "the package cannot be opened";
    std::string fault;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n && fault.empty(); ++i) {
        zip_stat_t st;
        if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0) {
            fault = "a part cannot be listed";
            break;
        }
        const std::string name = st.name;
        const auto endsWith = [&](std::string_view tail) {
            return name.size() >= tail.size() &&
                   name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
        };
        if (!endsWith(".xml") && !endsWith(".rels"))
            continue;
        std::string data(static_cast<size_t>(st.size), '\0');
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        const bool read =
            f && zip_fread(f, data.data(), st.size) == static_cast<zip_int64_t>(st.size);
        if (f)
            zip_fclose(f);
        if (!read)
            fault = name + ": cannot be read";
        else if (std::string why = detail::xmlFault(data); !why.empty())
            fault = name + ": " + why;
    }
    zip_discard(z);
    return fault;
}

} // namespace workbooktest
