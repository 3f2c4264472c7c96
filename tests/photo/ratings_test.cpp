// The makers' shutter ratings beside a count, and the next step beside an answer without one:
// through the reader and photo-count's texts, the table against its source, and the generator
// refusing rows that do not hold together.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "fixture.h"
#include "cameras/photo_c_api.h"
#include "photo/photo_reader.h"
#include "photo/photo_text.h"
#include "photo/shutter_ratings.h"
#include "samples.h"

using namespace fixture;

namespace {

// Every fixture in this file is built little-endian, so the outer TIFF and the embedded maker note
// share one byte order.
constexpr auto LE = ByteOrder::Little;

// A Nikon JPEG with a type-3 note holding the count (0x00A7) and, when given, the mechanical
// count (0x0037); `exifExtra` adds Exif entries.
Bytes nikonPhoto(std::string_view model, std::uint32_t count, std::optional<std::uint32_t> mechanical,
                 std::vector<Entry> exifExtra = {})
{
    // The builder passes an offset, but this note ignores it: its entries sit inside the note's
    // own TIFF header, so the offsets are counted from that header.
    auto note = [&](std::uint32_t) {
        // Entries go in ascending tag order, with the optional mechanical tag first, so the IFD
        // lists them the way TIFF directories are laid out.
        std::vector<Entry> entries;
        if (mechanical) entries.push_back(longs(0x0037, {*mechanical}, LE));
        entries.push_back(longs(0x00A7, {count}, LE));
        // An embedded little-endian TIFF header whose first IFD offset is 8, which points just
        // past these eight bytes.
        Bytes inner = {'I', 'I', 42, 0, 8, 0, 0, 0};
        // The layout is the signature text and its four fixed bytes, then the inner header, then
        // the IFD laid at offset 8 to match that header.
        return cat(cat(text("Nikon"), Bytes{2, 0x10, 0, 0}), cat(inner, ifd(entries, 8, LE)));
    };
    return jpeg(tiff(LE, "NIKON CORPORATION", model, note, std::move(exifExtra)));
}

// Substring test shared by every check below; an empty part is always found.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each line gets a trailing newline, so the sentences can be searched as one text. An empty vector
// gives an empty string, which the no-row cases compare against directly.
std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// The command runs through the shell. Only stdout is captured, unless the command itself redirects
// stderr, as the generator test does with 2>&1.
std::string run(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    // If popen fails, the result is an empty string and `status` is left as the caller set it.
    if (!pipe) return out;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    // This is the raw wait status from pclose, so callers only compare it with zero.
    const int rc = pclose(pipe);
    if (status) *status = rc;
    return out;
}

} // namespace

// One table of cases drives each path a reading takes to the user: photo-count's JSON keys, the
// page's sentences, the page's JSON and photo-count's text line.
TEST(ShutterRating, BesideACountThroughTheReader)
{
    // Each case fixes a model and its counts. It then lists what must appear on every output, and
    // a word that must not.
    struct Case {
        const char* name;
        const char* model;
        std::uint32_t count;
        std::optional<std::uint32_t> mechanical;
        const char* rated;            // in photo-count's JSON
        const char* ratedBy;
        std::vector<std::string> say; // in the page's sentences, in order
        const char* line;             // in photo-count's text line
        // Left null when there is nothing to forbid, in which case the last check is skipped.
        const char* neverSay = nullptr;
    };
    // A mechanical count of 0 marks a body without a mechanical shutter. Rows that expect "null"
    // for rated cover both a model missing from the table and a model that only resembles a rated
    // one.
    const Case cases[] = {
        {"a row and a mechanical count", "NIKON D850", 8541, 3487, "200000", "\"Nikon\"",
         {"Nikon rates the NIKON D850's shutter for 200,000 actuations.", "The mechanical count, 3,487, is 2% of that.",
          "test figure, not a guarantee or a limit"},
         "; Nikon rates it for 200,000, a test figure, not a limit; mechanical count 2% of it", "may include"},
        {"a row, no mechanical count", "NIKON D300", 241575, std::nullopt, "150000", "\"Nikon\"",
         {"Nikon rates the NIKON D300's shutter for 150,000 actuations.", "may include releases of the electronic shutter",
          "test figure"},
         "; Nikon rates it for 150,000, a test figure, not a limit; the count may include electronic releases", "%"},
        {"a figure the maker gives as a floor", "NIKON D5600", 50000, 49000, "100000", "\"Nikon\"",
         {"for over 100,000 actuations.", "is 49% of that."}, "Nikon rates it for over 100,000"},
        {"no mechanical shutter", "NIKON Z 9", 120000, 0, "null", "null",
         {"The NIKON Z 9 has no mechanical shutter, so there is no shutter rating to set this count against."},
         "; no mechanical shutter, so no rating", "%"},
        {"no row", "NIKON D2Hs", 2, std::nullopt, "null", "null", {}, "2 shutter actuations (NIKON D2Hs)", "rate"},
        {"no figure borrowed from a sibling model", "NIKON Z 7_3", 10, 10, "null", "null", {}, "(NIKON Z 7_3; 10 mechanical)",
         "rate"},
        {"a share past the rating", "NIKON D3100", 230000, 230000, "100000", "\"Nikon\"", {"is 230% of that."}, "mechanical count 230% of it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's count goes in, and comes back, through the full JPEG reader rather than being
        // set by hand.
        const PhotoReading r = readPhoto(nikonPhoto(c.model, c.count, c.mechanical));
        ASSERT_EQ(r.count, c.count);
        const std::string json = photoReadingJson(r);
        // The rating keys must come last in the JSON, hence the closing brace in the expected
        // text.
        EXPECT_TRUE(contains(json, std::string(",\"rated\":") + c.rated + ",\"rated_by\":" + c.ratedBy + "}")) << json;

        // The sentences come from the model and the mechanical count alone. A reading with no
        // mechanical count still gets the rating sentence, but no share.
        const std::string said = joined(ratingSentences(r.model, mechanicalCount(r)));
        std::size_t at = 0;
        // Each part is searched from where the previous one was found, so the parts must appear in
        // the listed order.
        for (const auto& part : c.say) {
            const auto found = said.find(part, at);
            EXPECT_NE(found, std::string::npos) << part << "\n in: " << said;
            // On a miss the search start stays put, so later parts are still checked and each miss
            // is reported on its own.
            at = found == std::string::npos ? at : found;
        }
        // A case with nothing to say requires no sentences at all, not just missing parts.
        if (c.say.empty()) EXPECT_EQ(said, "");
        // The page's JSON carries the same sentences.
        const std::string page = photoReadingJson(r, {}, JsonFor::Page);
        // The page's rating array is empty exactly when there are no sentences to show.
        EXPECT_EQ(contains(page, "\"rating\":[]"), c.say.empty()) << page;

        const std::string line = photoCountLine(r);
        EXPECT_TRUE(contains(line, c.line)) << line;
        // The forbidden word is checked against the line and the sentences together, so it may
        // appear in neither.
        if (c.neverSay) EXPECT_FALSE(contains(line + said, c.neverSay)) << line << "\n" << said;
    }
}

// photo-count as a person runs it: the two JSON keys, and the rating and the next step in a few
// words on its text lines.
TEST(ShutterRating, ThroughPhotoCount)
{
    // Each case gives a sample file, the end of its JSON answer and a fragment of its text line.
    struct Case { const char* file; const char* json; const char* line; };
    // The first sample has a count and a rating. The second has a count but no rated row. The last
    // two have no count, and they differ in the next step offered.
    const Case cases[] = {
        {"nikon_d850_exif.jpg", "\"rated\":200000,\"rated_by\":\"Nikon\"}",
         ": 8,541 shutter actuations (NIKON D850; 3,487 mechanical); Nikon rates it for 200,000, a test figure, not a "
         "limit; mechanical count 2% of it\n"},
        {"nikon_d70_jpeg.jpg", "\"rated\":null,\"rated_by\":null}", ": 526 shutter actuations (NIKON D70)\n"},
        {"canon_eos-1300d_jpeg.jpg", "\"rated\":null,\"rated_by\":null}",
         "in its photos. Next: read the camera over USB (Tallybrook for Windows, or tallybrook.app in Chrome or Edge).\n"},
        {"olympus_e-m10_jpeg.jpg", "over USB.\",\"rated\":null,\"rated_by\":null}", "No way to read it is known.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Single quotes keep spaces in the sample path intact through the shell.
        const std::string path = "'" + samplePath(c.file) + "'";
        // The same binary runs twice, once with --json and once for the plain text line.
        const std::string json = run(std::string(TB_PHOTO_COUNT) + " --json " + path);
        EXPECT_TRUE(contains(json, c.json)) << json;
        const std::string line = run(std::string(TB_PHOTO_COUNT) + " " + path);
        EXPECT_TRUE(contains(line, c.line)) << line;
    }
}

TEST(ShutterRating, NoRatingBesideAnAnswerWithoutACount)
{
    // A D850 whose note holds the "not available" marker: rated stays in the JSON (it is the
    // model's), but nothing is said beside an answer that has no count.
    const PhotoReading r = readPhoto(nikonPhoto("NIKON D850", 0xFFFFF7FF, std::nullopt));
    // The reader must report no count for the marker, or the rest of this test would be checking a
    // reading that has one.
    ASSERT_FALSE(r.count);
    // The rating is the model's, so it is still exported when no count was read.
    EXPECT_TRUE(contains(photoReadingJson(r, {}, JsonFor::Page), "\"rated\":200000,\"rated_by\":\"Nikon\""));
    // The sentences, however, are suppressed, leaving an empty array.
    EXPECT_TRUE(contains(photoReadingJson(r, {}, JsonFor::Page), "\"rating\":[]"));
    // The plain line must not say "rates", so no rating is put beside a missing count.
    EXPECT_FALSE(contains(photoCountLine(r), "rates"));
}

// A row whose figure is quoted by a publication names that publication as rated_by, while a
// maker's own figure names the maker.
TEST(ShutterRating, QuotedFiguresNameThePublication)
{
    // With no mechanical count, the first sentence is still produced and carries the source in
    // parentheses.
    const auto lines = ratingSentences("ILCE-7M3", std::nullopt);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Sony rates the ILCE-7M3's shutter for 200,000 actuations (as reported by petapixel.com).");
    // Only the first 46 characters are compared, so the share wording after the comma is free to
    // change.
    EXPECT_EQ(ratingShort("ILCE-7M3", 1000).substr(0, 46), "Sony rates it for 200,000 (per petapixel.com),");
    // A reading is built by hand here, so the JSON is tested without any file parsing.
    PhotoReading r;
    r.model = "ILCE-7M3";
    r.count = 5;
    EXPECT_TRUE(contains(photoReadingJson(r), "\"rated\":200000,\"rated_by\":\"petapixel.com\""));
}

// The bodies with no mechanical shutter (an empty figure) get a sentence saying so and never a
// share, whatever the count; the rated ones beside them get their figure.
TEST(ShutterRating, ElectronicOnlyRowsShowNoShare)
{
    // For each electronic-only body, the table row exists but reports no mechanical shutter. The
    // output is then a single sentence with no percentage, and the JSON says null rather than a
    // figure of 0.
    for (const char* model : {"SIGMA fp", "ILCE-9M3", "NIKON Z 9"}) {
        SCOPED_TRACE(model);
        const ShutterRating* r = findRating(model);
        ASSERT_NE(r, nullptr);
        EXPECT_FALSE(r->mechanicalShutter());
        const auto lines = ratingSentences(model, 5000u);
        // Exactly one sentence is allowed: no share line and no electronic-release caveat.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(contains(lines[0], "has no mechanical shutter")) << lines[0];
        EXPECT_FALSE(contains(lines[0], "%")) << lines[0];
        EXPECT_EQ(ratingShort(model, 5000u), "no mechanical shutter, so no rating");
        PhotoReading reading;
        reading.model = model;
        reading.count = 5000;
        EXPECT_TRUE(contains(photoReadingJson(reading), "\"rated\":null,\"rated_by\":null}"));
    }
    struct Rated { const char* model; std::uint32_t rated; };
    // Four rated rows sit alongside the electronic-only ones.
    for (const Rated c : {Rated{"Canon EOS-1D X Mark II", 400000}, Rated{"Canon EOS 40D", 100000},
                          Rated{"Canon EOS 30D", 100000}, Rated{"Canon EOS 50D", 100000}}) {
        const ShutterRating* r = findRating(c.model);
        ASSERT_NE(r, nullptr) << c.model;
        EXPECT_EQ(r->rated, c.rated) << c.model;
        // A mechanical count of a hundredth of the figure must read as 1%. For example, 400000 /
        // 100 = 4000, and 4000 / 400000 is 1%. at(1) throws if the share sentence is missing,
        // which gtest reports as a failure.
        EXPECT_TRUE(contains(ratingSentences(c.model, c.rated / 100).at(1), "is 1% of that")) << c.model;
    }
}

// The share is checked at its edges against the model used here, which is rated at 200,000.
TEST(ShutterRating, ShareRounding)
{
    struct Case { std::uint32_t mechanical; const char* share; };
    // 3487 would give 1.74%, shown as 2%, so the share is rounded to nearest. 999 is 0.4995%,
    // which becomes "under 1%", while 1000 is exactly 0.5% and rounds up to "1%". 199999 is
    // 99.9995%, which becomes 100%. The largest 32-bit count is 2147483.6%, shown as 2147484% with
    // no overflow.
    const Case cases[] = {{0, "0%"},         {1, "under 1%"},   {999, "under 1%"},     {1000, "1%"},
                          {199999, "100%"}, {300000, "150%"}, {4294967295u, "2147484%"}};
    for (const Case& c : cases) {
        const auto lines = ratingSentences("NIKON D850", c.mechanical);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_TRUE(contains(lines[1], std::string(", is ") + c.share + " of that.")) << c.mechanical << ": " << lines[1];
    }
}

// Lookup trims trailing spaces and NULs only. Leading spaces, case, prefixes and longer names must
// all miss, and the same goes for the empty string.
TEST(ShutterRating, ModelsMatchExactlyAfterTrailingSpacesAndNuls)
{
    using namespace std::string_literals;
    // The model is a std::string, so the literal with embedded NULs keeps them; a plain char
    // pointer would end at the first NUL.
    struct Case { std::string model; const char* found; };
    const Case cases[] = {
        {"NIKON D850", "NIKON D850"},     {"NIKON D850   ", "NIKON D850"}, {"NIKON D850\0\0"s, "NIKON D850"},
        {"NIKON D85", nullptr},           {"NIKON D8500", nullptr},        {"nikon d850", nullptr},
        {" NIKON D850", nullptr},         {"NIKON Z 7", "NIKON Z 7"},      {"NIKON Z 7_2", "NIKON Z 7_2"},
        {"Canon EOS-1D X", "Canon EOS-1D X"}, {"Canon EOS-1D X Mark II", "Canon EOS-1D X Mark II"},
        {"Canon EOS-1D X Mark", nullptr}, {"Canon EOS-1D X Mark III ", "Canon EOS-1D X Mark III"}, {"", nullptr},
    };
    for (const Case& c : cases) {
        const ShutterRating* r = findRating(c.model);
        // A missing row is printed as "(none)" on both sides, so a failure shows which model
        // matched what.
        EXPECT_EQ(r ? std::string(r->model) : "(none)", c.found ? c.found : "(none)") << c.model;
    }
}

// Every row of the table the program was built from is in the program, with its figure and
// source, so a generator that drops or garbles a row is caught.
TEST(ShutterRating, TheCompiledTableIsTheTsv)
{
    // The compiled table is checked against the TSV file it was generated from, row by row.
    std::ifstream in(TB_SHUTTER_RATINGS_TSV);
    ASSERT_TRUE(in) << TB_SHUTTER_RATINGS_TSV;
    std::string line;
    int rows = 0;
    bool header = true;
    while (std::getline(in, line)) {
        // Blank and '#' lines are skipped before the header flag is consulted, so comments may
        // come before the header.
        if (line.empty() || line[0] == '#') continue;
        if (header) {
            header = false;
            continue;
        }
        std::vector<std::string> f;
        std::istringstream fields(line);
        // Split on tabs. After a final tab getline yields no field, so an empty last column would
        // count as seven fields and fail the next check.
        for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
        // There are eight columns: make, model, marketing name, figure, shutter, source kind,
        // source URL and note.
        ASSERT_EQ(f.size(), 8u) << line;
        SCOPED_TRACE(f[1]);
        const ShutterRating* r = findRating(f[1]);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->make, f[0]);
        // An empty figure is an electronic-only row, which is stored as 0.
        EXPECT_EQ(r->rated, f[3].empty() ? 0u : std::stoul(f[3]));
        EXPECT_EQ(r->quoted, f[5] != "maker");
        if (f[5] == "maker") EXPECT_EQ(r->ratedBy, f[0]);
        else EXPECT_TRUE(contains(f[6], std::string(r->ratedBy) + "/")) << r->ratedBy;
        // The floor flag comes from the note column's wording, not from a separate column.
        EXPECT_EQ(r->floor, contains(f[7], "is a floor"));
        ++rows;
    }
    // This guards against an empty or all-comment file passing without checking anything.
    EXPECT_GT(rows, 0);
}

TEST(ShutterRating, TheGeneratorRefusesAMalformedRow)
{
    // This is the header text the generator expects, with the eight columns in the order the
    // compiled-table test reads them.
    const std::string header = "make\tmodel\tmarketing_name\trated_actuations\tshutter\tsource_kind\tsource_url\tnote";
    const std::string url = "https://www.example.com/article";
    // Every column except the one under test gets a valid fixed value, so each bad case breaks
    // exactly one thing. The note holds a semicolon and brackets, which a good row must survive.
    auto row = [&](std::string model, std::string rated, std::string shutter = "mechanical", std::string kind = "maker",
                   std::string link = "") {
        return "Nikon\t" + model + "\tNikon X\t" + rated + "\t" + shutter + "\t" + kind + "\t" +
               (link.empty() ? url : link) + "\tnote; with [brackets]";
    };
    struct Case { const char* name; std::string rows; const char* why; };
    const std::vector<Case> cases = {
        {"a good table", row("NIKON D1", "100000") + "\n" + row("NIKON Z 99", "", "electronic only (no mechanical shutter)"), nullptr},
        {"letters in the figure", row("NIKON D1", "1OO000"), ":3: rated_actuations '1OO000' is not a whole number"},
        {"a leading zero", row("NIKON D1", "0100000"), "not a whole number"},
        {"a figure past 32 bits", row("NIKON D1", "4294967296"), "beyond what a camera counts"},
        {"a column missing", "Nikon\tNIKON D1\t100000", ":3: 3 columns, not 8"},
        {"a column too many", row("NIKON D1", "100000") + "\textra", "9 columns, not 8"},
        {"no figure for a mechanical shutter", row("NIKON D1", ""), "does not say there is no mechanical shutter"},
        {"a figure for an electronic shutter", row("NIKON D1", "5", "electronic"), "not mechanical"},
        {"an unknown source kind", row("NIKON D1", "5", "mechanical", "forum"), "neither maker nor review-quoting-maker"},
        {"no web address", row("NIKON D1", "5", "mechanical", "maker", "Nikon brochure"), "is not a web address"},
        {"a model twice", row("NIKON D1", "5") + "\n" + row("NIKON D1", "6"), ":4: model 'NIKON D1' has a row already"},
        {"a model with a trailing space", row("NIKON D1 ", "5"), "not a camera's model string"},
        {"a quote in the model", row("NIKON \"D1\"", "5"), "not a camera's model string"},
        {"a wrong header", "make\tmodel\n" + row("NIKON D1", "5"), ":2: the header"},
    };
    // Each case reuses the same two file names, one pair per process.
    const std::string dir = testing::TempDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Named for this process: other builds on the machine may run the same test at once.
        const std::string stem = dir + "/ratings-test-" + std::to_string(getpid());
        const std::string tsv = stem + ".tsv", inc = stem + ".inc";
        // Any output left from an earlier case is removed first, so a stale file is not taken as
        // written by this run.
        std::remove(inc.c_str());
        {
            // The scope closes the stream and flushes the TSV before CMake reads it.
            std::ofstream out(tsv);
            out << "# a comment line\n";
            // The wrong-header case omits the real header, so its own rows supply the line that is
            // rejected.
            if (std::string(c.name) != "a wrong header") out << header << "\n";
            out << c.rows << "\n";
        }
        // CMake runs the generator script in script mode. Stderr is merged into the captured
        // output, since that is where its error messages go.
        int status = 0;
        // CMake wraps its messages: compared with every run of white space as one space.
        std::string output = run(std::string("'") + TB_CMAKE_COMMAND + "' -DIN='" + tsv + "' -DOUT='" + inc +
                                           "' -P '" + TB_SHUTTER_RATINGS_SCRIPT + "' 2>&1",
                                       &status);
        // Leading white space is dropped and each run of white space becomes one space, so "a\n
        // b" reads "a b". A single trailing space may remain.
        std::string flat;
        for (char ch : output)
            if (!std::isspace(static_cast<unsigned char>(ch)) || (!flat.empty() && flat.back() != ' '))
                flat.push_back(std::isspace(static_cast<unsigned char>(ch)) ? ' ' : ch);
        output = flat;
        // Whether the output file exists is recorded before both files are removed.
        const bool written = std::ifstream(inc).good();
        std::remove(tsv.c_str());
        std::remove(inc.c_str());
        // A good table must exit 0 and write its output. A bad one must fail, say why, and leave
        // no output file behind.
        if (!c.why) {
            EXPECT_EQ(status, 0) << output;
            EXPECT_TRUE(written);
        } else {
            EXPECT_NE(status, 0) << output;
            EXPECT_TRUE(contains(output, c.why)) << output;
            EXPECT_FALSE(written);
        }
    }
}

// setNoCount picks the next step from the reason and the make. The same reason leads to different
// steps for different makes, and some reasons override the make entirely.
TEST(NextStep, ForEveryKindOfAnswerWithoutACount)
{
    struct Case { NoCount why; const char* make; NextStep next; };
    const Case cases[] = {
        {NoCount::NotRecorded, "Canon", NextStep::ReadOverUsb},
        {NoCount::NotUsable, "Canon", NextStep::ReadOverUsb},
        {NoCount::UnknownModel, "Canon", NextStep::ReadOverUsb},
        {NoCount::NotRecorded, "FUJIFILM", NextStep::ReadOverUsb},
        {NoCount::NotUsable, "FUJIFILM", NextStep::ReadOverUsb},
        {NoCount::NotRecorded, "OLYMPUS IMAGING CORP.", NextStep::NoWayKnown},
        {NoCount::NotRecorded, "OM Digital Solutions", NextStep::NoWayKnown},
        {NoCount::NotRecorded, "Panasonic", NextStep::NoWayKnown},
        {NoCount::NotRecorded, "LEICA CAMERA AG", NextStep::NoWayKnown},
        {NoCount::NotRecorded, "", NextStep::NoWayKnown},
        {NoCount::UnknownModel, "SONY", NextStep::ModelNotKnownYet},
        {NoCount::NotUsable, "NIKON CORPORATION", NextStep::AnotherPhoto},
        {NoCount::MakerNoteMissing, "Canon", NextStep::PhotoFromCard},
        {NoCount::MakerNoteMissing, "NIKON CORPORATION", NextStep::PhotoFromCard},
        {NoCount::NoExif, "", NextStep::PhotoFromCard},
        {NoCount::NotPhoto, "", NextStep::PhotoFromCard},
        {NoCount::Damaged, "SONY", NextStep::AnotherPhoto},
        {NoCount::CutShort, "Canon", NextStep::CompleteFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(noCountText(c.why) + " / " + c.make);
        PhotoReading r;
        r.make = c.make;
        // Only the make is set, so the choice here rests on the make string and the reason alone.
        setNoCount(r, c.why);
        EXPECT_EQ(r.next, c.next);
        // Every next step has its sentence for the page and photo-count, and its few words.
        EXPECT_FALSE(nextStepText(r.next, JsonFor::Page).empty());
        EXPECT_FALSE(nextStepText(r.next, JsonFor::Tool).empty());
        // The short words must be part of photo-count's line for the same reading.
        EXPECT_TRUE(contains(photoCountLine(r), nextStepShort(r.next))) << photoCountLine(r);
        // The tool text must end a JSON string value, hence the closing quote appended to it.
        EXPECT_TRUE(contains(photoReadingJson(r), nextStepText(r.next, JsonFor::Tool) + "\"")) << photoReadingJson(r);
    }
}

// Each step is checked as a full page sentence (by substring) and as its exact short form.
TEST(NextStep, SaidInWordsForEachBrand)
{
    struct Case { NextStep next; const char* page; const char* line; };
    const Case cases[] = {
        {NextStep::ReadOverUsb,
         "read it over USB with Tallybrook for Windows, or on a Mac, Linux, a Chromebook or Android, read it over USB "
         "from this page in Chrome or Edge.",
         "Next: read the camera over USB (Tallybrook for Windows, or tallybrook.app in Chrome or Edge)."},
        {NextStep::NoWayKnown, "No way is known to read this camera's shutter count, neither from its photos nor over USB.",
         "No way to read it is known."},
        {NextStep::PhotoFromCard, "Try a photo straight from the camera's card.", "Next: a photo straight from the card."},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(contains(nextStepText(c.next, JsonFor::Page), c.page)) << nextStepText(c.next, JsonFor::Page);
        EXPECT_EQ(nextStepShort(c.next), c.line);
    }
    // photo-count is not the page: it names the page's address instead of "this page".
    EXPECT_FALSE(contains(nextStepText(NextStep::ReadOverUsb, JsonFor::Tool), "this page"));
    // The tool's wording replaces the page's self-reference with the page's address.
    EXPECT_TRUE(contains(nextStepText(NextStep::ReadOverUsb, JsonFor::Tool), "tallybrook.app in Chrome or Edge"));
    // A reading with a count has no step and no sentence.
    EXPECT_EQ(nextStepText(NextStep::None, JsonFor::Page), "");
}

// Every real sample without a count leads somewhere, and the Canon and Fujifilm ones to USB.
TEST(NextStep, EverySampleWithoutACount)
{
    // Only samples listed with no count are read. Each must leave the reading without a count and
    // with a step other than None.
    for (const Sample& s : loadSamples()) {
        if (s.count != "none") continue;
        SCOPED_TRACE(s.file);
        const PhotoReading r = readPhoto(loadFile(samplePath(s.file)));
        ASSERT_FALSE(r.count);
        EXPECT_NE(r.next, NextStep::None);
        const bool usb = startsWithNoCase(s.make, "Canon") || startsWithNoCase(s.make, "FUJIFILM");
        // USB is only required when the reason is the not-recorded message. Other reasons, such as
        // a missing maker note, lead elsewhere even for these makes.
        if (usb && r.message == noCountText(NoCount::NotRecorded)) EXPECT_EQ(r.next, NextStep::ReadOverUsb);
        if (startsWithNoCase(s.make, "OLYMPUS") || startsWithNoCase(s.make, "Panasonic"))
            EXPECT_EQ(r.next, NextStep::NoWayKnown);
        // The page's JSON must carry the full page sentence for whichever step was chosen.
        EXPECT_TRUE(contains(photoReadingJson(r, {}, JsonFor::Page), nextStepText(r.next, JsonFor::Page)));
    }
}

namespace {

// A Canon photo whose maker note holds no CameraInfo: no count, whatever the model.
Bytes canonWithoutCount(std::string_view model)
{
    // The IFD is laid at the offset the builder passes, unlike the other maker note in this file,
    // which carries its own TIFF header.
    return jpeg(tiff(LE, "Canon", model, [](std::uint32_t at) { return ifd({shorts(0x0001, {0}, LE)}, at, LE); }));
}

// The page's answer through its WebAssembly interface, the file handed over in the ranges asked.
std::string pageAnswer(const Bytes& file)
{
    // The reader is given only the file's size, as a double, and then asks for the byte ranges it
    // wants.
    TbPhoto* p = tb_photo_open(static_cast<double>(file.size()));
    // At most 100 rounds are run, so a reader that never finishes ends the loop instead of hanging
    // the test.
    for (int rounds = 0; !tb_photo_done(p) && rounds < 100; ++rounds) {
        const auto offset = static_cast<std::size_t>(tb_photo_wanted_offset(p));
        const unsigned length = tb_photo_wanted_length(p);
        // A request past the end of the file gets zero bytes. A request that runs over the end
        // gets only the bytes that exist.
        const std::size_t n = offset < file.size() ? std::min<std::size_t>(length, file.size() - offset) : 0;
        // The buffer is sized to the requested length. The supplied count, which may be shorter,
        // tells the reader how much of it is real.
        unsigned char* buffer = tb_photo_buffer(p, length);
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer);
        tb_photo_supply(p, static_cast<unsigned>(n));
    }
    // The result is read while the reader is still open, and closing comes last.
    std::string json = tb_photo_result_json(p);
    tb_photo_close(p);
    return json;
}

} // namespace

// Without a count, the next step follows what the camera table knows of the body over USB: no
// owner of a Canon body that never sends its counter is sent to USB for it, and a step nobody
// has seen work is not promised.
TEST(NextStep, FollowsWhatTheTableKnowsOverUsb)
{
    // These fragments separate the outcomes. The first two mean the model does not report its
    // count over USB, the third means that is not known, and the last two mark a promise that USB
    // will work.
    const std::string noUsb = "Canon does not report the count of this model over USB";
    const std::string service = "A Canon service centre may be able to read it";
    const std::string notKnown = "Whether this model reports its count over USB is not known yet: a reading will tell";
    const std::string promise = "The camera keeps its count itself";
    const std::string promiseShort = "Next: read the camera over USB";
    struct Case {
        const char* name;
        Bytes file;
        std::vector<std::string> say; // in photo-count's JSON message and the page's
        std::string line;             // in photo-count's text line
        std::vector<std::string> never;
    };
    // Half of a count-less photo is used to check that a truncated file asks for the complete file
    // before anything else.
    Bytes cut = canonWithoutCount("Canon EOS 80D");
    cut.resize(cut.size() / 2);
    // Each case lists text that must appear in photo-count's JSON and in the page's answer, and a
    // line fragment. It also lists text that must appear in none of the three outputs.
    const Case cases[] = {
        {"80D, no (high)", canonWithoutCount("Canon EOS 80D"), {noUsb, service, "ask them"},
         noUsb + "; a Canon service centre may be able to read it: ask them.", {"Tallybrook for Windows", "tallybrook.app", promise}},
        {"350D sample, no (high)", loadFile(samplePath("canon_eos-350d_cr2.cr2")), {noUsb, service},
         noUsb + ";", {"Tallybrook for Windows", "tallybrook.app", promise}},
        {"350D by its American Model string", canonWithoutCount("Canon EOS DIGITAL REBEL XT"), {noUsb, service},
         noUsb + ";", {"Tallybrook for Windows", promise}},
        {"200D, no (medium)", canonWithoutCount("Canon EOS 200D"), {noUsb, service}, noUsb + ";",
         {"Tallybrook for Windows", promise}},
        {"250D, no (low): not known", canonWithoutCount("Canon EOS 200D II"), {notKnown, "Tallybrook for Windows"},
         "Next: whether it reports its count over USB is not known yet; a reading will tell", {noUsb, promise, promiseShort}},
        {"850D by its Japanese Model string, unknown", canonWithoutCount("Canon EOS Kiss X10i"),
         {notKnown, "Tallybrook for Windows"}, "a reading will tell (Tallybrook for Windows, or tallybrook.app",
         {noUsb, promise, promiseShort}},
        {"1300D, yes", canonWithoutCount("Canon EOS 1300D"),
         {promise + ": read it over USB with Tallybrook for Windows"}, promiseShort, {noUsb, notKnown, "service"}},
        {"a Canon model in no row", canonWithoutCount("Canon EOS R99"), {notKnown}, "a reading will tell",
         {noUsb, promise, promiseShort}},
        {"Fujifilm", jpeg(tiff(LE, "FUJIFILM", "X-T4", [](std::uint32_t) {
             // The note's header is 12 bytes and its IFD is laid at offset 12, right after it.
             return cat(Bytes{'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 12, 0, 0, 0}, ifd({shorts(0x0010, {0}, LE)}, 12, LE));
         })),
         {"No Fujifilm camera seen so far reports its count over USB, but a reading will tell", "Tallybrook for Windows"},
         "Next: no Fujifilm camera seen so far reports its count over USB; a reading will tell", {promise, promiseShort}},
        {"80D cut short: the complete file first", cut, {"Try the complete file."}, "Next: the complete file.",
         {"Tallybrook", "service"}},
    };
    // One file path is reused for every case, written fresh before each run.
    const std::string path = testing::TempDir() + "tb_next_step_" + std::to_string(getpid()) + ".jpg";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(c.file.data()), static_cast<std::streamsize>(c.file.size()));
        }
        const std::string json = run(std::string(TB_PHOTO_COUNT) + " --json '" + path + "'");
        const std::string line = run(std::string(TB_PHOTO_COUNT) + " '" + path + "'");
        const std::string page = pageAnswer(c.file);
        // Every case must be a reading with no count, or its next step would not be the one
        // tested.
        ASSERT_TRUE(contains(json, "\"count\":null")) << json;
        for (const auto& part : c.say) {
            EXPECT_TRUE(contains(json, part)) << json;
            EXPECT_TRUE(contains(page, part)) << page;
        }
        EXPECT_TRUE(contains(line, c.line)) << line;
        // The forbidden text is checked in all three outputs, so no output can promise a step
        // another one withholds.
        for (const auto& part : c.never) {
            EXPECT_FALSE(contains(json, part)) << json;
            EXPECT_FALSE(contains(page, part)) << page;
            EXPECT_FALSE(contains(line, part)) << line;
        }
    }
    std::remove(path.c_str());
}

TEST(NextStep, ACountHasNone)
{
    // A plain count with no mechanical count, to show that a reading that has a count has no next
    // step.
    const PhotoReading r = readPhoto(nikonPhoto("NIKON D850", 10, std::nullopt));
    ASSERT_TRUE(r.count);
    EXPECT_EQ(r.next, NextStep::None);
    // The message is null, not an empty string, when there is a count.
    EXPECT_TRUE(contains(photoReadingJson(r), "\"message\":null"));
}

TEST(PageJson, BodySerialAndDateTakenFromExif)
{
    // The two extra Exif entries are the standard capture date and body serial tags.
    const PhotoReading r = readPhoto(nikonPhoto(
        "NIKON D850", 10, std::nullopt, {ascii(0x9003, "2024:05:06 07:08:09"), ascii(0xA431, "3012345")}));
    EXPECT_EQ(r.serial, "3012345");
    EXPECT_EQ(r.taken, "2024:05:06 07:08:09");
    const std::string page = photoReadingJson(r, {}, JsonFor::Page);
    // In the page's JSON, serial directly precedes taken.
    EXPECT_TRUE(contains(page, "\"serial\":\"3012345\",\"taken\":\"2024:05:06 07:08:09\"")) << page;
    // photo-count's JSON keeps its own keys.
    EXPECT_FALSE(contains(photoReadingJson(r), "serial"));
    const PhotoReading bare = readPhoto(nikonPhoto("NIKON D850", 10, std::nullopt));
    // Without the tags, both keys are present and null.
    EXPECT_TRUE(contains(photoReadingJson(bare, {}, JsonFor::Page), "\"serial\":null,\"taken\":null"));
}

TEST(RatingExport, TheReadingViewsLookup)
{
    // A mechanical value of -1 stands for no mechanical count, which brings the electronic-release
    // caveat instead of a share.
    struct Case { std::string model; double mechanical; const char* json; };
    const Case cases[] = {
        {"Canon EOS 5D Mark III", -1,
         "[\"Canon rates the Canon EOS 5D Mark III's shutter for 150,000 actuations (as reported by trustedreviews.com).\","
         "\"This count may include releases of the electronic shutter"},
        {"NIKON D850", 3487, "[\"Nikon rates the NIKON D850's shutter for 200,000 actuations.\",\"The mechanical count, 3,487, is 2% of that.\""},
        {"Canon EOS 80D", -1, "[]"},
        {"Canon EOS 5D Mark III ", -1, "[\"Canon rates"},
    };
    for (const Case& c : cases) {
        // The interface hands out room for the model text. The test writes into it, then asks for
        // the sentences by length, so no terminator is needed.
        char* room = tb_rating_model(static_cast<unsigned>(c.model.size()));
        ASSERT_NE(room, nullptr);
        std::copy(c.model.begin(), c.model.end(), room);
        const std::string json = tb_rating_json(static_cast<unsigned>(c.model.size()), c.mechanical);
        // Only a prefix of the JSON array is compared. A model with a trailing space still finds
        // its row, and a model with no rating gets an empty array.
        EXPECT_EQ(json.substr(0, std::string(c.json).size()), c.json) << json;
    }
    // A model length of 1025 gets no buffer at all.
    EXPECT_EQ(tb_rating_model(1025), nullptr);
}

// The page's JSON has the same members whether the reader answered or could not be made.
TEST(PageJson, TheSameMembersWithoutAReader)
{
    // The member names are collected in order. From each opening quote, a string followed by ':'
    // is a key. The scan then jumps to the next `,"`, so {"ok":true,"count":null} yields
    // "ok,count,".
    auto keys = [](const std::string& json) {
        std::string names;
        for (std::size_t at = json.find("\"", 0); at != std::string::npos;) {
            const auto end = json.find('"', at + 1);
            if (json.compare(end, 2, "\":") == 0) names += json.substr(at + 1, end - at - 1) + ",";
            at = json.find(",\"", end);
            if (at != std::string::npos) ++at;
        }
        return names;
    };
    // With no reader at all, the interface still returns a full JSON object.
    const std::string none = tb_photo_result_json(nullptr);
    PhotoReading r;
    r.message = "why";
    // A reading that holds only a message must give the same names, in the same order, as the
    // reader-less answer.
    EXPECT_EQ(keys(none), keys(photoReadingJson(r, {}, JsonFor::Page))) << none;
    // This fixes the full member list and its order for both outputs.
    EXPECT_EQ(keys(none), "ok,count,mechanical,kind,make,model,source,message,rated,rated_by,serial,taken,rating,");
}
