// Any bytes a camera might send on its bulk-IN pipe and in answer to Get Device Status, through
// the USB session's container decoding and its recovery: a session (opened first, or not) runs
// GetDeviceInfo, one GetEvent and a SetEventMode against them, then leaves. It must never read
// outside what arrived, ask for a read that is not whole packets, keep more than the largest data
// phase, go on past its bounds on reads and time, send anything once it stopped, reset the camera
// more than once, or send a class request other than a well-formed Cancel or Device Reset.
//
// The first byte picks the packet size and whether the session is opened; the rest is split at
// every "USB|" into what each read brings (the rest of a block stays for the next read, as on the
// bus). A block starting with "!S" is a stall, "!D" an unplug, "!T" a time-out, "!A" an abort.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "ptp/usb_container.h"
#include "ptp/usb_session.h"

namespace {

constexpr std::uint8_t kSplit[] = {'U', 'S', 'B', '|'};
constexpr std::uint32_t kPacketSizes[] = {64, 512, 1024};

void check(bool condition)
{
    if (!condition) std::abort();
}

class FuzzPort final : public UsbPort {
public:
    FuzzPort(std::deque<std::vector<std::uint8_t>> blocks, std::uint32_t packet) : blocks_(std::move(blocks)), packet_(packet) {}

    unsigned reads = 0;
    unsigned sent = 0;  // everything the host sent: commands, class requests, cleared halts
    unsigned resets = 0;
    double clock = 0;

    Task<UsbTransfer> bulkOut(std::vector<std::uint8_t> bytes, unsigned) override
    {
        ++sent;
        check(isCommand(bytes));
        co_return UsbTransfer{};
    }
    static bool isCommand(const std::vector<std::uint8_t>& bytes)
    {
        const auto header = usbptp::decodeHeader(bytes);
        return header && header->type == usbptp::kCommand && header->length == bytes.size() && bytes.size() <= 32;
    }
    Task<UsbTransfer> bulkIn(std::uint32_t length, unsigned timeoutMs) override
    {
        ++reads;
        clock += 1;
        check(length > 0 && length % packet_ == 0);
        if (blocks_.empty()) {
            clock += timeoutMs;
            co_return UsbTransfer{UsbStatus::timedOut, {}};
        }
        std::vector<std::uint8_t> block = std::move(blocks_.front());
        blocks_.pop_front();
        if (const auto status = fault(block)) {
            if (*status == UsbStatus::timedOut)
                clock += timeoutMs;
            co_return UsbTransfer{*status, {}};
        }
        if (block.size() > length) {
            blocks_.emplace_front(block.begin() + length, block.end());
            block.resize(length);
        }
        co_return UsbTransfer{UsbStatus::ok, std::move(block)};
    }
    Task<UsbTransfer> controlIn(std::uint8_t, std::uint16_t length, unsigned) override
    {
        // Get Device Status answers with the next block too.
        std::vector<std::uint8_t> block;
        if (!blocks_.empty()) {
            block = std::move(blocks_.front());
            blocks_.pop_front();
        }
        if (const auto answer = fault(block))
            co_return UsbTransfer{*answer, {}};
        if (block.size() > length) block.resize(length);
        const auto status = usbptp::decodeDeviceStatus(block);
        if (status) check(status->stalledEndpoints.size() <= 8);
        co_return UsbTransfer{UsbStatus::ok, std::move(block)};
    }
    Task<UsbTransfer> controlOut(std::uint8_t request, std::vector<std::uint8_t> data, unsigned) override
    {
        ++sent;
        if (request == 0x66) {
            ++resets;
            check(data.empty());
        } else {
            check(request == 0x64 && data.size() == 6 && data[0] == 0x01 && data[1] == 0x40);
        }
        co_return UsbTransfer{};
    }
    Task<UsbTransfer> clearHalt(bool, unsigned) override
    {
        ++sent;
        co_return UsbTransfer{};
    }
    Task<> sleep(unsigned ms) override
    {
        clock += ms;
        co_return;
    }
    double now() override { return clock; }

private:
    static std::optional<UsbStatus> fault(const std::vector<std::uint8_t>& block)
    {
        if (block.size() < 2 || block[0] != '!')
            return std::nullopt;
        switch (block[1]) {
        case 'S': return UsbStatus::stall;
        case 'D': return UsbStatus::disconnected;
        case 'T': return UsbStatus::timedOut;
        case 'A': return UsbStatus::aborted;
        }
        return std::nullopt;
    }

    std::deque<std::vector<std::uint8_t>> blocks_;
    std::uint32_t packet_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::uint32_t packet = kPacketSizes[data[0] % 3];
    const bool opens = (data[0] / 3) % 2 == 1;
    std::deque<std::vector<std::uint8_t>> blocks;
    std::size_t start = 1;
    for (std::size_t i = 1; i + sizeof kSplit <= size; ++i) {
        if (std::memcmp(data + i, kSplit, sizeof kSplit) == 0) {
            blocks.emplace_back(data + start, data + i);
            i += sizeof kSplit - 1;
            start = i + 1;
        }
    }
    blocks.emplace_back(data + start, data + size);

    // Each block decoded on its own as well, from an exact-size copy.
    for (const auto& block : blocks) {
        if (const auto r = usbptp::decodeResponse(block)) check(r->params.size() <= usbptp::kMaxParams);
        usbptp::decodeHeader(block);
    }

    UsbLimits limits;
    limits.maxDataBytes = 1 << 16;  // small, so the fuzzer reaches the bound
    limits.maxReads = 64;
    FuzzPort port(std::move(blocks), packet);
    const LogSink log = [](const std::wstring&) {};
    UsbPtpSession session(port, packet, log, limits);
    const auto known = [](std::int32_t hr) {
        return hr == 0 || hr == kUsbStopped || hr == kUsbDisconnected || hr == kUsbTimedOut || hr == kUsbBadData ||
               hr == kUsbAborted;
    };
    unsigned operations = 0;
    if (opens) {
        const unsigned sent = port.sent;
        const CommandResult r = runToEnd(session.open());
        check(known(r.hr));
        check(session.answering() || r.hr < 0 || port.sent == sent);
        operations += 4;  // OpenSession at most twice, CloseSession, OpenSession
    }
    for (const auto& [op, withData] : {std::pair{std::uint16_t{0x1001}, true}, std::pair{std::uint16_t{0x9116}, true},
                                       std::pair{std::uint16_t{0x9115}, false}}) {
        const bool answering = session.answering();
        const unsigned sent = port.sent;
        const CommandResult r = runToEnd(session.run(op, {}, withData));
        check(r.data.size() <= limits.maxDataBytes);
        check(withData || r.data.empty());
        check(known(r.hr));
        if (r.hr < 0) check(r.responseCode == 0);
        // A session that stopped sends nothing, not even a Cancel.
        if (!answering) check(port.sent == sent && r.hr == session.failure());
        ++operations;
    }
    check(port.resets <= 1);
    // Leaving: the commands that put the camera back, only while it answers; then nothing more.
    const bool answering = session.answering();
    const auto commands = session.leave();
    check(answering || commands.empty());
    check(commands.size() <= 3);
    for (const auto& command : commands) check(FuzzPort::isCommand(command));
    check(!session.answering());
    const unsigned sent = port.sent;
    check(runToEnd(session.run(0x1001, {}, true)).hr == kUsbAborted || !answering);
    check(port.sent == sent);
    // Each operation's containers (at most staleContainers + 1 of them, times the busy retries)
    // within the bound on reads.
    check(port.reads <= operations * (limits.busyRetries + 1) * (limits.staleContainers + 2) * (limits.maxReads + 1));
    return 0;
}
