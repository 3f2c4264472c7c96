#pragma once
// A body's camera card: its names, every way to its count with whether it works, the hidden test
// menu owners describe, and the maker's shutter rating. What the photo route says comes from the
// photo reader's own rules (photoSupportFor), never from a copy; Canon over USB from the table's
// verdict; the rating from the ratings table through every Model string of the body.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cameras/camera_table.h"
#include "photo/photo_reader.h"

struct CardRoute {
    std::string_view route; // "photo", "usb-windows", "usb-page", "on-camera", "service"
    std::string_view works; // "yes", "no", "unknown"
    std::string text;       // a plain sentence or two
};

struct CameraCard {
    bool known = false;
    std::string body;               // the table's body name; empty for a model in no row
    std::string title;              // the name people know it by: "Sony α7 IV" for the body ILCE-7M4
    std::vector<std::string> names; // the body's other names, each once as the finder sees them
    std::vector<CardRoute> routes;  // never empty
    std::string make, model;        // known: the brand; not known: Make and Model as reported
    std::string text;               // not known: the sentence that says so
    const BodyRow* row = nullptr;
    const MenuRow* menu = nullptr;
    std::optional<std::uint32_t> rated;   // the maker's figure for the mechanical shutter
    std::string ratedBy;
    std::vector<std::string> rating;      // what is said beside a count
    std::string_view shutter;             // "mechanical", "electronic", or empty without a rating
};

CameraCard cameraCard(const BodyRow& body);
// The card of the body that wrote `make`/`model` (a photo's or a USB reading's), or, for a model in
// no row, the card that says it is not known yet, with the general ways.
CameraCard cameraCardForModel(std::string_view make, std::string_view model);

// The card as one line of JSON (the page's, and photo-count --camera --json's).
std::string cameraCardJson(const CameraCard& card);
// The card as a few lines of text for people (photo-count --camera).
std::string cameraCardText(const CameraCard& card);

// A Canon body's verdict over USB as a person is told it: `yes` or `no` with low confidence (one
// report no one repeated) counts as unknown, and so does an EOS body with no verdict.
CanonUsb effectiveVerdict(const BodyRow& body);

// The next step of a photo's answer without a count, with what the table knows of the body that
// wrote it (found from its Make and Model like a card): the reader's "read it over USB" becomes
// a service centre for a Canon body that does not report its count over USB, and "a reading will
// tell" where that is not known (an unknown verdict, a model in no row, Fujifilm). Any other step
// is the reader's own.
NextStep refinedNextStep(const PhotoReading& reading);
