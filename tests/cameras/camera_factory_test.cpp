/*
 * Drives sim::makeCamera, which turns one line of words into a simulated camera, through each kind
 * of word and through the lines it must reject. The helpers make, canon and fujifilm build a
 * camera and fail the test if the line gave an error or the wrong maker. deviceInfo, batches,
 * propertiesIn and carries then query that camera through execute and decode its replies with the
 * shared decoders. Canon batches are numbered from 1 in the order they are fetched after event
 * mode is switched on, so each test calls batches once per camera. The last tests check that every
 * line yields either a camera or an error text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camera_factory.h"
#include "canon_eos_camera.h"
#include "decoders.h"
#include "eos_events.h"
#include "fujifilm_camera.h"

using namespace cameras_test;
using sim::PtpReply;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Fails the test when the line is refused but still returns the pointer, so callers ASSERT on it
// before use.
std::shared_ptr<sim::PtpResponder> make(const std::string& line)
{
    std::string error;
    auto camera = sim::makeCamera(line, &error);
    EXPECT_TRUE(camera) << line << ": " << error;
    EXPECT_EQ(error, "") << line;
    return camera;
}

std::shared_ptr<sim::CanonEosCamera> canon(const std::string& line)
{
    auto camera = std::dynamic_pointer_cast<sim::CanonEosCamera>(make(line));
    EXPECT_TRUE(camera) << line << " is not a Canon";
    return camera;
}

std::shared_ptr<sim::FujifilmCamera> fujifilm(const std::string& line)
{
    auto camera = std::dynamic_pointer_cast<sim::FujifilmCamera>(make(line));
    EXPECT_TRUE(camera) << line << " is not a Fujifilm";
    return camera;
}

DecodedDeviceInfo deviceInfo(sim::PtpResponder& camera)
{
    // Runs operation 0x1001 with data-in set and decodes the reply with the shared decoder. A
    // failed decode fails the test and yields an empty info, so later checks report a mismatch
    // instead of crashing.
    const auto info = decodeDeviceInfo(camera.execute(0x1001, {}, true).data);
    EXPECT_TRUE(info);
    return info.value_or(DecodedDeviceInfo{});
}

// Batches 1 to n after switching event mode on.
std::vector<PtpReply> batches(sim::CanonEosCamera& camera, int n)
{
    camera.execute(0x9115, {1}, false);
    // Replies are kept in call order, so out[0] is batch 1.
    std::vector<PtpReply> out;
    for (int k = 0; k < n; ++k)
        out.push_back(camera.execute(0x9116, {}, true));
    return out;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> propertiesIn(const PtpReply& batch)
{
    const auto records = eosRecords(batch.data);
    EXPECT_TRUE(records);
    // On a bad batch the test fails and an empty list comes back, so carries answers false.
    return records ? eosProperties(*records) : decltype(eosProperties({})){};
}

bool carries(const PtpReply& batch, std::uint32_t code, std::uint32_t value)
{
    const auto props = propertiesIn(batch);
    return std::find(props.begin(), props.end(), std::pair{code, value}) != props.end();
}

}  // namespace

TEST(MakeCamera, CanonTextsAndCounter)
{
    // batch=1 places the counter in the first batch. No manufacturer is given, and it comes back
    // as Canon Inc.
    auto camera = canon(R"(canon model="Canon EOS 80D" firmware=1.0.3 serial=0123 d1ac=12345 batch=1)");
    ASSERT_TRUE(camera);
    const auto info = deviceInfo(*camera);
    EXPECT_EQ(info.manufacturer, u"Canon Inc.");
    EXPECT_EQ(info.model, u"Canon EOS 80D");
    EXPECT_EQ(info.deviceVersion, u"1.0.3");
    EXPECT_EQ(info.serialNumber, u"0123");
    const auto b = batches(*camera, 2);
    EXPECT_TRUE(carries(b[0], 0xD1AC, 12345));
    // Batches past the last scripted one are empty: just the end record.
    EXPECT_EQ(b[1].data, sim::eosEmptyBatch());
}

TEST(MakeCamera, CountersInTheirBatches)
{
    // batch=3 is where a counter without @ goes, so 4000000000 lands in batch 3 while the other
    // counters name their own batches.
    auto camera = canon("canon batch=3 d1ac=0@1 d1ac=4000000000 d167=512@2 "
                        "d167=hex:1000000001000000e8030000e8030000@4");
    ASSERT_TRUE(camera);
    const auto b = batches(*camera, 5);
    EXPECT_TRUE(carries(b[0], 0xD1AC, 0));
    EXPECT_TRUE(carries(b[1], 0xD167, 512));
    EXPECT_TRUE(carries(b[2], 0xD1AC, 4000000000u));
    const auto records = eosRecords(b[3].data);
    ASSERT_TRUE(records);
    // The hex value makes one record of 12 + 16 = 28 bytes, and the end record is the second.
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ((*records)[0].size, 28u);  // the M50's structure-valued record
    EXPECT_EQ((*records)[0].word(4), 16u);
    EXPECT_EQ(b[4].data, sim::eosEmptyBatch());
}

TEST(MakeCamera, CapturesAndScriptedBatchesAreReplayed)
{
    // capture= fills batch 1, and eventsN= with hex or a file name fills batch N verbatim. The
    // trailing 0xFF in batch 2 is kept even though it follows the end record.
    auto camera = canon("canon capture=ev_canon_eos5dmk3_initial.hex events2=hex:0800000000000000ff "
                        "events3=ev_canon_eos60d_empty.hex d1ac=52755@4");
    ASSERT_TRUE(camera);
    const auto b = batches(*camera, 4);
    EXPECT_EQ(b[0].data, capture("ev_canon_eos5dmk3_initial.hex"));
    EXPECT_EQ(b[1].data, (Bytes{8, 0, 0, 0, 0, 0, 0, 0, 0xFF}));
    EXPECT_EQ(b[2].data, sim::eosEmptyBatch());
    EXPECT_TRUE(carries(b[3], 0xD1AC, 52755));
}

TEST(MakeCamera, DeviceInfoVariants)
{
    // Codes are hex with or without 0x. Only the dropped operations go; 0x9114 stays.
    auto without = canon("canon drop-op=9116 drop-op=0x9127");
    ASSERT_TRUE(without);
    const auto ops = deviceInfo(*without).operations;
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 0x9116), 0);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 0x9127), 0);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 0x9114), 1);

    const Bytes eos60d = capture("di_canon_eos60d.hex");
    auto replayed = canon("canon deviceinfo=di_canon_eos60d.hex");
    ASSERT_TRUE(replayed);
    EXPECT_EQ(replayed->deviceInfoBytes(), eos60d);
    // deviceinfo-truncate cuts replayed bytes. With no deviceinfo= it cuts the default dataset
    // built from CanonEosCamera::defaultDeviceInfo() instead.
    auto cut = canon("canon deviceinfo=di_canon_eos60d.hex deviceinfo-truncate=100");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->deviceInfoBytes(), Bytes(eos60d.begin(), eos60d.begin() + 100));
    auto cutBuilt = canon("canon deviceinfo-truncate=20");
    ASSERT_TRUE(cutBuilt);
    const Bytes whole = sim::buildDeviceInfo(sim::CanonEosCamera::defaultDeviceInfo());
    EXPECT_EQ(cutBuilt->deviceInfoBytes(), Bytes(whole.begin(), whole.begin() + 20));
    // An inline dataset is replayed as is, even two bytes that no decoder would accept.
    auto inline_ = canon("canon deviceinfo=hex:6400");
    ASSERT_TRUE(inline_);
    EXPECT_EQ(inline_->deviceInfoBytes(), (Bytes{0x64, 0x00}));

    auto noShotCount = fujifilm("fujifilm drop-prop=D310");
    ASSERT_TRUE(noShotCount);
    const auto props = deviceInfo(*noShotCount).properties;
    EXPECT_EQ(std::count(props.begin(), props.end(), 0xD310), 0);
    EXPECT_FALSE(props.empty());
}

TEST(MakeCamera, QuotedAndNonAsciiTexts)
{
    // Tabs and double spaces around words are skipped. Inside quotes a backslash escapes a quote
    // or a backslash, an empty quoted value gives an empty text, and UTF-8 bytes become UTF-16.
    auto camera = canon("\t canon  model=\"Say \\\"cheese\\\" \\\\ now\"  manufacturer=\"\" serial=\"Cam\xC3\xA9ra\"\t");
    ASSERT_TRUE(camera);
    const auto info = deviceInfo(*camera);
    EXPECT_EQ(info.model, u"Say \"cheese\" \\ now");
    EXPECT_EQ(info.manufacturer, u"");
    EXPECT_EQ(info.serialNumber, u"Cam\u00e9ra");
}

TEST(MakeCamera, Rejections)
{
    // Without @ a rejection hits every call of that operation; with @2 it hits only the second
    // call.
    auto camera = canon("canon reject=9114:2019 reject=0x9116:0x2002@2");
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->execute(0x9114, {1}, false).responseCode, 0x2019);
    const auto b = batches(*camera, 3);
    EXPECT_EQ(b[0].responseCode, 0x2001);
    // A rejected call carries the rejection code and no data.
    EXPECT_EQ(b[1], (PtpReply{0x2002, {}}));
    EXPECT_EQ(b[2].responseCode, 0x2001);
}

TEST(MakeCamera, FujifilmReplies)
{
    struct Case {
        const char* line;
        PtpReply expected;
    };
    // count=13531 is 0x34DB and comes back as four bytes: two zero bytes, then DB 34. Likewise
    // 0x12c is 300. value= gives its bytes verbatim, and code= replaces the response code while
    // keeping the data. With neither count nor value the reply is 0x200A with no data, and reject=
    // overrides all of these.
    const Case cases[] = {
        {"fujifilm model=X-T3 count=13531", {0x2001, {0x00, 0x00, 0xDB, 0x34}}},
        {"fujifilm count=0x12c", {0x2001, {0x00, 0x00, 0x2C, 0x01}}},
        {"fujifilm value=hex:0000db3400000000", {0x2001, {0x00, 0x00, 0xDB, 0x34, 0, 0, 0, 0}}},
        {"fujifilm value=hex: code=2001", {0x2001, {}}},
        {"fujifilm code=200A", {0x200A, {}}},
        {"fujifilm count=300 code=2019", {0x2019, {0x00, 0x00, 0x2C, 0x01}}},
        {"fujifilm", {0x200A, {}}},
        {"fujifilm reject=1015:2002", {0x2002, {}}},
    };
    for (const auto& c : cases) {
        auto camera = fujifilm(c.line);
        ASSERT_TRUE(camera);
        EXPECT_EQ(camera->execute(0x1015, {0xD310}, true), c.expected) << c.line;
    }
    auto xh1 = fujifilm("fujifilm deviceinfo=di_fuji_xh1.hex count=5");
    ASSERT_TRUE(xh1);
    EXPECT_EQ(xh1->deviceInfoBytes(), capture("di_fuji_xh1.hex"));
    auto named = fujifilm("fujifilm model=X-T4 firmware=2.00");
    ASSERT_TRUE(named);
    EXPECT_EQ(deviceInfo(*named).model, u"X-T4");
    // The manufacturer falls back to FUJIFILM when only the model and firmware are given.
    EXPECT_EQ(deviceInfo(*named).manufacturer, u"FUJIFILM");
}

TEST(MakeCamera, NoneIsAListedOnlyDevice)
{
    auto device = std::dynamic_pointer_cast<sim::ListedOnlyDevice>(make("none"));
    ASSERT_TRUE(device);
    // none gives a device that is listed yet answers operation 0x1001 with 0x2005.
    EXPECT_EQ(device->execute(0x1001, {}, true).responseCode, 0x2005);
}

TEST(MakeCamera, CapturesComeFromTheFolderGiven)
{
    // The folder is named with the run's random seed.
    const auto dir = std::filesystem::temp_directory_path() / ("camera_factory_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "mine.hex") << "0800000000000000\n";
    std::string error;
    // The third argument is the captures folder, and names are looked up there alone, so a capture
    // that exists only in the default folder is refused.
    auto camera = std::dynamic_pointer_cast<sim::CanonEosCamera>(sim::makeCamera("canon events1=mine.hex", &error, dir));
    EXPECT_TRUE(camera) << error;
    EXPECT_FALSE(sim::makeCamera("canon capture=ev_canon_eos60d_empty.hex", &error, dir));
    // The folder is removed before the ASSERT, so it goes even when no camera was made. The batch
    // read afterwards shows the file's bytes were loaded when the camera was made.
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(camera);
    EXPECT_EQ(batches(*camera, 1)[0].data, sim::eosEmptyBatch());
}

TEST(MakeCamera, BadLinesGiveNothingAndAReason)
{
    struct Case {
        const char* line;
        const char* reason;  // a piece of the error text
    };
    // Numbers are bounded: d1ac to 32 bits, batch numbers to 1 through 1000 with no leading zero,
    // codes and operations to 16 bits (12345 and 10000 are read as hex), and Fujifilm counts to
    // below 65536. Capture names may not leave the folder or be invalid UTF-8. deviceinfo=
    // excludes texts and drop lists, count and value exclude each other in either order, and a
    // counter may not go in a batch that a capture or eventsN already fills.
    const Case cases[] = {
        {"", "empty"},
        {"  \t ", "empty"},
        {"nikon model=D850", "unknown camera"},
        {"Canon", "unknown camera"},
        {"canon model", "key=value"},
        {"canon =5", "key=value"},
        {"canon model=\"EOS", "not closed"},
        {"canon model=\"EOS\"80D", "after the closing quote"},
        {"canon model=EOS\"80D", "quote inside"},
        {"canon shutter=5", "unknown word"},
        {"canon count=5", "unknown word"},
        {"fujifilm d1ac=5", "unknown word"},
        {"canon events=hex:00", "unknown word"},
        {"canon events0=hex:00", "unknown word"},
        {"canon events01=hex:00", "unknown word"},
        {"canon events1001=hex:00", "unknown word"},
        {"none model=x", "no words"},
        {"canon model=a model=b", "twice"},
        {"canon capture=hex:0800000000000000 events1=hex:00", "batch 1 given twice"},
        {"canon d1ac=4294967296", "d1ac"},
        {"canon d1ac=-1", "d1ac"},
        {"canon d1ac=", "d1ac"},
        {"canon d1ac=0x", "d1ac"},
        {"canon d1ac=12@0", "d1ac"},
        {"canon d1ac=12@1001", "d1ac"},
        {"canon d167=hex:abc", "d167"},
        {"canon batch=0", "batch"},
        {"canon batch=x", "batch"},
        {"canon capture=no_such_file.hex", "cannot read"},
        {"canon capture=README.md", "cannot read"},
        {"canon capture=\xFF.hex", "a capture file's name"},
        {"canon capture=../captures/di_canon_eos60d.hex", "a capture file's name"},
        {"canon capture=", "needs a capture"},
        {"canon events2=hex:0g", "events2"},
        {"canon d1ac=5 capture=ev_canon_eos60d_empty.hex", "counter in batch 1"},
        {"canon batch=2 d1ac=5 events2=hex:", "counter in batch 2"},
        {"canon deviceinfo=di_canon_eos60d.hex model=x", "deviceinfo="},
        {"fujifilm deviceinfo=hex:00 drop-prop=d310", "deviceinfo="},
        {"canon deviceinfo-truncate=4294967296", "deviceinfo-truncate"},
        {"canon drop-op=10000", "drop-op"},
        {"canon drop-op=", "drop-op"},
        {"canon reject=9114", "reject"},
        {"canon reject=9114:12345", "reject"},
        {"canon reject=zz:2001", "reject"},
        {"canon reject=9114:2019@0", "reject"},
        {"fujifilm count=65536", "count"},
        {"fujifilm count=1 value=hex:00", "value"},
        {"fujifilm value=hex:00 count=1", "count"},
        {"fujifilm code=12345", "code"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(sim::makeCamera(c.line, &error)) << c.line;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.line << " gave: " << error;
        EXPECT_FALSE(sim::makeCamera(c.line)) << c.line;  // no place for the reason is fine too
    }
}

// Whatever the text, a camera or a reason comes back, never both and never a crash.
TEST(MakeCamera, AnyTextGivesACameraOrAReason)
{
    const std::string good = R"(canon model="Canon EOS 80D" firmware=1.0.3 d1ac=12345@3 d167=hex:0a00@2 )"
                             R"(events4=hex:0800000000000000 reject=9116:2019@2 drop-op=9116 deviceinfo-truncate=30)";
    std::vector<std::string> lines;
    // Every prefix of the good line, from empty to whole, plus every single-character swap to one
    // of nine characters that the grammar treats specially or that are invalid.
    for (std::size_t n = 0; n <= good.size(); ++n)
        lines.push_back(good.substr(0, n));
    for (std::size_t i = 0; i < good.size(); ++i)
        for (char c : {'"', '=', ' ', '@', ':', '\\', '\0', '\xFF', '9'}) {
            std::string line = good;
            line[i] = c;
            lines.push_back(line);
        }
    std::size_t made = 0;
    for (const auto& line : lines) {
        std::string error;
        const auto camera = sim::makeCamera(line, &error);
        EXPECT_NE(camera == nullptr, error.empty()) << line;
        if (camera) {
            ++made;
            // Each camera made is run through DeviceInfo, event mode and five batches, so a
            // setting that parses must also survive use.
            camera->execute(0x1001, {}, true);
            camera->execute(0x9115, {1}, false);
            for (int k = 0; k < 5; ++k)
                camera->execute(0x9116, {}, true);
        }
    }
    // Together the two bounds show that the variations reach both outcomes.
    EXPECT_GT(made, 0u);
    EXPECT_LT(made, lines.size());
}
