/*
 * Lets the page run one USB camera reading through WebAssembly, with every USB transfer passing
 * through the page. The page fills the buffer from tb_usb_buffer with the manufacturer and product
 * texts and calls tb_usb_start. The reading coroutine then runs until it needs a transfer:
 * PagePort calls an imported page function with a new request id and suspends. The page puts any
 * received bytes in the buffer and calls tb_usb_complete with that id, which resumes the reading.
 * When the reading ends, finish stores the result JSON for tb_usb_result_json; all of this shares
 * the one State.
 */
#include "reading/usb_c_api.h"

#include "link/reading_link.h"
#include "reading/usb_reading.h"

#include <memory>
#include <string>
#include <vector>

#if defined(__wasm__)
// In a wasm build, each declaration that follows becomes an import from module "env" under its own
// name. Elsewhere the macro is empty, and they stay plain extern functions.
#define TB_IMPORT(name) __attribute__((import_module("env"), import_name(#name)))
#else
#define TB_IMPORT(name)
#endif

extern "C" {
TB_IMPORT(tb_usb_bulk_out)
void tb_usb_bulk_out(unsigned id, const unsigned char* data, unsigned length, unsigned timeoutMs);
TB_IMPORT(tb_usb_bulk_in) void tb_usb_bulk_in(unsigned id, unsigned length, unsigned timeoutMs);
TB_IMPORT(tb_usb_control_in) void tb_usb_control_in(unsigned id, unsigned request, unsigned length, unsigned timeoutMs);
TB_IMPORT(tb_usb_control_out)
void tb_usb_control_out(unsigned id, unsigned request, const unsigned char* data, unsigned length, unsigned timeoutMs);
TB_IMPORT(tb_usb_clear_halt) void tb_usb_clear_halt(unsigned id, int in, unsigned timeoutMs);
TB_IMPORT(tb_usb_sleep) void tb_usb_sleep(unsigned id, unsigned milliseconds);
TB_IMPORT(tb_usb_now) double tb_usb_now(void);
}

namespace {

// The largest answer the page hands in: a data phase's read, or the texts.
constexpr unsigned kMaxBuffer = 1u << 20;

// The one request the page is working on, and the coroutine that waits for its answer.
struct Pending {
    unsigned id = 0;  // 0: none
    // Cleared before it is resumed, so a second answer with the same id finds nothing to resume.
    coro::coroutine_handle<> waiting;
    UsbTransfer answer;
};

struct State {
    std::vector<unsigned char> buffer;
    Pending pending;
    unsigned lastId = 0;  // ids are never used twice, across readings too
    // Owns the running reading; tb_usb_start replaces it, which destroys any earlier reading.
    std::unique_ptr<Task<Reading>> task;
    // readUsbCamera is given this field's address and fills it in.
    UsbPtpSession* session = nullptr;  // while the reading has one
    // The bytes whose pointer tb_usb_leave returns; the page reads them with the length from
    // tb_usb_leave_length.
    std::vector<unsigned char> leaving;
    std::vector<std::wstring> log;
    std::string resultJson;
};

// A function-local static: one State for the whole module, built on its first use.
State& state()
{
    static State s;
    return s;
}

// Suspends the reading until tb_usb_complete with this request's id; `start` makes the import
// call with it.
template <typename Start>
struct PageRequest {
    Start start;
    bool await_ready() const noexcept { return false; }
    // Skips 0 when lastId wraps (0xFFFFFFFF becomes 1), since id 0 means no request. The pending
    // record is set before the import call, so the id is already known to tb_usb_complete.
    void await_suspend(coro::coroutine_handle<> h)
    {
        State& s = state();
        if (++s.lastId == 0)
            ++s.lastId;
        s.pending = Pending{s.lastId, h, {}};
        start(s.lastId);
    }
    // The answer was filled in by tb_usb_complete just before it resumed this coroutine.
    UsbTransfer await_resume() { return std::move(state().pending.answer); }
};
// Lets PageRequest{lambda} deduce Start from the lambda's type.
template <typename Start>
PageRequest(Start) -> PageRequest<Start>;

// Each method wraps one import call in a PageRequest. The lambdas capture by reference, which
// holds because they run inside await_suspend. The bytes and data vectors live in the suspended
// coroutine frame, so the pointers handed to the page stay valid until it answers.
class PagePort final : public UsbPort {
public:
    Task<UsbTransfer> bulkOut(std::vector<std::uint8_t> bytes, unsigned timeoutMs) override
    {
        co_return co_await PageRequest{
            [&](unsigned id) { tb_usb_bulk_out(id, bytes.data(), static_cast<unsigned>(bytes.size()), timeoutMs); }};
    }
    Task<UsbTransfer> bulkIn(std::uint32_t length, unsigned timeoutMs) override
    {
        co_return co_await PageRequest{[&](unsigned id) { tb_usb_bulk_in(id, length, timeoutMs); }};
    }
    Task<UsbTransfer> controlIn(std::uint8_t request, std::uint16_t length, unsigned timeoutMs) override
    {
        co_return co_await PageRequest{[&](unsigned id) { tb_usb_control_in(id, request, length, timeoutMs); }};
    }
    Task<UsbTransfer> controlOut(std::uint8_t request, std::vector<std::uint8_t> data, unsigned timeoutMs) override
    {
        co_return co_await PageRequest{
            [&](unsigned id) {
                tb_usb_control_out(id, request, data.data(), static_cast<unsigned>(data.size()), timeoutMs);
            }};
    }
    Task<UsbTransfer> clearHalt(bool in, unsigned timeoutMs) override
    {
        co_return co_await PageRequest{[&](unsigned id) { tb_usb_clear_halt(id, in ? 1 : 0, timeoutMs); }};
    }
    Task<> sleep(unsigned milliseconds) override
    {
        co_await PageRequest{[&](unsigned id) { tb_usb_sleep(id, milliseconds); }};
    }
    // Answered at once by the page, with no request id and no suspension.
    double now() override { return tb_usb_now(); }
};

// Encodes each wide character as one to four UTF-8 bytes: U+00E9 becomes C3 A9. Surrogates and
// values above 0x10FFFF become U+FFFD.
std::string utf8(const std::wstring& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<std::uint32_t>(text[i]);
        // Texts hold UTF-16 where wchar_t is 16 bits wide (Windows); here it is 32, but stay safe.
        if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        if (c > 0x10FFFF)
            c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// UTF-8 bytes from the page into wide characters; anything malformed becomes U+FFFD.
std::wstring wideFromUtf8(const unsigned char* bytes, unsigned length)
{
    std::wstring out;
    for (unsigned i = 0; i < length;) {
        const unsigned char b = bytes[i];
        unsigned extra = 0;
        std::uint32_t c = 0;
        if (b < 0x80) {
            out += static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        if ((b & 0xE0) == 0xC0) {
            extra = 1;
            c = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            c = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            c = b & 0x07;
        }
        // extra is 0 for a stray continuation byte or a lead of 0xF8 and above. The second test
        // requires all continuation bytes to be present: with length 3, i 1 and lead E2 (extra 2),
        // 2 < 2 fails.
        bool good = extra != 0 && extra < length - i;
        for (unsigned k = 1; good && k <= extra; ++k) {
            good = (bytes[i + k] & 0xC0) == 0x80;
            c = c << 6 | (bytes[i + k] & 0x3F);
        }
        // Only the bad lead byte is consumed, so decoding picks up again at the next byte.
        if (!good || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += L'\uFFFD';
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += extra + 1;
    }
    return out;
}

std::string jsonString(const std::string& text)
{
    return "\"" + jsonEscape(text) + "\"";
}

// Called once the reading task is done. The log array holds every line the reading logged since
// tb_usb_start.
void finish(const Reading& r)
{
    State& s = state();
    std::string json = "{\"ok\":" + std::string(r.ok ? "true" : "false") + ",\"count\":" + std::to_string(r.count);
    json += ",\"make\":" + jsonString(r.make) + ",\"model\":" + jsonString(r.model);
    json += ",\"firmware\":" + jsonString(r.firmware) + ",\"serial\":" + jsonString(r.serial);
    json += ",\"source\":" + jsonString(r.source) + ",\"message\":" + jsonString(utf8(r.message));
    // The same link the program opens, made by the same code.
    json += ",\"link\":" + jsonString(r.ok ? "#reading=" + utf8(percentEncode(readingJson(r))) : std::string());
    json += ",\"log\":[";
    // A comma goes before every element except the first.
    for (std::size_t i = 0; i < s.log.size(); ++i)
        json += (i ? "," : "") + jsonString(utf8(s.log[i]));
    json += "]}";
    s.resultJson = std::move(json);
}

// Static, because the reading holds a reference to the sink for as long as it runs. tb_usb_start
// clears the lines it collects.
const LogSink& pageLog()
{
    static const LogSink sink = [](const std::wstring& line) { state().log.push_back(line); };
    return sink;
}

PagePort& pagePort()
{
    static PagePort port;
    return port;
}

// Reassigned by each tb_usb_start before the task is made, since the reading keeps a reference to
// it.
UsbCameraIdentity& identity()
{
    static UsbCameraIdentity id;
    return id;
}

}  // namespace

extern "C" {

// One buffer serves both the texts before tb_usb_start and the IN data before tb_usb_complete. A
// resize may move it, so each returned pointer is good only until the next call. Above 1 MiB it
// returns null and leaves the buffer as it was.
unsigned char* tb_usb_buffer(unsigned length)
{
    if (length > kMaxBuffer)
        return nullptr;
    state().buffer.resize(length);
    return state().buffer.data();
}

// Expects the buffer to hold the manufacturer bytes, then the product bytes. Lengths are clamped
// to what the buffer holds: with 10 bytes, a manufacturer of 8 and a product of 5 yield 8 and 2. A
// reading can finish before its first request, so finish may run here.
void tb_usb_start(unsigned vendorId, unsigned packetSize, unsigned manufacturerLength, unsigned productLength)
{
    State& s = state();
    s.log.clear();
    s.resultJson.clear();
    s.pending = {};
    const unsigned have = static_cast<unsigned>(s.buffer.size());
    manufacturerLength = manufacturerLength > have ? have : manufacturerLength;
    productLength = productLength > have - manufacturerLength ? have - manufacturerLength : productLength;
    identity() = UsbCameraIdentity{static_cast<std::uint16_t>(vendorId),
                                   wideFromUtf8(s.buffer.data(), manufacturerLength),
                                   wideFromUtf8(s.buffer.data() + manufacturerLength, productLength), packetSize};
    s.leaving.clear();
    s.task = std::make_unique<Task<Reading>>(readUsbCamera(pagePort(), identity(), pageLog(), {}, &s.session));
    s.task->start();
    if (s.task->done())
        finish(s.task->result());
}

// Statuses above TB_USB_ABORTED become disconnected; the rest are cast straight to UsbStatus.
void tb_usb_complete(unsigned id, unsigned status, unsigned length)
{
    State& s = state();
    // A late answer, or one for a request that is not waiting, resumes nothing.
    if (!s.pending.waiting || id != s.pending.id || !s.task || s.task->done())
        return;
    UsbTransfer& answer = s.pending.answer;
    answer.status = status <= TB_USB_ABORTED ? static_cast<UsbStatus>(status) : UsbStatus::disconnected;
    length = length > s.buffer.size() ? static_cast<unsigned>(s.buffer.size()) : length;
    answer.data.assign(s.buffer.begin(), s.buffer.begin() + length);
    // Pending is cleared before resume because the resumed reading may issue its next request at
    // once, overwriting pending; clearing it afterwards would erase that request.
    coro::coroutine_handle<> waiting = s.pending.waiting;
    s.pending.waiting = {};
    s.pending.id = 0;
    waiting.resume();
    if (s.task->done())
        finish(s.task->result());
}

int tb_usb_done(void)
{
    return state().task && state().task->done() ? 1 : 0;
}

// Produces bytes only while a reading with a session is still running; each command's bytes follow
// the one before.
const unsigned char* tb_usb_leave(void)
{
    State& s = state();
    s.leaving.clear();
    if (s.session && s.task && !s.task->done())
        for (const auto& command : s.session->leave())
            s.leaving.insert(s.leaving.end(), command.begin(), command.end());
    return s.leaving.data();
}

unsigned tb_usb_leave_length(void)
{
    return static_cast<unsigned>(state().leaving.size());
}

// Empty until a reading finishes; tb_usb_start clears it.
const char* tb_usb_result_json(void)
{
    return state().resultJson.c_str();
}

}  // extern "C"
