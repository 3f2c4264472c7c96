#pragma once
// The camera table for the result site's WebAssembly module: plain C functions. The page writes
// UTF-8 text into the buffer tb_camera_text gives, then asks with the number of bytes written;
// each answer is UTF-8 JSON owned by the module, valid until the next call of any of these.

#ifdef __cplusplus
extern "C" {
#endif

// Room for `length` bytes of UTF-8 text; NULL when `length` is more than 1024.
char* tb_camera_text(unsigned length);

// The text is what the person typed: a JSON array of the bodies it matches, best first, at most
// `most`: [{"body":"Canon EOS 800D","name":"Rebel T7i"}, ...], where `name` is the name or Model
// string that matched (worth showing beside the body when it differs). [] for empty or blank text.
// Matching rules: src/cameras/camera_match.h.
const char* tb_camera_suggest(unsigned length, unsigned most);

// The text names a body (a suggestion's "body", a #camera= address) or is anything the finder
// matches with one best answer: that body's card as JSON (src/cameras/camera_card.h), or null
// when it names no body or several equally well.
const char* tb_camera_card(unsigned length);

// The text is a Make and a Model as a photo or a USB reading gave them, joined by "\n": the card of
// the body that writes them (case-insensitive, trimmed of spaces and NULs, Model first), or for a
// model in no row {"known":false,"make":...,"model":...,"routes":[...],"text":...}.
const char* tb_camera_card_for_model(unsigned length);

#ifdef __cplusplus
}
#endif
