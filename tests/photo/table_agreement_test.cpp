// The camera table and the photo reader never disagree: for every Make/Model row of cameras.tsv,
// photos of that Make/Model are built with the brand's maker note holding a count wherever the
// brand's bodies are documented to keep one, read by the reader, and what it does must be what
// photoSupportFor says of the model (the answer every camera card's photo route is built from).

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "cameras/camera_table.h"
#include "photo/photo_reader.h"
#include "photo/photo_text.h"
#include "rule_fixtures.h"

using namespace fixture;

namespace {

constexpr auto LE = ByteOrder::Little;
constexpr auto BE = ByteOrder::Big;
// The count every built photo holds: its two 16-bit halves equal, so Canon's swapped FileInfo
// reads the same; below 2^24 for Sony's 24-bit counters.
constexpr std::uint32_t kCount = 65537;

bool startsNoCase(std::string_view s, std::string_view prefix) { return startsWithNoCase(s, prefix); }

Bytes canonPhoto(std::string_view make, std::string_view model)
{
    return jpeg(tiff(BE, make, model, [](std::uint32_t at) {
        Bytes info(0x1000, 0);
        const auto put = [&](std::size_t offset, std::uint32_t v) {
            const Bytes b = u32s({v}, BE);
            std::copy(b.begin(), b.end(), info.begin() + static_cast<std::ptrdiff_t>(offset));
        };
        put(0x176, kCount - 1); // EOS-1D Mark III class: count - 1
        put(0xAF1, kCount);     // R5, R6
        put(0xD29, kCount);     // R6m2, R8, R50
        put(0x293, kCount);     // PowerShot G5 X Mark II
        Bytes fileInfo(16, 0);
        const Bytes v = u32s({kCount}, BE);
        std::copy(v.begin(), v.end(), fileInfo.begin() + 2);
        return ifd({undefined(0x000D, info), undefined(0x0093, fileInfo)}, at, BE);
    }));
}

Bytes nikonPhoto(std::string_view make, std::string_view model)
{
    return jpeg(tiff(LE, make, model, [](std::uint32_t) {
        Bytes inner = {'I', 'I', 42, 0, 8, 0, 0, 0};
        return cat(cat(text("Nikon"), Bytes{2, 0x10, 0, 0}), cat(inner, ifd({longs(0x00A7, {kCount}, LE)}, 8, LE)));
    }));
}

Bytes fujifilmPhoto(std::string_view make, std::string_view model)
{
    return jpeg(tiff(LE, make, model, [](std::uint32_t) { return fujifilmNote(12345); }));
}

// Sony: the 0x9050 block with the count at every generation's place (and the counters beside it
// equal to it), and a 0x0020 block in each of the older bodies' three shapes: one photo per shape.
std::vector<Bytes> sonyPhotos(std::string_view make, std::string_view model)
{
    const Bytes block9050 = sony9050({{0x0A, kCount}, {0x32, kCount}, {0x3A, kCount}, {0x4C, kCount}, {0x50, kCount},
                                      {0x19F, kCount}},
                                     0);
    const Bytes shapes[] = {sonyFocusInfo(kCount, 19154), sonyFocusInfo(kCount, 19148),
                            sonyMoreInfoWith({{0x011B, kCount}, {0x0125, kCount}, {0x014A, kCount}})};
    std::vector<Bytes> photos;
    for (const Bytes& shape : shapes)
        photos.push_back(jpeg(tiff(LE, make, model, sonyNoteOf({undefined(0x0020, shape), undefined(0x9050, block9050)}, LE))));
    return photos;
}

// Pentax's DSLRs write "AOC" notes, its compacts "PENTAX" ones; Ricoh's GR III class "RICOH" and
// its older cameras "Ricoh" notes. Each holds an enciphered 0x005D.
Bytes pentaxPhoto(std::string_view make, std::string_view model)
{
    const std::uint32_t date = 0x07E00102, time = 0x03040500;
    const std::vector<Entry> entries = {undefined(0x0006, u32s({date}, BE)), undefined(0x0007, Bytes{3, 4, 5}),
                                        undefined(0x005D, u32s({date ^ ~time ^ 2828}, BE))};
    Bytes header;
    std::int64_t base = -1; // offsets from the TIFF header
    if (model.starts_with("PENTAX")) header = {'A', 'O', 'C', 0, 'I', 'I'};
    else if (model.starts_with("RICOH GR")) header = {'R', 'I', 'C', 'O', 'H', 0, 'I', 'I'}, base = 8;
    else header = {'R', 'i', 'c', 'o', 'h', 0, 0, 0}, base = 8;
    return jpeg(tiff(LE, make, model, [&](std::uint32_t at) {
        const auto address = base < 0 ? at + static_cast<std::uint32_t>(header.size()) : static_cast<std::uint32_t>(base);
        return cat(header, ifd(entries, address, LE));
    }));
}

// Olympus, Panasonic, Leica, Sigma: a maker note the reader does not open.
Bytes otherPhoto(std::string_view make, std::string_view model)
{
    return jpeg(tiff(LE, make, model, [](std::uint32_t at) {
        return cat(Bytes{'O', 'T', 'H', 'E', 'R', 0, 'I', 'I', 3, 0}, ifd({longs(0x00A7, {kCount}, LE)}, at + 10, LE));
    }));
}

std::vector<Bytes> photosOf(std::string_view make, std::string_view model)
{
    if (startsNoCase(make, "Canon")) return {canonPhoto(make, model)};
    if (startsNoCase(make, "NIKON")) return {nikonPhoto(make, model)};
    if (startsNoCase(make, "FUJIFILM")) return {fujifilmPhoto(make, model)};
    if (startsNoCase(make, "SONY")) return sonyPhotos(make, model);
    if (startsNoCase(make, "PENTAX") || startsNoCase(make, "RICOH")) return {pentaxPhoto(make, model)};
    return {otherPhoto(make, model)};
}

std::string statusName(PhotoSupport::Status s)
{
    switch (s) {
    case PhotoSupport::RecordsCount: return "records a count";
    case PhotoSupport::RecordsNone: return "records none";
    case PhotoSupport::NotKnownYet: return "not known yet";
    case PhotoSupport::Refused: return "refused";
    }
    return "?";
}

} // namespace

TEST(TableAndReader, AgreeOnEveryRow)
{
    const auto models = cameraModels();
    ASSERT_FALSE(models.empty());
    std::set<PhotoSupport::Status> seen;
    for (const ModelRow& row : models) {
        const std::string make(tableText(row.make)), model(tableText(row.model));
        SCOPED_TRACE(make + " / " + model);
        const PhotoSupport support = photoSupportFor(make, model);
        seen.insert(support.status);
        std::vector<PhotoReading> readings;
        for (const Bytes& photo : photosOf(make, model)) readings.push_back(readPhoto(photo));
        const bool anyCount = std::any_of(readings.begin(), readings.end(), [](const PhotoReading& r) { return r.count.has_value(); });
        SCOPED_TRACE("photoSupportFor: " + statusName(support.status));
        if (support.status == PhotoSupport::RecordsCount) {
            EXPECT_TRUE(anyCount) << readings.front().message;
            for (const PhotoReading& r : readings) {
                if (!r.count) continue;
                // Fujifilm's 0x1438 holds 12345; every other brand's built note kCount (Pentax 2828).
                const std::uint32_t expected = startsNoCase(make, "FUJIFILM") ? 12345
                                               : startsNoCase(make, "PENTAX") || startsNoCase(make, "RICOH") ? 2828
                                                                                                            : kCount;
                EXPECT_EQ(*r.count, expected) << r.source;
                EXPECT_EQ(r.kind, support.kind) << r.source;
            }
        } else {
            EXPECT_FALSE(anyCount);
            const NoCount why = support.status == PhotoSupport::NotKnownYet ? NoCount::UnknownModel : NoCount::NotRecorded;
            for (const PhotoReading& r : readings) EXPECT_EQ(r.message, noCountText(why));
        }
        // As a reading reports the strings: padded, the answer is the same.
        EXPECT_EQ(photoSupportFor(make + " ", model + std::string(3, '\0')), support);
    }
    // The table holds bodies of every kind of answer, so each branch above was taken.
    EXPECT_EQ(seen.size(), 4u);
}

// What the reader's tables say for a few bodies, by name: the cases the card's words rest on.
TEST(TableAndReader, PhotoSupportOfKnownBodies)
{
    struct Case {
        const char* make;
        const char* model;
        PhotoSupport expected;
    } cases[] = {
        {"Canon", "Canon EOS R6m2", {PhotoSupport::RecordsCount, CountKind::AllReleases}},
        {"Canon", "Canon EOS 80D", {PhotoSupport::RecordsNone}},
        {"Canon", "Canon EOS R3", {PhotoSupport::NotKnownYet}},
        {"Canon", "Canon EOS 30D", {PhotoSupport::Refused}},
        {"SONY", "ILCE-7M4", {PhotoSupport::RecordsCount, CountKind::AllReleases}},
        {"SONY", "ILCE-6700", {PhotoSupport::RecordsCount, CountKind::MechanicalReleases}},
        {"SONY", "ILCE-7M5", {PhotoSupport::RecordsCount, CountKind::MechanicalReleases, true}},
        {"SONY", "DSLR-A700", {PhotoSupport::Refused}},
        {"SONY", "DSC-RX100M7", {PhotoSupport::RecordsNone}},
        {"SONY", "ILCE-9M3", {PhotoSupport::NotKnownYet}},
        {"SONY", "DSLR-A330", {PhotoSupport::RecordsCount, CountKind::AllReleases}},
        {"NIKON CORPORATION", "NIKON D850", {PhotoSupport::RecordsCount, CountKind::AllReleases, true}},
        {"FUJIFILM", "X-T4", {PhotoSupport::RecordsCount, CountKind::Images, true}},
        {"PENTAX", "PENTAX K-5", {PhotoSupport::RecordsCount, CountKind::AllReleases}},
        {"PENTAX", "PENTAX K-01", {PhotoSupport::NotKnownYet}},
        {"RICOH IMAGING COMPANY, LTD.", "RICOH GR III", {PhotoSupport::NotKnownYet}},
        {"RICOH IMAGING COMPANY, LTD.", "GR II", {PhotoSupport::RecordsNone}},
        {"OLYMPUS IMAGING CORP.", "E-M5MarkII", {PhotoSupport::RecordsNone}},
        {"Panasonic", "DC-GH5", {PhotoSupport::RecordsNone}},
        {"", "", {PhotoSupport::RecordsNone}},
    };
    for (const auto& c : cases) EXPECT_EQ(photoSupportFor(c.make, c.model), c.expected) << c.make << " / " << c.model;
}
