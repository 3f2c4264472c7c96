/*
 * Checks the simulator's byte builders against hand-laid bytes and against the decoders in
 * decoders.h and eos_events.h. The builders covered are DeviceInfo datasets, PTP strings, UTF-8 to
 * UTF-16 conversion, Canon event batches, hex parsing and the capture files in the default folder.
 * Builders and decoders are tested against each other, so a field written by one is read back by
 * the other. The hand-written byte lists pin the layout itself. The capture tests depend on the
 * files in sim::defaultCapturesDir() having exactly the sizes and record counts listed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "capture_file.h"
#include "decoders.h"
#include "device_info_builder.h"
#include "eos_events.h"
#include "ptp_writer.h"

using namespace cameras_test;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Sets every list and text to something other than its default, so a round trip through the
// decoder shows each one. The description is 21 characters, which is 22 units with its NUL; the
// offset test below relies on that length.
sim::DeviceInfoFields sampleFields()
{
    sim::DeviceInfoFields f;
    f.vendorExtensionDesc = u"fujifilm.co.jp: 1.0; ";
    f.operationsSupported = {0x1001, 0x9116};
    f.eventsSupported = {0x4002};
    f.devicePropertiesSupported = {0x5001, 0xD310, 0xD303};
    f.imageFormats = {0x3801};
    f.manufacturer = u"Canon Inc.";
    f.model = u"Canon EOS 80D";
    f.deviceVersion = u"3-1.0.3";
    f.serialNumber = u"0123";
    return f;
}

}  // namespace

TEST(DeviceInfoBuilder, EmptyFieldsGiveTheSmallest35ByteDataset)
{
    // The 35 bytes are 8 header bytes, a 1-byte empty string, 2 bytes for the mode, five empty
    // lists of one 4-byte count each (20) and four empty strings of one zero byte each (4). The
    // header shows that buildDeviceInfo writes version 100 and extension id 6 even when no fields
    // are set.
    const Bytes expected = {0x64, 0, 0x06, 0, 0, 0, 0x64, 0,  // standard version, vendor id, version
                            0,                                // no extension description
                            0, 0,                             // functional mode
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // five empty lists
                            0, 0, 0, 0};                                                 // four empty texts
    EXPECT_EQ(sim::buildDeviceInfo({}), expected);
}

TEST(DeviceInfoBuilder, FieldsComeBackFromADecoder)
{
    const auto f = sampleFields();
    const auto d = decodeDeviceInfo(sim::buildDeviceInfo(f));
    ASSERT_TRUE(d);
    // The 100 and the 6 come from the builder itself, as in the empty dataset, not from
    // sampleFields.
    EXPECT_EQ(d->standardVersion, 100u);
    EXPECT_EQ(d->vendorExtensionId, 6u);
    EXPECT_EQ(d->vendorExtensionDesc, f.vendorExtensionDesc);
    EXPECT_EQ(d->operations, f.operationsSupported);
    EXPECT_EQ(d->events, f.eventsSupported);
    EXPECT_EQ(d->properties, f.devicePropertiesSupported);
    // sampleFields sets no capture formats, so the decoder must still find an empty list between
    // the properties and the image formats.
    EXPECT_TRUE(d->captureFormats.empty());
    EXPECT_EQ(d->imageFormats, f.imageFormats);
    EXPECT_EQ(d->manufacturer, f.manufacturer);
    EXPECT_EQ(d->model, f.model);
    EXPECT_EQ(d->deviceVersion, f.deviceVersion);
    EXPECT_EQ(d->serialNumber, f.serialNumber);
}

TEST(PtpWriter, StringsCarryTheirUnitCountAndNul)
{
    struct Case {
        std::u16string text;
        Bytes expected;
    };
    // The first byte counts UTF-16 units including the closing NUL, so "Canon" gives 6. An empty
    // text is a single zero byte with no NUL. The emoji is a surrogate pair and counts as two
    // units, so "A" plus the emoji gives 4.
    const Case cases[] = {
        {u"", {0x00}},
        {u"Canon", {0x06, 'C', 0, 'a', 0, 'n', 0, 'o', 0, 'n', 0, 0, 0}},
        {u"\u00e9", {0x02, 0xE9, 0x00, 0, 0}},
        {u"A\U0001F600", {0x04, 'A', 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sim::PtpWriter().string(c.text).bytes(), c.expected);
}

TEST(PtpWriter, LongTextsAreCutTo254Units)
{
    // The 300 units are cut to 254 plus the NUL, so the count byte is 255 and the size is 1 +
    // 255*2 = 511. The last x sits at unit 253 and the two NUL bytes follow it.
    const Bytes bytes = sim::PtpWriter().string(std::u16string(300, u'x')).bytes();
    ASSERT_EQ(bytes.size(), 1u + 255 * 2);
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[1 + 253 * 2], 'x');
    EXPECT_EQ(bytes[1 + 254 * 2], 0);
    EXPECT_EQ(bytes[2 + 254 * 2], 0);
}

TEST(DeviceInfoBuilder, AnnouncedCountsLieWhileAllElementsAreWritten)
{
    auto f = sampleFields();
    const Bytes honest = sim::buildDeviceInfo(f);
    // 4097 is 0x1001, written little-endian as 01 10, while the list still holds all three
    // properties.
    f.announcedCounts[sim::DeviceInfoList::DeviceProperties] = 4097;
    const Bytes lying = sim::buildDeviceInfo(f);
    ASSERT_EQ(lying.size(), honest.size());
    // The property list's count follows the header, the description, the mode and the
    // first two lists.
    const std::size_t at = 8 + 1 + 2 * 22 + 2 + (4 + 2 * 2) + (4 + 2 * 1);
    // at works out to 8 + 1 + 44 + 2 + 8 + 6 = 69. The description takes a count byte and 22
    // units, the operation list a count and two codes, and the event list a count and one code.
    // The six bytes read are the count and the first property, 0x5001 in little-endian.
    EXPECT_EQ(Bytes(honest.begin() + at, honest.begin() + at + 6), (Bytes{3, 0, 0, 0, 0x01, 0x50}));
    EXPECT_EQ(Bytes(lying.begin() + at, lying.begin() + at + 6), (Bytes{0x01, 0x10, 0, 0, 0x01, 0x50}));
    // Comparing from at + 4 onwards shows that only the four count bytes changed.
    EXPECT_EQ(Bytes(lying.begin() + at + 4, lying.end()), Bytes(honest.begin() + at + 4, honest.end()));
}

TEST(DeviceInfoBuilder, TruncationAndTrailingBytes)
{
    auto f = sampleFields();
    const Bytes whole = sim::buildDeviceInfo(f);

    // truncateAt keeps the first 40 bytes. A limit past the end leaves the dataset whole rather
    // than padding it.
    f.truncateAt = 40;
    EXPECT_EQ(sim::buildDeviceInfo(f), Bytes(whole.begin(), whole.begin() + 40));
    f.truncateAt = whole.size() + 10;
    EXPECT_EQ(sim::buildDeviceInfo(f), whole);

    // Truncation is turned off first, so the two trailing bytes land after the whole dataset.
    f.truncateAt.reset();
    f.trailingBytes = {0xAA, 0xBB};
    Bytes expected = whole;
    expected.insert(expected.end(), {0xAA, 0xBB});
    EXPECT_EQ(sim::buildDeviceInfo(f), expected);
}

TEST(Utf16FromUtf8, CharactersAndMalformedSequences)
{
    struct Case {
        std::string utf8;
        std::u16string expected;
    };
    // Each byte of a rejected sequence becomes its own U+FFFD: two for the overlong pair, three
    // for the encoded surrogate and four past U+10FFFF. A sequence cut off at the end gives just
    // one. A stray continuation byte costs one, and the character after it survives.
    const Case cases[] = {
        {"EOS 80D", u"EOS 80D"},
        {"Cam\xC3\xA9ra", u"Cam\u00e9ra"},
        {"\xE2\x82\xAC", u"\u20ac"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"a\xC3", u"a\uFFFD"},                          // cut short
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                  // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},        // a surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"\x80x", u"\uFFFDx"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sim::utf16FromUtf8(c.utf8), c.expected) << c.utf8;
}

TEST(EosEventBuilder, RecordsAreLaidOutBackToBack)
{
    // A 16-byte structure value, which propertyBytes lays into its record verbatim.
    const std::uint8_t m50Value[] = {0x10, 0, 0, 0, 0x01, 0, 0, 0, 0xE8, 0x03, 0, 0, 0xE8, 0x03, 0, 0};
    const std::uint8_t oneByte[] = {0x07};
    const std::uint8_t payload[] = {0xAB};
    const Bytes bytes = sim::EosEventBuilder()
                            .property(0xD1AC, 789)
                            .propertyBytes(0xD167, m50Value)
                            .propertyBytes(0xD11B, oneByte)
                            .record(0xC18A, payload)
                            .header(0x40, 0xC189)
                            .end()
                            .bytes();
    // Each record is a 4-byte size and a 4-byte type, then its body. property() gives 16 bytes
    // (789 is 0x0315), propertyBytes() 12 plus the value (28 and 13), and record() 8 plus the
    // payload (9). From the 13-byte record on, offsets stop being multiples of four. header()
    // writes only a size of 0x40 with nothing behind it, and end() writes an 8-byte record of size
    // 8 and type 0.
    const Bytes expected = {
        0x10, 0, 0, 0, 0x89, 0xC1, 0, 0, 0xAC, 0xD1, 0, 0, 0x15, 0x03, 0, 0,           // D1AC = 789
        0x1C, 0, 0, 0, 0x89, 0xC1, 0, 0, 0x67, 0xD1, 0, 0,                              // 28-byte record
        0x10, 0, 0, 0, 0x01, 0, 0, 0, 0xE8, 0x03, 0, 0, 0xE8, 0x03, 0, 0,               // its structure
        0x0D, 0, 0, 0, 0x89, 0xC1, 0, 0, 0x1B, 0xD1, 0, 0, 0x07,                        // 13-byte record
        0x09, 0, 0, 0, 0x8A, 0xC1, 0, 0, 0xAB,                                          // unaligned from here
        0x40, 0, 0, 0, 0x89, 0xC1, 0, 0,                                                // a size that lies
        0x08, 0, 0, 0, 0, 0, 0, 0,                                                      // end record
    };
    EXPECT_EQ(bytes, expected);
    // An empty batch is the end record alone.
    EXPECT_EQ(sim::eosEmptyBatch(), (Bytes{8, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ParseHex, DigitPairsInEitherCaseWithWhiteSpaceIgnored)
{
    // Whitespace may fall even between the two digits of a byte. An odd digit count, a non-hex
    // character, a 0x prefix, a separator or non-ASCII text each give no bytes at all.
    EXPECT_EQ(sim::parseHex(""), Bytes{});
    EXPECT_EQ(sim::parseHex("00ffAb\n"), (Bytes{0x00, 0xFF, 0xAB}));
    EXPECT_EQ(sim::parseHex(" 0 8\t00\r\n"), (Bytes{0x08, 0x00}));
    for (const char* bad : {"0", "abc", "0g", "0x10", "12-34", "\xC3\xA9"})
        EXPECT_FALSE(sim::parseHex(bad)) << bad;
}

TEST(LoadCapture, RealCapturesHaveTheirKnownSizes)
{
    struct Case {
        const char* name;
        std::size_t size;
    };
    // Sizes are in bytes after hex parsing. The 8-byte Canon capture is a batch holding only its
    // end record.
    const Case cases[] = {
        {"di_canon_eos60d.hex", 391},
        {"di_fuji_xh1.hex", 593},
        {"ev_canon_eos5dmk3_initial.hex", 11116},
        {"ev_canon_eosm50_initial.hex", 9330},
        {"ev_canon_eos1300d_vcam_with_trailing.hex", 5941},
        {"ev_canon_eos60d_empty.hex", 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(capture(c.name).size(), c.size) << c.name;
    // Missing files, folders and files that aren't hex all give no bytes.
    EXPECT_FALSE(sim::loadCapture(sim::defaultCapturesDir() / "no_such_capture.hex"));
    EXPECT_FALSE(sim::loadCapture(sim::defaultCapturesDir()));  // a folder
    EXPECT_FALSE(sim::loadCapture(sim::defaultCapturesDir() / "README.md"));  // not hex
}

TEST(LoadCapture, EventCapturesHoldWhatTheBodiesSent)
{
    struct Case {
        const char* name;
        std::size_t records;  // before the end record
        std::size_t propertyValues;
        std::size_t after;  // bytes after the end record
    };
    const Case cases[] = {
        {"ev_canon_eos5dmk3_initial.hex", 216, 104, 0},
        {"ev_canon_eosm50_initial.hex", 243, 126, 0},
        {"ev_canon_eos1300d_vcam_with_trailing.hex", 184, 84, 117},
        {"ev_canon_eos60d_empty.hex", 0, 0, 0},
    };
    for (const auto& c : cases) {
        // No case expects 99, so a pass shows that eosRecords wrote the count of bytes after the
        // end record.
        std::size_t after = 99;
        const auto records = eosRecords(capture(c.name), &after);
        ASSERT_TRUE(records) << c.name;
        // eosRecords keeps the end record in its list, hence one more than the records counted.
        EXPECT_EQ(records->size(), c.records + 1) << c.name;
        EXPECT_EQ(eosProperties(*records).size(), c.propertyValues) << c.name;
        EXPECT_EQ(after, c.after) << c.name;
    }

    const auto mk3 = eosProperties(*eosRecords(capture("ev_canon_eos5dmk3_initial.hex")));
    EXPECT_NE(std::find(mk3.begin(), mk3.end(), std::pair<std::uint32_t, std::uint32_t>{0xD1AC, 52754}), mk3.end());

    const auto m50 = *eosRecords(capture("ev_canon_eosm50_initial.hex"));
    const auto d167 = std::find_if(m50.begin(), m50.end(),
                                   [](const EosRecord& r) { return r.type == 0xC189 && r.word(0) == 0xD167; });
    ASSERT_NE(d167, m50.end());
    // The M50's record holds a structure rather than a number: 28 bytes, the same size as the one
    // EosEventBuilder lays out above.
    EXPECT_EQ(d167->size, 28u);
    EXPECT_EQ(d167->word(4), 16u);

    // The end record starts at 0x16B8, which is 5816, and takes 8 bytes. Adding the 117 trailing
    // bytes gives 5816 + 8 + 117 = 5941, the file's size.
    EXPECT_EQ(eosRecords(capture("ev_canon_eos1300d_vcam_with_trailing.hex"))->back().offset, 0x16B8u);
    EXPECT_EQ(capture("ev_canon_eos60d_empty.hex"), sim::eosEmptyBatch());
}

TEST(LoadCapture, DeviceInfoCapturesDecode)
{
    const auto eos60d = decodeDeviceInfo(capture("di_canon_eos60d.hex"));
    ASSERT_TRUE(eos60d);
    EXPECT_EQ(eos60d->model, u"Canon EOS 60D");
    EXPECT_EQ(eos60d->operations.size(), 87u);
    EXPECT_EQ(eos60d->properties, (std::vector<std::uint16_t>{0xD402, 0xD407, 0xD406, 0xD303, 0x5001}));

    const auto xh1 = decodeDeviceInfo(capture("di_fuji_xh1.hex"));
    ASSERT_TRUE(xh1);
    EXPECT_EQ(xh1->model, u"X-H1");
    EXPECT_EQ(xh1->properties.size(), 168u);
    // The X-H1's property list lacks 0xD310, which sampleFields includes and the drop-prop test
    // removes.
    EXPECT_EQ(std::find(xh1->properties.begin(), xh1->properties.end(), 0xD310), xh1->properties.end());
}
