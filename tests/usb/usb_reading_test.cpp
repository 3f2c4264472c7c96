// The page's USB reading, run natively against the simulated cameras behind a USB interface:
// the same vendor readers as Tallybrook.exe, over PTP containers on bulk pipes.
#include "reading/usb_reading.h"

#include "ptp/usb_container.h"

#include "camera_factory.h"
#include "canon_eos_camera.h"
#include "eos_events.h"
#include "sim_usb_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Readers are picked by these vendor ids alone, whatever the manufacturer string says, as
// OtherBrandsAndDevicesAreNotOpened checks.
constexpr std::uint16_t kCanon = 0x04A9;
constexpr std::uint16_t kFujifilm = 0x04CB;
// The message a reading gives when the session works but no usable counter arrives. Cases compare
// it against the start of the reading's message.
constexpr wchar_t kNoCounter[] = L"The camera connected but didn't send its shutter counter. Click Copy details and "
                                 L"email it to support@tallybrook.app.";

// A first event batch whose data container is exactly `containerBytes` long: a filler record,
// the counter, the end record.
std::string batchFilling(std::size_t containerBytes, std::uint32_t counter)
{
    // The filler size is what is left of the container after its 12-byte header, 16 bytes taken
    // for the counter record and 8 for the end record. For example, 1024 leaves 988 for the
    // filler, and 980 of those are payload once its own 8-byte record header is removed.
    // containerBytes below 44 would wrap these unsigned subtractions.
    const std::size_t filler = containerBytes - 12 - 16 - 8;
    std::vector<std::uint8_t> payload(filler - 8, 0);
    // The counter goes in as property 0xD1AC, the property whose cases report "Canon WebUSB
    // 0xD1AC" as their source.
    const auto bytes = sim::EosEventBuilder().record(0xC18A, payload).property(0xD1AC, counter).end().bytes();
    // The EXPECT_EQ confirms the record sizes assumed above. A wrong sum means the batch no longer
    // ends on the intended packet boundary.
    EXPECT_EQ(bytes.size() + 12, containerBytes);
    // The camera line takes raw bytes after a "hex:" prefix, as the d167=hex: case also does.
    std::string hex = "hex:";
    for (const std::uint8_t b : bytes) {
        // Each byte becomes two lowercase digits, high nibble first. For example, 0x3A becomes
        // "3a".
        hex += "0123456789abcdef"[b >> 4];
        hex += "0123456789abcdef"[b & 15];
    }
    return hex;
}

// The camera objects outlive readOver's local port, so tests can still inspect the commands the
// camera received. The port's counters are copied here before the port is destroyed.
struct UsbRun {
    Reading reading;
    std::vector<std::wstring> log;
    std::shared_ptr<sim::PtpResponder> camera;
    std::unique_ptr<sim::UsbCamera> usb;
    unsigned partialPacketReads = 0;
    unsigned clearedHalts = 0;
    unsigned resumptions = 0;
    unsigned slept = 0;
};

// Builds the camera from its line and applies the faults. It then runs readUsbCamera to its end
// over a SimUsbPort. When deferred is set, every transfer suspends until drive() resumes it.
UsbRun readOver(const std::string& cameraLine, const std::string& faults, std::uint16_t vendorId,
             std::uint32_t packetSize = 512, bool deferred = false, std::wstring manufacturer = L"")
{
    UsbRun run;
    std::string error;
    run.camera = sim::makeCamera(cameraLine, &error);
    // The parser's error text is attached so a bad camera line shows why it was refused.
    EXPECT_TRUE(run.camera) << error;
    run.usb = std::make_unique<sim::UsbCamera>(run.camera, packetSize);
    EXPECT_TRUE(run.usb->applyFaults(faults, &error)) << error;
    SimUsbPort port(*run.usb, deferred);
    const LogSink log = [&](const std::wstring& line) { run.log.push_back(line); };
    const UsbCameraIdentity identity{vendorId, manufacturer, L"Digital Camera", packetSize};
    Task<Reading> task = readUsbCamera(port, identity, log);
    task.start();
    // drive() resumes waiting calls, oldest first, until none is left. When not deferred, nothing
    // ever waits, so the task is already finished after start().
    port.drive();
    // A task still running here would be suspended on something other than this port.
    EXPECT_TRUE(task.done());
    // result() is read only after done(), because Task stops the program if its result is read
    // early.
    if (task.done())
        run.reading = task.result();
    run.partialPacketReads = port.partialPacketReads;
    run.clearedHalts = port.clearedHalts;
    run.resumptions = port.resumptions;
    run.slept = port.slept;
    return run;
}

// Matches a substring of any one log line, so tests do not depend on the full wording of a line.
bool logHas(const UsbRun& run, std::wstring_view text)
{
    return std::any_of(run.log.begin(), run.log.end(), [&](const std::wstring& l) { return l.find(text) != l.npos; });
}

// Casts each wide character to char. This is only meant for readable failure output of ASCII
// messages.
std::string narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

}  // namespace

TEST(UsbReading, OutcomesOfTheSimulatedCameras)
{
    struct Case {
        const char* name;
        std::string camera;
        std::string faults;
        std::uint16_t vendor;
        std::uint32_t count;  // 0: no count
        // The source names the vendor route and the property the count came from. It is empty when
        // there is no count.
        const char* source;
        std::wstring message;  // when no count: the start of the message
        bool answering;        // the camera still answers at the end: session closed, modes off
    };
    const std::wstring didntAnswerDisconnected =
        L"The camera didn't answer (device disconnected). Unplug it, plug it back in and try again.";
    // Each case combines a camera line with a fault string. The answering flag splits cases where
    // the camera is left in a clean state from those where it was unplugged or stopped answering.
    const Case cases[] = {
        {"canon 0xD1AC", "canon d1ac=12345", "", kCanon, 12345, "Canon WebUSB 0xD1AC", L"", true},
        {"canon 0xD167 fallback", "canon d167=512", "", kCanon, 512, "Canon WebUSB 0xD167", L"", true},
        {"16-byte 0xD167 refused", "canon d167=hex:39300000000000000000000000000000", "", kCanon, 0, "", kNoCounter,
         true},
        {"no counter in the events", "canon", "", kCanon, 0, "", kNoCounter, true},
        {"no event channel", "canon drop-op=9116", "", kCanon, 0, "",
         L"This Canon doesn't offer the EOS event channel", true},
        {"fujifilm listed", "fujifilm count=13531", "", kFujifilm, 13531, "Fujifilm WebUSB 0xD310", L"", true},
        {"fujifilm not listed", "fujifilm drop-prop=D310", "", kFujifilm, 0, "",
         L"This Fujifilm body doesn't report a shot count over USB.", true},
        {"fujifilm 0 in the upper half", "fujifilm value=hex:2c010000", "", kFujifilm, 0, "",
         L"The camera connected but didn't send a shot count.", true},
        {"session left open", "canon d1ac=12345", "session-open", kCanon, 12345, "Canon WebUSB 0xD1AC", L"", true},
        {"data phase on a packet boundary, zero-length packet", "canon events1=" + batchFilling(1024, 777), "",
         kCanon, 777, "Canon WebUSB 0xD1AC", L"", true},
        {"data phase on a packet boundary, no zero-length packet", "canon events1=" + batchFilling(1024, 777),
         "zlp=0", kCanon, 777, "Canon WebUSB 0xD1AC", L"", true},
        {"one packet exactly, no zero-length packet", "canon events1=" + batchFilling(512, 778), "zlp=0", kCanon,
         778, "Canon WebUSB 0xD1AC", L"", true},
        {"stall in a data phase", "canon d1ac=12345", "stall=9116@2", kCanon, 12345, "Canon WebUSB 0xD1AC", L"",
         true},
        {"stall before the counter came", "canon d1ac=12345", "stall=9116@1", kCanon, 0, "", kNoCounter, true},
        {"device busy", "canon d1ac=12345", "busy=9116@1", kCanon, 12345, "Canon WebUSB 0xD1AC", L"", true},
        {"fujifilm busy", "fujifilm count=300", "busy=1015@1", kFujifilm, 300, "Fujifilm WebUSB 0xD310", L"", true},
        {"unplugged mid-read", "canon d1ac=12345", "unplug=9116@1", kCanon, 0, "", didntAnswerDisconnected, false},
        {"stops answering", "canon d1ac=12345", "hang=9116@1", kCanon, 0, "",
         L"The camera stopped answering. Check that it is still switched on and hasn't gone to sleep, then unplug "
         L"it, plug it back in and try again.",
         false},
        {"bytes that are not PTP in a data phase", "canon d1ac=12345", "garble=9116@1", kCanon, 0, "", kNoCounter,
         true},
        {"the rest of a container left by a reloaded page", "canon d1ac=12345", "stale-data", kCanon, 12345,
         "Canon WebUSB 0xD1AC", L"", true},
        {"a stall, and Get Device Status stalls too", "canon d1ac=12345", "stall=9116@2 status=stall", kCanon, 12345,
         "Canon WebUSB 0xD1AC", L"", true},
        {"unplugged before GetDeviceInfo", "fujifilm count=300", "unplug=1001@1", kFujifilm, 0, "",
         didntAnswerDisconnected, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UsbRun run = readOver(c.camera, c.faults, c.vendor);
        EXPECT_EQ(run.reading.ok, c.count != 0);
        EXPECT_EQ(run.reading.count, c.count);
        EXPECT_EQ(run.reading.source, c.source);
        // Without a count, only the start of the message is compared, so any details that follow
        // can change.
        if (c.count == 0)
            EXPECT_EQ(run.reading.message.substr(0, c.message.size()), c.message) << narrow(run.reading.message);
        else
            EXPECT_EQ(run.reading.message, L"");
        // Holds for every case, including the packet-boundary ones: a bulk-IN read never asks for
        // a length that is not a whole number of packets.
        EXPECT_EQ(run.partialPacketReads, 0u);
        // A camera that still answers must end with CloseSession (0x1003), its session closed, and
        // its model read.
        if (c.answering) {
            EXPECT_FALSE(run.usb->sessionOpen()) << "the session was left open";
            EXPECT_EQ(run.usb->commands().back(), 0x1003);
            EXPECT_EQ(run.reading.model, c.vendor == kCanon ? "Canon EOS 80D" : "X-T3");
        } else {
            // Nothing is sent to a camera that went away, and nothing after a time-out but its Cancel.
            EXPECT_NE(run.usb->commands().back(), 0x1003);
            // After an unplug nothing more may reach the camera. A hang gets exactly one Cancel,
            // and an unplug gets none.
            EXPECT_EQ(run.usb->sentAfterUnplug(), 0u);
            EXPECT_EQ(run.usb->cancels(), run.usb->unplugged() ? 0u : 1u);
        }
        // Only the Canon simulation has modes. For a Fujifilm camera the cast yields null and this
        // check is skipped.
        if (const auto* canon = dynamic_cast<const sim::CanonEosCamera*>(run.camera.get()); canon && c.answering) {
            EXPECT_FALSE(canon->remoteMode());
            EXPECT_FALSE(canon->eventMode());
        }
    }
}

// OpenSession (0x1002) goes out with transaction id 0. GetDeviceInfo, GetDevicePropValue and
// CloseSession then count 1, 2 and 3.
TEST(UsbReading, TransactionIdsStartAtZeroForOpenSessionAndCountFromOne)
{
    const UsbRun run = readOver("fujifilm count=300", "", kFujifilm);
    EXPECT_EQ(run.usb->commands(), (std::vector<std::uint16_t>{0x1002, 0x1001, 0x1015, 0x1003}));
    EXPECT_EQ(run.usb->transactions(), (std::vector<std::uint32_t>{0, 1, 2, 3}));
}

// The first OpenSession finds a session already open. The reader closes it and opens again, and
// ids restart at 0 with the new OpenSession.
TEST(UsbReading, ASessionLeftOpenIsClosedAndOpenedAgain)
{
    const UsbRun run = readOver("fujifilm count=300", "session-open", kFujifilm);
    EXPECT_EQ(run.usb->commands(), (std::vector<std::uint16_t>{0x1002, 0x1003, 0x1002, 0x1001, 0x1015, 0x1003}));
    EXPECT_EQ(run.usb->transactions(), (std::vector<std::uint32_t>{0, 1, 0, 1, 2, 3}));
    EXPECT_TRUE(logHas(run, L"session already open"));
}

// The stall must be recovered through the clear-halt path, not by treating the camera as gone. The
// count is still read afterwards.
TEST(UsbReading, AStallIsRecoveredThroughDeviceStatusAndClearHalt)
{
    const UsbRun run = readOver("canon d1ac=12345", "stall=9116@2", kCanon);
    EXPECT_GE(run.clearedHalts, 1u);
    EXPECT_TRUE(logHas(run, L"GetEvent failed: a stalled transfer, cleared"));
    EXPECT_FALSE(logHas(run, L"stopped responding"));
    EXPECT_TRUE(logHas(run, L"USB: stall cleared"));
    EXPECT_EQ(run.reading.count, 12345u);
}

// Bad bytes in the data phase cost one reset. The command list shows that the two operations sent
// before polling are sent again in reverse order afterwards, followed by CloseSession.
TEST(UsbReading, BytesThatAreNotPtpCostOneResetAndTheCameraIsLeftAsFound)
{
    const UsbRun garbled = readOver("canon d1ac=12345", "garble=9116@1", kCanon);
    EXPECT_EQ(garbled.usb->resets(), 1u);
    EXPECT_TRUE(logHas(garbled, L"USB: a container claims 4 bytes"));
    EXPECT_EQ(garbled.usb->commands(),
              (std::vector<std::uint16_t>{0x1002, 0x1001, 0x9114, 0x9115, 0x9127, 0x9116, 0x9115, 0x9114, 0x1003}));
    // A page reloaded mid data phase: the next reading meets the rest of that container first.
    const UsbRun reloaded = readOver("fujifilm count=300", "stale-data", kFujifilm);
    // The leftover container is met on the first OpenSession. This costs one reset, after which
    // OpenSession, CloseSession and OpenSession follow before the normal reading.
    EXPECT_EQ(reloaded.usb->resets(), 1u);
    EXPECT_EQ(reloaded.reading.count, 300u);
    EXPECT_EQ(reloaded.usb->commands(),
              (std::vector<std::uint16_t>{0x1002, 0x1002, 0x1003, 0x1002, 0x1001, 0x1015, 0x1003}));
    EXPECT_TRUE(logHas(reloaded, L"opening again after the reset"));
}

// Steps the reading one resumption at a time until the chosen operation has reached the camera. It
// then asks the live session for the commands a departing page would send.
TEST(UsbReading, APageLeavingMidReadingGetsTheCommandsThatLeaveTheCameraAsFound)
{
    struct Case {
        const char* name;
        std::string camera;
        std::uint16_t vendor;
        std::uint16_t leaveDuring;  // the operation running when the page goes
        std::vector<std::uint16_t> leaving;
    };
    const Case cases[] = {
        {"canon polling its events", "canon d1ac=12345", kCanon, 0x9116, {0x9115, 0x9114, 0x1003}},
        {"canon before its modes", "canon d1ac=12345", kCanon, 0x1001, {0x1003}},
        {"fujifilm", "fujifilm count=300", kFujifilm, 0x1015, {0x1003}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto usb = std::make_unique<sim::UsbCamera>(sim::makeCamera(c.camera), 512);
        // Deferred mode is needed so that driveOne() can stop the reading between transfers.
        SimUsbPort port(*usb, true);
        const LogSink log = [](const std::wstring&) {};
        const UsbCameraIdentity identity{c.vendor, L"", L"Digital Camera", 512};
        UsbPtpSession* live = nullptr;
        // The reading publishes its session through `live` while it runs and sets it back to null
        // when it ends. The last check of each case confirms the reset.
        Task<Reading> task = readUsbCamera(port, identity, log, {}, &live);
        task.start();
        while (std::find(usb->commands().begin(), usb->commands().end(), c.leaveDuring) == usb->commands().end())
            ASSERT_TRUE(port.driveOne());
        ASSERT_NE(live, nullptr);
        const auto commands = live->leave();
        const std::size_t sentBefore = usb->commands().size();
        // The page sends them without waiting; the camera takes each in turn.
        std::vector<std::uint16_t> codes;
        // The leaving commands must continue the transaction ids from the last one the camera saw,
        // one apiece.
        std::uint32_t transaction = usb->transactions().back();
        for (const auto& command : commands) {
            const auto header = usbptp::decodeHeader(command);
            ASSERT_TRUE(header);
            codes.push_back(header->code);
            EXPECT_EQ(header->transactionId, ++transaction);
            // Each command goes straight to the camera, bypassing the port, just as the page sends
            // them without waiting.
            EXPECT_EQ(usb->bulkOut(command), sim::UsbAnswer::ok);
        }
        EXPECT_EQ(codes, c.leaving);
        EXPECT_FALSE(usb->sessionOpen());
        if (const auto* canon = dynamic_cast<const sim::CanonEosCamera*>(usb->camera().get())) {
            EXPECT_FALSE(canon->remoteMode());
            EXPECT_FALSE(canon->eventMode());
        }
        // The reading goes on to its end without sending anything more.
        port.drive();
        EXPECT_TRUE(task.done());
        // Whatever the reading does after leave(), the camera must receive only the leaving
        // commands.
        EXPECT_EQ(usb->commands().size(), sentBefore + commands.size());
        EXPECT_EQ(live, nullptr);
    }
}

TEST(UsbReading, DeviceBusyIsAskedAgainABoundedNumberOfTimes)
{
    const UsbRun once = readOver("canon d1ac=12345", "busy=9116@1", kCanon);
    // A normal reading polls twice. One busy answer adds a single retry, which makes three.
    EXPECT_EQ(std::count(once.usb->commands().begin(), once.usb->commands().end(), 0x9116), 3);
    // Always busy: the first try and three more, then the answer stands.
    const UsbRun always = readOver("fujifilm count=300", "busy=1015", kFujifilm);
    EXPECT_EQ(std::count(always.usb->commands().begin(), always.usb->commands().end(), 0x1015), 4);
    EXPECT_FALSE(always.reading.ok);
    EXPECT_TRUE(logHas(always, L"GetDevicePropValue(D310) -> 0x2019, 0 bytes"));
}

TEST(UsbReading, TheSameReadingWhenEveryTransferWaitsAsWebUsbPromisesDo)
{
    // Both runs must log the same lines. More than ten resumptions shows that the deferred run
    // really did suspend.
    const UsbRun now = readOver("canon d1ac=12345 d167=99", "", kCanon);
    const UsbRun later = readOver("canon d1ac=12345 d167=99", "", kCanon, 512, true);
    EXPECT_EQ(later.reading.count, 12345u);
    EXPECT_EQ(later.log, now.log);
    EXPECT_GT(later.resumptions, 10u);
    // 250 ms is the single pause between the two polls, counted on the port's own clock.
    EXPECT_EQ(later.slept, 250u);  // counter in the first batch: two polls, one pause
}

TEST(UsbReading, PacketSizesOfEverySpeed)
{
    // 64, 512 and 1024 bytes are the bulk packet sizes of full-, high- and SuperSpeed USB.
    for (const std::uint32_t packet : {64u, 512u, 1024u}) {
        SCOPED_TRACE(packet);
        const UsbRun run = readOver("canon d1ac=4242", "", kCanon, packet);
        EXPECT_EQ(run.reading.count, 4242u);
        EXPECT_EQ(run.partialPacketReads, 0u);
    }
}

TEST(UsbReading, OtherBrandsAndDevicesAreNotOpened)
{
    // A camera of another brand gets a message built from its manufacturer string. No command is
    // sent to it.
    const UsbRun nikon = readOver("none", "", 0x04B0, 512, false, L"Nikon Corporation");
    EXPECT_EQ(nikon.reading.message,
              L"Found a Nikon Corporation camera. That brand records the count in its photos, so drop a photo on "
              L"tallybrook.app instead.");
    EXPECT_TRUE(nikon.usb->commands().empty());
    const UsbRun unknown = readOver("none", "", 0x1234, 512, false, L"Acme");
    // rfind with position 0 checks that the message starts with the given text.
    EXPECT_EQ(unknown.reading.message.rfind(L"This isn't a Canon or Fujifilm camera", 0), 0u);
    EXPECT_TRUE(unknown.usb->commands().empty());
    // Canon and Fujifilm by their vendor ids alone, whatever their strings say.
    const UsbRun canon = readOver("canon d1ac=5", "", kCanon, 512, false, L"");
    EXPECT_EQ(canon.reading.count, 5u);
    // Fujifilm's vendor id wins over a manufacturer string that names another brand.
    const UsbRun fujifilm = readOver("fujifilm count=6", "", kFujifilm, 512, false, L"Canon-compatible");
    EXPECT_EQ(fujifilm.reading.count, 6u);
}
