// Numbers that look like a shutter count and are not: file and folder numbers, image and sequence
// numbers, shots since power-on, counts of frames in one picture. Each is placed where its camera
// writes it, in a file that holds no real count, and must never come out as one.

#include <gtest/gtest.h>

#include <algorithm>

#include "photo/photo_reader.h"
#include "photo/photo_text.h"
#include "rule_fixtures.h"

using namespace fixture;

namespace {

constexpr auto LE = ByteOrder::Little;
constexpr auto BE = ByteOrder::Big;

// A note that is only a directory, after a header of its own (none, "Panasonic\0\0\0", ...).
auto noteWith(Bytes header, std::vector<Entry> entries, ByteOrder o, bool offsetsFromNote = false)
{
    // The returned lambda keeps its own copies of the header, entries and byte order, so it can be
    // handed to `tiff`, which calls it with the TIFF offset where the note will begin.
    return [=](std::uint32_t at) {
        // Where the note's directory stands, counted the way its offsets count: from the note's
        // own start it is just past the header, and from the TIFF header it is `at` plus the
        // header. For example, a 12-byte header at note offset 8 gives 12 in the first case and 20
        // in the second.
        const auto address = offsetsFromNote ? static_cast<std::uint32_t>(header.size()) : at + static_cast<std::uint32_t>(header.size());
        return cat(header, ifd(entries, address, o));
    };
}

// A Nikon note: "Nikon" with its NUL, four version bytes, and then a little-endian TIFF of its
// own.
Bytes nikonNote(std::vector<Entry> entries)
{
    // The inner header points to its first IFD at 8, so the directory is built for address 8,
    // counted from that inner header rather than from the outer TIFF.
    return cat(cat(text("Nikon"), Bytes{2, 0x10, 0, 0}), cat(Bytes{'I', 'I', 42, 0, 8, 0, 0, 0}, ifd(entries, 8, LE)));
}

// A Fujifilm note holding whatever entries a case needs.
Bytes fujifilmNote(std::vector<Entry> entries)
{
    // The 12 is a little-endian offset counted from the note's start, and it equals the 12-byte
    // header's length, so the IFD follows right after the header.
    return cat(Bytes{'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 12, 0, 0, 0}, ifd(entries, 12, LE));
}

Bytes fujifilmJpeg(Entry counter)
{
    // The note's offsets count from its own start, so the lambda ignores the TIFF offset it is
    // given; the only entry in the note is the given counter.
    return jpeg(tiff(LE, "FUJIFILM", "X-T3", [=](std::uint32_t) { return fujifilmNote({counter}); }));
}

Bytes sonyJpeg(std::string_view model, std::vector<Entry> entries, ByteOrder o = LE)
{
    // Only the model, the entries and the file's byte order change between Sony cases; the maker
    // is always "SONY".
    return jpeg(tiff(o, "SONY", model, sonyNoteOf(std::move(entries), o)));
}

// A JPEG whose only metadata is an XMP packet (what Adobe Bridge leaves).
Bytes xmpOnlyJpeg(std::string_view packet)
{
    // The payload is the XMP namespace string with its NUL, then the packet without one.
    const Bytes payload = cat(text("http://ns.adobe.com/xap/1.0/"), text(packet, false));
    Bytes b = {0xFF, 0xD8, 0xFF, 0xE1};
    // A JPEG segment length counts its own two bytes plus the payload and is stored big-endian.
    put16(b, static_cast<std::uint16_t>(2 + payload.size()), BE);
    // A minimal scan and the end-of-image marker follow, just as `jpeg` adds them.
    return cat(cat(b, payload), Bytes{0xFF, 0xDA, 0x00, 0x02, 0x00, 0xFF, 0xD9});
}

// One case: the label shown by SCOPED_TRACE, the file, and the reason it must give for having no
// count.
struct Lookalike {
    const char* what;
    Bytes file;
    NoCount why;
};

std::vector<Lookalike> lookalikes()
{
    // Canon's CameraInfo with a number where other bodies keep theirs.
    Bytes canonInfo(0x1000, 0);
    // 1000038 is stored little-endian in the four bytes from 0xD29 of a 4096-byte zeroed block;
    // the same value also goes in FileNumber in the 30D case.
    const Bytes fileNumber = u32s({1000038}, LE);
    std::copy(fileNumber.begin(), fileNumber.end(), canonInfo.begin() + 0xD29);
    // Word 0x9B starts at byte 0x136; its high byte is 0 and its low byte is 181, so the word
    // reads 181.
    Bytes sonySettings(0x200, 0); // CameraSettings, big-endian words; ImageNumber is word 0x9B
    sonySettings[0x9B * 2] = 0x00;
    sonySettings[0x9B * 2 + 1] = 181;

    // Each reason is part of the test: a file that is not a photo, one with no Exif, one whose
    // note was dropped, and one whose body has no count must each say so and not just give no
    // number.
    return {
        {"Exif ImageNumber (0x9211), maker note dropped",
         jpeg(tiff(LE, "NIKON CORPORATION", "NIKON D5000", [](std::uint32_t) { return Bytes{}; }, {longs(0x9211, {181}, LE)},
                   {}, false)),
         NoCount::MakerNoteMissing},
        {"Exif ImageNumber (0x9211) beside a note without 0x00A7",
         jpeg(tiff(LE, "NIKON CORPORATION", "NIKON D90", [](std::uint32_t) { return nikonNote({shorts(0x0001, {1}, LE)}); },
                   {longs(0x9211, {181}, LE)})),
         NoCount::NotRecorded},
        {"XMP aux:ImageNumber",
         xmpOnlyJpeg(R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
                     R"(<rdf:Description xmlns:aux="http://ns.adobe.com/exif/1.0/aux/" aux:ImageNumber="181"/>)"
                     R"(</rdf:RDF></x:xmpmeta>)"),
         NoCount::NoExif},
        {"Nikon FileInfo (0x00B8) directory and file number",
         jpeg(tiff(LE, "NIKON CORPORATION", "NIKON D90", [](std::uint32_t) {
             // FileInfo: the version "0100" without a NUL, then the big-endian shorts 0, 100 and
             // 38 (folder 100, file 38).
             return nikonNote({undefined(0x00B8, cat(text("0100", false), u16s({0, 100, 38}, BE)))});
         })),
         NoCount::NotRecorded},
        {"Nikon ImageCount (0x00A5) and DeletedImageCount (0x00A6) without 0x00A7",
         jpeg(tiff(LE, "NIKON CORPORATION", "NIKON D2Hs",
                   [](std::uint32_t) { return nikonNote({longs(0x00A5, {2}, LE), longs(0x00A6, {0}, LE)}); })),
         NoCount::NotRecorded},
        {"Canon FileNumber (0x0008)",
         jpeg(tiff(LE, "Canon", "Canon EOS 5D Mark III", noteWith({}, {longs(0x0008, {1000038}, LE)}, LE))),
         NoCount::NotRecorded},
        {"Canon EOS 30D CameraInfo number (the file number)",
         jpeg(tiff(LE, "Canon", "Canon EOS 30D", noteWith({}, {undefined(0x000D, canonInfo), longs(0x0008, {1000038}, LE)}, LE))),
         NoCount::NotRecorded},
        {"Canon CRW FileNumber", cat(Bytes{'I', 'I', 26, 0, 0, 0}, cat(text("HEAPCCDR", false), u32s({1000038}, LE))),
         NoCount::NotPhoto},
        {"Sony ImageNumber in CameraSettings (0x0114)", sonyJpeg("DSLR-A700", {undefined(0x0114, sonySettings)}),
         NoCount::NotRecorded},
        {"Sony ImageNumber in CameraSettings (0x0114) of a body whose count is in 0x0020",
         sonyJpeg("DSLR-A850", {undefined(0x0114, sonySettings)}), NoCount::NotUsable},
        {"Sony MoreInfo ImageCount (0x011B) with no shutter count",
         sonyJpeg("SLT-A55V", {undefined(0x0020, sonyMoreInfoWith({{0x011B, 7001}, {0x0125, 0}}))}), NoCount::NotUsable},
        {"Sony MoreInfo 0x011B and 0x0125 on a body that counts at 0x014A",
         sonyJpeg("DSLR-A550", {undefined(0x0020, sonyMoreInfoWith({{0x011B, 7001}, {0x0125, 7010}, {0x014A, 0}}))}),
         NoCount::NotUsable},
        {"Sony MoreInfo 0x0401 ShotNumberSincePowerUp (0x044E) without 0x0201",
         sonyJpeg("SLT-A55V", {undefined(0x0020, sonyMoreInfo({{0x0001, Bytes(0x100, 0x22)},
                                                               {0x0401, withCounters(Bytes(0x460, 0), {{0x044E, 12}})}}))}),
         NoCount::Damaged},
        {"Sony 0x9400 ShotNumberSincePowerUp at 0x0A, where 9050d counts",
         sonyJpeg("ILCE-7CM2", {undefined(0x9400, sony9050({{0x0A, 12}}))}), NoCount::NotUsable},
        {"Sony 0x9400 ShotNumberSincePowerUp at 0x1A", sonyJpeg("ILCE-6000", {undefined(0x9400, sony9050({{0x1A, 12}}))}),
         NoCount::NotUsable},
        {"Fujifilm ExposureCount (0x1032)", fujifilmJpeg(shorts(0x1032, {3}, LE)), NoCount::NotRecorded},
        {"Fujifilm SequenceNumber (0x1101)", fujifilmJpeg(shorts(0x1101, {5}, LE)), NoCount::NotRecorded},
        {"Fujifilm PixelShiftShots (0x1105)", fujifilmJpeg(shorts(0x1105, {16}, LE)), NoCount::NotRecorded},
        {"Fujifilm CompositeImageCount1 (0x1151)", fujifilmJpeg(shorts(0x1151, {9}, LE)), NoCount::NotRecorded},
        {"Fujifilm CompositeImageCount2 (0x1152)", fujifilmJpeg(shorts(0x1152, {9}, LE)), NoCount::NotRecorded},
        {"Fujifilm RawImageNumber (0x2001)", fujifilmJpeg(longs(0x2001, {2}, LE)), NoCount::NotRecorded},
        {"Panasonic SequenceNumber (0x002B)",
         jpeg(tiff(LE, "Panasonic", "DC-G9", noteWith(cat(text("Panasonic"), Bytes{0, 0}), {longs(0x002B, {4}, LE)}, LE))),
         NoCount::NotRecorded},
        {"Leica M8 ImageIDNumber (0x0340)",
         jpeg(tiff(LE, "Leica Camera AG", "M8 Digital Camera", noteWith({}, {longs(0x0340, {2876}, LE)}, LE))),
         NoCount::NotRecorded},
        {"Olympus SpecialMode (0x0200) sequence number",
         jpeg(tiff(LE, "OLYMPUS IMAGING CORP.", "E-M10",
                   noteWith(Bytes{'O', 'L', 'Y', 'M', 'P', 'U', 'S', 0, 'I', 'I', 3, 0}, {longs(0x0200, {0, 27, 0}, LE)}, LE,
                            true))),
         NoCount::NotRecorded},
    };
}

} // namespace

TEST(Lookalikes, NeverReportedAsACount)
{
    for (const auto& l : lookalikes()) {
        SCOPED_TRACE(l.what);
        const PhotoReading r = readPhoto(l.file);
        // The streamed `*r.count` is only evaluated when the expectation fails, that is, when a
        // count is present, so the dereference always has a value.
        EXPECT_FALSE(r.count.has_value()) << *r.count << " from " << r.source;
        // A reading without a count names no source, so no tag can be blamed for a number.
        EXPECT_TRUE(r.source.empty());
        // The message must be the exact text for this case's reason, so a file that fails for a
        // different reason also fails the test.
        EXPECT_EQ(r.message, noCountText(l.why));
    }
}
