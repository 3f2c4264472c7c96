#pragma once
// A real file rewritten the way some editors save it: its Exif TIFF in the other byte order, the
// maker note (an UNDEFINED value) left byte for byte as the camera wrote it, and nothing moved.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string_view>
#include <vector>

#include "photo/byte_reader.h"

namespace fixture {

namespace other_order {

using Bytes = std::vector<std::uint8_t>;

// The width of one element of a TIFF type: what byte swapping works on (a RATIONAL is two LONGs).
inline unsigned elementWidth(std::uint16_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 5: case 9: case 10: case 11: case 13: return 4;
    case 12: return 8;
    default: return 0;
    }
}

inline unsigned valueWidth(std::uint16_t type) { return type == 5 || type == 10 ? 8 : elementWidth(type); }

inline bool headerAt(const Bytes& b, std::size_t at)
{
    return at + 8 <= b.size() && ((b[at] == 'I' && b[at + 1] == 'I') || (b[at] == 'M' && b[at + 1] == 'M'));
}

// Where the TIFF structures that hold the Exif data begin: byte 0 of a TIFF-based raw, CR3's
// CMT1 and CMT2 boxes, else the first "Exif\0\0" followed by a TIFF header (JPEG, HEIF, RAF).
inline std::vector<std::size_t> tiffStarts(const Bytes& b)
{
    if (headerAt(b, 0)) return {0};
    const auto find = [&b](std::string_view what, std::size_t from = 0) -> std::size_t {
        for (std::size_t i = from; i + what.size() <= b.size(); ++i)
            if (std::memcmp(b.data() + i, what.data(), what.size()) == 0) return i;
        return b.size();
    };
    std::vector<std::size_t> out;
    for (const char* box : {"CMT1", "CMT2"})
        if (const std::size_t at = find(box) + 4; headerAt(b, at)) out.push_back(at);
    if (!out.empty()) return out;
    for (std::size_t at = find(std::string_view("Exif\0\0", 6)); at < b.size(); at = find(std::string_view("Exif\0\0", 6), at + 1))
        if (headerAt(b, at + 6)) return {at + 6};
    return {};
}

class Rewriter {
public:
    Rewriter(Bytes& b, std::size_t tiff) : b_(b), tiff_(tiff), from_(orderOf(b[tiff])) {}

    void run()
    {
        const std::uint32_t first = read32(tiff_ + 4);
        b_[tiff_] = b_[tiff_ + 1] = from_ == ByteOrder::Little ? 'M' : 'I';
        swap(tiff_ + 2, 2);
        swap(tiff_ + 4, 4);
        directory(first);
    }

private:
    std::uint32_t read32(std::size_t at) const { return u32at(b_, at, from_); }
    bool inside(std::size_t at, std::uint64_t size) const { return at <= b_.size() && size <= b_.size() - at; }
    void swap(std::size_t at, unsigned width) { std::reverse(b_.begin() + at, b_.begin() + at + width); }

    // Each element of a value once, however many entries point at it.
    void swapValue(std::size_t at, std::uint64_t size, unsigned width)
    {
        if (width < 2 || !inside(at, size)) return;
        for (std::uint64_t i = 0; i + width <= size; i += width)
            if (swapped_.insert(at + i).second) swap(at + i, width);
    }

    void directory(std::uint32_t offset)
    {
        const std::size_t at = tiff_ + offset;
        if (offset == 0 || !inside(at, 2) || !visited_.insert(at).second) return;
        const unsigned n = u16at(b_, at, from_);
        if (!inside(at, 2 + 12ull * n + 4)) return;
        swap(at, 2);
        std::vector<std::uint32_t> next;
        for (unsigned i = 0; i < n; ++i) {
            const std::size_t e = at + 2 + 12 * i;
            const std::uint16_t tag = u16at(b_, e, from_), type = u16at(b_, e + 2, from_);
            const std::uint32_t count = read32(e + 4), value = read32(e + 8);
            const unsigned width = elementWidth(type);
            const std::uint64_t size = std::uint64_t{valueWidth(type)} * count;
            // Exif, GPS and interoperability directories, and sub-IFDs.
            const bool pointer = tag == 0x8769 || tag == 0x8825 || tag == 0xA005 || tag == 0x014A || type == 13;
            if (pointer && count == 1) next.push_back(value);
            if (pointer && count > 1 && size > 4 && inside(tiff_ + value, size))
                for (std::uint32_t k = 0; k < count; ++k) next.push_back(read32(tiff_ + value + 4 * k));
            swap(e, 2);
            swap(e + 2, 2);
            swap(e + 4, 4);
            if (width == 0) continue; // a type no one knows: its bytes as they are
            if (size <= 4) {
                for (unsigned k = 0; k + width <= size; k += width) swap(e + 8 + k, width);
            } else {
                swap(e + 8, 4);
                swapValue(tiff_ + value, size, width);
            }
        }
        const std::size_t link = at + 2 + 12 * n;
        const std::uint32_t following = read32(link);
        swap(link, 4);
        for (const auto offset : next) directory(offset);
        directory(following);
    }

    Bytes& b_;
    std::size_t tiff_;
    ByteOrder from_;
    std::set<std::size_t> visited_, swapped_;
};

} // namespace other_order

// `file` with every TIFF structure holding its Exif data in the other byte order: headers,
// directories, and the values of multi-byte types. Bytes, ASCII and UNDEFINED values stay.
inline std::vector<std::uint8_t> inOtherOrder(std::vector<std::uint8_t> file)
{
    for (const std::size_t tiff : other_order::tiffStarts(file)) other_order::Rewriter(file, tiff).run();
    return file;
}

} // namespace fixture
