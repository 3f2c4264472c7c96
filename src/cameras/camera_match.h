#pragma once
// Finding a body from what a person types: any name or Make/Model string of the table, without
// regard to case, spaces, hyphens and the usual spellings.
//
// Both sides are brought to one form once (the table's when first asked, the typed text per call):
//  - at most the first 200 characters of the text are considered; bytes that are not UTF-8 and
//    format characters (direction marks, zero-width spaces and joiners, the byte order mark,
//    soft hyphens) are dropped; full-width Latin letters and digits are the ASCII ones;
//  - ASCII letters are lower-cased; Greek alpha (α, Α) and the word "alpha" are "a";
//  - "Mark II", "Mk II", "MkII", "Mark 2", "Mk2", "M2" and a "II" standing alone after a name are
//    one form, "m2", and so for III and IV (a standing-alone V or I is left alone: "R6 V" is a name);
//  - spaces, hyphens, underscores, dots and every other mark between letters and digits are dropped;
//  - a leading brand word (Canon, Nikon, Sony, Fujifilm or Fuji, Olympus, OM System, Panasonic,
//    Pentax, Ricoh, Leica, Sigma) and then a leading "EOS" or "Lumix" are optional: they are taken
//    off both sides, and a brand word typed keeps the suggestions to that brand.
// Ranked: the whole form equal (exact) > the typed form begins a table form (prefix) > one edit
// away, a letter added, dropped, changed or two swapped (typed forms of 4 or more characters) >
// the typed form inside a table form (substring). Within a rank: the table form closest in length
// first, then the table's order. One suggestion per body, through its best string.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cameras/camera_table.h"

enum class MatchRank { Exact = 0, Prefix = 1, OneEdit = 2, Substring = 3 };

struct CameraSuggestion {
    const BodyRow* body = nullptr;
    std::string_view name; // the name or Model string that matched, as the table writes it
    MatchRank rank = MatchRank::Exact;
    std::size_t extra = 0;  // how much longer the matched form is than the typed one

    bool equallyGood(const CameraSuggestion& other) const noexcept
    {
        return rank == other.rank && extra == other.extra;
    }
};

// The form both sides are compared in (see above); `brand` receives the brand word typed, if any
// ("canon", "olympus" for both Olympus and OM System, ...).
std::string cameraMatchForm(std::string_view text, std::string* brand = nullptr);

// The bodies matching `typed`, best first, at most `most`. Empty for empty or blank text.
std::vector<CameraSuggestion> suggestCameras(std::string_view typed, std::size_t most);

// The one body `text` names: the table's body name exactly, or else the one best suggestion.
// nullptr when nothing matches or several bodies match equally well (then `several`, when
// given, receives them).
const BodyRow* findCamera(std::string_view text, std::vector<CameraSuggestion>* several = nullptr);

// The suggestions as the page's JSON array: [{"body":...,"name":...}, ...].
std::string suggestionsJson(const std::vector<CameraSuggestion>& suggestions);
