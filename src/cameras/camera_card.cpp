/*
 * Builds a card saying which ways of reading the shutter count work, either for one body of the
 * camera table or for a Make/Model found in no row, and turns that card into JSON or plain text.
 * cameraCard gathers the title and other names, then one route from the photo tables, then USB
 * routes for two makes only, an on-camera route when the body has a menu row, a service route when
 * nothing else says yes, and the shutter rating. The photo route always comes first, because the
 * USB texts depend on its verdict. A card with known false holds no row and takes the other JSON
 * shape.
 */
#include "cameras/camera_card.h"

#include <algorithm>

#include "cameras/camera_match.h"
#include "cameras/json_text.h"
#include "photo/photo_reader.h"
#include "photo/photo_text.h"
#include "photo/shutter_ratings.h"

namespace {

using cameras_json::quoted;
using cameras_json::quotedOrNull;

// The three verdicts a route may hold; anyWorks and worksLabel compare against these exact
// spellings.
constexpr std::string_view kYes = "yes", kNo = "no", kUnknown = "unknown";

// Joined to the sentences around them by the compiler (they are macros for that alone): fewer
// strings built at run time, less code in the page's module.
#define SURE_PHOTO "a photo straight from the camera's card (JPEG or raw, not one re-saved by other software)"
#define NEVER_WRONG "if the camera does not give it, the reading ends without a number, never with a wrong one."

// True for an empty prefix; a prefix longer than s compares the whole of s and fails.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The strongest answer among the body's Make/Model strings (a body writes several): a count read
// from every photo, then from some, then not known, then refused, then none.
PhotoSupport bodyPhotoSupport(const BodyRow& body)
{
    // Ranks a support so that higher is stronger: a count in every photo 4, in some 3, not known
    // 2, refused 1, none 0.
    const auto strength = [](const PhotoSupport& s) {
        switch (s.status) {
        case PhotoSupport::RecordsCount: return s.onlySome ? 3 : 4;
        case PhotoSupport::NotKnownYet: return 2;
        case PhotoSupport::Refused: return 1;
        case PhotoSupport::RecordsNone: return 0;
        }
        return 0;
    };
    // bestStrength starts below every rank, so the first model row always wins, and a later row
    // replaces it only when strictly stronger; a body with no model rows returns a default
    // PhotoSupport.
    PhotoSupport best;
    int bestStrength = -1;
    for (const ModelRow& m : modelsOf(body)) {
        const PhotoSupport s = photoSupportFor(tableText(m.make), tableText(m.model));
        if (strength(s) > bestStrength) {
            best = s;
            bestStrength = strength(s);
        }
    }
    return best;
}

// Nikon and Fujifilm: the reader takes the count wherever the photo carries it, with no table of
// models, and says when the bodies write it: Nikon since the bodies after the D1 generation (its
// older Coolpix write none), Fujifilm's X-series and GFX bodies since about 2014. Within that, a
// count is a yes; outside it, whether this body writes the tag is not known.
bool brandRuleCovers(const BodyRow& body)
{
    const std::string_view make = tableText(body.make);
    // A year of 0 places the body nowhere in time, so no brand rule can cover it.
    if (body.year == 0) return false;
    // A non-compact body of 2003 or later is covered; a compact, or a body of 2002, is not.
    if (make == "Nikon") return body.kind != CameraKind::compact && body.year >= 2003;
    if (make == "Fujifilm") {
        // One model string starting with "X" or "GFX" is enough; the year tested is the body's,
        // the same for every row.
        for (const ModelRow& m : modelsOf(body)) {
            const std::string_view model = tableText(m.model);
            if ((startsWith(model, "X") || startsWith(model, "GFX")) && body.year >= 2014) return true;
        }
    }
    return false;
}

CardRoute photoRoute(const BodyRow& body, const PhotoSupport& s)
{
    // A count seen in only some photos still earns yes when the brand rule covers this body;
    // otherwise it falls through to the unknown texts below.
    if (s.status == PhotoSupport::RecordsCount && (!s.onlySome || brandRuleCovers(body))) {
        switch (s.kind) {
        case CountKind::AllReleases: {
            std::string text = "Its photos record the shutter count: " SURE_PHOTO " gives it.";
            if (body.kind == CameraKind::mirrorless)
                text += " On this body the count may include releases of the electronic shutter.";
            return {"photo", kYes, text};
        }
        case CountKind::MechanicalReleases:
            return {"photo", kYes,
                    "Its photos record the number of mechanical shutter releases (releases of the electronic shutter "
                    "are not in it): " SURE_PHOTO " gives it."};
        case CountKind::Images:
            return {"photo", kYes,
                    "Its photos record the number of images the camera has taken: " SURE_PHOTO " gives it. " +
                        caveatText(Caveat::FujifilmFirmwareReset)};
        }
    }
    switch (s.status) {
    // Reached only for a count in some photos that the brand rule does not cover, such as a
    // compact of one of the two brands.
    case PhotoSupport::RecordsCount:
        if (tableText(body.make) == "Nikon" || tableText(body.make) == "Fujifilm")
            return {"photo", kUnknown,
                    std::string(tableText(body.make)) + " cameras that write the count into their photos give it, but "
                    "whether this one does is not known yet: " SURE_PHOTO " will tell, and shows no number rather than "
                    "a guess."};
        return {"photo", kUnknown,
                "Some of this model's photos carry the count in the form that can be checked and some do not: " SURE_PHOTO
                " will tell, and shows no number rather than a guess."};
    case PhotoSupport::NotKnownYet:
        return {"photo", kUnknown,
                "Where this model keeps its count in a photo, if it keeps one there, is not known yet: a photo shows no "
                "number rather than a guess."};
    case PhotoSupport::Refused:
        return {"photo", kNo,
                "This model's photos hold a number that has been taken for the shutter count, but it is not one, so no "
                "count is read from them."};
    case PhotoSupport::RecordsNone: break;
    }
    return {"photo", kNo, "This model does not record its shutter count in its photos."};
}

// The count read over USB is the one the camera had when it was switched on.
std::string powerOnNote(const BodyRow& body)
{
    // Starts with a space so that it follows the route's own sentence; each USB route of a body
    // gets its own copy.
    std::string note = " The count read this way is the one the camera had when it was switched on: switch it off and "
                       "on again just before reading so that the latest shots are in it.";
    if (tableText(body.name) == "Canon EOS 6D") note += " Switch the camera's Wi-Fi off before connecting it by USB.";
    return note;
}

void canonUsbRoutes(const BodyRow& body, std::string_view photoWorks, std::vector<CardRoute>& routes)
{
    // Low confidence is handled in effectiveVerdict, so a yes or no row of low confidence gets the
    // two unknown routes below.
    switch (effectiveVerdict(body)) {
    case CanonUsb::yes:
        routes.push_back({"usb-windows", kYes,
                          "This model reports its shutter count over USB: connect it to a Windows PC and read it with "
                          "Tallybrook for Windows." + powerOnNote(body)});
        routes.push_back({"usb-page", kYes,
                          "On a Mac, Linux, a Chromebook or Android, it can be read over USB from this page in Chrome or "
                          "Edge." + powerOnNote(body)});
        return;
    case CanonUsb::no: {
        // The added sentence follows the photo route's verdict: yes points to photos, no says
        // photos fail too, unknown only suggests a service centre.
        std::string left = photoWorks == kYes ? " Its photos do record it: use " SURE_PHOTO " instead."
                           : photoWorks == kNo ? " Its photos do not record it either. A Canon service centre may be able to read it; ask them."
                                               : " A Canon service centre may be able to read it; ask them.";
        routes.push_back({"usb-windows", kNo,
                          "Canon does not report the count of this model over USB." + left +
                              " A reading may still be tried: it will end without a number, never with a wrong one."});
        routes.push_back({"usb-page", kNo,
                          "Canon does not report the count of this model over USB, so a reading from this page will end "
                          "without a number, never with a wrong one."});
        return;
    }
    case CanonUsb::unknown:
    case CanonUsb::none: break;
    }
    routes.push_back({"usb-windows", kUnknown,
                      "Whether this model reports its count over USB is not known yet: a reading will tell. Try it with "
                      "Tallybrook for Windows; " NEVER_WRONG + powerOnNote(body)});
    routes.push_back({"usb-page", kUnknown,
                      "On a Mac, Linux, a Chromebook or Android, try it over USB from this page in Chrome or Edge; "
                      NEVER_WRONG});
}

void fujifilmUsbRoutes(std::string_view photoWorks, std::vector<CardRoute>& routes)
{
    // Empty unless the photo route said yes, so both routes then end with the "never wrong"
    // sentence alone.
    const std::string photo = photoWorks == kYes ? " Its photos carry the count: a photo is the surer way." : "";
    routes.push_back({"usb-windows", kUnknown,
                      "No Fujifilm camera seen so far reports its count over USB (none lists property 0xD310), so this "
                      "is not known to work on any Fujifilm body. A reading with Tallybrook for Windows will tell; "
                      NEVER_WRONG + photo});
    routes.push_back({"usb-page", kUnknown,
                      "No Fujifilm camera seen so far reports its count over USB, so a reading from this page in Chrome "
                      "or Edge is not known to work; it will tell: " NEVER_WRONG + photo});
}

std::string serviceText(std::string_view make)
{
    // Only an uppercase vowel counts: a make starting with "E" gets "An", one starting with "e" or
    // a consonant gets "A".
    const bool vowel = !make.empty() && std::string_view("AEIOU").find(make.front()) != std::string_view::npos;
    return (vowel ? "An " : "A ") + std::string(make) + " service centre may be able to read the count, for example during a service; "
           "no maker offers it as a documented service, so ask them.";
}

bool anyWorks(const std::vector<CardRoute>& routes)
{
    // Decides whether the service route is added; only an exact "yes" counts, so a card whose
    // routes are all unknown still gets it.
    return std::any_of(routes.begin(), routes.end(), [](const CardRoute& r) { return r.works == kYes; });
}

void addRating(CameraCard& card, std::span<const ModelRow> models)
{
    // The first model row that has a rating decides and later rows are not looked at; with none,
    // shutter, rated and rating stay empty.
    for (const ModelRow& m : models) {
        const std::string_view model = tableText(m.model);
        const ShutterRating* r = findRating(model);
        if (!r) continue;
        const auto sentences = ratingSentences(model, std::nullopt);
        // A body with no mechanical shutter keeps the rating's sentences as they are and records
        // no rated figure.
        if (!r->mechanicalShutter()) {
            card.shutter = "electronic";
            card.rating = sentences;
            return;
        }
        card.shutter = "mechanical";
        card.rated = r->rated;
        card.ratedBy = r->ratedBy;
        // Keeps the first and last of the rating's sentences and puts the note on mechanical
        // releases between them.
        card.rating = {sentences.front(),
                       "Only mechanical releases count against it: a count that includes releases of the electronic "
                       "shutter says more than the shutter's wear.",
                       sentences.back()};
        return;
    }
}

} // namespace

CanonUsb effectiveVerdict(const BodyRow& body)
{
    // A row of low confidence keeps no firm verdict, and unknown and none both come out as
    // unknown, so callers only ever see yes, no or unknown.
    switch (body.canonUsb) {
    case CanonUsb::yes:
    case CanonUsb::no: return body.confidence == UsbConfidence::low ? CanonUsb::unknown : body.canonUsb;
    case CanonUsb::unknown:
    case CanonUsb::none: return CanonUsb::unknown;
    }
    return CanonUsb::unknown;
}

NextStep refinedNextStep(const PhotoReading& reading)
{
    // Only the advice to read over USB is refined; every other next step passes through unchanged.
    if (reading.next != NextStep::ReadOverUsb) return reading.next;
    // Tested before the table lookup, so every Make beginning with FUJIFILM gets this step, even
    // for a body the table knows.
    if (startsWithNoCase(reading.make, "FUJIFILM")) return NextStep::FujifilmUsbUnseen;
    const BodyRow* body = bodyForModel(reading.make, reading.model);
    // A Make/Model in no row has no verdict to go by.
    if (!body) return NextStep::UsbNotKnown;
    switch (effectiveVerdict(*body)) {
    case CanonUsb::yes: return NextStep::ReadOverUsb;
    case CanonUsb::no: return NextStep::UsbNoCount;
    case CanonUsb::unknown:
    case CanonUsb::none: break;
    }
    return NextStep::UsbNotKnown;
}

CameraCard cameraCard(const BodyRow& body)
{
    CameraCard card;
    card.known = true;
    card.row = &body;
    card.body = tableText(body.name);
    card.make = tableText(body.make);
    // "Canon EOS 800D" names itself; "ILCE-7M4" and "NIKON Z 6_2" are Model strings, and people
    // say "Sony α7 IV" and "Nikon Z6II".
    card.title = card.body;
    // The make's own spelling replaces the body's leading word, but not when the body holds '_',
    // which marks a Model string; such a body takes its first name below, or stays as it is when
    // it has none and already begins with the make.
    if (startsWithNoCase(card.body, card.make + " ") && card.body.find('_') == std::string::npos) {
        card.title = card.make + card.body.substr(card.make.size()); // "RICOH GR III": "Ricoh GR III"
    } else if (body.names > 0) {
        // A first name that does not begin with the make gets the make and a space in front of it.
        const std::string_view first = tableText(namesOf(body)[0]);
        card.title = startsWithNoCase(first, card.make) ? std::string(first) : card.make + " " + std::string(first);
    } else if (!startsWithNoCase(card.body, card.make)) {
        card.title = card.make + " " + card.body; // "X-T4": "Fujifilm X-T4"
    }
    // Each name once in the form the finder compares ("α7 IV", "A7 IV" and "A7M4" are one), and
    // none that only repeats the body's.
    std::vector<std::string> forms = {cameraMatchForm(card.body)};
    for (Text name : namesOf(body)) {
        std::string form = cameraMatchForm(tableText(name));
        if (std::find(forms.begin(), forms.end(), form) != forms.end()) continue;
        forms.push_back(std::move(form));
        card.names.emplace_back(tableText(name));
    }

    const PhotoSupport support = bodyPhotoSupport(body);
    card.routes.push_back(photoRoute(body, support));
    // Read from the front, where the photo route was just put, so the USB texts can point to
    // photos or away from them.
    const std::string_view photoWorks = card.routes.front().works;
    // USB routes go only to a Canon body whose name contains "EOS" and to any Fujifilm body; other
    // makes get none.
    if (card.make == "Canon" && card.body.find("EOS") != std::string::npos) canonUsbRoutes(body, photoWorks, card.routes);
    else if (card.make == "Fujifilm") fujifilmUsbRoutes(photoWorks, card.routes);
    // A negative menu index means no menu row; any other value indexes cameraMenus directly, so it
    // must be within that table.
    if (body.menu >= 0) {
        card.menu = &cameraMenus()[static_cast<std::size_t>(body.menu)];
        card.routes.push_back({"on-camera", kUnknown,
                               "Owners describe a hidden test screen on this model that shows the count. No maker "
                               "documents it: follow the steps only with the caution beside them; the screen may not "
                               "appear."});
    }
    // Added after every other route, and only when none of them says yes.
    if (!anyWorks(card.routes)) card.routes.push_back({"service", kUnknown, serviceText(card.make)});
    addRating(card, modelsOf(body));
    return card;
}

CameraCard cameraCardForModel(std::string_view make, std::string_view model)
{
    // A Make/Model the table knows gets the full card; everything below builds the card with known
    // false.
    if (const BodyRow* body = bodyForModel(make, model)) return cameraCard(*body);
    CameraCard card;
    const auto trimmed = [](std::string_view t) {
        // Strips spaces, tabs and NULs from both ends: "  ABC\t" becomes "ABC".
        const auto blank = [](char c) { return c == ' ' || c == '\0' || c == '\t'; };
        while (!t.empty() && blank(t.front())) t.remove_prefix(1);
        while (!t.empty() && blank(t.back())) t.remove_suffix(1);
        return t;
    };
    card.make = trimmed(make);
    card.model = trimmed(model);
    card.text = "This model is not in Tallybrook's camera table yet, so nothing is known of it here; these are the ways "
                "that work for many cameras.";
    const PhotoSupport s = photoSupportFor(make, model);
    // Only a count seen in every photo earns yes here, since no brand rule applies to a body
    // outside the table.
    if (s.status == PhotoSupport::RecordsCount && !s.onlySome)
        card.routes.push_back({"photo", kYes, "Its photos record the shutter count: " SURE_PHOTO " gives it."});
    else
        card.routes.push_back({"photo", kUnknown,
                               "Many cameras record their count in their photos: " SURE_PHOTO
                               " will tell, and shows no number rather than a guess."});
    const bool canon = startsWithNoCase(make, "CANON"), fujifilm = startsWithNoCase(make, "FUJIFILM");
    // Prefixes are compared without case, so "Canon Inc." matches; an empty make gets the USB
    // routes too, since nothing rules them out.
    if (canon || fujifilm || make.empty()) {
        card.routes.push_back({"usb-windows", kUnknown,
                               "Some cameras, Canon EOS bodies above all, report their count over USB: a reading "
                               "with Tallybrook for Windows will tell; " NEVER_WRONG});
        card.routes.push_back({"usb-page", kUnknown,
                               "On a Mac, Linux, a Chromebook or Android, a reading over USB from this page in Chrome or "
                               "Edge will tell; " NEVER_WRONG});
    }
    // Unlike cameraCard, this always adds the service route, even when the photo route says yes.
    card.routes.push_back({"service", kUnknown,
                           "The maker's service centre may be able to read the count, for example during a service; ask "
                           "them."});
    return card;
}

namespace {

std::string stringArray(const std::vector<std::string>& items)
{
    std::string json = "[";
    // A comma goes before every item but the first: once an item is in, json is longer than the
    // opening "[".
    for (const auto& s : items) json += (json.size() > 1 ? "," : "") + quoted(s);
    return json + "]";
}

std::string routesJson(const std::vector<CardRoute>& routes)
{
    std::string json = "[";
    for (const auto& r : routes) {
        if (json.size() > 1) json += ",";
        json += "{\"route\":" + quoted(r.route) + ",\"works\":" + quoted(r.works) + ",\"text\":" + quoted(r.text) + "}";
    }
    return json + "]";
}

std::vector<std::string> menuSteps(const MenuRow& menu)
{
    std::vector<std::string> steps;
    std::string_view rest = tableText(menu.steps);
    for (;;) {
        // Splits on " | ": "A | B | C" gives three steps, text without the separator gives one,
        // and empty text gives one empty step.
        const auto bar = rest.find(" | ");
        steps.emplace_back(rest.substr(0, bar));
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 3);
    }
    return steps;
}

} // namespace

std::string cameraCardJson(const CameraCard& card)
{
    if (!card.known)
        return "{\"known\":false,\"make\":" + quotedOrNull(card.make) + ",\"model\":" + quotedOrNull(card.model) +
               ",\"routes\":" + routesJson(card.routes) + ",\"text\":" + quoted(card.text) + "}";
    // A known card always holds the row it was built from, set by cameraCard.
    const BodyRow& body = *card.row;
    std::string json = "{\"body\":" + quoted(card.body);
    json += ",\"names\":" + stringArray(card.names);
    json += ",\"routes\":" + routesJson(card.routes);
    // An absent rated figure gives null, as does a year of 0 below.
    json += ",\"rated\":" + (card.rated ? std::to_string(*card.rated) : std::string("null"));
    json += ",\"rated_by\":" + quotedOrNull(card.ratedBy);
    json += ",\"known\":true,\"make\":" + quoted(card.make);
    json += ",\"kind\":" + quoted(kindName(body.kind));
    json += ",\"year\":" + (body.year ? std::to_string(body.year) : std::string("null"));
    // Each Model string once, in table order, since several rows of a body may carry the same
    // Model.
    std::vector<std::string> models;
    for (const ModelRow& m : modelsOf(body))
        if (std::find(models.begin(), models.end(), tableText(m.model)) == models.end()) models.emplace_back(tableText(m.model));
    json += ",\"models\":" + stringArray(models);
    json += ",\"canon_usb\":" + quotedOrNull(canonUsbName(body.canonUsb));
    json += ",\"canon_usb_confidence\":" + quotedOrNull(confidenceName(body.confidence));
    if (card.menu) {
        json += ",\"menu\":{\"key\":" + quoted(tableText(card.menu->key)) + ",\"title\":" + quoted(tableText(card.menu->title)) +
                ",\"steps\":" + stringArray(menuSteps(*card.menu)) + ",\"caution\":" + quoted(tableText(card.menu->caution)) +
                ",\"sources\":" + quoted(tableText(card.menu->sources)) + ",\"models\":" + quoted(tableText(card.menu->models)) + "}";
    } else {
        json += ",\"menu\":null";
    }
    json += ",\"rating\":" + stringArray(card.rating);
    json += ",\"shutter\":" + quotedOrNull(card.shutter);
    json += ",\"title\":" + quoted(card.title);
    return json + "}";
}

namespace {

std::string_view routeLabel(std::string_view route)
{
    // Any route name not listed, such as "service", gets the service centre label.
    if (route == "photo") return "From a photo";
    if (route == "usb-windows") return "Over USB with Tallybrook for Windows";
    if (route == "usb-page") return "Over USB from tallybrook.app (Chrome or Edge)";
    if (route == "on-camera") return "On the camera itself";
    return "Service centre";
}

std::string_view worksLabel(std::string_view works)
{
    // Anything other than "yes" and "no" reads as "not known".
    if (works == "yes") return "works";
    if (works == "no") return "does not work";
    return "not known";
}

} // namespace

std::string cameraCardText(const CameraCard& card)
{
    std::string text;
    if (!card.known) {
        // A card for no row with an empty model is headed "This camera".
        text = (card.model.empty() ? std::string("This camera") : card.model) + "\n" + card.text + "\n";
    } else {
        // The body follows the title in parentheses only when the two differ, as when the title
        // took the make's spelling or a name.
        text = card.title == card.body ? card.body + "\n" : card.title + " (" + card.body + ")\n";
        if (!card.names.empty()) {
            text += "Also called: ";
            for (std::size_t i = 0; i < card.names.size(); ++i) text += (i ? ", " : "") + card.names[i];
            text += "\n";
        }
    }
    for (const auto& r : card.routes) {
        text += "- " + std::string(routeLabel(r.route)) + ": " + std::string(worksLabel(r.works)) + ". " + r.text + "\n";
        // Only the on-camera route, and only when the card holds a menu, gets the steps numbered
        // from 1, then the caution, models and sources, each indented by four spaces.
        if (r.route == "on-camera" && card.menu) {
            const auto steps = menuSteps(*card.menu);
            for (std::size_t i = 0; i < steps.size(); ++i) text += "    " + std::to_string(i + 1) + ". " + steps[i] + "\n";
            text += "    " + std::string(tableText(card.menu->caution)) + "\n";
            text += "    Models the source names: " + std::string(tableText(card.menu->models)) + ".\n";
            text += "    Sources: " + std::string(tableText(card.menu->sources)) + ".\n";
        }
    }
    // The rating sentences close the text, one per line, after every route.
    for (const auto& line : card.rating) text += line + "\n";
    return text;
}
