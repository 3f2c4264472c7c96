// Any bytes as what a person types into the camera finder, and as a reading's Make and Model,
// through the C functions the page calls. Each must end, and:
//   - suggestions: a JSON array of at most `most` entries, one per body, best first (ranks never
//     getting better down the list), each naming a body of the table;
//   - a card: null, or the card of the one body findCamera gives, whose JSON starts with that body;
//   - a card for a Make/Model: a JSON object, the body's card or {"known":false,...}, with valid UTF-8
//     whatever the bytes were (a reading's strings may hold anything).
// The first byte chooses `most` (0 to 15); the rest is the text (at most 1024 bytes, the buffer's size).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "cameras/camera_c_api.h"
#include "cameras/camera_card.h"
#include "cameras/camera_match.h"
#include "cameras/json_text.h"

namespace {

void check(bool ok)
{
    if (!ok) std::abort();
}

bool validUtf8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        std::uint32_t cp = 0;
        const std::size_t n = cameras_json::utf8At(s.substr(i), cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

unsigned put(std::string_view text)
{
    char* buffer = tb_camera_text(static_cast<unsigned>(text.size()));
    check(buffer != nullptr);
    std::memcpy(buffer, text.data(), text.size());
    return static_cast<unsigned>(text.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const unsigned most = data[0] & 15;
    std::string_view text(reinterpret_cast<const char*>(data + 1), std::min<std::size_t>(size - 1, 1024));

    const auto suggestions = suggestCameras(text, most);
    check(suggestions.size() <= most);
    std::set<const BodyRow*> bodies;
    for (std::size_t i = 0; i < suggestions.size(); ++i) {
        check(bodies.insert(suggestions[i].body).second);
        if (i) check(suggestions[i - 1].rank <= suggestions[i].rank);
    }
    const std::string json = tb_camera_suggest(put(text), most);
    check(json == suggestionsJson(suggestions));
    check(validUtf8(json));

    const BodyRow* found = findCamera(text);
    const std::string card = tb_camera_card(put(text));
    if (!found) {
        check(card == "null");
    } else {
        check(card.rfind("{\"body\":" + cameras_json::quoted(tableText(found->name)), 0) == 0);
        check(!cameraCard(*found).routes.empty());
    }

    const std::string forModel = tb_camera_card_for_model(put(text));
    check(forModel.size() > 2 && forModel.front() == '{' && forModel.back() == '}');
    check(validUtf8(forModel));
    return 0;
}
