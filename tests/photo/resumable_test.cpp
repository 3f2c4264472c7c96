// The reader asks for ranges, never the same byte twice, little of a big file, and takes a short
// supply as the file's end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "fixture.h"
#include "cameras/photo_c_api.h"
#include "photo/photo_reader.h"
#include "photo/photo_text.h"
#include "samples.h"

namespace {

// What one driven read leaves behind: the final reading, every range the reader asked for in the
// order asked, and the reader's own count of bytes supplied.
struct Drive {
    PhotoReading reading;
    std::vector<ByteRange> asked;
    std::uint64_t supplied = 0;
};

// The loop a caller writes, over a file of `size` bytes whose byte at i is byteAt(i).
Drive drive(std::uint64_t size, const std::function<std::uint8_t(std::uint64_t)>& byteAt)
{
    Drive run;
    PhotoReader reader(size);
    // The cap of 1000 asks stops a reader that never reports done from hanging the test; the tests
    // then check far smaller counts.
    while (!reader.done() && run.asked.size() < 1000) {
        const ByteRange w = reader.wanted();
        run.asked.push_back(w);
        std::vector<std::uint8_t> bytes;
        // Bytes are produced only below `size`, so a range reaching past the end comes back short,
        // as a real read at end of file would.
        for (std::uint64_t i = w.offset; i < w.offset + w.length && i < size; ++i) bytes.push_back(byteAt(i));
        reader.supply(bytes);
    }
    run.reading = reader.reading();
    run.supplied = reader.bytesSupplied();
    return run;
}

Drive driveFile(const std::vector<std::uint8_t>& file, std::uint64_t size)
{
    // Positions past the vector read as zero, so a `size` larger than the file pads it with zeros.
    return drive(size, [&](std::uint64_t i) { return i < file.size() ? file[i] : std::uint8_t{0}; });
}

// Taken by value because sorting would otherwise reorder the caller's list.
void expectDisjoint(std::vector<ByteRange> ranges)
{
    std::sort(ranges.begin(), ranges.end(), [](auto& a, auto& b) { return a.offset < b.offset; });
    // After sorting by offset, each range must end at or before the next one starts; equal offsets
    // fail unless the earlier range is empty.
    for (std::size_t i = 1; i < ranges.size(); ++i)
        EXPECT_LE(ranges[i - 1].offset + ranges[i - 1].length, ranges[i].offset) << "a byte asked for twice";
}

} // namespace

TEST(PhotoReader, SamplesCostFewRangesAndNoByteTwice)
{
    for (const auto& s : loadSamples()) {
        SCOPED_TRACE(s.file);
        const auto file = loadFile(samplePath(s.file));
        const Drive run = driveFile(file, file.size());
        ASSERT_FALSE(run.asked.empty());
        EXPECT_EQ(run.asked.front().offset, 0u);
        EXPECT_LE(run.asked.size(), 8u);
        // 1u << 20 is 1 MiB, the most any sample may cost.
        EXPECT_LE(run.supplied, 1u << 20);
        for (const auto& r : run.asked) {
            EXPECT_GT(r.length, 0u);
            EXPECT_LE(r.offset + r.length, file.size());
        }
        expectDisjoint(run.asked);
        // Reading through the ranges must give exactly what reading the whole buffer at once
        // gives.
        EXPECT_EQ(photoReadingJson(run.reading), photoReadingJson(readPhoto(file)));
    }
}

TEST(PhotoReader, AHundredMegabyteFileCostsWhatItsMetadataDoes)
{
    // Each sample followed by zeros up to 100 MB, as a raw's image data follows its metadata.
    for (const auto& s : loadSamples()) {
        SCOPED_TRACE(s.file);
        const auto file = loadFile(samplePath(s.file));
        // The same bound as for the bare samples: the zeros after the metadata must not be
        // fetched.
        const Drive run = driveFile(file, 100'000'000);
        EXPECT_LE(run.supplied, 1u << 20);
        EXPECT_EQ(run.reading.count, readPhoto(file).count);
    }
}

TEST(PhotoReader, ShortSupplyIsAFileCutShort)
{
    // The file says 2,460,490 bytes, but the read stops after 300: the Exif segment is cut.
    const auto file = loadFile(samplePath("nikon_d50_jpeg.jpg"));
    PhotoReader reader(file.size());
    ASSERT_FALSE(reader.done());
    EXPECT_EQ(reader.wanted().offset, 0u);
    // Only the first 300 bytes are supplied, so the reader must take the short supply as the end
    // of the file.
    reader.supply(std::span<const std::uint8_t>(file).first(300));
    ASSERT_TRUE(reader.done());
    EXPECT_FALSE(reader.reading().count);
    EXPECT_EQ(reader.reading().message, noCountText(NoCount::CutShort));
    EXPECT_EQ(reader.bytesSupplied(), 300u);
}

TEST(PhotoReader, NothingSuppliedAtAllIsACutFile)
{
    PhotoReader reader(5000);
    // An empty supply against a claimed 5000 bytes ends the read at once with no count.
    reader.supply({});
    ASSERT_TRUE(reader.done());
    EXPECT_FALSE(reader.reading().count);
}

TEST(PhotoReader, NoFileMakesItAskWithoutEnd)
{
    // A JPEG of empty segments each just under 64 KiB long: every segment costs a round trip.
    const std::uint64_t size = 1ull << 32;
    // The first two bytes are the JPEG start marker; then each 0x10001-byte period is a marker
    // (0xFF, 0xE2) and a length of 0xFFFF. The length counts its own two bytes, so 2 + 65535 =
    // 65537 bytes per segment.
    const Drive run = drive(size, [](std::uint64_t i) -> std::uint8_t {
        if (i < 2) return i == 0 ? 0xFF : 0xD8;
        switch ((i - 2) % 0x10001) {
        case 0: return 0xFF;
        case 1: return 0xE2;
        default: return 0xFF;
        }
    });
    // A 4 GiB file of such segments would take tens of thousands of round trips, so the reader has
    // to give up as Damaged within 40 asks.
    EXPECT_LE(run.asked.size(), 40u);
    EXPECT_LE(run.supplied, 5u << 20);
    EXPECT_FALSE(run.reading.count);
    EXPECT_EQ(run.reading.message, noCountText(NoCount::Damaged));
}

TEST(PhotoReader, NotAPhoto)
{
    const std::string text = "hello, this is a text file and not a photo at all";
    const auto r = readPhoto(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    EXPECT_EQ(r.message, noCountText(NoCount::NotPhoto));
    EXPECT_EQ(readPhoto({}).message, noCountText(NoCount::NotPhoto));
}

TEST(PhotoCApi, RunsTheSameLoopOverItsBuffer)
{
    const auto file = loadFile(samplePath("sony_ilce-1_heif.hif"));
    // The C API takes the size as a double.
    TbPhoto* p = tb_photo_open(static_cast<double>(file.size()));
    ASSERT_NE(p, nullptr);
    int rounds = 0;
    // The rounds cap keeps a stuck loop finite.
    while (!tb_photo_done(p) && rounds++ < 100) {
        const auto offset = static_cast<std::size_t>(tb_photo_wanted_offset(p));
        const unsigned length = tb_photo_wanted_length(p);
        unsigned char* buffer = tb_photo_buffer(p, length);
        ASSERT_NE(buffer, nullptr);
        // Clipped at the file's end, so the last supply may be shorter than asked.
        const std::size_t n = std::min<std::size_t>(length, file.size() - offset);
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer);
        tb_photo_supply(p, static_cast<unsigned>(n));
    }
    // The C API's JSON must equal the page form of a whole-buffer read.
    EXPECT_EQ(std::string(tb_photo_result_json(p)), photoReadingJson(readPhoto(file), {}, JsonFor::Page));
    EXPECT_NE(std::string(tb_photo_result_json(p)).find("\"count\":361"), std::string::npos);
    EXPECT_GT(tb_photo_bytes_supplied(p), 0);
    // A buffer request of 1 MiB plus one byte is refused with null.
    EXPECT_EQ(tb_photo_buffer(p, (1u << 20) + 1), nullptr);
    tb_photo_close(p);
}

TEST(PhotoCApi, OddSizesAndNullAreHarmless)
{
    // Negative, zero, huge and NaN sizes must each still give a usable handle.
    for (double size : {-1.0, 0.0, 1e300, std::nan("")}) {
        TbPhoto* p = tb_photo_open(size);
        ASSERT_NE(p, nullptr);
        // No buffer was requested, so this claims ten bytes that were never written.
        tb_photo_supply(p, 10); // more than the (empty) buffer holds
        EXPECT_EQ(tb_photo_done(p), 1);
        EXPECT_NE(std::string(tb_photo_result_json(p)).find("\"ok\":false"), std::string::npos);
        tb_photo_close(p);
    }
    // A null handle counts as done, gets no buffer, and can be closed.
    EXPECT_EQ(tb_photo_done(nullptr), 1);
    EXPECT_EQ(tb_photo_buffer(nullptr, 1), nullptr);
    tb_photo_close(nullptr);
}
