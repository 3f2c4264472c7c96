/*
 * Splits a camera line into its kind and key=value words, and reads the decimal, 0x-hex and
 * four-digit hex codes those words carry. Every function reports a bad input with nullopt or an
 * error text and never throws on the text itself. The factory calls splitLine once per line, then
 * parseNumber and parseCode on each value.
 */
#include "camera_line.h"

#include <algorithm>

namespace sim::cameraline {

namespace {

bool isBlank(char c)
{
    // Blanks separate the kind and the words; no other characters do.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Inside quotes, \" and \\ stand for " and \.
std::optional<std::string> splitLine(std::string_view line, std::string& kind, std::vector<Word>& words)
{
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < line.size() && isBlank(line[i]))
            ++i;
    };
    skipBlanks();
    while (i < line.size() && !isBlank(line[i]))
        kind.push_back(line[i++]);
    if (kind.empty())
        return "the line is empty";
    // Each pass reads one word; the loop ends only at the end of the line or at an error.
    for (;;) {
        skipBlanks();
        if (i == line.size())
            return std::nullopt;
        Word word;
        while (i < line.size() && !isBlank(line[i]) && line[i] != '=')
            word.key.push_back(line[i++]);
        if (i == line.size() || line[i] != '=' || word.key.empty())
            return "expected key=value at \"" + std::string(line.substr(i - std::min(i, word.key.size()))) + "\"";
        ++i;
        if (i < line.size() && line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // A backslash before any other character is kept as it is, along with that
                // character.
                if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\'))
                    word.value.push_back(line[i++]);
                else
                    word.value.push_back(c);
            }
            if (!closed)
                return word.key + ": the quote is not closed";
            // Refuses key="a"b, so a quoted value always ends a word.
            if (i < line.size() && !isBlank(line[i]))
                return word.key + ": text right after the closing quote";
        } else {
            while (i < line.size() && !isBlank(line[i])) {
                if (line[i] == '"')
                    return word.key + ": a quote inside an unquoted value";
                word.value.push_back(line[i++]);
            }
        }
        words.push_back(std::move(word));
    }
}

std::optional<std::uint64_t> parseNumber(std::string_view text, std::uint64_t max)
{
    unsigned base = 10;
    // The prefix needs at least one digit after it; "0x" alone is read in base 10 and fails on
    // 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        const int digit = hexDigit(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= base)
            return std::nullopt;
        // Checks before multiplying, so the value never passes max or wraps. With max 1000, "1000"
        // passes because 100 is not above (1000-0)/10, while "1001" fails because 100 is above
        // (1000-1)/10.
        if (static_cast<unsigned>(digit) > max || value > (max - static_cast<unsigned>(digit)) / base)
            return std::nullopt;
        value = value * base + static_cast<unsigned>(digit);
    }
    return value;
}

std::optional<std::uint16_t> parseCode(std::string_view text)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    // One to four hex digits after an optional 0x, so any result fits 16 bits; "12345" is refused
    // rather than cut down.
    if (text.empty() || text.size() > 4)
        return std::nullopt;
    std::uint16_t value = 0;
    for (char c : text) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = static_cast<std::uint16_t>(value << 4 | digit);
    }
    return value;
}

}  // namespace sim::cameraline
