#pragma once
// The camera table: bodies, the Make/Model strings each writes, the names people use for them,
// what is known of Canon bodies over USB, and the hidden test menus owners describe. Compiled in
// from cameras.tsv and on-camera-menus.tsv beside this file (cmake/cameras.cmake writes them as
// one text at build time, read into the records below once, when first asked). Platform-free, standard library only; built natively, for photo-count
// and into the page's WebAssembly module, never into Tallybrook.exe.

#include <cstdint>
#include <span>
#include <string_view>

// A text of the table: where it starts in the table's text, and its length.
struct Text {
    std::uint32_t at = 0;
    std::uint16_t length = 0;
};

enum class CameraKind : std::uint8_t { dslr, mirrorless, compact, rangefinder, medium_format };
// Does the body report its shutter counter in the EOS event channel over USB? `none` for every body
// the table gives no verdict (other brands, PowerShots, a few EOS bodies).
enum class CanonUsb : std::uint8_t { none, yes, no, unknown };
enum class UsbConfidence : std::uint8_t { none, high, medium, low };

struct MenuRow {
    Text key, title, models, steps, caution, sources; // steps: " | " between them
};

struct BodyRow {
    Text name, make;
    CameraKind kind;
    std::uint16_t year; // 0 where not established
    CanonUsb canonUsb;
    UsbConfidence confidence;
    std::int8_t menu;   // into cameraMenus(); -1: none
    std::uint16_t firstModel;
    std::uint8_t models;
    std::uint16_t firstName;
    std::uint8_t names;
};

struct ModelRow {
    Text make, model;
    std::uint16_t body; // into cameraBodies()
};

std::string_view tableText(Text t) noexcept;
std::span<const BodyRow> cameraBodies() noexcept;
std::span<const ModelRow> cameraModels() noexcept;
std::span<const MenuRow> cameraMenus() noexcept;

// A body's Make/Model rows and its names.
std::span<const ModelRow> modelsOf(const BodyRow& body) noexcept;
std::span<const Text> namesOf(const BodyRow& body) noexcept;
std::size_t bodyIndex(const BodyRow& body) noexcept;

std::string_view kindName(CameraKind kind) noexcept;          // "dslr", "medium-format", ...
std::string_view canonUsbName(CanonUsb verdict) noexcept;     // "yes", "no", "unknown"; "" for none
std::string_view confidenceName(UsbConfidence c) noexcept;    // "high", "medium", "low"; "" for none

// The body whose name (the table's body column) is exactly `name`; nullptr when none.
const BodyRow* bodyNamed(std::string_view name) noexcept;

// The body of a Make/Model pair as a photo or a USB reading reports it: compared without regard
// to case (ASCII), trimmed of spaces and NULs, Model first (one body writes several Make strings).
// A Model found under another brand's Make is not taken. nullptr: the model is in no row.
const BodyRow* bodyForModel(std::string_view make, std::string_view model) noexcept;
