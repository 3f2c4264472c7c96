/*
 * Turns a PhotoReading and the reasons behind it into the words a person reads. setNoCount maps a
 * NoCount reason to a message (noCountText) and a next step (nextStepFor, which depends on the
 * make). That step is later worded as a full sentence for the page or the tool's JSON
 * (nextStepText), or in a few words for the text line (nextStepShort). photoReadingJson and
 * photoCountLine are the two outputs; both look up the model's shutter rating and set it against
 * mechanicalCount, the only count a rating applies to. Hex, thousands separators, JSON escaping
 * and percentages are done by small hand-written helpers.
 */
#include "photo/photo_text.h"

#include <cctype>
#include <string_view>

#include "photo/shutter_ratings.h"

std::string noCountText(NoCount why)
{
    switch (why) {
    case NoCount::NotPhoto:
        return "This is not a photo file we can read (we read JPEG, HEIF and camera raw files).";
    case NoCount::CutShort:
        return "The file ends before its camera data: it was cut short, perhaps while copying.";
    case NoCount::Damaged:
        return "The camera data in this file is damaged or laid out in a way we do not read.";
    case NoCount::NoExif:
        return "This photo carries no camera data at all: it was probably re-saved by software that "
               "removes it.";
    case NoCount::MakerNoteMissing:
        return "The camera's own data (its maker note) is missing from this photo: software that re-saved "
               "it dropped it.";
    case NoCount::NotRecorded:
        return "This camera model does not record its shutter count in its photos.";
    case NoCount::NotUsable:
        return "This photo has a shutter count field, but the value in it cannot be trusted (empty, or at "
               "odds with the camera's other counters).";
    case NoCount::UnknownModel:
        return "Where this camera model keeps its shutter count in a photo is not known yet, so we show no "
               "number rather than a guess.";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer; the text
    // is then empty.
    return {};
}

std::string caveatText(Caveat caveat)
{
    switch (caveat) {
    case Caveat::None: return {};
    case Caveat::FujifilmFirmwareReset:
        return "Fujifilm cameras may restart this count at 0 when new firmware is installed, so the real "
               "number of shots can be higher.";
    case Caveat::FujifilmRedeveloped:
        return "This file was developed again in the camera from a raw file, so the count is the one the "
               "camera had when the original photo was taken, not its count today.";
    case Caveat::CanonMayBeInvalid:
        return "On this model the field is known to be right only on some bodies: compare with a second "
               "photo taken later.";
    case Caveat::CanonSettingsFileChange:
        return "On this model the value has been seen to change when a camera settings file was loaded.";
    case Caveat::SonyWrapsAt65536:
        return "This model's counter starts again at 0 after 65,535, so the real number can be higher by a "
               "multiple of 65,536.";
    }
    return {};
}

// Clears count, mechanical and source and resets kind, so no figure from an earlier step survives
// and the JSON kind becomes null. Make, model, serial and taken are left as they are.
void setNoCount(PhotoReading& reading, NoCount why)
{
    reading.count.reset();
    reading.mechanical.reset();
    reading.kind = CountKind::AllReleases;
    reading.source.clear();
    reading.message = noCountText(why);
    // Reads the make kept on the reading, so a Canon or Fujifilm photo without a count is pointed
    // at USB.
    reading.next = nextStepFor(why, reading.make);
}

NextStep nextStepFor(NoCount why, std::string_view make)
{
    // Canon and Fujifilm bodies keep the count in the camera, where USB reaches it.
    const bool overUsb = startsWithNoCase(make, "CANON") || startsWithNoCase(make, "FUJIFILM");
    switch (why) {
    case NoCount::NotPhoto:
    case NoCount::NoExif:
    case NoCount::MakerNoteMissing: return NextStep::PhotoFromCard;
    case NoCount::CutShort: return NextStep::CompleteFile;
    case NoCount::Damaged: return NextStep::AnotherPhoto;
    // Only the three reasons meaning "no number in this photo" depend on the brand; a damaged, cut
    // or stripped file gets the same step for every make.
    case NoCount::NotRecorded: return overUsb ? NextStep::ReadOverUsb : NextStep::NoWayKnown;
    case NoCount::NotUsable: return overUsb ? NextStep::ReadOverUsb : NextStep::AnotherPhoto;
    case NoCount::UnknownModel: return overUsb ? NextStep::ReadOverUsb : NextStep::ModelNotKnownYet;
    }
    // Reached only for a value outside the enumerators.
    return NextStep::None;
}

// Where a reading over USB is made, for the page or for photo-count's answer: joined to each
// sentence when compiled, so the page's module carries no code to put them together.
#define USB_WAYS_PAGE                                                                                                  \
    "with Tallybrook for Windows, or on a Mac, Linux, a Chromebook or Android, read it over USB from this page in "   \
    "Chrome or Edge."
#define USB_WAYS_TOOL                                                                                                  \
    "with Tallybrook for Windows, or on a Mac, Linux, a Chromebook or Android, from tallybrook.app in Chrome or Edge."
// Both fragments end in "Try it " with a trailing space, so adjacent-literal concatenation with a
// USB_WAYS_* ending reads as one sentence: "... Try it with ...".
#define USB_NOT_KNOWN "Whether this model reports its count over USB is not known yet: a reading will tell. Try it "
#define USB_WAYS_SHORT "(Tallybrook for Windows, or tallybrook.app in Chrome or Edge)."
#define FUJIFILM_UNSEEN "No Fujifilm camera seen so far reports its count over USB, but a reading will tell. Try it "

std::string nextStepText(NextStep next, JsonFor audience)
{
    // The audiences differ only in how a USB reading is reached: the page offers it from itself,
    // the tool's text points elsewhere.
    const bool page = audience == JsonFor::Page;
    switch (next) {
    case NextStep::None: return {};
    case NextStep::PhotoFromCard: return "Try a photo straight from the camera's card.";
    case NextStep::AnotherPhoto: return "Try another photo straight from the camera's card.";
    case NextStep::CompleteFile: return "Try the complete file.";
    case NextStep::ReadOverUsb:
        return page ? "The camera keeps its count itself: read it over USB " USB_WAYS_PAGE
                    : "The camera keeps its count itself: read it over USB " USB_WAYS_TOOL;
    // The same words as the camera's card beside the answer.
    case NextStep::UsbNoCount:
        // The same for both audiences, since there is no USB reading to offer.
        return "Canon does not report the count of this model over USB. A Canon service centre may be able to read it; "
               "ask them.";
    case NextStep::UsbNotKnown: return page ? USB_NOT_KNOWN USB_WAYS_PAGE : USB_NOT_KNOWN USB_WAYS_TOOL;
    case NextStep::FujifilmUsbUnseen: return page ? FUJIFILM_UNSEEN USB_WAYS_PAGE : FUJIFILM_UNSEEN USB_WAYS_TOOL;
    case NextStep::NoWayKnown:
        return "No way is known to read this camera's shutter count, neither from its photos nor over USB.";
    case NextStep::ModelNotKnownYet:
        return "No other way to read it is known: a later version may know where this model keeps it.";
    }
    return {};
}

std::string nextStepShort(NextStep next)
{
    switch (next) {
    case NextStep::None: return {};
    case NextStep::PhotoFromCard: return "Next: a photo straight from the card.";
    case NextStep::AnotherPhoto: return "Next: another photo straight from the card.";
    case NextStep::CompleteFile: return "Next: the complete file.";
    case NextStep::ReadOverUsb: return "Next: read the camera over USB " USB_WAYS_SHORT;
    case NextStep::UsbNoCount:
        return "Canon does not report the count of this model over USB; a Canon service centre may be able to read "
               "it: ask them.";
    case NextStep::UsbNotKnown:
        return "Next: whether it reports its count over USB is not known yet; a reading will tell " USB_WAYS_SHORT;
    case NextStep::FujifilmUsbUnseen:
        return "Next: no Fujifilm camera seen so far reports its count over USB; a reading will tell " USB_WAYS_SHORT;
    case NextStep::NoWayKnown: return "No way to read it is known.";
    case NextStep::ModelNotKnownYet: return "No other way to read it is known yet.";
    }
    return {};
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    // A prefix longer than the text cannot match, and this also keeps the loop inside text; an
    // empty prefix matches anything.
    if (prefix.size() > text.size()) return false;
    // Each char goes through unsigned char because std::toupper is undefined for negative values,
    // which bytes of 0x80 and above become when char is signed.
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

namespace {

// Upper-case hexadecimal with "0x" and at least `width` digits. Written by hand rather than with
// snprintf, whose formatter would be the largest single piece of the page's WebAssembly.
std::string hexDigits(unsigned value, int width)
{
    std::string digits;
    // do-while, so a value of 0 still yields one digit. The loop runs until both the value is used
    // up and width is reached: 0x3A with width 4 gives "003A", and with width 1 gives "3A". A
    // value wider than width is never cut.
    do {
        digits.insert(digits.begin(), "0123456789ABCDEF"[value & 0xF]);
        value >>= 4;
    } while (value != 0 || static_cast<int>(digits.size()) < width);
    return "0x" + digits;
}

} // namespace

// Masking to 16 bits keeps a tag at exactly four digits.
std::string hexTag(unsigned tag) { return hexDigits(tag & 0xFFFF, 4); }

std::string hexText(unsigned value) { return hexDigits(value, 1); }

namespace {

std::string withCommas(std::uint32_t n)
{
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that leaves a multiple of three after it. For "1234567",
        // i=1 leaves 6 and i=4 leaves 3, giving "1,234,567". The i > 0 test stops "123456" from
        // starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

// "NIKON D850" names itself; "ILCE-1" needs its maker in front: "SONY ILCE-1".
std::string cameraName(const PhotoReading& r)
{
    // Without a model the make alone is the name, possibly empty.
    if (r.model.empty()) return r.make;
    static constexpr std::string_view selfNaming[] = {"NIKON", "Canon", "PENTAX", "FUJIFILM", "SONY", "OLYMPUS",
                                                      "RICOH", "Panasonic"};
    for (auto brand : selfNaming)
        if (startsWithNoCase(r.model, brand)) return r.model;
    const std::string_view make = r.make;
    // The make's first word, up to a space or comma: "NIKON CORPORATION" gives "NIKON".
    // find_first_of returning npos makes substr take the whole make.
    const auto firstWord = make.substr(0, make.find_first_of(" ,"));
    // Make "SONY" with model "ILCE-1" falls through to "SONY ILCE-1". An empty make, or a model
    // already starting with its first word, gives the model alone.
    if (firstWord.empty() || startsWithNoCase(r.model, firstWord)) return r.model;
    return std::string(firstWord) + " " + r.model;
}

// Escapes only the quote, backslash and bytes below 0x20. Bytes from 0x80 up are copied unchanged,
// so UTF-8 text passes through as is.
std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte < 0x20) {
            // A file name may hold a tab or a line break; it comes back out of the JSON unchanged.
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\u00";
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 15]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

// Empty text is written as null, so a reader sees an empty field and an absent one alike.
std::string jsonTextOrNull(std::string_view text) { return text.empty() ? "null" : jsonString(text); }

// "2%" of the rating; a share that rounds to nothing is not shown as 0%.
std::string shareText(std::uint32_t part, std::uint32_t whole)
{
    // Rounds to the nearest percent, computed in 64 bits so part * 100 cannot overflow. 3,487 of
    // 200,000 gives (348,700 + 100,000) / 200,000 = 2, so "2%".
    const std::uint64_t percent = (static_cast<std::uint64_t>(part) * 100 + whole / 2) / whole;
    // 900 of 200,000 rounds to 0 and is shown as "under 1%"; only a part of 0 is "0%".
    if (percent == 0) return part == 0 ? "0%" : "under 1%";
    return std::to_string(percent) + "%";
}

std::string ratedFigure(const ShutterRating& r)
{
    // A rating flagged floor is shown as a lower bound: "over 200,000".
    return (r.floor ? "over " : "") + withCommas(r.rated);
}

std::string jsonNumberOrNull(const std::optional<std::uint32_t>& n) { return n ? std::to_string(*n) : "null"; }

} // namespace

std::optional<std::uint32_t> mechanicalCount(const PhotoReading& reading)
{
    // A separate mechanical figure wins. Otherwise the count is used only when it is itself
    // mechanical; an all-releases or images count gives nothing, as it may include electronic
    // releases.
    if (reading.mechanical) return reading.mechanical;
    if (reading.count && reading.kind == CountKind::MechanicalReleases) return reading.count;
    return std::nullopt;
}

std::vector<std::string> ratingSentences(std::string_view model, std::optional<std::uint32_t> mechanical)
{
    // No row for the model means no sentences at all.
    const ShutterRating* r = findRating(model);
    if (!r) return {};
    // Names the camera by the rating row's model, not by the photo's model text.
    const std::string camera(r->model);
    // A body without a mechanical shutter gets this single sentence and nothing else.
    if (!r->mechanicalShutter())
        return {"The " + camera + " has no mechanical shutter, so there is no shutter rating to set this count against."};
    std::vector<std::string> lines;
    std::string rated = std::string(r->make) + " rates the " + camera + "'s shutter for " + ratedFigure(*r) +
                        " actuations";
    // When quoted is set, the sentence names who reported the figure.
    lines.push_back(rated + (r->quoted ? " (as reported by " + std::string(r->ratedBy) + ")." : "."));
    if (mechanical)
        lines.push_back("The mechanical count, " + withCommas(*mechanical) + ", is " + shareText(*mechanical, r->rated) +
                        " of that.");
    else
        lines.push_back("This count may include releases of the electronic shutter, which the rating does not cover, "
                        "so it is not set against the rating.");
    // Always the last line, so a model with a mechanical shutter always yields exactly three
    // sentences.
    lines.push_back("A rating is the maker's test figure, not a guarantee or a limit: shutters fail before it and "
                    "last long after it. A shutter replaced in service is new, but the camera's count may not have "
                    "been reset.");
    return lines;
}

std::string ratingShort(std::string_view model, std::optional<std::uint32_t> mechanical)
{
    const ShutterRating* r = findRating(model);
    if (!r) return {};
    // Mirrors ratingSentences' branches in a few words for the text line.
    if (!r->mechanicalShutter()) return "no mechanical shutter, so no rating";
    std::string text = std::string(r->make) + " rates it for " + ratedFigure(*r);
    if (r->quoted) text += " (per " + std::string(r->ratedBy) + ")";
    text += ", a test figure, not a limit";
    text += mechanical ? "; mechanical count " + shareText(*mechanical, r->rated) + " of it"
                       : "; the count may include electronic releases";
    return text;
}

std::string ratingJson(std::string_view model, std::optional<std::uint32_t> mechanical)
{
    std::string json = "[";
    // json.size() > 1 means an element already follows "[", so commas go only between elements; no
    // sentences gives "[]".
    for (const auto& line : ratingSentences(model, mechanical)) json += (json.size() > 1 ? "," : "") + jsonString(line);
    return json + "]";
}

std::string photoReadingJson(const PhotoReading& reading, std::string_view file, JsonFor audience,
                             std::optional<NextStep> next)
{
    std::string json = "{";
    // The file key is left out entirely, not set to null, when no name is given.
    if (!file.empty()) json += "\"file\":" + jsonString(file) + ",";
    json += "\"ok\":";
    json += reading.count ? "true" : "false";
    json += ",\"count\":" + jsonNumberOrNull(reading.count);
    json += ",\"mechanical\":" + jsonNumberOrNull(reading.mechanical);
    json += ",\"kind\":";
    // kind is null without a count, even though the reading always carries a default kind.
    if (!reading.count) json += "null";
    else if (reading.kind == CountKind::MechanicalReleases) json += "\"mechanical\"";
    else if (reading.kind == CountKind::Images) json += "\"images\"";
    else json += "\"releases\"";
    json += ",\"make\":" + jsonTextOrNull(reading.make);
    json += ",\"model\":" + jsonTextOrNull(reading.model);
    json += ",\"source\":" + jsonTextOrNull(reading.source);
    std::string message = reading.message;
    // A step passed by the caller, the camera table's narrower one, replaces the reading's own.
    const NextStep step = next.value_or(reading.next);
    // The step is added only when there is no count; with a count the message is a caveat and is
    // left alone.
    if (!reading.count && step != NextStep::None) message += " " + nextStepText(step, audience);
    json += ",\"message\":" + jsonTextOrNull(message);
    const ShutterRating* rating = findRating(reading.model);
    // rated and rated_by are null for a model without a row or without a mechanical shutter, and
    // are written even when there is no count.
    const bool rated = rating && rating->mechanicalShutter();
    json += ",\"rated\":" + (rated ? std::to_string(rating->rated) : std::string("null"));
    json += ",\"rated_by\":" + (rated ? jsonString(rating->ratedBy) : std::string("null"));
    if (audience == JsonFor::Page) {
        json += ",\"serial\":" + jsonTextOrNull(reading.serial);
        json += ",\"taken\":" + jsonTextOrNull(reading.taken);
        // The rating array is filled only when there is a count; otherwise it is always "[]".
        json += ",\"rating\":" + (reading.count ? ratingJson(reading.model, mechanicalCount(reading)) : "[]");
    }
    json += "}";
    return json;
}

std::string photoCountLine(const PhotoReading& reading)
{
    if (!reading.count) {
        // Uses the reading's own next step, in short form, with no camera-table narrowing.
        const std::string next = nextStepShort(reading.next);
        return "no count: " + reading.message + (next.empty() ? "" : " " + next);
    }
    const std::uint32_t n = *reading.count;
    std::string line = withCommas(n);
    switch (reading.kind) {
    // The singular is used for exactly 1.
    case CountKind::AllReleases: line += n == 1 ? " shutter actuation" : " shutter actuations"; break;
    case CountKind::MechanicalReleases:
        line += n == 1 ? " mechanical shutter actuation" : " mechanical shutter actuations";
        break;
    case CountKind::Images: line += n == 1 ? " image" : " images"; break;
    }
    // Builds the bracketed detail, e.g. "12,345 shutter actuations (NIKON D850; 3,487
    // mechanical)"; with neither a name nor a mechanical figure the brackets are left out.
    std::string detail = cameraName(reading);
    if (reading.mechanical) {
        if (!detail.empty()) detail += "; ";
        detail += withCommas(*reading.mechanical) + " mechanical";
    }
    if (!detail.empty()) line += " (" + detail + ")";
    if (const auto rating = ratingShort(reading.model, mechanicalCount(reading)); !rating.empty()) line += "; " + rating;
    // With a count, a non-empty message is a caveat and goes last, after a full stop.
    if (!reading.message.empty()) line += ". " + reading.message;
    return line;
}
