#pragma once
// A JSON string of any bytes: quotes and backslashes escaped, control characters as \u00XX, and a
// byte that is not in valid UTF-8 (a reading's Make or Model may hold anything) as U+FFFD,
// so the JSON is always valid.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cameras_json {

// The length of the valid UTF-8 character at the start of `s`, or 0 when there is none; `cp`
// receives its code point.
inline std::size_t utf8At(std::string_view s, std::uint32_t& cp)
{
    const auto lead = static_cast<unsigned char>(s[0]);
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    const std::size_t n = lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    if (n == 0 || n > s.size()) return 0;
    cp = lead & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (c & 0x3F);
    }
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    return n;
}

inline std::string quoted(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = 0;
        const std::size_t n = utf8At(text.substr(i), cp);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (cp == '"' || cp == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x20 || cp == 0x7F) {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\u00";
            out.push_back(hex[cp >> 4]);
            out.push_back(hex[cp & 15]);
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    out.push_back('"');
    return out;
}

inline std::string quotedOrNull(std::string_view text) { return text.empty() ? "null" : quoted(text); }

} // namespace cameras_json
