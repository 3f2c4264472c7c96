/*
 * Serves the page's camera-table questions: the page writes text into one fixed 1024-byte buffer,
 * each call reads at most that many bytes of it and asks the finder or card builder, and the
 * answer lives in one shared string that the next call overwrites.
 */
#include "cameras/camera_c_api.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "cameras/camera_card.h"
#include "cameras/camera_match.h"

namespace {

constexpr unsigned kMostText = 1024;
char text[kMostText];
std::string answer;

std::string_view typed(unsigned length) { return {text, std::min(length, kMostText)}; }

} // namespace

extern "C" {

char* tb_camera_text(unsigned length) { return length <= kMostText ? text : nullptr; }

const char* tb_camera_suggest(unsigned length, unsigned most)
{
    answer = suggestionsJson(suggestCameras(typed(length), most));
    return answer.c_str();
}

const char* tb_camera_card(unsigned length)
{
    const BodyRow* body = findCamera(typed(length));
    answer = body ? cameraCardJson(cameraCard(*body)) : "null";
    return answer.c_str();
}

const char* tb_camera_card_for_model(unsigned length)
{
    const std::string_view both = typed(length);
    // Without a newline the whole text is the model and the make is empty; "A\nB" gives make "A"
    // and model "B".
    const auto newline = both.find('\n');
    const std::string_view make = newline == std::string_view::npos ? std::string_view{} : both.substr(0, newline);
    const std::string_view model = newline == std::string_view::npos ? both : both.substr(newline + 1);
    answer = cameraCardJson(cameraCardForModel(make, model));
    return answer.c_str();
}

}
