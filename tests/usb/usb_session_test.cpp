// PTP containers and the bounds of a USB session, against a camera scripted byte for byte.
#include "ptp/usb_container.h"
#include "ptp/usb_session.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

// Builds a container with a length word, type in the low 16 bits and code in the high 16 bits of
// the second word, then the transaction id, all little-endian. The payload is filled with 0xAB.
// The length is given separately, so tests can make it disagree with the actual bytes.
std::vector<std::uint8_t> container(std::uint32_t length, std::uint16_t type, std::uint16_t code,
                                    std::uint32_t transaction, std::size_t payload = 0)
{
    std::vector<std::uint8_t> b;
    for (const std::uint32_t v : {length, std::uint32_t{type} | std::uint32_t{code} << 16, transaction})
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    b.resize(b.size() + payload, 0xAB);
    return b;
}

// Answers each bulk-IN read with the next scripted block, at most what was asked for (the rest
// stays for the next read); once the script ends, with `endless` full packets if set (`dribble`:
// one packet a read), else a read that never finishes. A block "!S" is a stall. Get Device
// Status answers OK (or `statusAnswer`); every class request and cleared halt is kept.
class ScriptedPort final : public UsbPort {
public:
    std::deque<std::vector<std::uint8_t>> script;
    bool endless = false;
    bool dribble = false;
    // Each read advances the clock by this amount, so time bounds are reached without any real
    // waiting.
    double msPerRead = 1;
    UsbStatus statusAnswer = UsbStatus::ok;
    unsigned reads = 0;
    unsigned commands = 0;
    std::vector<std::vector<std::uint8_t>> requests;  // class requests out: the request, then its data
    unsigned statusAsked = 0;
    std::vector<bool> cleared;  // true: bulk-IN
    double clock = 0;

    Task<UsbTransfer> bulkOut(std::vector<std::uint8_t>, unsigned) override
    {
        ++commands;
        co_return UsbTransfer{};
    }
    // Each call counts a read and takes the next block. A block longer than the requested length
    // is cut to that length, and the remainder stays at the front of the script.
    Task<UsbTransfer> bulkIn(std::uint32_t length, unsigned timeoutMs) override
    {
        ++reads;
        clock += msPerRead;
        if (script.empty()) {
            if (endless)
                co_return UsbTransfer{UsbStatus::ok, std::vector<std::uint8_t>(dribble ? 512 : length, 0)};
            // A read nobody answers costs its full timeout on the clock, as in SimUsbPort.
            clock += timeoutMs;
            co_return UsbTransfer{UsbStatus::timedOut, {}};
        }
        std::vector<std::uint8_t> block = std::move(script.front());
        script.pop_front();
        if (block == std::vector<std::uint8_t>{'!', 'S'})
            co_return UsbTransfer{UsbStatus::stall, {}};
        if (block.size() > length) {
            // For example, a 3012-byte block read with length 512 returns 512 bytes and leaves
            // 2500 bytes for the next read.
            script.emplace_front(block.begin() + length, block.end());
            block.resize(length);
        }
        co_return UsbTransfer{UsbStatus::ok, std::move(block)};
    }
    Task<UsbTransfer> controlIn(std::uint8_t, std::uint16_t, unsigned) override
    {
        ++statusAsked;
        // The status answer is a length of 4 followed by code 0x2001, little-endian. This is the
        // same layout decodeDeviceStatus reads.
        co_return UsbTransfer{statusAnswer, {4, 0, 0x01, 0x20}};
    }
    Task<UsbTransfer> controlOut(std::uint8_t request, std::vector<std::uint8_t> data, unsigned) override
    {
        // The request byte is put in front of its data, so one vector compares directly against
        // kDeviceReset or cancelOf().
        data.insert(data.begin(), request);
        requests.push_back(std::move(data));
        co_return UsbTransfer{};
    }
    Task<UsbTransfer> clearHalt(bool in, unsigned) override
    {
        cleared.push_back(in);
        co_return UsbTransfer{};
    }
    Task<> sleep(unsigned ms) override
    {
        clock += ms;
        co_return;
    }
    double now() override { return clock; }
};

struct Outcome {
    CommandResult result;
    bool answering;
    unsigned reads;
    std::wstring log;
};

// GetDeviceInfo as the first transaction of a session (id 1) against the script.
Outcome getDeviceInfo(ScriptedPort& port, UsbLimits limits = {})
{
    std::wstring lines;
    const LogSink log = [&](const std::wstring& line) { lines += line + L"\n"; };
    UsbPtpSession session(port, 512, log, limits);
    CommandResult result = runToEnd(session.run(0x1001, {}, true));
    // port.reads is copied here so each case can check how many reads its bound allowed.
    return {std::move(result), session.answering(), port.reads, lines};
}

// Device Reset is class request 0x66, sent with no data.
const std::vector<std::uint8_t> kDeviceReset{0x66};
// Cancel: the request, then CancellationCode 0x4001 and the transaction id, little-endian.
std::vector<std::uint8_t> cancelOf(std::uint32_t transaction)
{
    // For example, cancelOf(1) is 64 01 40 01 00 00 00.
    return {0x64, 0x01, 0x40, static_cast<std::uint8_t>(transaction), static_cast<std::uint8_t>(transaction >> 8),
            static_cast<std::uint8_t>(transaction >> 16), static_cast<std::uint8_t>(transaction >> 24)};
}

// Joins two containers into one block, so both arrive in a single read.
std::vector<std::uint8_t> joined(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(UsbContainer, CommandsCarryOnlyTheParametersGiven)
{
    const std::uint32_t params[] = {0xD1AC};
    // The 16 bytes are length 16, type 1, code 0x9127, transaction 7, then the single parameter,
    // all little-endian.
    EXPECT_EQ(usbptp::encodeCommand(0x9127, 7, params),
              (std::vector<std::uint8_t>{16, 0, 0, 0, 1, 0, 0x27, 0x91, 7, 0, 0, 0, 0xAC, 0xD1, 0, 0}));
    const std::uint32_t six[] = {1, 2, 3, 4, 5, 6};
    // Six parameters produce 32 bytes, which is 12 + 5×4: only five are encoded.
    EXPECT_EQ(usbptp::encodeCommand(0x1001, 0, six).size(), 32u);
}

TEST(UsbContainer, ResponsesAreDecodedOnlyWhenWhole)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool ok;
        std::size_t params;
    };
    auto withParams = [](std::uint32_t length, std::size_t bytes) { return container(length, 3, 0x2001, 4, bytes); };
    // A response needs a length of 12 plus four bytes per parameter, with at most five parameters.
    // The length must fit within the bytes present and be no less than a header. The type must be
    // 3. Lengths of 14 and 36, a length of 16 over only 12 bytes, and type 2 are all refused.
    const Case cases[] = {
        {"bare", container(12, 3, 0x2001, 4), true, 0},
        {"one parameter", withParams(16, 4), true, 1},
        {"five parameters", withParams(32, 20), true, 5},
        {"six parameters", withParams(36, 24), false, 0},
        {"length not whole parameters", withParams(14, 2), false, 0},
        {"length past the bytes", withParams(16, 0), false, 0},
        {"length below the header", container(8, 3, 0x2001, 4), false, 0},
        {"a data container", container(12, 2, 0x1001, 4), false, 0},
        {"short", {12, 0, 0, 0, 3, 0}, false, 0},
        {"empty", {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = usbptp::decodeResponse(c.bytes);
        ASSERT_EQ(r.has_value(), c.ok);
        if (r) {
            EXPECT_EQ(r->code, 0x2001);
            EXPECT_EQ(r->transactionId, 4u);
            EXPECT_EQ(r->params.size(), c.params);
        }
    }
}

TEST(UsbContainer, DeviceStatusNamesTheStalledEndpointsWithinItsLength)
{
    // After the length and code, each stalled endpoint takes a 32-bit field. Here those are 0x81
    // and 0x02.
    const auto both = usbptp::decodeDeviceStatus(std::vector<std::uint8_t>{12, 0, 0x19, 0x20, 0x81, 0, 0, 0, 2, 0, 0, 0});
    ASSERT_TRUE(both);
    EXPECT_EQ(both->code, 0x2019);
    EXPECT_EQ(both->stalledEndpoints, (std::vector<std::uint8_t>{0x81, 0x02}));
    // The stated length says 8: the second endpoint is not part of the answer.
    const auto cut = usbptp::decodeDeviceStatus(std::vector<std::uint8_t>{8, 0, 1, 0x20, 0x81, 0, 0, 0, 2, 0, 0, 0});
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->stalledEndpoints.size(), 1u);
    // A length of 2 is below the 4-byte length and code. Three bytes cannot hold them at all.
    EXPECT_FALSE(usbptp::decodeDeviceStatus(std::vector<std::uint8_t>{2, 0, 1, 0x20}));
    EXPECT_FALSE(usbptp::decodeDeviceStatus(std::vector<std::uint8_t>{4, 0, 1}));
}

TEST(UsbSession, DataPhasesOfEveryShape)
{
    const auto response = container(12, 3, 0x2001, 1);
    struct Case {
        const char* name;
        std::deque<std::vector<std::uint8_t>> script;
        std::size_t dataBytes;
    };
    // The container length is 12 plus the payload. For example, data(112, 100) carries 100 bytes.
    auto data = [](std::uint32_t length, std::size_t payload) { return container(length, 2, 0x1001, 1, payload); };
    auto split = [](std::vector<std::uint8_t> whole, std::size_t first) {
        return std::deque<std::vector<std::uint8_t>>{{whole.begin(), whole.begin() + first},
                                                     {whole.begin() + first, whole.end()}};
    };
    // An unknown length (0xFFFFFFFF) ends at a short read. A claimed 5000 bytes followed by a
    // response yields only the 100 present. Transaction 9's response is skipped. 0x2005 ends with
    // no data phase.
    Case cases[] = {
        {"small", {data(112, 100), response}, 100},
        {"over several reads", {}, 3000},
        {"size not given, ends with a short read", {data(0xFFFFFFFF, 700), response}, 700},
        {"cut short by the camera", {data(5000, 100), response}, 100},
        {"the response right behind the data", {}, 500},
        {"stale containers of another transaction first", {container(12, 3, 0x2001, 9), data(20, 8), response}, 8},
        {"no data phase: refused at once", {container(12, 3, 0x2005, 1)}, 0},
    };
    // A 3012-byte container split at 512 spreads the 3000 data bytes over more than one read.
    cases[1].script = split(data(3012, 3000), 512);
    cases[1].script.push_back(response);
    {
        // A 512-byte data container with its response in the same block. Since the port returns at
        // most what is asked for, this tests how the session sizes its reads.
        auto joined = data(512, 500);
        joined.insert(joined.end(), response.begin(), response.end());
        cases[4].script = {joined};
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPort port;
        port.script = c.script;
        const Outcome o = getDeviceInfo(port);
        EXPECT_EQ(o.result.hr, 0);
        EXPECT_EQ(o.result.data.size(), c.dataBytes);
        EXPECT_TRUE(o.answering);
    }
}

TEST(UsbSession, EveryPhaseIsBounded)
{
    // Bad data costs the transaction, and the camera gets one Device Reset and answers again; a
    // time-out is final, after a Cancel. Each says which bound it met.
    struct Case {
        const char* name;
        std::deque<std::vector<std::uint8_t>> script;
        bool endless;
        bool dribble;
        double msPerRead;
        std::int32_t hr;
        const wchar_t* said;
    };
    // The claimed 0xFFFFF bytes are below maxDataBytes, so only the read or time bound can stop
    // the transfer. At 512 bytes a read, reaching that length takes about 2048 reads, which is
    // past 1024. At 100 ms a read, 20000 ms runs out after 200 reads.
    const std::deque<std::vector<std::uint8_t>> dribbling{container(0xFFFFF, 2, 0x1001, 1, 500)};
    const Case cases[] = {
        {"a data phase that dribbles", dribbling, true, true, 1, kUsbTimedOut, L"took more than 1024 reads"},
        {"a data phase slower than its time", dribbling, true, true, 100, kUsbTimedOut, L"took more than 20000 ms"},
        {"a length beyond the largest data phase", {container(0x7FFFFFFF, 2, 0x1001, 1, 500)}, false, false, 1,
         kUsbBadData, L"claims 2147483647 bytes"},
        {"a length below a header", {container(4, 2, 0x1001, 1)}, false, false, 1, kUsbBadData, L"claims 4 bytes"},
        {"a container of no type the camera sends", {container(12, 1, 0x1001, 1)}, false, false, 1, kUsbBadData,
         L"type 1"},
        {"fewer bytes than a header", {{1, 2, 3}}, false, false, 1, kUsbBadData, L"less than a container header"},
        {"nothing but other transactions", {container(12, 3, 0x2001, 7), container(12, 3, 0x2001, 8),
                                            container(12, 3, 0x2001, 9), container(12, 3, 0x2001, 10)},
         false, false, 1, kUsbBadData, L"skipped a container of transaction 10"},
        {"a data container where the response belongs", {container(12, 2, 0x1001, 1), container(12, 2, 0x1001, 1)},
         false, false, 1, kUsbBadData, L"got a container of type 2"},
        {"no answer at all", {}, false, false, 1, kUsbTimedOut, L"no answer within 5000 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPort port;
        port.script = c.script;
        port.endless = c.endless;
        port.dribble = c.dribble;
        port.msPerRead = c.msPerRead;
        UsbLimits limits;
        // The bound is 1 << 20 = 1048576, so the 0x7FFFFFFF claim is refused as soon as it is
        // seen.
        limits.maxDataBytes = 1 << 20;
        if (c.dribble)
            limits.readChunk = 512;
        const Outcome o = getDeviceInfo(port, limits);
        EXPECT_EQ(o.result.hr, c.hr);
        EXPECT_NE(o.log.find(c.said), std::wstring::npos) << std::string(o.log.begin(), o.log.end());
        // Whichever bound stops the transfer, the number of reads stays at most one past maxReads.
        EXPECT_LE(o.reads, limits.maxReads + 1);
        // Bad data costs one Device Reset and both halts cleared, IN first, and the camera still
        // answers. A time-out sends only a Cancel of transaction 1 and marks the camera as no
        // longer answering.
        if (c.hr == kUsbBadData) {
            EXPECT_TRUE(o.answering);
            EXPECT_EQ(port.requests, std::vector<std::vector<std::uint8_t>>{kDeviceReset});
            EXPECT_EQ(port.cleared, (std::vector<bool>{true, false}));
        } else {
            EXPECT_FALSE(o.answering);
            EXPECT_EQ(port.requests, std::vector<std::vector<std::uint8_t>>{cancelOf(1)});
        }
    }
}

TEST(UsbSession, ADataPhaseOfUnknownLengthIsRefusedAtTheByteBound)
{
    ScriptedPort port;
    port.script = {container(usbptp::kUnknownLength, 2, 0x1001, 1, 500)};
    port.endless = true;
    UsbLimits limits;
    limits.maxDataBytes = 1 << 20;
    const Outcome o = getDeviceInfo(port, limits);
    EXPECT_EQ(o.result.hr, kUsbBadData);
    EXPECT_TRUE(o.result.data.empty());
    EXPECT_NE(o.log.find(L"a data phase of unknown length passed 1048576 bytes"), std::wstring::npos)
        << std::string(o.log.begin(), o.log.end());
    // Read up to the bound and no further: no next container is looked for in what follows.
    EXPECT_EQ(o.reads, (limits.maxDataBytes + 12 + limits.readChunk - 1) / limits.readChunk);
    EXPECT_EQ(port.requests, std::vector<std::vector<std::uint8_t>>{kDeviceReset});
}

TEST(UsbSession, ADataContainerAndItsResponseInOneShortPacket)
{
    ScriptedPort port;
    port.script = {joined(container(20, 2, 0x1001, 1, 8), container(12, 3, 0x2001, 1))};
    const Outcome o = getDeviceInfo(port);
    EXPECT_EQ(o.result.hr, 0);
    EXPECT_EQ(o.result.responseCode, 0x2001);
    EXPECT_EQ(o.result.data, std::vector<std::uint8_t>(8, 0xAB));
    // The data and the response come from one read, with no second read to look for the response.
    EXPECT_EQ(o.reads, 1u);
    EXPECT_TRUE(o.answering);
}

// The first bad container triggers the reset and the camera still answers. The second is final.
// After that a run sends nothing and returns bad data again, and only one reset is ever requested.
TEST(UsbSession, BadDataAfterAResetIsFinal)
{
    ScriptedPort port;
    port.script = {container(4, 2, 0x1001, 1), container(4, 2, 0x1001, 2)};
    const LogSink log = [](const std::wstring&) {};
    UsbPtpSession session(port, 512, log);
    EXPECT_EQ(runToEnd(session.run(0x1001, {}, true)).hr, kUsbBadData);
    EXPECT_TRUE(session.answering());
    EXPECT_EQ(runToEnd(session.run(0x1001, {}, true)).hr, kUsbBadData);
    EXPECT_FALSE(session.answering());
    const unsigned commands = port.commands;
    EXPECT_EQ(runToEnd(session.run(0x9115, {0}, false)).hr, kUsbBadData);
    EXPECT_EQ(port.commands, commands);
    EXPECT_EQ(port.requests, std::vector<std::vector<std::uint8_t>>{kDeviceReset});
}

// When the status request itself stalls or times out after a bulk stall, both halts are still
// cleared. The operation ends as stopped, but the camera stays usable: the next run reads the
// scripted response of transaction 2.
TEST(UsbSession, AStatusThatStallsOrTimesOutAfterABulkStallClearsBothHalts)
{
    for (const UsbStatus status : {UsbStatus::stall, UsbStatus::timedOut}) {
        SCOPED_TRACE(static_cast<int>(status));
        ScriptedPort port;
        port.statusAnswer = status;
        port.script = {{'!', 'S'}, container(12, 3, 0x2001, 2)};
        const LogSink log = [](const std::wstring&) {};
        UsbPtpSession session(port, 512, log);
        EXPECT_EQ(runToEnd(session.run(0x1001, {}, true)).hr, kUsbStopped);
        EXPECT_EQ(port.cleared, (std::vector<bool>{true, false}));
        EXPECT_TRUE(session.answering());
        // The next operation goes through.
        EXPECT_EQ(runToEnd(session.run(0x9115, {0}, false)).responseCode, 0x2001);
    }
}

// An empty script times out the first run. The second run must then make no read, send no command
// and request nothing, returning the same time-out.
TEST(UsbSession, NothingIsSentOnceTheCameraStoppedAnswering)
{
    ScriptedPort port;
    const LogSink log = [](const std::wstring&) {};
    UsbPtpSession session(port, 512, log);
    EXPECT_EQ(runToEnd(session.run(0x1001, {}, true)).hr, kUsbTimedOut);
    const unsigned reads = port.reads;
    const auto requests = port.requests;
    EXPECT_EQ(runToEnd(session.run(0x9115, {0}, false)).hr, kUsbTimedOut);
    EXPECT_EQ(port.reads, reads);
    EXPECT_EQ(port.commands, 1u);
    EXPECT_EQ(port.requests, requests);
}
