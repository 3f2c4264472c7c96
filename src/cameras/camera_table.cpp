/*
 * Parses one generated text of tab-separated fields and newline-ended rows into menu, body, model
 * and name records the first time table() is called, then hands them out as spans. Records store
 * Text offsets into that text, and tableText turns any field back into a view without copying.
 * Each body owns a contiguous run of names and of model rows, found through firstName/firstModel
 * and its counts, and each model row stores its body's index. bodyNamed matches a body name
 * exactly, while bodyForModel matches a Model string without regard to case and then checks the
 * brand.
 */
#include "cameras/camera_table.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <vector>

namespace {
#include "cameras_table.inc"

struct Table {
    std::vector<MenuRow> menus;
    std::vector<BodyRow> bodies;
    std::vector<ModelRow> models;
    std::vector<Text> names;
};

// Reads the generated text (its layout: cmake/cameras.cmake) into the records, once.
const Table& table()
{
    // A function-local static is built once, on first use, and C++ makes that first initialisation
    // thread-safe; every later call returns the same records.
    static const Table t = [] {
        Table t;
        t.menus.reserve(kMenuCount);
        t.bodies.reserve(kBodyCount);
        t.models.reserve(kModelCount);
        t.names.reserve(kNameCount);
        const std::string_view all(kTableText, sizeof kTableText - 1);
        std::size_t at = 0;
        const auto field = [&]() -> Text {
            // Each field ends at the next tab or newline, and `at` moves past that separator, so
            // fields must be read in exactly the generator's order.
            const std::size_t end = all.find_first_of("\t\n", at);
            const Text text{static_cast<std::uint32_t>(at), static_cast<std::uint16_t>(end - at)};
            at = end + 1;
            return text;
        };
        const auto number = [&]() -> int {
            const std::string_view s = tableText(field());
            int value = 0;
            // Digits are read after an optional leading minus, so "-1" gives 1 and is then negated
            // to -1, the menu value for no menu; any other character is not checked.
            for (char c : s.substr(s.starts_with('-') ? 1 : 0)) value = value * 10 + (c - '0');
            return s.starts_with('-') ? -value : value;
        };
        for (int i = 0; i < kMenuCount; ++i) {
            MenuRow m;
            m.key = field();
            m.title = field();
            m.models = field();
            m.steps = field();
            m.caution = field();
            m.sources = field();
            t.menus.push_back(m);
        }
        // An empty make, Make or Model repeats the one before it, or the body's name (cameras.cmake).
        Text bodyMake{}, make{};
        for (int i = 0; i < kBodyCount; ++i) {
            BodyRow b{};
            b.name = field();
            // A body with an empty make field keeps the make of the previous body, which is why
            // bodyMake lives outside the loop.
            if (const Text t = field(); t.length) bodyMake = t;
            b.make = bodyMake;
            b.kind = static_cast<CameraKind>(number());
            b.year = static_cast<std::uint16_t>(number());
            b.canonUsb = static_cast<CanonUsb>(number());
            b.confidence = static_cast<UsbConfidence>(number());
            b.menu = static_cast<std::int8_t>(number());
            b.names = static_cast<std::uint8_t>(number());
            b.models = static_cast<std::uint8_t>(number());
            // The run starts are taken before this body's names and models are pushed, so namesOf
            // and modelsOf cut out exactly this body's rows.
            b.firstName = static_cast<std::uint16_t>(t.names.size());
            b.firstModel = static_cast<std::uint16_t>(t.models.size());
            for (int n = 0; n < b.names; ++n) t.names.push_back(field());
            for (int n = 0; n < b.models; ++n) {
                if (const Text m = field(); m.length) make = m;
                const Text model = field();
                // bodies.size() is read before push_back at the loop's end, so it equals this
                // body's own index; an empty model field falls back to the body's name.
                t.models.push_back({make, model.length ? model : b.name, static_cast<std::uint16_t>(t.bodies.size())});
            }
            t.bodies.push_back(b);
        }
        return t;
    }();
    return t;
}

std::string_view trimmed(std::string_view s)
{
    // NUL counts as space because a reading's Make or Model may be padded with NUL bytes.
    const auto space = [](char c) { return c == ' ' || c == '\0' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

bool equalNoCase(std::string_view a, std::string_view b)
{
    // Each char is cast to unsigned char before tolower, which is undefined for negative values
    // other than EOF.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The first word of a Make string, lower-cased: "nikon" of "NIKON CORPORATION".
std::string_view firstWord(std::string_view make)
{
    make = trimmed(make);
    // The word keeps its case; callers compare it with equalNoCase. With no separator, npos makes
    // substr return the whole trimmed string.
    return make.substr(0, make.find_first_of(" ,."));
}

} // namespace

std::string_view tableText(Text t) noexcept { return {kTableText + t.at, t.length}; }
std::span<const BodyRow> cameraBodies() noexcept { return table().bodies; }
std::span<const ModelRow> cameraModels() noexcept { return table().models; }
std::span<const MenuRow> cameraMenus() noexcept { return table().menus; }

std::span<const ModelRow> modelsOf(const BodyRow& body) noexcept
{
    return std::span<const ModelRow>(table().models).subspan(body.firstModel, body.models);
}

std::span<const Text> namesOf(const BodyRow& body) noexcept
{
    return std::span<const Text>(table().names).subspan(body.firstName, body.names);
}

// Valid only for a reference into the table's own bodies vector, since it is a pointer difference.
std::size_t bodyIndex(const BodyRow& body) noexcept { return static_cast<std::size_t>(&body - table().bodies.data()); }

std::string_view kindName(CameraKind kind) noexcept
{
    switch (kind) {
    case CameraKind::dslr: return "dslr";
    case CameraKind::mirrorless: return "mirrorless";
    case CameraKind::compact: return "compact";
    case CameraKind::rangefinder: return "rangefinder";
    case CameraKind::medium_format: return "medium-format";
    }
    // A value outside the enumerators yields an empty view.
    return {};
}

std::string_view canonUsbName(CanonUsb verdict) noexcept
{
    switch (verdict) {
    case CanonUsb::none: return {};
    case CanonUsb::yes: return "yes";
    case CanonUsb::no: return "no";
    case CanonUsb::unknown: return "unknown";
    }
    return {};
}

std::string_view confidenceName(UsbConfidence c) noexcept
{
    switch (c) {
    case UsbConfidence::none: return {};
    case UsbConfidence::high: return "high";
    case UsbConfidence::medium: return "medium";
    case UsbConfidence::low: return "low";
    }
    return {};
}

const BodyRow* bodyNamed(std::string_view name) noexcept
{
    for (const BodyRow& b : table().bodies)
        if (tableText(b.name) == name) return &b;
    return nullptr;
}

const BodyRow* bodyForModel(std::string_view make, std::string_view model) noexcept
{
    make = trimmed(make);
    model = trimmed(model);
    if (model.empty()) return nullptr;
    // The generator lets a Model string belong to one body only, so the first row found decides,
    // unless the reading's Make is another brand's ("X10" is more than one maker's model name).
    for (const ModelRow& m : table().models) {
        if (!equalNoCase(tableText(m.model), model)) continue;
        const BodyRow& body = table().bodies[m.body];
        // Without a Make, the first row whose model matches is taken as is.
        if (make.empty()) return &body;
        // "Nikon Corporation" and a row make "NIKON" both reduce to first words that equal without
        // case, so the body is accepted.
        for (const ModelRow& sibling : modelsOf(body))
            if (equalNoCase(firstWord(tableText(sibling.make)), firstWord(make))) return &body;
        if (equalNoCase(firstWord(tableText(body.make)), firstWord(make))) return &body;
        // The first matching model decides; a brand mismatch ends the search instead of trying
        // later rows.
        return nullptr;
    }
    return nullptr;
}
