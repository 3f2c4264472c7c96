#include "cameras/camera_match.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "cameras/json_text.h"

namespace {

// At most this many characters of what was typed are considered.
constexpr std::size_t kMostCharacters = 200;

bool asciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Invisible characters that change nothing a person sees: dropped, not separators.
bool formatCharacter(std::uint32_t cp)
{
    return cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2060 && cp <= 0x2064) || (cp >= 0x2066 && cp <= 0x206F) || cp == 0xFEFF || cp == 0x061C ||
           cp == 0x180E || (cp >= 0xFE00 && cp <= 0xFE0F);
}

// Characters that separate words: every ASCII mark, and the Unicode spaces, dashes and dots.
bool separator(std::uint32_t cp)
{
    if (cp < 0x80) return !asciiAlnum(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp));
    return cp == 0xA0 || (cp >= 0x2000 && cp <= 0x200A) || (cp >= 0x2010 && cp <= 0x2027) || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000 || cp == 0x30FB || cp == 0xB7 || cp == 0xD7;
}

// The text as words of lower-case ASCII letters and digits (other characters kept as UTF-8).
std::vector<std::string> words(std::string_view text)
{
    std::vector<std::string> out;
    std::string word;
    const auto flush = [&] {
        if (!word.empty()) out.push_back(std::move(word));
        word.clear();
    };
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size() && characters < kMostCharacters;) {
        std::uint32_t cp = 0;
        const std::size_t n = cameras_json::utf8At(text.substr(i), cp);
        if (n == 0) { // not UTF-8: dropped
            ++i;
            continue;
        }
        ++characters;
        const std::string_view bytes = text.substr(i, n);
        i += n;
        if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFEE0; // full-width forms of ASCII
        if (formatCharacter(cp)) continue;
        if (cp == 0x3B1 || cp == 0x391) { // Greek alpha, as in "α7 IV"
            word.push_back('a');
            continue;
        }
        if (separator(cp)) {
            flush();
            continue;
        }
        if (cp < 0x80) word.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp));
        else word.append(bytes);
    }
    flush();
    return out;
}

// "ii" -> 2, "iii" -> 3, "iv" -> 4; 0 otherwise.
int markNumber(std::string_view roman)
{
    if (roman == "ii") return 2;
    if (roman == "iii") return 3;
    if (roman == "iv") return 4;
    return 0;
}

// "mark"/"mk" and a Roman numeral II to V or a digit 2 to 9 after it, inside the joined form:
// "m" and the digit. Roman numerals are read greedily ("markiii" is m3, "markiiis" m3s).
std::string joinMarks(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t word = 0;
        if (s.compare(i, 4, "mark") == 0) word = 4;
        else if (s.compare(i, 2, "mk") == 0) word = 2;
        if (word) {
            const std::size_t at = i + word;
            static constexpr std::pair<std::string_view, char> numerals[] = {
                {"iii", '3'}, {"iv", '4'}, {"ii", '2'}, {"v", '5'}};
            char number = 0;
            std::size_t length = 0;
            for (auto [roman, value] : numerals)
                if (s.compare(at, roman.size(), roman) == 0) {
                    number = value;
                    length = roman.size();
                    break;
                }
            if (!number && at < s.size() && s[at] >= '2' && s[at] <= '9' && (at + 1 == s.size() || !digit(s[at + 1]))) {
                number = s[at];
                length = 1;
            }
            if (number) {
                out.push_back('m');
                out.push_back(number);
                i = at + length;
                continue;
            }
        }
        out.push_back(s[i]);
        ++i;
    }
    return out;
}

struct Brand {
    std::string_view word, family;
};
constexpr Brand kBrands[] = {
    {"canon", "canon"},     {"nikon", "nikon"},   {"sony", "sony"},   {"fujifilm", "fujifilm"},
    {"fuji", "fujifilm"},   {"olympus", "olympus"}, {"panasonic", "panasonic"}, {"pentax", "pentax"},
    {"ricoh", "ricoh"},     {"leica", "leica"},   {"sigma", "sigma"},
};

// Whether a body's make is of the brand family typed: Olympus and OM System are one, the rest the
// make's first word ("fujifilm" for Fujifilm).
bool ofFamily(std::string_view make, std::string_view family)
{
    if (make == "OM System") make = "Olympus";
    if (make.size() < family.size()) return false;
    for (std::size_t i = 0; i < family.size(); ++i) {
        const char c = make[i] >= 'A' && make[i] <= 'Z' ? static_cast<char>(make[i] + 32) : make[i];
        if (c != family[i]) return false;
    }
    return make.size() == family.size() || make[family.size()] == ' ';
}

struct Key {
    std::string form;
    std::uint16_t body;
    Text original;
};

// Every string of the table in its form, once per body and form, in the table's order.
const std::vector<Key>& keys()
{
    static const std::vector<Key> all = [] {
        std::vector<Key> out;
        const auto bodies = cameraBodies();
        for (std::size_t b = 0; b < bodies.size(); ++b) {
            const std::size_t first = out.size();
            const auto add = [&](Text t) {
                std::string form = cameraMatchForm(tableText(t));
                if (form.empty()) return;
                for (std::size_t k = first; k < out.size(); ++k)
                    if (out[k].form == form) return;
                out.push_back({std::move(form), static_cast<std::uint16_t>(b), t});
            };
            add(bodies[b].name);
            for (Text name : namesOf(bodies[b])) add(name);
            for (const ModelRow& m : modelsOf(bodies[b])) add(m.model);
        }
        return out;
    }();
    return all;
}

// Whether `a` and `b` differ by one letter added, dropped or changed, or two neighbours swapped.
bool oneEditApart(std::string_view a, std::string_view b)
{
    if (a.size() > b.size()) std::swap(a, b);
    if (b.size() - a.size() > 1) return false;
    std::size_t i = 0;
    while (i < a.size() && a[i] == b[i]) ++i;
    if (i == a.size()) return b.size() == a.size() + 1; // equal strings are no edit apart
    if (a.size() == b.size()) {
        if (a.substr(i + 1) == b.substr(i + 1)) return true; // changed
        return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] && a.substr(i + 2) == b.substr(i + 2);
    }
    return a.substr(i) == b.substr(i + 1); // one added to a
}

} // namespace

std::string cameraMatchForm(std::string_view text, std::string* brand)
{
    std::vector<std::string> w = words(text);
    // Leading brand word, then "eos" or "lumix": optional on both sides.
    std::size_t first = 0;
    std::string family;
    if (first < w.size()) {
        for (const Brand& b : kBrands)
            if (w[first] == b.word) {
                family = b.family;
                ++first;
                break;
            }
        if (family.empty() && w[first] == "om" && first + 1 < w.size() && w[first + 1] == "system") {
            family = "olympus";
            first += 2;
        } else if (family.empty() && w[first] == "omsystem") {
            family = "olympus";
            ++first;
        }
    }
    if (first < w.size() && (w[first] == "eos" || w[first] == "lumix")) {
        if (family.empty()) family = w[first] == "eos" ? "canon" : "panasonic";
        ++first;
    }
    if (brand) *brand = family;

    std::string joined;
    for (std::size_t i = first; i < w.size(); ++i) {
        std::string word = w[i];
        if (word == "alpha") word = "a";
        else if (word.rfind("alpha", 0) == 0 && word.size() > 5 && digit(word[5])) word = "a" + word.substr(5);
        // A Roman II to IV standing after a name ("α7 IV", "GR III") is its Mark; so is one
        // written onto a name ending in a digit, or a digit and a letter ("Z6II", "5DIII").
        const bool afterMark = i > first && (w[i - 1] == "mark" || w[i - 1] == "mk");
        if (i > first && !afterMark) {
            if (const int n = markNumber(word)) word = "m" + std::to_string(n);
        }
        if (markNumber(word) == 0) {
            for (std::string_view roman : {"iii", "ii", "iv"}) {
                if (word.size() <= roman.size() || word.compare(word.size() - roman.size(), roman.size(), roman) != 0)
                    continue;
                const std::string stem = word.substr(0, word.size() - roman.size());
                const bool digitBefore = digit(stem.back()) || (stem.size() >= 2 && digit(stem[stem.size() - 2]) &&
                                                                stem.back() >= 'a' && stem.back() <= 'z' &&
                                                                stem.back() != 'm' && stem.back() != 'k');
                if (digitBefore) word = stem + "m" + std::to_string(markNumber(roman));
                break;
            }
        }
        joined += word;
    }
    return joinMarks(joined);
}

std::vector<CameraSuggestion> suggestCameras(std::string_view typed, std::size_t most)
{
    std::vector<CameraSuggestion> out;
    if (most == 0) return out;
    std::string brand;
    const std::string q = cameraMatchForm(typed, &brand);
    if (q.empty() && brand.empty()) return out;

    const auto bodies = cameraBodies();
    std::vector<CameraSuggestion> best(bodies.size()); // body == nullptr: no match yet
    for (const Key& k : keys()) {
        if (!brand.empty() && !ofFamily(tableText(bodies[k.body].make), brand)) continue;
        MatchRank rank;
        std::size_t extra;
        if (k.form == q) {
            rank = MatchRank::Exact;
            extra = 0;
        } else if (k.form.size() > q.size() && k.form.compare(0, q.size(), q) == 0) {
            rank = MatchRank::Prefix;
            extra = k.form.size() - q.size();
        } else if (q.size() >= 4 && oneEditApart(q, k.form)) {
            rank = MatchRank::OneEdit;
            extra = k.form.size() > q.size() ? k.form.size() - q.size() : q.size() - k.form.size();
        } else if (q.size() >= 2 && k.form.find(q) != std::string::npos) {
            rank = MatchRank::Substring;
            extra = k.form.size() - q.size();
        } else {
            continue;
        }
        CameraSuggestion& b = best[k.body];
        if (!b.body || rank < b.rank || (rank == b.rank && extra < b.extra))
            b = {&bodies[k.body], tableText(k.original), rank, extra};
    }
    for (const CameraSuggestion& b : best)
        if (b.body) out.push_back(b);
    // Best first; the table's order breaks ties, as `out` is in it. An insertion sort: stable, and
    // far smaller in the page's module than the standard one, at a cost no one notices for a few
    // hundred bodies.
    const auto before = [](const CameraSuggestion& a, const CameraSuggestion& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.extra < b.extra;
    };
    for (std::size_t i = 1; i < out.size(); ++i) {
        const CameraSuggestion moving = out[i];
        std::size_t j = i;
        for (; j > 0 && before(moving, out[j - 1]); --j) out[j] = out[j - 1];
        out[j] = moving;
    }
    if (out.size() > most) out.resize(most);
    return out;
}

const BodyRow* findCamera(std::string_view text, std::vector<CameraSuggestion>* several)
{
    if (several) several->clear();
    std::string_view name = text;
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\n' || name.back() == '\r'))
        name.remove_suffix(1);
    if (const BodyRow* body = bodyNamed(name)) return body;
    auto all = suggestCameras(text, cameraBodies().size());
    if (all.empty()) return nullptr;
    std::size_t equal = 1;
    while (equal < all.size() && all[equal].equallyGood(all[0])) ++equal;
    if (equal == 1) return all[0].body;
    if (several) several->assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(equal));
    return nullptr;
}

std::string suggestionsJson(const std::vector<CameraSuggestion>& suggestions)
{
    std::string json = "[";
    for (const auto& s : suggestions) {
        if (json.size() > 1) json += ",";
        json += "{\"body\":" + cameras_json::quoted(tableText(s.body->name)) + ",\"name\":" + cameras_json::quoted(s.name) + "}";
    }
    return json + "]";
}
