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
    log_(L"USB: stopped (" + hrText(failure_) + L"), nothing more sent");
}

Task<std::int32_t> UsbPtpSession::failed(UsbStatus status, std::string what)
{
    if (!what.empty())
        log_(usbptp::widen(what));
    leftover_.clear();
    if (failure_ != 0)  // stopped already, or the session was left meanwhile
        co_return failure_;
    bool in = true;
    bool out = true;
    switch (status) {
    case UsbStatus::ok:
        co_return 0;
    case UsbStatus::disconnected:
    case UsbStatus::aborted:
        stop(status);
        co_return failure_;
    case UsbStatus::timedOut: {
        // The camera may still be busy with the transaction: tell it to drop it. Nothing else
        // goes out afterwards.
        std::vector<std::uint8_t> cancel{static_cast<std::uint8_t>(kCancellationCode),
                                         static_cast<std::uint8_t>(kCancellationCode >> 8)};
        for (int i = 0; i < 4; ++i)
            cancel.push_back(static_cast<std::uint8_t>(current_ >> (8 * i)));
        co_await port_.controlOut(kCancel, std::move(cancel), limits_.transferMs);
        stop(status);
        co_return failure_;
    }
    case UsbStatus::babble: {
        // Bytes that are not PTP: a camera that still answers is reset rather than abandoned, so
        // that the session can still be closed and Canon's modes switched off. Once a session.
        if (reset_) {
            stop(status);
            co_return failure_;
        }
        reset_ = true;
        log_(L"USB: Device Reset");
        const UsbTransfer reset = co_await port_.controlOut(kDeviceReset, {}, limits_.transferMs);
        if (reset.status != UsbStatus::ok) {
            stop(reset.status == UsbStatus::stall ? status : reset.status);
            co_return failure_;
        }
        break;
    }
    case UsbStatus::stall: {
        // The transaction is lost, but the camera answers again once its pipes are cleared. A
        // status that stalls or does not come says nothing: both halts are cleared.
        const UsbTransfer answer = co_await port_.controlIn(kGetDeviceStatus, kDeviceStatusBytes, limits_.transferMs);
        if (answer.status == UsbStatus::disconnected || answer.status == UsbStatus::aborted) {
            stop(answer.status);
            co_return failure_;
        }
        const auto decoded = usbptp::decodeDeviceStatus(answer.data);
        if (answer.status == UsbStatus::ok && decoded && !decoded->stalledEndpoints.empty()) {
            in = out = false;
            for (const std::uint8_t endpoint : decoded->stalledEndpoints)
                (endpoint & 0x80 ? in : out) = true;
        }
        break;
    }
    }
    for (const bool endpointIn : {true, false}) {
        if (!(endpointIn ? in : out))
            continue;
        const UsbTransfer cleared = co_await port_.clearHalt(endpointIn, limits_.transferMs);
        if (cleared.status == UsbStatus::disconnected || cleared.status == UsbStatus::aborted ||
            cleared.status == UsbStatus::timedOut) {
            stop(cleared.status);
            co_return failure_;
        }
    }
    // The camera says Device_Busy while it cleans up, then OK; one that gives no status is
    // taken to be ready.
    for (unsigned poll = 0; poll < limits_.statusPolls; ++poll) {
        const UsbTransfer answer = co_await port_.controlIn(kGetDeviceStatus, kDeviceStatusBytes, limits_.transferMs);
        if (answer.status == UsbStatus::disconnected || answer.status == UsbStatus::aborted) {
            stop(answer.status);
            co_return failure_;
        }
        const auto decoded = usbptp::decodeDeviceStatus(answer.data);
        if (answer.status != UsbStatus::ok || (decoded && decoded->code == ptp::rcOk)) {
            log_(status == UsbStatus::stall ? L"USB: stall cleared" : L"USB: reset done");
            co_return status == UsbStatus::stall ? kUsbStopped : kUsbBadData;
        }
        co_await port_.sleep(limits_.statusPauseMs);
    }
    log_(L"USB: the camera stayed busy");
    if (status == UsbStatus::stall)
        failure_ = kUsbStopped;
    else
        stop(status);
    co_return failure_;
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
    // What went wrong, if anything: bad data as babble, a bound met as a time-out.
    UsbStatus fault = UsbStatus::ok;
    std::string what;

    for (;;) {
        // What is kept from the last read may already hold this container's header, or all of it.
        if (!header && bytes.size() >= usbptp::kHeaderBytes) {
            header = usbptp::decodeHeader(bytes);
            const bool unknown = header->length == usbptp::kUnknownLength;
            const bool tooLong = !unknown && header->length - usbptp::kHeaderBytes > limits_.maxDataBytes;
            if (header->length < usbptp::kHeaderBytes || tooLong || (unknown && header->type != usbptp::kData)) {
                fault = UsbStatus::babble;
                what = "USB: a container claims " + std::to_string(header->length) + " bytes";
                break;
            }
            if (header->type != usbptp::kData && header->type != usbptp::kResponse) {
                fault = UsbStatus::babble;
                what = "USB: a container of type " + std::to_string(header->type) + " on bulk-IN";
                break;
            }
            container.type = header->type;
            container.code = header->code;
            container.transactionId = header->transactionId;
            wanted = unknown ? bound : header->length;
        }
        if (bytes.size() >= wanted || ended || failure_ != 0)
            break;
        if (reads >= limits_.maxReads || port_.now() - started > limits_.phaseMs) {
            fault = UsbStatus::timedOut;
            what = "USB: a container took more than " + (reads >= limits_.maxReads
                                                             ? std::to_string(limits_.maxReads) + " reads"
                                                             : std::to_string(limits_.phaseMs) + " ms");
            break;
        }
        const std::uint32_t request = roundToPackets(wanted - bytes.size());
        UsbTransfer t = co_await port_.bulkIn(request, limits_.transferMs);
        ++reads;
        if (t.status != UsbStatus::ok) {
            fault = t.status;
            if (t.status == UsbStatus::timedOut)
                what = "USB: no answer within " + std::to_string(limits_.transferMs) + " ms";
            else if (t.status == UsbStatus::babble)
                what = "USB: more than a read asked for";
            break;
        }
        // A zero-length packet left over from a data phase that filled its last packet exactly.
        if (t.data.empty() && bytes.empty() && !emptySwallowed) {
            emptySwallowed = true;
            continue;
        }
        ended = t.data.size() < request;
        bytes.insert(bytes.end(), t.data.begin(), t.data.end());
    }
    if (fault == UsbStatus::ok && failure_ == 0) {
        if (!header) {
            fault = UsbStatus::babble;
            what = "USB: the camera sent " + std::to_string(bytes.size()) + " bytes, less than a container header";
        } else if (header->length == usbptp::kUnknownLength && (!ended || bytes.size() > bound)) {
            // Only a short packet ends it; one that comes no sooner than the bound is refused there.
            fault = UsbStatus::babble;
            what = "USB: a data phase of unknown length passed " + std::to_string(limits_.maxDataBytes) + " bytes";
        }
    }
    if (fault != UsbStatus::ok || failure_ != 0) {
        container.hr = co_await failed(fault, std::move(what));
        co_return container;
    }
    if (header->length != usbptp::kUnknownLength && bytes.size() > wanted) {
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
            container.hr =
                co_await failed(UsbStatus::babble, "USB: no container of transaction " + std::to_string(transactionId));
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
        result.hr = co_await failed(UsbStatus::babble, "USB: expected a response, got a container of type " +
                                                           std::to_string(container.type));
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
        log_(L"OpenSession -> bad data: opening again after the reset");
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
    log_(L"USB: the page is going: " + std::to_wstring(commands.size()) + L" commands to leave the camera");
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
