#include "cameras/camera_table.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace {
#include "cameras_table.inc"

static_assert(sizeof(kPool) - 1 <= 65535, "the pool outgrew its 16-bit offsets");

std::string_view trimmed(std::string_view s)
{
    const auto space = [](char c) { return c == ' ' || c == '\0' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

bool equalNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The first word of a Make string, lower-cased: "nikon" of "NIKON CORPORATION".
std::string_view firstWord(std::string_view make)
{
    make = trimmed(make);
    return make.substr(0, make.find_first_of(" ,."));
}

} // namespace

std::string_view tableText(Text t) noexcept { return {kPool + t.at, t.length}; }
std::span<const BodyRow> cameraBodies() noexcept { return kBodies; }
std::span<const ModelRow> cameraModels() noexcept { return kModels; }
std::span<const MenuRow> cameraMenus() noexcept { return kMenus; }

std::span<const ModelRow> modelsOf(const BodyRow& body) noexcept
{
    return std::span<const ModelRow>(kModels).subspan(body.firstModel, body.models);
}

std::span<const Text> namesOf(const BodyRow& body) noexcept
{
    return std::span<const Text>(kNames).subspan(body.firstName, body.names);
}

std::size_t bodyIndex(const BodyRow& body) noexcept { return static_cast<std::size_t>(&body - kBodies); }

std::string_view kindName(CameraKind kind) noexcept
{
    switch (kind) {
    case CameraKind::dslr: return "dslr";
    case CameraKind::mirrorless: return "mirrorless";
    case CameraKind::compact: return "compact";
    case CameraKind::rangefinder: return "rangefinder";
    case CameraKind::medium_format: return "medium-format";
    }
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
    for (const BodyRow& b : kBodies)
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
    for (const ModelRow& m : kModels) {
        if (!equalNoCase(tableText(m.model), model)) continue;
        if (make.empty()) return &kBodies[m.body];
        const BodyRow& body = kBodies[m.body];
        for (const ModelRow& sibling : modelsOf(body))
            if (equalNoCase(firstWord(tableText(sibling.make)), firstWord(make))) return &body;
        if (equalNoCase(firstWord(tableText(body.make)), firstWord(make))) return &body;
        return nullptr;
    }
    return nullptr;
}
