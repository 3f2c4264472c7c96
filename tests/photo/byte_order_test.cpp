// A maker note in the other byte order than the TIFF around it: editors that rewrite a file's Exif
// in the other order leave the camera's note as it was. A note with no byte-order mark of its own
// is read in the order its own directory shows, and refused when that shows none.

#include <gtest/gtest.h>

#include <algorithm>

#include "answer.h"
#include "other_order.h"
#include "photo/photo_reader.h"
#include "photo/photo_text.h"
#include "rule_fixtures.h"
#include "samples.h"

using namespace fixture;

namespace {

constexpr auto LE = ByteOrder::Little;
constexpr auto BE = ByteOrder::Big;

ByteOrder other(ByteOrder o) { return o == LE ? BE : LE; }

class OtherOrderSample : public testing::TestWithParam<Sample> {};

} // namespace

TEST_P(OtherOrderSample, GivesTheSameAnswer)
{
    const Sample& s = GetParam();
    const Bytes bytes = loadFile(samplePath(s.file));
    ASSERT_FALSE(bytes.empty()) << samplePath(s.file);
    const Bytes rewritten = inOtherOrder(bytes);
    const auto starts = other_order::tiffStarts(bytes);
    ASSERT_FALSE(starts.empty());
    ASSERT_NE(rewritten[starts[0]], bytes[starts[0]]) << "the TIFF header kept its order";

    const PhotoReading before = readPhoto(bytes), after = readPhoto(rewritten);
    EXPECT_EQ(after.count, expectedCount(s)) << after.message;
    EXPECT_EQ(after.make, s.make);
    EXPECT_EQ(after.model, s.model);
    EXPECT_EQ(after.source, before.source);
    EXPECT_EQ(after.message, before.message);
    EXPECT_EQ(after.mechanical, before.mechanical);
}

INSTANTIATE_TEST_SUITE_P(Samples, OtherOrderSample, testing::ValuesIn(loadSamples()), sampleTestName);

// Notes built in one order inside a TIFF in the other: Sony with its header and without (ARW),
// and Canon's bare directory, each counted as it was written.
TEST(OtherOrderNote, ReadInItsOwnOrder)
{
    for (const ByteOrder note : {LE, BE}) {
        SCOPED_TRACE(note == LE ? "little-endian note" : "big-endian note");
        const auto block = undefined(0x9050, sony9050({{0x32, 1867}, {0x4C, 1867}}));
        const struct {
            const char* what;
            Bytes file;
            std::uint32_t count;
        } cases[] = {
            {"Sony JPEG", jpeg(tiff(other(note), "SONY", "ILCE-6000", sonyNoteOf({block}, note))), 1867},
            {"Sony ARW", tiff(other(note), "SONY", "ILCE-6000", sonyNoteOf({block}, note, false)), 1867},
            {"Canon JPEG", jpeg(tiff(other(note), "Canon", "Canon EOS R6m2", canonCameraInfo(0xD29, 30512, note))), 30512},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            expectAnswer(readPhoto(c.file), c.count);
        }
    }
}

// A directory whose first entries have no TIFF type in either order, or whose entry count fits
// neither, is not read in whichever order the file around it has.
TEST(OtherOrderNote, NeitherOrderFitsIsDamage)
{
    const auto block = undefined(0x9050, sony9050({{0x32, 1867}, {0x4C, 1867}}));
    for (const std::uint16_t type : {0x0000, 0x000E, 0x0E0E, 0xFFFF}) {
        SCOPED_TRACE(type);
        const Entry odd{0x0001, type, Bytes{1, 2, 3, 4}, {}, 0};
        for (const ByteOrder o : {LE, BE}) {
            expectAnswer(readPhoto(jpeg(tiff(o, "SONY", "ILCE-6000", sonyNoteOf({odd, block}, o)))), NoCount::Damaged);
            expectAnswer(readPhoto(jpeg(tiff(o, "Canon", "Canon EOS R6m2", [&](std::uint32_t at) {
                             Bytes info(0xE00, 0);
                             const Bytes v = u32s({30512}, o);
                             std::copy(v.begin(), v.end(), info.begin() + 0xD29);
                             return ifd({odd, undefined(0x000D, info)}, at, o);
                         }))),
                         NoCount::Damaged);
        }
    }
    // 0x0808 entries (2056) either way: more than any camera writes.
    const auto r = readPhoto(jpeg(tiff(LE, "SONY", "ILCE-6000", [&](std::uint32_t at) {
        Bytes note = sonyNoteOf({block}, LE)(at);
        note[12] = note[13] = 0x08;
        return note;
    })));
    expectAnswer(r, NoCount::Damaged);
}
