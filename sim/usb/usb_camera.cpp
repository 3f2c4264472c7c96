/*
 * Plays a camera's USB still-image interface for a host. Each bulk-OUT command container is
 * checked and recorded, then answered by running it on the PTP responder. The answer is queued as
 * data and response containers in outgoing_, or scripted faults replace it. bulkIn hands queued
 * bytes out packet by packet. Control requests report status, and cancel, reset and clear-halt
 * clear the queue. The flags unplugged_, hanging_ and inHalted_, along with the statusBusy_ count,
 * are shared by every entry point and decide what each one answers.
 */
#include "usb_camera.h"

#include "ptp_writer.h"
#include "sim_camera.h"

#include <algorithm>
#include <charconv>

namespace sim {

namespace {

constexpr std::uint8_t kCancel = 0x64;
constexpr std::uint8_t kDeviceReset = 0x66;
constexpr std::uint8_t kGetDeviceStatus = 0x67;
constexpr std::uint8_t kBulkInAddress = 0x81;

// Little-endian read; callers check that at+4 is within the vector.
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

bool parseHex16(std::string_view text, std::uint16_t& value)
{
    // std::from_chars does not accept a 0x prefix, so it is removed here; only the lowercase form
    // is.
    if (text.starts_with("0x"))
        text.remove_prefix(2);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

UsbCamera::UsbCamera(std::shared_ptr<PtpResponder> camera, std::uint32_t packetSize)
    : camera_(std::move(camera)), packetSize_(packetSize)
{
}

bool UsbCamera::applyFaults(std::string_view words, std::string* error)
{
    const auto fail = [&](std::string reason) {
        if (error)
            *error = std::move(reason);
        return false;
    };
    // Words are split on single spaces; runs of spaces give empty words, which are skipped.
    while (!words.empty()) {
        const std::size_t space = words.find(' ');
        const std::string_view word = words.substr(0, space);
        words.remove_prefix(space == std::string_view::npos ? words.size() : space + 1);
        if (word.empty())
            continue;
        if (word == "zlp=0") {
            zlp_ = false;
            continue;
        }
        if (word == "session-open") {
            sessionOpen_ = true;
            continue;
        }
        if (word == "status=stall") {
            statusStalls_ = true;
            continue;
        }
        if (word == "stale-data") {
            // The middle of an event batch: records, not a container header.
            sessionOpen_ = true;
            // 300 filler bytes queued ahead of everything, so the host's first bulk-IN read gets
            // them instead of the reply to its command.
            Transfer rest;
            for (std::uint32_t i = 0; i < 300; ++i)
                rest.bytes.push_back(static_cast<std::uint8_t>(i * 7 + 1));
            outgoing_.push_back(std::move(rest));
            continue;
        }
        const std::size_t equals = word.find('=');
        if (equals == std::string_view::npos)
            return fail("unknown word: " + std::string(word));
        const std::string_view key = word.substr(0, equals);
        std::string_view value = word.substr(equals + 1);
        UsbFault fault;
        if (key == "busy")
            fault.kind = UsbFault::busy;
        else if (key == "stall")
            fault.kind = UsbFault::stallData;
        else if (key == "unplug")
            fault.kind = UsbFault::unplug;
        else if (key == "hang")
            fault.kind = UsbFault::hang;
        else if (key == "garble")
            fault.kind = UsbFault::garble;
        else
            return fail("unknown word: " + std::string(word));
        // Without @N, a fault hits the first matching operation, except busy, which then hits
        // every one. An explicit @0 also means every one.
        fault.nth = 1;
        if (const std::size_t at = value.find('@'); at != std::string_view::npos) {
            const std::string_view n = value.substr(at + 1);
            const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), fault.nth);
            if (ec != std::errc() || end != n.data() + n.size())
                return fail("bad count in: " + std::string(word));
            value = value.substr(0, at);
        } else if (fault.kind == UsbFault::busy) {
            fault.nth = 0;
        }
        if (!parseHex16(value, fault.operationCode))
            return fail("bad operation code in: " + std::string(word));
        faults_.push_back(fault);
    }
    return true;
}

const UsbFault* UsbCamera::faultFor(std::uint16_t operationCode, unsigned count) const
{
    // The first matching fault in the order added wins.
    for (const UsbFault& f : faults_)
        if (f.operationCode == operationCode && (f.nth == 0 || f.nth == count))
            return &f;
    return nullptr;
}

void UsbCamera::queueContainer(std::uint16_t type, std::uint16_t code, std::uint32_t transaction,
                               const std::vector<std::uint8_t>& payload)
{
    Transfer t;
    t.bytes = PtpWriter()
                  .u32le(static_cast<std::uint32_t>(12 + payload.size()))
                  .u16le(type)
                  .u16le(code)
                  .u32le(transaction)
                  .raw(payload)
                  .bytes();
    // Example with a packet size of 512: a 500-byte payload makes a 512-byte container, which ends
    // on a packet boundary and so gets a zero-length packet unless zlp=0 was given.
    t.zeroLengthPacket = zlp_ && t.bytes.size() % packetSize_ == 0;
    outgoing_.push_back(std::move(t));
}

UsbAnswer UsbCamera::bulkOut(const std::vector<std::uint8_t>& bytes)
{
    if (unplugged_) {
        ++sentAfterUnplug_;
        return UsbAnswer::disconnected;
    }
    // A command container: length, type 1, code, transaction, parameters.
    if (bytes.size() < 12 || u32(bytes, 0) != bytes.size() || bytes[4] != 1 || bytes[5] != 0 || bytes.size() % 4 != 0)
        return UsbAnswer::stall;
    const auto code = static_cast<std::uint16_t>(bytes[6] | bytes[7] << 8);
    const std::uint32_t transaction = u32(bytes, 8);
    std::vector<std::uint32_t> params;
    for (std::size_t at = 12; at + 4 <= bytes.size(); at += 4)
        params.push_back(u32(bytes, at));
    commands_.push_back(code);
    transactions_.push_back(transaction);
    // This count includes the command just recorded, so the first one with a code counts 1,
    // matching nth from 1.
    const auto seen = static_cast<unsigned>(std::count(commands_.begin(), commands_.end(), code));

    // Faults are checked before the session rules, so a scripted fault fires even with no session
    // open.
    if (const UsbFault* f = faultFor(code, seen)) {
        switch (f->kind) {
        case UsbFault::busy:
            queueContainer(3, ptp::deviceBusy, transaction, {});
            return UsbAnswer::ok;
        case UsbFault::unplug:
            unplugged_ = true;
            return UsbAnswer::ok;  // the command went out; nothing comes back
        case UsbFault::hang:
            hanging_ = true;
            return UsbAnswer::ok;
        case UsbFault::stallData:
            camera_->execute(code, params, true);  // the camera ran it, then its pipe halted
            inHalted_ = true;
            // Read by controlIn only once clearHalt has cleared the halt: Get Device Status then
            // says busy one more time.
            statusBusy_ = 1;
            return UsbAnswer::ok;
        case UsbFault::garble: {
            const PtpReply reply = camera_->execute(code, params, true);
            queueContainer(2, code, transaction, reply.data);
            outgoing_.back().bytes[0] = 4;  // a length below the header's own
            outgoing_.back().bytes[1] = outgoing_.back().bytes[2] = outgoing_.back().bytes[3] = 0;
            queueContainer(3, reply.responseCode, transaction, {});
            return UsbAnswer::ok;
        }
        }
    }

    if (code == ptp::openSession) {
        if (sessionOpen_) {
            // With the id of the session that is open.
            queueContainer(3, ptp::sessionAlreadyOpen, transaction, PtpWriter().u32le(1).bytes());
            return UsbAnswer::ok;
        }
        sessionOpen_ = true;
        camera_->execute(code, params, false);
        queueContainer(3, ptp::ok, transaction, {});
        return UsbAnswer::ok;
    }
    // GetDeviceInfo is the one operation answered outside a session.
    if (!sessionOpen_ && code != ptp::getDeviceInfo) {
        queueContainer(3, ptp::sessionNotOpen, transaction, {});
        return UsbAnswer::ok;
    }
    // Cleared before the camera runs it, so the session counts as closed whatever the reply code.
    if (code == ptp::closeSession)
        sessionOpen_ = false;
    const PtpReply reply = camera_->execute(code, params, true);
    if (!reply.data.empty())
        queueContainer(2, code, transaction, reply.data);
    queueContainer(3, reply.responseCode, transaction, {});
    return UsbAnswer::ok;
}

UsbIn UsbCamera::bulkIn(std::uint32_t length)
{
    if (unplugged_)
        return {UsbAnswer::disconnected, {}};
    // Stays stalled until clearHalt(true), controlOut or nothing else; queued data is not touched.
    if (inHalted_)
        return {UsbAnswer::stall, {}};
    UsbIn in;
    // Packet by packet, as the bus carries them: the read ends when it is full, or with a
    // packet shorter than the endpoint's (a zero-length one included).
    while (in.data.size() < length) {
        if (outgoing_.empty()) {
            // A real camera NAKs until it has something to send: the read stays pending.
            if (in.data.empty() || hanging_)
                return {UsbAnswer::pending, {}};
            break;
        }
        Transfer& t = outgoing_.front();
        const std::size_t left = t.bytes.size() - t.sent;
        // A read starting here returns empty: that is the zero-length packet. After full packets
        // it closes the read. With zlp=0 the transfer is popped at once, so the next container's
        // packets join the same read.
        if (left == 0) {  // only its zero-length packet is still to come
            outgoing_.pop_front();
            return in;
        }
        const std::size_t packet = std::min<std::size_t>(left, packetSize_);
        // A packet larger than the room left in the host's buffer: with 512-byte packets, a
        // 1000-byte read of a 1024-byte container overflows on its second packet.
        if (packet > length - in.data.size())
            return {UsbAnswer::babble, {}};
        in.data.insert(in.data.end(), t.bytes.begin() + static_cast<std::ptrdiff_t>(t.sent),
                       t.bytes.begin() + static_cast<std::ptrdiff_t>(t.sent + packet));
        t.sent += packet;
        if (t.sent == t.bytes.size() && !t.zeroLengthPacket)
            outgoing_.pop_front();
        if (packet < packetSize_)
            break;
    }
    return in;
}

UsbIn UsbCamera::controlIn(std::uint8_t request, std::uint16_t length)
{
    if (unplugged_)
        return {UsbAnswer::disconnected, {}};
    if (request != kGetDeviceStatus || statusStalls_)
        return {UsbAnswer::stall, {}};
    // While halted, the status stays busy and the count is kept for after the halt clears.
    const bool busy = statusBusy_ > 0 || inHalted_;
    if (statusBusy_ > 0 && !inHalted_)
        --statusBusy_;
    PtpWriter writer;
    // A halted pipe adds the bulk-IN endpoint's address, making 8 bytes instead of 4; the host's
    // length may cut either.
    writer.u16le(static_cast<std::uint16_t>(inHalted_ ? 8 : 4)).u16le(busy ? ptp::deviceBusy : ptp::ok);
    if (inHalted_)
        writer.u32le(kBulkInAddress);
    std::vector<std::uint8_t> status = std::move(writer).bytes();
    status.resize(std::min<std::size_t>(status.size(), length));
    return {UsbAnswer::ok, status};
}

UsbAnswer UsbCamera::controlOut(std::uint8_t request, const std::vector<std::uint8_t>& data)
{
    if (unplugged_) {
        ++sentAfterUnplug_;
        return UsbAnswer::disconnected;
    }
    // Cancel needs exactly 6 bytes beginning 0x01, 0x40; Device Reset needs none. Anything else
    // stalls and changes nothing.
    if (request == kCancel && data.size() == 6 && data[0] == 0x01 && data[1] == 0x40)
        ++cancels_;
    else if (request == kDeviceReset && data.empty())
        ++resets_;
    else
        return UsbAnswer::stall;
    // Both requests clear hang, halt and busy count and drop queued transfers; sessionOpen_ is
    // left as it is.
    hanging_ = false;
    inHalted_ = false;
    statusBusy_ = 0;
    outgoing_.clear();
    return UsbAnswer::ok;
}

UsbAnswer UsbCamera::clearHalt(bool in)
{
    if (unplugged_)
        return UsbAnswer::disconnected;
    // Clearing the bulk-OUT halt changes nothing, because bulkOut never halts.
    if (in) {
        inHalted_ = false;
        outgoing_.clear();  // the stalled transaction's data and response are gone
    }
    return UsbAnswer::ok;
}

}  // namespace sim
