#include "ptp/usb_session.h"

#include "ptp/failure_text.h"
#include "ptp/ptp_codes.h"
#include "ptp/usb_container.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>

namespace {

constexpr std::uint32_t kSessionId = 1;

// Class requests of the still-image interface, on endpoint 0.
constexpr std::uint8_t kCancel = 0x64;
constexpr std::uint8_t kDeviceReset = 0x66;
constexpr std::uint8_t kGetDeviceStatus = 0x67;
constexpr std::uint16_t kDeviceStatusBytes = 20;
constexpr std::uint16_t kCancellationCode = 0x4001;

std::wstring opText(std::uint16_t code)
{
    return hexText(code, 4);
}

// A camera sends data and responses on its bulk-IN pipe, nothing else.
bool sentByCamera(std::uint16_t type)
{
    return type == usbptp::kData || type == usbptp::kResponse;
}

}  // namespace

UsbPtpSession::UsbPtpSession(UsbPort& port, std::uint32_t packetSize, const LogSink& log, UsbLimits limits)
    : port_(port), packetSize_(std::max<std::uint32_t>(packetSize, 8)), log_(log), limits_(limits)
{
}

std::uint32_t UsbPtpSession::roundToPackets(std::uint64_t bytes) const noexcept
{
    const std::uint64_t chunk = std::max<std::uint64_t>(limits_.readChunk / packetSize_, 1) * packetSize_;
    const std::uint64_t packets = (std::min(bytes, chunk) + packetSize_ - 1) / packetSize_;
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(packets, 1) * packetSize_);
}

Task<> UsbPtpSession::pause(unsigned milliseconds)
{
    co_await port_.sleep(milliseconds);
}

void UsbPtpSession::stop(UsbStatus status)
{
    failure_ = status == UsbStatus::disconnected ? kUsbDisconnected
               : status == UsbStatus::aborted    ? kUsbAborted
               : status == UsbStatus::timedOut   ? kUsbTimedOut
                                                 : kUsbBadData;
    log_(L"USB: stopped (" + hrText(failure_) + L"): nothing more is sent to the camera");
}

Task<std::int32_t> UsbPtpSession::failed(UsbStatus status)
{
    switch (status) {
    case UsbStatus::ok:
        co_return 0;
    case UsbStatus::stall:
        // The transaction is lost, but the camera answers again once its pipes are cleared.
        co_await recoverStall();
        co_return failure_ != 0 ? failure_ : kUsbStopped;
    case UsbStatus::babble:
        co_return co_await badData(L"USB: the camera sent more than a read asked for");
    case UsbStatus::timedOut:
        co_return co_await timedOut(L"USB: no answer within " + std::to_wstring(limits_.transferMs) + L" ms");
    case UsbStatus::disconnected:
    case UsbStatus::aborted:
        break;
    }
    stop(status);
    co_return failure_;
}

Task<std::int32_t> UsbPtpSession::timedOut(const std::wstring& what)
{
    log_(what);
    if (failure_ != 0)  // the session was left meanwhile
        co_return failure_;
    // The camera may still be busy with the transaction: tell it to drop it. Its answer is not
    // awaited beyond the request itself, and nothing else goes out afterwards.
    std::vector<std::uint8_t> cancel{static_cast<std::uint8_t>(kCancellationCode),
                                     static_cast<std::uint8_t>(kCancellationCode >> 8)};
    for (int i = 0; i < 4; ++i)
        cancel.push_back(static_cast<std::uint8_t>(current_ >> (8 * i)));
    co_await port_.controlOut(kCancel, std::move(cancel), limits_.transferMs);
    stop(UsbStatus::timedOut);
    co_return failure_;
}

Task<std::int32_t> UsbPtpSession::badData(const std::wstring& what)
{
    log_(what);
    leftover_.clear();
    if (failure_ != 0)  // the session was left meanwhile
        co_return failure_;
    if (reset_) {
        stop(UsbStatus::babble);
        co_return failure_;
    }
    // A camera that still answers is reset rather than abandoned, so that the session can still
    // be closed and Canon's modes switched off.
    reset_ = true;
    log_(L"USB: Device Reset");
    const UsbTransfer reset = co_await port_.controlOut(kDeviceReset, {}, limits_.transferMs);
    if (reset.status != UsbStatus::ok) {
        stop(reset.status == UsbStatus::stall ? UsbStatus::babble : reset.status);
        co_return failure_;
    }
    if (!co_await clearAndWait(true, true)) {
        if (failure_ == 0)
            stop(UsbStatus::babble);
        co_return failure_;
    }
    co_return kUsbBadData;
}

Task<> UsbPtpSession::recoverStall()
{
    leftover_.clear();
    if (failure_ != 0)  // the session was left meanwhile
        co_return;
    bool inHalted = true;
    bool outHalted = true;
    const UsbTransfer status = co_await port_.controlIn(kGetDeviceStatus, kDeviceStatusBytes, limits_.transferMs);
    if (status.status == UsbStatus::disconnected || status.status == UsbStatus::aborted) {
        stop(status.status);
        co_return;
    }
    // A status that stalls or does not come says nothing: both halts are cleared.
    if (status.status == UsbStatus::ok) {
        if (const auto decoded = usbptp::decodeDeviceStatus(status.data); decoded && !decoded->stalledEndpoints.empty()) {
            inHalted = outHalted = false;
            for (const std::uint8_t endpoint : decoded->stalledEndpoints)
                (endpoint & 0x80 ? inHalted : outHalted) = true;
        }
    } else {
        log_(L"USB: no device status after a stall; clearing both halts");
    }
    if (co_await clearAndWait(inHalted, outHalted)) {
        log_(L"USB: stall cleared");
        co_return;
    }
    if (failure_ == 0) {
        log_(L"USB: the camera stayed busy after a stall");
        failure_ = kUsbStopped;
    }
}

Task<bool> UsbPtpSession::clearAndWait(bool in, bool out)
{
    for (const bool endpointIn : {true, false}) {
        if (!(endpointIn ? in : out))
            continue;
        const UsbTransfer cleared = co_await port_.clearHalt(endpointIn, limits_.transferMs);
        if (cleared.status == UsbStatus::disconnected || cleared.status == UsbStatus::aborted ||
            cleared.status == UsbStatus::timedOut) {
            stop(cleared.status);
            co_return false;
        }
    }
    // The camera says Device_Busy while it cleans up, then OK.
    for (unsigned poll = 0; poll < limits_.statusPolls; ++poll) {
        const UsbTransfer status = co_await port_.controlIn(kGetDeviceStatus, kDeviceStatusBytes, limits_.transferMs);
        if (status.status == UsbStatus::disconnected || status.status == UsbStatus::aborted) {
            stop(status.status);
            co_return false;
        }
        // A camera that does not give its status is taken to be ready.
        if (status.status != UsbStatus::ok)
            co_return true;
        const auto decoded = usbptp::decodeDeviceStatus(status.data);
        if (decoded && decoded->code == ptp::rcOk)
            co_return true;
        co_await port_.sleep(limits_.statusPauseMs);
    }
    co_return false;
}

Task<UsbPtpSession::Container> UsbPtpSession::readContainer()
{
    Container container;
    std::vector<std::uint8_t> bytes = std::move(leftover_);
    leftover_.clear();
    const double started = port_.now();
    unsigned reads = 0;
    bool ended = false;  // the camera ended its transfer with a short or zero-length packet
    bool emptySwallowed = false;
    std::optional<usbptp::ContainerHeader> header;
    std::uint64_t wanted = usbptp::kHeaderBytes;
    // A data phase of unknown length is read up to the largest data phase, not past it.
    const std::uint64_t bound = std::uint64_t{limits_.maxDataBytes} + usbptp::kHeaderBytes;

    for (;;) {
        // What is kept from the last read may already hold this container's header, or all of it.
        if (!header && bytes.size() >= usbptp::kHeaderBytes) {
            header = usbptp::decodeHeader(bytes);
            const bool unknown = header->length == usbptp::kUnknownLength;
            const bool tooLong = !unknown && header->length - usbptp::kHeaderBytes > limits_.maxDataBytes;
            if (header->length < usbptp::kHeaderBytes || tooLong || (unknown && header->type != usbptp::kData)) {
                container.hr =
                    co_await badData(L"USB: a container claims " + std::to_wstring(header->length) + L" bytes");
                co_return container;
            }
            if (!sentByCamera(header->type)) {
                container.hr = co_await badData(L"USB: a container of type " + std::to_wstring(header->type) +
                                                L" on the bulk-IN pipe");
                co_return container;
            }
            container.type = header->type;
            container.code = header->code;
            container.transactionId = header->transactionId;
            wanted = unknown ? bound : header->length;
        }
        if (bytes.size() >= wanted || ended)
            break;
        if (failure_ != 0) {  // the session was left meanwhile
            container.hr = failure_;
            co_return container;
        }
        if (reads >= limits_.maxReads) {
            container.hr = co_await timedOut(L"USB: a container took more than " + std::to_wstring(limits_.maxReads) +
                                              L" reads");
            co_return container;
        }
        if (port_.now() - started > limits_.phaseMs) {
            container.hr = co_await timedOut(L"USB: a container took more than " + std::to_wstring(limits_.phaseMs) +
                                              L" ms");
            co_return container;
        }
        const std::uint32_t request = roundToPackets(wanted - bytes.size());
        UsbTransfer t = co_await port_.bulkIn(request, limits_.transferMs);
        ++reads;
        if (t.status != UsbStatus::ok) {
            container.hr = co_await failed(t.status);
            co_return container;
        }
        // A zero-length packet left over from a data phase that filled its last packet exactly.
        if (t.data.empty() && bytes.empty() && !emptySwallowed) {
            emptySwallowed = true;
            continue;
        }
        ended = t.data.size() < request;
        bytes.insert(bytes.end(), t.data.begin(), t.data.end());
    }
    if (!header) {
        container.hr = co_await badData(L"USB: the camera sent " + std::to_wstring(bytes.size()) +
                                        L" bytes, less than a container header");
        co_return container;
    }
    if (header->length == usbptp::kUnknownLength) {
        // Only a short packet ends it; one that comes no sooner than the bound is refused there.
        if (!ended || bytes.size() > bound) {
            container.hr = co_await badData(L"USB: a data phase of unknown length passed " +
                                            std::to_wstring(limits_.maxDataBytes) + L" bytes");
            co_return container;
        }
    } else if (bytes.size() > wanted) {
        // A camera that did not end its data phase with a short packet may have sent the next
        // container in the same transfer: it is decoded by the next read.
        leftover_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(wanted), bytes.end());
        bytes.resize(static_cast<std::size_t>(wanted));
    }
    // A data phase cut short keeps what arrived, as a short transfer does through Windows.
    container.payload.assign(bytes.begin() + usbptp::kHeaderBytes, bytes.end());
    co_return container;
}

Task<UsbPtpSession::Container> UsbPtpSession::readContainerOf(std::uint32_t transactionId)
{
    // What a closed tab left unread in the pipe belongs to another transaction: skip it.
    for (unsigned skipped = 0;; ++skipped) {
        Container container = co_await readContainer();
        if (container.hr < 0 || container.transactionId == transactionId)
            co_return container;
        log_(L"USB: skipped a container of transaction " + std::to_wstring(container.transactionId));
        if (skipped + 1 >= limits_.staleContainers) {
            container.hr = co_await badData(L"USB: no container of transaction " + std::to_wstring(transactionId));
            co_return container;
        }
    }
}

Task<CommandResult> UsbPtpSession::transact(std::uint16_t operationCode, const std::vector<std::uint32_t>& params,
                                            bool expectsData)
{
    CommandResult result;
    if (failure_ != 0) {
        result.hr = failure_;
        co_return result;
    }
    const std::uint32_t transaction = operationCode == ptp::opOpenSession ? 0 : nextTransaction_++;
    current_ = transaction;
    // A mode counts as on once asked for, answered or not, and as off once the camera said OK.
    const bool modeOn = !params.empty() && params[0] != 0;
    if (modeOn && operationCode == ptp::opCanonSetRemoteMode)
        remoteMode_ = true;
    if (modeOn && operationCode == ptp::opCanonSetEventMode)
        eventMode_ = true;
    const UsbTransfer sent =
        co_await port_.bulkOut(usbptp::encodeCommand(operationCode, transaction, params), limits_.transferMs);
    if (sent.status != UsbStatus::ok) {
        result.hr = co_await failed(sent.status);
        co_return result;
    }

    Container container = co_await readContainerOf(transaction);
    if (container.hr < 0) {
        result.hr = container.hr;
        co_return result;
    }
    // A camera that refuses an operation skips its data phase and answers at once.
    if (container.type == usbptp::kData) {
        if (expectsData)
            result.data = std::move(container.payload);
        container = co_await readContainerOf(transaction);
        if (container.hr < 0) {
            result.hr = container.hr;
            co_return result;
        }
    }
    if (container.type != usbptp::kResponse || container.payload.size() > 4 * usbptp::kMaxParams) {
        result.hr = co_await badData(L"USB: expected a response to " + opText(operationCode) +
                                     L", got a container of type " + std::to_wstring(container.type));
        co_return result;
    }
    result.responseCode = container.code;
    if (!modeOn && result.responseCode == ptp::rcOk && operationCode == ptp::opCanonSetRemoteMode)
        remoteMode_ = false;
    if (!modeOn && result.responseCode == ptp::rcOk && operationCode == ptp::opCanonSetEventMode)
        eventMode_ = false;
    co_return result;
}

Task<CommandResult> UsbPtpSession::run(std::uint16_t operationCode, std::vector<std::uint32_t> params,
                                       bool expectsData)
{
    for (unsigned attempt = 0;; ++attempt) {
        CommandResult result = co_await transact(operationCode, params, expectsData);
        if (result.hr < 0 || result.responseCode != ptp::rcDeviceBusy || attempt >= limits_.busyRetries)
            co_return result;
        log_(L"USB: " + opText(operationCode) + L" -> device busy, asking again");
        co_await port_.sleep(limits_.busyPauseMs);
    }
}

Task<CommandResult> UsbPtpSession::open()
{
    nextTransaction_ = 1;
    CommandResult opened = co_await run(ptp::opOpenSession, oneParam(kSessionId), false);
    if (opened.hr == kUsbBadData && answering()) {
        // The rest of a container an earlier page never read (a reload mid data phase): the
        // reset dropped it; ask once more.
        log_(L"OpenSession met bytes of an earlier reading: opening again after the reset");
        opened = co_await run(ptp::opOpenSession, oneParam(kSessionId), false);
    }
    if (opened.hr >= 0 && opened.responseCode == ptp::rcSessionAlreadyOpen) {
        // Left by a tab that was closed or reloaded mid-reading: WebUSB's close() tells the
        // camera nothing. Close that session and open ours.
        log_(L"OpenSession -> 0x201E, session already open: closing it and opening again");
        co_await run(ptp::opCloseSession, {}, false);
        nextTransaction_ = 1;
        opened = co_await run(ptp::opOpenSession, oneParam(kSessionId), false);
    }
    std::wstring line = L"OpenSession -> " + hexText(opened.responseCode, 4);
    if (opened.hr < 0)
        line += L" error " + hrText(opened.hr);
    log_(line);
    open_ = opened.hr >= 0 && opened.responseCode == ptp::rcOk;
    co_return opened;
}

std::vector<std::vector<std::uint8_t>> UsbPtpSession::leave()
{
    std::vector<std::vector<std::uint8_t>> commands;
    if (failure_ != 0)
        return commands;
    const auto command = [&](std::uint16_t code, std::vector<std::uint32_t> params) {
        commands.push_back(usbptp::encodeCommand(code, nextTransaction_++, params));
    };
    if (eventMode_)
        command(ptp::opCanonSetEventMode, {0});
    if (remoteMode_)
        command(ptp::opCanonSetRemoteMode, {0});
    if (open_)
        command(ptp::opCloseSession, {});
    log_(L"USB: the page is going away: " + std::to_wstring(commands.size()) + L" commands to leave the camera as found");
    failure_ = kUsbAborted;
    open_ = eventMode_ = remoteMode_ = false;
    return commands;
}

Task<> UsbPtpSession::close()
{
    if (!open_ || failure_ != 0)
        co_return;
    const CommandResult closed = co_await run(ptp::opCloseSession, {}, false);
    open_ = false;
    log_(L"CloseSession -> " + hexText(closed.responseCode, 4));
}
