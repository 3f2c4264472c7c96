// The camera table compiled into the program: names people type to the body they mean, a card for
// every body with nothing promised that the reader's rules or the table's verdicts do not back,
// Make/Model lookups as readings report them, the generator refusing malformed rows, and
// photo-count --camera as a person runs it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cameras/camera_c_api.h"
#include "cameras/camera_card.h"
#include "cameras/camera_match.h"
#include "cameras/camera_table.h"
#include "photo/photo_reader.h"

namespace {

// True when part occurs anywhere in text; an empty part is always found, since find of an empty
// view returns 0.
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Runs command through the shell with popen and returns all it wrote to stdout. Callers append
// 2>&1 when they also want stderr. If popen fails the text is empty and status is left as the
// caller set it, which is why callers initialise it first.
std::string run(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    // Reads in 4096-byte chunks until fread returns 0, at end of output or on a read error,
    // appending only the n bytes each read gave.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int rc = pclose(pipe);
    // pclose returns a wait status, not an exit code. It is decoded with WIFEXITED/WEXITSTATUS; a
    // process that did not exit normally, for example one killed by a signal, reports -1.
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// A shell word: the text between single quotes, each quote in it closed, escaped and reopened.
std::string shellWord(std::string_view s)
{
    std::string out = "'";
    // Inside single quotes nothing but the quote itself is special. For example it's becomes
    // 'it'\''s', which the shell reads back as it's.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Appends the process id after the stem with no separator, for example stem cards.jsonl and pid
// 123 give cards.jsonl123. Separate test processes running at once then do not overwrite each
// other's files.
std::string temporaryPath(const char* stem)
{
    return ::testing::TempDir() + stem + std::to_string(::getpid());
}

// Runs python3 on `program` with the file `input` as its first argument; its output.
std::string python(const std::string& program, const std::string& input, int* status)
{
    const std::string script = temporaryPath("check.py");
    // The temporary ofstream is destroyed at the end of this statement, which flushes and closes
    // the script before python3 reads it.
    std::ofstream(script) << program;
    // 2>&1 sends a failed assert's traceback into the returned text, so the EXPECT that checks
    // status can print why it failed.
    const std::string out = run("python3 " + shellWord(script) + " " + shellWord(input) + " 2>&1", status);
    std::remove(script.c_str());
    return out;
}

// The ten columns of one TSV row, in file order. names holds several names separated by "; ".
struct Row {
    std::string body, make, exifMake, exifModel, names, kind, year, usb, confidence, menu;
};

// Reads the table at TB_CAMERAS_TSV, a path the build supplies. Blank lines and lines starting
// with '#' are skipped wherever they occur, and the first remaining line is dropped as the header.
// A missing or unreadable file gives an empty vector, which the caller asserts against.
std::vector<Row> tsvRows()
{
    std::ifstream in(TB_CAMERAS_TSV);
    std::vector<Row> rows;
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (header) {
            header = false;
            continue;
        }
        std::vector<std::string> f;
        std::size_t start = 0;
        // Splits on every tab and keeps empty fields, so "a\t\tb" gives "a", "", "b". An empty
        // year or menu column still counts toward the ten.
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) f.push_back(line.substr(start, tab - start));
        f.push_back(line.substr(start));
        // A row with the wrong count is recorded as a failure and left out, but reading goes on,
        // so one run reports every malformed row.
        if (f.size() != 10) {
            ADD_FAILURE() << "not 10 columns: " << line;
            continue;
        }
        rows.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9]});
    }
    return rows;
}

// Maps a null body to the same "(none)" string the cases use, so a miss compares as text and a
// wrong match prints a readable body name.
std::string bodyOf(const BodyRow* b) { return b ? std::string(tableText(b->name)) : "(none)"; }

} // namespace

// What people type, and the body it must find: "(none)" for nothing, "(several)" for a tie.
TEST(CameraFinder, TypedNamesFindTheirBody)
{
    // Sentinels that cannot be body names: "(none)" means no match and "(several)" means a tie.
    const std::string none = "(none)", several = "(several)";
    struct Case {
        std::string typed;
        std::string body;
    };
    const std::vector<Case> cases = {
        // One Canon body, its regional names.
        {"Rebel T7i", "Canon EOS 800D"},
        {"Kiss X9i", "Canon EOS 800D"},
        {"EOS 800D", "Canon EOS 800D"},
        {"800D", "Canon EOS 800D"},
        {"canon eos rebel t7i", "Canon EOS 800D"},
        {"Canon EOS REBEL T7i", "Canon EOS 800D"},
        {"T7i", "Canon EOS 800D"},
        {"8000D", "Canon EOS 760D"},
        {"Rebel SL2", "Canon EOS 200D"},
        // Sony's α, a, Alpha and the Model string.
        {"α7 IV", "ILCE-7M4"},
        {"Α7 IV", "ILCE-7M4"},
        {"a7 iv", "ILCE-7M4"},
        {"Alpha 7 IV", "ILCE-7M4"},
        {"Sony Alpha 7 Mark IV", "ILCE-7M4"},
        {"A7M4", "ILCE-7M4"},
        {"ILCE-7M4", "ILCE-7M4"},
        {"ilce 7m4", "ILCE-7M4"},
        // Mark spellings.
        {"Z6 II", "NIKON Z 6_2"},
        {"Z6II", "NIKON Z 6_2"},
        {"nikon z6 mark ii", "NIKON Z 6_2"},
        {"NIKON Z 6_2", "NIKON Z 6_2"},
        {"E-M5 Mark II", "E-M5MarkII"},
        {"E-M5 MkII", "E-M5MarkII"},
        {"EM5 II", "E-M5MarkII"},
        {"om-d e-m5 mk2", "E-M5MarkII"},
        {"Olympus E-M5 Mark 2", "E-M5MarkII"},
        {"5D Mark IV", "Canon EOS 5D Mark IV"},
        {"5DIV", "Canon EOS 5D Mark IV"},
        {"5d mk iv", "Canon EOS 5D Mark IV"},
        {"R6 Mark II", "Canon EOS R6m2"},
        {"R6 Mk2", "Canon EOS R6m2"},
        {"7D Mark II", "Canon EOS 7D Mark II"},
        {"7D", "Canon EOS 7D"},
        {"K-1 Mark II", "PENTAX K-1 Mark II"},
        {"GR III", "RICOH GR III"},
        {"GR IIIx", "RICOH GR IIIx"},
        // Lumix or not, EOS or not, the brand or not.
        {"GH4", "DMC-GH4"},
        {"Lumix GH4", "DMC-GH4"},
        {"Panasonic Lumix DMC-GH4", "DMC-GH4"},
        {"fuji x-t4", "X-T4"},
        {"Fujifilm X-T4", "X-T4"},
        {"D850", "NIKON D850"},
        {"OM System OM-1", "OM-1"},
        {"Ricoh GR III", "RICOH GR III"},
        {"Fuji X100V", "X100V"},
        {"Sony RX100 VII", "DSC-RX100M7"},
        {"Panasonic GH5", "DC-GH5"},
        // One character off.
        {"800F", "Canon EOS 800D"},
        {"X-T44", "X-T4"},
        {"D85O", "NIKON D850"},
        {"Rebl T7i", "Canon EOS 800D"},
        {"Rebel T7j", "Canon EOS 800D"},
        // One edit from several bodies alike: D3500, D5500, D7500 (and D850, one further).
        {"D8500", several},
        // Invisible characters, full-width forms, stray spaces.
        {"\u200F800D\u200E", "Canon EOS 800D"},
        {"8\u200B00D", "Canon EOS 800D"},
        {"\xEF\xBB\xBF" "800D", "Canon EOS 800D"},
        {"ＥＯＳ ８００Ｄ", "Canon EOS 800D"},
        {"   Rebel   T7i  ", "Canon EOS 800D"},
        {"800\xFF" "D", "Canon EOS 800D"}, // a byte that is not UTF-8: dropped
        // A name two bodies share, and a brand alone.
        {"G3", several},
        {"Canon", several},
        // Nothing.
        {"", none},
        {"   ", none},
        {"\u200F\u200E", none},
        {"zzzz", none},
        {"Hasselblad X2D", none},
        {"<b>800D</b>", none},
        {"<script>alert(1)</script>", none},
        {std::string(200, 'x'), none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        std::vector<CameraSuggestion> tied;
        // The second argument collects the suggestions that tied. It must stay empty when there is
        // one clear body or no match at all.
        const BodyRow* found = findCamera(c.typed, &tied);
        // A tie must return null rather than pick one, and must report at least two candidates so
        // the caller can list them.
        if (c.body == several) {
            EXPECT_EQ(found, nullptr) << bodyOf(found);
            EXPECT_GE(tied.size(), 2u);
        } else {
            EXPECT_EQ(bodyOf(found), c.body);
            EXPECT_TRUE(tied.empty());
        }
    }
}

// Only the first 200 characters count: the same name after 200 characters of padding is not seen,
// and a very long text costs no more than 200 characters.
TEST(CameraFinder, TextIsBoundedTo200Characters)
{
    // 195 spaces plus a 4-character name make 199 characters, inside the bound. With 200 spaces
    // the whole name falls past it and nothing is found.
    const std::string spaces(195, ' ');
    EXPECT_EQ(bodyOf(findCamera(spaces + "800D")), "Canon EOS 800D");
    EXPECT_EQ(bodyOf(findCamera(std::string(200, ' ') + "800D")), "(none)");
    // 199 hyphens plus "ab" make 201 characters, so only "a" lies within the first 200. The
    // hyphens are dropped in the match form, leaving "a".
    EXPECT_EQ(cameraMatchForm(std::string(199, '-') + "ab"), "a");
    // 1 << 20 is 1,048,576 characters, and the form is still cut to 200.
    EXPECT_EQ(cameraMatchForm(std::string(1 << 20, 'q')).size(), 200u);
    // Two-byte characters (no-break spaces) count as one each.
    std::string wide;
    // Each U+00A0 is two bytes in UTF-8, so 199 of them are 398 bytes. Counted as 199 characters,
    // they leave "a" as the 200th and "b" out.
    for (int i = 0; i < 199; ++i) wide += "\u00A0";
    EXPECT_EQ(cameraMatchForm(wide + "ab"), "a");
}

TEST(CameraFinder, TheMatchForm)
{
    // The expected forms are lowercase and drop spaces, hyphens and underscores. Mark and Mk
    // spellings with Roman numerals become m plus a digit, and some leading line or brand words
    // are dropped.
    const std::map<std::string, std::string> cases = {
        {"α7 IV", "a7m4"},           {"Alpha 7 IV", "a7m4"},      {"ILCE-7M4", "ilce7m4"},
        {"Canon EOS 5D Mark III", "5dm3"}, {"EOS 5D Mk III", "5dm3"}, {"5DIII", "5dm3"},
        {"E-M10 Mark IIIs", "em10m3s"}, {"E-M10MarkIIIS", "em10m3s"}, {"NIKON Z 6_2", "z62"},
        {"OM System OM-1", "om1"},   {"Lumix G9 II", "g9m2"},     {"Canon EOS R6 V", "r6v"},
        {"Mark II", "m2"},           {"Kiss X9i", "kissx9i"},     {"FinePix S5Pro", "finepixs5pro"},
    };
    for (const auto& [typed, form] : cases) EXPECT_EQ(cameraMatchForm(typed), form) << typed;
    // The optional second argument receives the brand the text implies, which can differ from the
    // words typed.
    std::string brand;
    cameraMatchForm("OM System OM-5", &brand);
    EXPECT_EQ(brand, "olympus");
    cameraMatchForm("EOS R", &brand);
    EXPECT_EQ(brand, "canon");
    // The brand is overwritten with empty when nothing implies one, not left holding the previous
    // call's value.
    cameraMatchForm("R", &brand);
    EXPECT_EQ(brand, "");
}

TEST(CameraFinder, SuggestionsAreRankedOnePerBodyAndDeterministic)
{
    // Asks for up to 10 suggestions. The exact match must come first, followed by at least two
    // weaker ones.
    const auto s = suggestCameras("R6", 10);
    ASSERT_GE(s.size(), 3u);
    EXPECT_EQ(bodyOf(s[0].body), "Canon EOS R6");
    EXPECT_EQ(s[0].rank, MatchRank::Exact);
    // Each body may appear only once, even when several of its names match.
    std::set<const BodyRow*> bodies;
    for (std::size_t i = 0; i < s.size(); ++i) {
        EXPECT_TRUE(bodies.insert(s[i].body).second) << "twice: " << bodyOf(s[i].body);
        // Order is rank first, then extra ascending among equal ranks, so equally ranked bodies
        // come out in a fixed sequence.
        if (i) EXPECT_TRUE(s[i - 1].rank < s[i].rank || (s[i - 1].rank == s[i].rank && s[i - 1].extra <= s[i].extra));
    }
    // Two calls with the same input must give byte-identical JSON, so the order cannot depend on
    // anything that varies between calls.
    EXPECT_EQ(suggestionsJson(s), suggestionsJson(suggestCameras("R6", 10)));
    // The limit caps the list exactly, and a limit of 0 yields none.
    EXPECT_EQ(suggestCameras("R6", 2).size(), 2u);
    EXPECT_TRUE(suggestCameras("R6", 0).empty());
    // The name that matched is given beside the body.
    const auto rebel = suggestCameras("Rebel T7i", 5);
    ASSERT_FALSE(rebel.empty());
    // The JSON gives the body and the name that matched, which here is a regional name rather than
    // the body's own.
    EXPECT_EQ(suggestionsJson({rebel[0]}), "[{\"body\":\"Canon EOS 800D\",\"name\":\"Rebel T7i\"}]");
    // A brand word keeps to that brand.
    for (const auto& x : suggestCameras("Nikon Z", 50)) EXPECT_EQ(tableText(x.body->make), "Nikon");
}

// The C functions the page calls, with the buffer the module owns.
TEST(CameraCApi, SuggestCardAndCardForModel)
{
    // Copies text into the buffer the module owns and returns only its length, with no terminator
    // written. Each C call reads that shared buffer, so put must run just before the call that
    // consumes it, as it does here as the argument.
    const auto put = [](std::string_view text) {
        char* buffer = tb_camera_text(static_cast<unsigned>(text.size()));
        EXPECT_NE(buffer, nullptr);
        std::copy(text.begin(), text.end(), buffer);
        return static_cast<unsigned>(text.size());
    };
    // 1024 bytes is the largest buffer granted. One byte more gives null.
    EXPECT_EQ(tb_camera_text(1025), nullptr);
    EXPECT_NE(tb_camera_text(1024), nullptr);
    // Empty or whitespace-only text gives an empty JSON array, not null.
    EXPECT_STREQ(tb_camera_suggest(put(""), 8), "[]");
    EXPECT_STREQ(tb_camera_suggest(put(" \t "), 8), "[]");
    EXPECT_TRUE(contains(tb_camera_suggest(put("Kiss X9i"), 8), "{\"body\":\"Canon EOS 800D\",\"name\":\"Kiss X9i\"}"));
    // A tie and a miss both give the JSON literal null for a card.
    EXPECT_STREQ(tb_camera_card(put("G3")), "null");
    EXPECT_STREQ(tb_camera_card(put("zzzz")), "null");
    const std::string card = tb_camera_card(put("Canon EOS 80D"));
    EXPECT_EQ(card.rfind("{\"body\":\"Canon EOS 80D\",\"names\":[", 0), 0u) << card;
    EXPECT_TRUE(contains(card, "Canon does not report the count of this model over USB")) << card;
    // A camera reports its regional name over USB: found through every Model string of its body.
    const std::string t8i = tb_camera_card_for_model(put("Canon Inc.\nCanon EOS Rebel T8i"));
    EXPECT_EQ(t8i.rfind("{\"body\":\"Canon EOS 850D\"", 0), 0u) << t8i;
    // 33 bytes: a Make padded with two spaces, then a lowercase Model followed by two NULs and a
    // space. The length argument keeps the embedded NULs that a plain C-string constructor would
    // stop at.
    const std::string padded = tb_camera_card_for_model(put(std::string("NIKON CORPORATION  \nnikon d850\0\0 ", 33)));
    EXPECT_EQ(padded.rfind("{\"body\":\"NIKON D850\"", 0), 0u) << padded;
    const std::string unknown = tb_camera_card_for_model(put("Hasselblad\nX2D 100C"));
    // An unknown camera still gets a card. It starts with known false, echoes the Make and Model
    // as given, and offers routes.
    EXPECT_EQ(unknown.rfind("{\"known\":false,\"make\":\"Hasselblad\",\"model\":\"X2D 100C\",\"routes\":[", 0), 0u) << unknown;
    EXPECT_TRUE(contains(unknown, "not in Tallybrook's camera table yet"));
    // A Model of the table under another brand's Make is not that body.
    EXPECT_TRUE(contains(tb_camera_card_for_model(put("Hasselblad\nX-T4")), "\"known\":false"));
    // Bytes that are not UTF-8 and control characters come back as valid JSON.
    const std::string odd = tb_camera_card_for_model(put("Mak\xFF\ne\"\x01"));
    EXPECT_TRUE(contains(odd, "\"make\":\"Mak\xEF\xBF\xBD\",\"model\":\"e\\\"\\u0001\"")) << odd;
}

TEST(CameraTable, EveryMakeModelStringFindsItsBody)
{
    const auto rows = tsvRows();
    ASSERT_FALSE(rows.empty());
    std::set<std::string> bodies;
    // Checks every TSV row against the compiled lookups.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.exifMake + " / " + r.exifModel);
        bodies.insert(r.body);
        EXPECT_EQ(bodyOf(bodyForModel(r.exifMake, r.exifModel)), r.body);
        std::string lower = r.exifModel;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Surrounding spaces on the Make, a lowercased Model and trailing NULs plus a space must
        // all still find the body, so lookups trim and fold case.
        EXPECT_EQ(bodyOf(bodyForModel(" " + r.exifMake + " ", lower + std::string(2, '\0') + " ")), r.body);
        // With no Make given, the Model alone must be enough.
        EXPECT_EQ(bodyOf(bodyForModel("", r.exifModel)), r.body);
        // The finder reaches it by its Model string and by each of its names, alone or among others.
        const auto byModel = suggestCameras(r.exifModel, 712);
        EXPECT_TRUE(std::any_of(byModel.begin(), byModel.end(), [&](const auto& s) { return bodyOf(s.body) == r.body; }));
        std::size_t start = 0;
        while (start < r.names.size()) {
            // If there is no further "; ", npos is clamped to the size, so the last name runs to
            // the end. For "One; Two": end 3 gives "One" and start 5, then end 8 gives "Two" and
            // start 10, which ends the loop. An empty names column runs no iterations.
            const auto end = std::min(r.names.find("; ", start), r.names.size());
            const std::string name = r.names.substr(start, end - start);
            start = end + 2;
            const auto byName = suggestCameras(name, 712);
            // The top hit must be exact, and this body must be among the exact hits, since another
            // body may share the same name.
            EXPECT_TRUE(!byName.empty() && byName[0].rank == MatchRank::Exact) << name;
            EXPECT_TRUE(std::any_of(byName.begin(), byName.end(), [&](const auto& s) {
                return bodyOf(s.body) == r.body && s.rank == MatchRank::Exact;
            })) << name;
        }
        // The compiled row says what the table says.
        const BodyRow* b = bodyNamed(r.body);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(tableText(b->make), r.make);
        EXPECT_EQ(kindName(b->kind), r.kind);
        // A year of 0 stands for an empty year column.
        EXPECT_EQ(b->year ? std::to_string(b->year) : "", r.year);
        EXPECT_EQ(canonUsbName(b->canonUsb), r.usb);
        EXPECT_EQ(confidenceName(b->confidence), r.confidence);
        // A negative menu means none. Otherwise it indexes cameraMenus, whose key must equal the
        // on_camera column.
        EXPECT_EQ(b->menu >= 0 ? std::string(tableText(cameraMenus()[static_cast<std::size_t>(b->menu)].key)) : "", r.menu);
    }
    // bodies removes repeats from bodies that span several rows, so these two counts show nothing
    // was compiled beyond the TSV and nothing was lost.
    EXPECT_EQ(bodies.size(), cameraBodies().size());
    EXPECT_EQ(rows.size(), cameraModels().size());
}

// Every body's card: at least one route, each with a known route and answer and a sentence; a
// `yes` only where the reader's own rules (photo) or a verdict of the table held with high or
// medium confidence (Canon over USB) say so; never a `yes` for a menu or a service centre.
TEST(CameraCard, EveryBodyHasARouteAndNoUnbackedYes)
{
    // The only route names a card may use.
    const std::set<std::string_view> routes = {"photo", "usb-windows", "usb-page", "on-camera", "service"};
    std::map<std::string, int> yes;
    for (const BodyRow& body : cameraBodies()) {
        const CameraCard card = cameraCard(body);
        SCOPED_TRACE(card.body);
        ASSERT_FALSE(card.routes.empty());
        bool photoBacked = false;
        // The photo route is backed if the reader reports that any one of the body's Model strings
        // records the count.
        for (const ModelRow& m : modelsOf(body)) {
            const PhotoSupport s = photoSupportFor(tableText(m.make), tableText(m.model));
            photoBacked = photoBacked || s.status == PhotoSupport::RecordsCount;
        }
        // The USB routes are backed only by a yes verdict held with high or medium confidence; low
        // confidence does not count.
        const bool usbBacked = body.canonUsb == CanonUsb::yes &&
                               (body.confidence == UsbConfidence::high || body.confidence == UsbConfidence::medium);
        bool anyYes = false;
        for (const CardRoute& r : card.routes) {
            EXPECT_TRUE(routes.count(r.route)) << r.route;
            EXPECT_TRUE(r.works == "yes" || r.works == "no" || r.works == "unknown") << r.works;
            EXPECT_GT(r.text.size(), 20u) << r.route;
            // Only yes answers need backing; no and unknown are always allowed.
            if (r.works != "yes") continue;
            anyYes = true;
            ++yes[std::string(r.route)];
            if (r.route == "photo") EXPECT_TRUE(photoBacked);
            else if (r.route == "usb-windows" || r.route == "usb-page") EXPECT_TRUE(usbBacked);
            else ADD_FAILURE() << r.route << " said to work";
        }
        // Where nothing works, a service centre is offered; an on-camera route has its menu.
        const bool service = std::any_of(card.routes.begin(), card.routes.end(), [](const auto& r) { return r.route == "service"; });
        // A service centre is offered exactly when no route works.
        EXPECT_EQ(service, !anyYes);
        const bool onCamera = std::any_of(card.routes.begin(), card.routes.end(), [](const auto& r) { return r.route == "on-camera"; });
        // An on-camera route, a menu index in the row and a menu pointer on the card must appear
        // together or not at all.
        EXPECT_EQ(onCamera, body.menu >= 0);
        EXPECT_EQ(onCamera, card.menu != nullptr);
    }
    // At least one yes on each of these routes, so the backing checks above are not passing
    // vacuously on an empty set.
    EXPECT_GT(yes["photo"], 0);
    EXPECT_GT(yes["usb-windows"], 0);
}

TEST(CameraCard, WhatTheCardsSay)
{
    struct Case {
        const char* body;
        // Each entry is route=works, and the whole list must match in order, so an extra, missing
        // or reordered route fails.
        std::vector<std::string> routes; // route=works, in order
        // Phrases that must appear in the card's joined text, except that those starting with "An
        // " must not appear.
        std::vector<std::string> say;
    };
    const std::vector<Case> cases = {
        {"Canon EOS 80D",
         {"photo=no", "usb-windows=no", "usb-page=no", "service=unknown"},
         {"Canon does not report the count of this model over USB. Its photos do not record it either. A Canon service "
          "centre may be able to read it; ask them.",
          "never with a wrong one"}},
        {"Canon EOS 6D",
         {"photo=no", "usb-windows=yes", "usb-page=yes"},
         {"the one the camera had when it was switched on", "Wi-Fi off"}},
        {"Canon EOS 600D", {"photo=no", "usb-windows=yes", "usb-page=yes"}, {"switch it off and on again"}},
        {"Canon EOS R6m2", {"photo=yes", "usb-windows=unknown", "usb-page=unknown"}, {"a reading will tell"}},
        // `no` held with low confidence counts as not known.
        {"Canon EOS 250D", {"photo=no", "usb-windows=unknown", "usb-page=unknown", "service=unknown"}, {"not known yet"}},
        {"X-T4", {"photo=yes", "usb-windows=unknown", "usb-page=unknown"}, {"0xD310", "restart this count at 0"}},
        {"E-M5MarkII", {"photo=no", "on-camera=unknown", "service=unknown"}, {"No maker documents"}},
        {"DMC-GH4", {"photo=no", "on-camera=unknown", "service=unknown"}, {"An Panasonic"}},
        {"NIKON D850", {"photo=yes"}, {"Its photos record the shutter count"}},
        {"NIKON D1", {"photo=unknown", "service=unknown"}, {"whether this one does is not known yet"}},
        {"ILCE-6700", {"photo=yes"}, {"mechanical shutter releases"}},
        {"ILCE-9M3", {"photo=unknown", "service=unknown"}, {"not known yet"}},
        {"Canon EOS 30D", {"photo=no", "usb-windows=no", "usb-page=no", "service=unknown"}, {"is not one"}},
        {"LEICA M10", {"photo=no", "service=unknown"}, {"A Leica service centre may be able to read the count"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const BodyRow* b = bodyNamed(c.body);
        ASSERT_NE(b, nullptr);
        const CameraCard card = cameraCard(*b);
        std::vector<std::string> got;
        std::string text;
        for (const auto& r : card.routes) {
            got.push_back(std::string(r.route) + "=" + std::string(r.works));
            text += r.text + "\n";
        }
        EXPECT_EQ(got, c.routes);
        for (const auto& s : c.say) {
            // This is how a wrong article, "An" before a consonant, is caught.
            if (s.rfind("An ", 0) == 0) EXPECT_FALSE(contains(text, s)) << text; // "An" only before a vowel
            else EXPECT_TRUE(contains(text, s)) << s << "\nin: " << text;
        }
    }
    // The menu: its steps apart, the caution and the sources beside them.
    const CameraCard gh4 = cameraCard(*bodyNamed("DMC-GH4"));
    const std::string json = cameraCardJson(gh4);
    EXPECT_TRUE(contains(json, "\"menu\":{\"key\":\"panasonic-g-gh\",\"title\":")) << json;
    EXPECT_TRUE(contains(json, "\"steps\":[\"Set the AF/AE lock setting")) << json;
    EXPECT_TRUE(contains(json, "own risk")) << json;
    EXPECT_TRUE(contains(json, "\"sources\":\"a Japanese news site (getnews.jp)\"")) << json;
    // The rating, through every Model string of the body.
    const std::string d850 = cameraCardJson(cameraCard(*bodyNamed("NIKON D850")));
    // The rated count, who rated it and the shutter kind come through in the JSON.
    EXPECT_TRUE(contains(d850, "\"rated\":200000,\"rated_by\":\"Nikon\",\"known\":true")) << d850;
    EXPECT_TRUE(contains(d850, "\"shutter\":\"mechanical\"")) << d850;
    const std::string fp = cameraCardJson(cameraCard(*bodyNamed("SIGMA fp")));
    EXPECT_TRUE(contains(fp, "\"rated\":null,\"rated_by\":null")) << fp;
    EXPECT_TRUE(contains(fp, "\"shutter\":\"electronic\"")) << fp;
    // With no rating, no percentage text may appear.
    EXPECT_FALSE(contains(fp, "%")) << fp;
}

// Every card's JSON, parsed: the keys in the agreed order, the values of the agreed kinds.
TEST(CameraCard, EveryCardIsValidJsonWithTheAgreedKeys)
{
    const std::string file = temporaryPath("cards.jsonl");
    {
        std::ofstream out(file);
        // One JSON object per line: every body's card, then two cards built from a Make and Model.
        for (const BodyRow& body : cameraBodies()) out << cameraCardJson(cameraCard(body)) << "\n";
        out << cameraCardJson(cameraCardForModel("Hasselblad", "X2D 100C")) << "\n";
        // The Make is in the table but the Model is not, so the known false shape must hold here
        // too.
        out << cameraCardJson(cameraCardForModel("Canon", "Canon EOS R9")) << "\n";
    }
    int status = 0;
    // The script asserts key order and value kinds for known and unknown cards alike, then prints
    // the line count.
    const std::string out = python(R"(import json, sys
first = ["body", "names", "routes", "rated", "rated_by", "known", "make", "kind", "year", "models", "canon_usb",
         "canon_usb_confidence", "menu", "rating", "shutter"]
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
for line in lines:
    d = json.loads(line)
    for r in d["routes"]:
        assert list(r) == ["route", "works", "text"], r
        assert r["works"] in ("yes", "no", "unknown"), r
    assert d["routes"], line
    if d["known"]:
        assert list(d)[:len(first)] == first, list(d)
        assert isinstance(d["names"], list) and isinstance(d["models"], list) and d["models"]
        assert d["rated"] is None or isinstance(d["rated"], int)
        assert d["menu"] is None or set(d["menu"]) >= {"key", "title", "steps", "caution", "sources"}
        assert d["shutter"] in (None, "mechanical", "electronic")
    else:
        assert list(d) == ["known", "make", "model", "routes", "text"], list(d)
print(len(lines))
)",
                                    file, &status);
    std::remove(file.c_str());
    // Status 0 means every assert passed. The printed count must equal bodies + 2, proving each
    // line was read.
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, std::to_string(cameraBodies().size() + 2) + "\n");
}

TEST(CameraTable, TheGeneratorRefusesAMalformedRow)
{
    const std::string header = "body\tmake\texif_make\texif_model\tnames\tkind\tyear\tcanon_usb\tcanon_usb_confidence\ton_camera";
    // A valid menu table whose one row has a caution the generator accepts, used unless a case
    // supplies its own.
    const std::string menus = "key\ttitle\tmodels\tsteps\tcaution\tsources\n"
                              "a-menu\tA menu\tX1\tOne. | Two.\tNo maker documents it; at your own risk; firmware may have removed it.\tsomeone\n";
    // With its defaults the lambda builds a valid row. The same value fills both make columns, and
    // the names are always "One; Two [x]".
    const auto row = [](std::string body, std::string model, std::string kind = "dslr", std::string year = "2010",
                        std::string usb = "yes", std::string confidence = "high", std::string menu = "", std::string make = "Canon") {
        return body + "\t" + make + "\t" + make + "\t" + model + "\tOne; Two [x]\t" + kind + "\t" + year + "\t" + usb + "\t" +
               confidence + "\t" + menu;
    };
    struct Case {
        const char* name;
        std::string rows;
        // Null means the table must be accepted. Otherwise this is text the generator's message
        // must contain.
        const char* why; // nullptr: accepted
        std::string menus = "";
    };
    const std::vector<Case> cases = {
        {"a good table", row("Canon EOS 1", "Canon EOS 1") + "\n" + row("Canon EOS 1", "Canon EOS One") + "\n" +
                             row("Olympus X", "X1", "compact", "", "", "", "a-menu", "Olympus"), nullptr},
        {"a column missing", "Canon EOS 1\tCanon\tCanon", ":3: 3 columns, not 10"},
        {"a column too many", row("Canon EOS 1", "Canon EOS 1") + "\tmore", "11 columns, not 10"},
        {"an unknown kind", row("Canon EOS 1", "Canon EOS 1", "slr"), "kind 'slr' is not one of"},
        {"an unknown verdict", row("Canon EOS 1", "Canon EOS 1", "dslr", "2010", "maybe"), "canon_usb 'maybe' is not yes"},
        {"an unknown confidence", row("Canon EOS 1", "Canon EOS 1", "dslr", "2010", "no", "sure"), "confidence 'sure' is not"},
        {"a verdict without confidence", row("Canon EOS 1", "Canon EOS 1", "dslr", "2010", "no", ""), "without its confidence"},
        {"a verdict on another brand", row("X", "X1", "dslr", "2010", "no", "low", "", "Nikon"), "a canon_usb verdict on a Nikon body"},
        {"an unknown menu key", row("Canon EOS 1", "Canon EOS 1", "dslr", "2010", "yes", "high", "b-menu"), "on_camera 'b-menu' is not a key"},
        {"not a year", row("Canon EOS 1", "Canon EOS 1", "dslr", "10"), "year '10' is not a year"},
        {"a body's rows disagree on kind", row("Canon EOS 1", "Canon EOS 1") + "\n" + row("Canon EOS 1", "Canon EOS One", "compact"),
         ":4: body 'Canon EOS 1' has kind 'compact' here and 'dslr'"},
        {"a body's rows disagree on year", row("Canon EOS 1", "Canon EOS 1") + "\n" + row("Canon EOS 1", "Canon EOS One", "dslr", "2011"),
         "body 'Canon EOS 1' has year '2011'"},
        {"a body's rows disagree on the verdict", row("Canon EOS 1", "Canon EOS 1") + "\n" + row("Canon EOS 1", "Canon EOS One", "dslr", "2010", "no"),
         "has usb 'no' here and 'yes'"},
        {"a body's rows disagree on make", row("A", "A1") + "\n" + row("A", "A2", "dslr", "2010", "", "", "", "Nikon"), "has make 'Nikon'"},
        {"a duplicate Make/Model", row("Canon EOS 1", "Canon EOS 1") + "\n" + row("Canon EOS 1", "CANON EOS 1"),
         ":4: Make/Model 'Canon' / 'CANON EOS 1' has a row already (line 3)"},
        {"one Model in two bodies", row("Canon EOS 1", "Canon EOS 1") + "\n" + row("Nikon 2", "Canon EOS 1", "dslr", "2010", "", "", "", "Nikon"),
         "is already a string of the body 'Canon EOS 1'"},
        {"a body's rows apart", row("Canon EOS 1", "Canon EOS 1") + "\n" + row("Canon EOS 2", "Canon EOS 2") + "\n" + row("Canon EOS 1", "Canon EOS One"),
         ":5: the rows of body 'Canon EOS 1' are not together"},
        {"a Model with spaces around it", row("Canon EOS 1", " Canon EOS 1"), "is not a camera's string"},
        {"a menu row with a column missing", row("Canon EOS 1", "Canon EOS 1"), ":2: 5 columns, not 6",
         "key\ttitle\tmodels\tsteps\tcaution\tsources\nb-menu\tB\tX\tOne.\tNo maker documents it, own risk, firmware\n"},
        {"a menu without its caution", row("Canon EOS 1", "Canon EOS 1"), "the caution does not say",
         "key\ttitle\tmodels\tsteps\tcaution\tsources\nb-menu\tB\tX\tOne.\tBe careful.\tsomeone\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh paths per case, all in this process's names, so cases do not see each other's
        // files.
        const std::string tsv = temporaryPath("cameras.tsv"), menusTsv = temporaryPath("menus.tsv"), inc = temporaryPath("cameras.inc");
        std::ofstream(tsv) << "# a comment\n" << header << "\n" << c.rows << "\n";
        std::ofstream(menusTsv) << (c.menus.empty() ? menus : c.menus);
        // Removes any earlier output so that written reflects only this run.
        std::remove(inc.c_str());
        int status = 0;
        // Runs the generator script in CMake's script mode with the two tables in and the include
        // file out, capturing stderr too.
        std::string output = run(shellWord(TB_CMAKE_COMMAND) + " -DIN=" + shellWord(tsv) + " -DMENUS=" + shellWord(menusTsv) +
                                     " -DOUT=" + shellWord(inc) + " -P " + shellWord(TB_CAMERAS_SCRIPT) + " 2>&1",
                                 &status);
        // CMake wraps its messages: compared with every run of white space as one space.
        std::string flat;
        // Collapses each run of whitespace to one space and drops leading whitespace, so "a\n   b"
        // becomes "a b" and wrapped messages still match.
        for (char ch : output)
            if (!std::isspace(static_cast<unsigned char>(ch)) || (!flat.empty() && flat.back() != ' '))
                flat.push_back(std::isspace(static_cast<unsigned char>(ch)) ? ' ' : ch);
        // Only checks that the output file exists. An accepted table must write it, and a refused
        // one must leave none.
        const bool written = std::ifstream(inc).good();
        std::string content;
        // Reads up to a NUL, which in a text file means the whole of it.
        if (written) std::getline(std::ifstream(inc), content, '\0');
        std::remove(tsv.c_str());
        std::remove(menusTsv.c_str());
        std::remove(inc.c_str());
        if (!c.why) {
            EXPECT_EQ(status, 0) << flat;
            // The names come out joined by escaped tabs, with the square brackets kept as written.
            EXPECT_TRUE(contains(content, "\\tOne\\tTwo [x]\\t")) << content; // the names, brackets kept
        } else {
            EXPECT_NE(status, 0) << flat;
            EXPECT_TRUE(contains(flat, c.why)) << flat;
            EXPECT_FALSE(written);
        }
    }
}

TEST(PhotoCountCamera, TextAndJson)
{
    int status = -1;
    // Text output must start with the body and its other names, and must state the USB verdict.
    const std::string text = run(std::string(TB_PHOTO_COUNT) + " --camera 'Rebel T7i'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(text.rfind("Canon EOS 800D\nAlso called: ", 0), 0u) << text;
    EXPECT_TRUE(contains(text, "- Over USB with Tallybrook for Windows: does not work. Canon does not report the count of "
                               "this model over USB."))
        << text;

    const std::string json = run(std::string(TB_PHOTO_COUNT) + " --camera 'α7 IV' --json", &status);
    EXPECT_EQ(status, 0);
    // The JSON form is exactly one line.
    EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 1) << json;
    const std::string file = temporaryPath("card.json");
    std::ofstream(file) << json;
    int py = 0;
    const std::string parsed = python(R"(import json, sys
d = json.loads(open(sys.argv[1], encoding="utf-8").read())
print(d["body"], d["names"][0], [r["route"] + "=" + r["works"] for r in d["routes"]], d["rated"], d["title"])
)",
                                      file, &py);
    EXPECT_EQ(py, 0) << parsed;
    // The expected line uses Python's printing, so the null rating shows as None.
    EXPECT_EQ(parsed, "ILCE-7M4 α7 IV ['photo=yes'] None Sony α7 IV\n");

    // --json before --camera too.
    EXPECT_EQ(run(std::string(TB_PHOTO_COUNT) + " --json --camera 'α7 IV'", &status), json);

    // Nothing matches: exit 1 and a sentence; several equally: exit 1 and the list.
    const std::string nothing = run(std::string(TB_PHOTO_COUNT) + " --camera 'Hasselblad X2D'", &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(nothing.rfind("No camera in Tallybrook's table matches \"Hasselblad X2D\"", 0), 0u) << nothing;
    const std::string tie = run(std::string(TB_PHOTO_COUNT) + " --camera G3", &status);
    EXPECT_EQ(status, 1);
    // On a tie each body is listed with the name that matched it, and the exit code is still 1.
    EXPECT_EQ(tie, "\"G3\" matches 2 cameras equally well; give one of these:\n  Canon PowerShot G3 (G3)\n  DMC-G3 (Lumix G3)\n");
    const std::string tieJson = run(std::string(TB_PHOTO_COUNT) + " --camera G3 --json", &status);
    EXPECT_EQ(status, 1);
    std::ofstream(file) << tieJson;
    const std::string several = python(R"(import json, sys
d = json.loads(open(sys.argv[1], encoding="utf-8").read())
print(d["match"], [s["body"] for s in d["suggestions"]])
)",
                                       file, &py);
    EXPECT_EQ(several, "several ['Canon PowerShot G3', 'DMC-G3']\n");
    // The typed text has a double quote and angle brackets, so this checks that the no-match JSON
    // escapes them and still parses.
    const std::string noneJson = run(std::string(TB_PHOTO_COUNT) + " --json --camera '\"<zq>'", &status);
    EXPECT_EQ(status, 1);
    std::ofstream(file) << noneJson;
    EXPECT_EQ(python("import json, sys\nprint(json.loads(open(sys.argv[1]).read())['match'])\n", file, &py), "none\n");
    std::remove(file.c_str());
    // A usage mistake is exit 2.
    run(std::string(TB_PHOTO_COUNT) + " --camera 2>/dev/null", &status);
    EXPECT_EQ(status, 2);
    run(std::string(TB_PHOTO_COUNT) + " --camera x y 2>/dev/null", &status);
    EXPECT_EQ(status, 2);
}
