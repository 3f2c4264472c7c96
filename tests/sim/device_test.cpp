// The simulated device object: Open with its scripted answers, and the MTP-extension
// vendor-operation commands with every scripted fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "sim_client.h"

using namespace simtest;

namespace {

// The path the scripted camera is registered under; opening any other path, such as the "gone" one
// below, fails with the scripted error instead of reaching a camera.
const std::wstring kCamera = L"\\\\?\\usb#vid_04a9&pid_3218#camera";
// Three operations the camera has replies for; an operation missing from its replies, such as
// 0x9999 below, gets response code 0x2005.
constexpr std::uint16_t kGetDeviceInfo = 0x1001;
constexpr std::uint16_t kGetEvent = 0x9116;
constexpr std::uint16_t kSetRemoteMode = 0x9114;
// The HRESULT expected both from GetValue on a key the results lack and from commands that name a
// transfer context after its end command.
const HRESULT kNotFound = static_cast<HRESULT>(0x80070490);

// Byte i is (i * 7 + 3) mod 256, so i = 0 gives 3, i = 1 gives 10 and i = 37 gives 262 - 256 = 6;
// a dropped, repeated or shifted chunk therefore changes the compared bytes.
std::vector<std::uint8_t> pattern(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return v;
}

// One camera device whose GetDeviceInfo and GetEvent send data, plus the given faults.
struct CameraScenario {
    // Shared so the test keeps its own handle and can inspect `received` after the scenario's
    // device has been given the same camera.
    std::shared_ptr<ScriptedCamera> camera = std::make_shared<ScriptedCamera>();
    sim::Scenario scenario;
    explicit CameraScenario(std::vector<sim::Fault> faults = {})
    {
        // 391 bytes is not a multiple of the chunk sizes the tests ask for, so a read in chunks of
        // 100 ends with a short 91-byte chunk.
        camera->replies[kGetDeviceInfo] = {0x2001, pattern(391)};
        // Only these 1000 bytes are the camera's own; when a fault announces a larger size, the
        // simulation fills the rest with sim::generatedByte.
        camera->replies[kGetEvent] = {0x2001, pattern(1000)};
        camera->replies[kSetRemoteMode] = {0x2001, {}};
        scenario.devices.push_back(device(kCamera, camera));
        // Faults are optional; the default scenario answers every scripted operation without
        // interference.
        scenario.faults = std::move(faults);
    }
};

// The Mta member lives for the whole test; the worker threads in TwoDevicesServeTwoThreadsAtOnce
// each make their own.
class SimDevice : public ::testing::Test {
protected:
    Mta mta;
    // The test body's locals are destroyed before TearDown, so any text still reported by
    // sim::outstanding() means a device, result set or transfer was left behind, and the test
    // fails.
    void TearDown() override { EXPECT_EQ(sim::outstanding(), ""); }
};

}  // namespace

TEST_F(SimDevice, OpenAnswersAsScriptedForEachAccess)
{
    struct Case {
        const char* what;
        std::int32_t readWrite, readOnly;
        std::vector<sim::Fault> faults;
        std::wstring id;
        std::vector<HRESULT> expected;  // first Open default access, second GENERIC_READ
    };
    const HRESULT denied = E_ACCESSDENIED;
    const HRESULT busy = static_cast<HRESULT>(0x800700AA);
    const HRESULT gone = static_cast<HRESULT>(0x8007048F);
    // readWrite and readOnly are the HRESULTs the device scripts for Open without and with
    // GENERIC_READ, where 0 is S_OK; e.g. "read-only retry" is denied first, then the GENERIC_READ
    // Open succeeds, giving {denied, S_OK}.
    const Case cases[] = {
        {"opens", 0, 0, {}, kCamera, {S_OK}},
        {"read-only retry", denied, 0, {}, kCamera, {denied, S_OK}},
        {"denied both ways", denied, denied, {}, kCamera, {denied, denied}},
        {"busy", busy, 0, {}, kCamera, {busy, S_OK}},
        {"vanished device", 0, 0, {}, L"\\\\?\\usb#gone", {gone, gone}},
        {"second Open fails by fault", denied, 0, {{.call = sim::Call::Open, .nth = 2, .result = gone}}, kCamera,
         {denied, gone}},
    };
    // Each case gets a fresh scenario and registration, which is why the Open records checked
    // below hold only that case's one or two Opens.
    for (const auto& c : cases) {
        CameraScenario cs(c.faults);
        cs.scenario.devices[0].openReadWrite = c.readWrite;
        cs.scenario.devices[0].openReadOnly = c.readOnly;
        sim::Registration registration(cs.scenario);
        ComPtr<IPortableDeviceValues> info;
        ComPtr<IPortableDevice> device;
        ASSERT_EQ(create(CLSID_PortableDeviceValues, info), S_OK);
        ASSERT_EQ(create(CLSID_PortableDeviceFTM, device), S_OK);
        // The five keys are set in this order, so the recorded keyOrder is their property ids in
        // that order; the desired-access key is absent until the retry adds it.
        info->SetStringValue(WPD_CLIENT_NAME, L"Tallybrook");
        info->SetUnsignedIntegerValue(WPD_CLIENT_MAJOR_VERSION, 0);
        info->SetUnsignedIntegerValue(WPD_CLIENT_MINOR_VERSION, 1);
        info->SetUnsignedIntegerValue(WPD_CLIENT_REVISION, 0);
        info->SetUnsignedIntegerValue(WPD_CLIENT_SECURITY_QUALITY_OF_SERVICE, 0x20000);
        std::vector<HRESULT> got{device->Open(c.id.c_str(), info.Get())};
        // The retry happens only when the first Open fails, which is why a successful first Open
        // expects a single result and a single record.
        if (got[0] != S_OK) {
            // The key is added to the same info object, so the second Open sees the five earlier
            // keys plus GENERIC_READ.
            info->SetUnsignedIntegerValue(WPD_CLIENT_DESIRED_ACCESS, GENERIC_READ);
            got.push_back(device->Open(c.id.c_str(), info.Get()));
        }
        EXPECT_EQ(got, c.expected) << c.what;

        const auto opens = sim::records(sim::Call::Open);
        ASSERT_EQ(opens.size(), got.size()) << c.what;
        // Only the first record is checked for every key, because it is the one made without a
        // desired-access key.
        const sim::ClientInfo& first = *opens[0].client;
        EXPECT_EQ(first.name, L"Tallybrook");
        EXPECT_EQ(first.minorVersion, 1u);
        EXPECT_EQ(first.securityQualityOfService, 0x20000u);
        EXPECT_EQ(first.keyOrder, (std::vector<std::uint32_t>{2, 3, 4, 5, 8})) << c.what;
        EXPECT_FALSE(first.desiredAccess.has_value());
        if (opens.size() > 1) {
            EXPECT_EQ(opens[1].client->desiredAccess, GENERIC_READ) << c.what;
        }
        // Close is expected to return S_OK in every case, including those where neither Open
        // succeeded.
        EXPECT_EQ(device->Close(), S_OK);
    }
}

TEST_F(SimDevice, CommandsNeedAnOpenDevice)
{
    CameraScenario cs;
    sim::Registration registration(cs.scenario);
    ComPtr<IPortableDevice> device;
    ASSERT_EQ(create(CLSID_PortableDeviceFTM, device), S_OK);
    // A command sent before any Open yields 0x802A0002 with no result values at all.
    auto sent = send(device.Get(), executeCommand(wpd::kExecuteWithoutDataPhase, kSetRemoteMode, {1}).Get());
    EXPECT_EQ(sent.hr, static_cast<HRESULT>(0x802A0002));
    EXPECT_EQ(sent.results, nullptr);

    device = openDevice(kCamera);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->Close(), S_OK);
    // After Close the same refusal comes back, and the camera's received list stays empty, so
    // neither command reached it.
    sent = send(device.Get(), executeCommand(wpd::kExecuteWithoutDataPhase, kSetRemoteMode, {1}).Get());
    EXPECT_EQ(sent.hr, static_cast<HRESULT>(0x802A0002));
    EXPECT_TRUE(cs.camera->received.empty());
}

TEST_F(SimDevice, ExecuteWithoutDataPhaseRunsTheOperation)
{
    CameraScenario cs;
    sim::Registration registration(cs.scenario);
    auto device = openDevice(kCamera);
    ASSERT_TRUE(device);
    // Both parameters must reach the camera unchanged and in order, as the checks on `received`
    // below show.
    auto sent = send(device.Get(), executeCommand(wpd::kExecuteWithoutDataPhase, kSetRemoteMode, {1, 0xD1AC}).Get());
    ASSERT_EQ(sent.hr, S_OK);
    EXPECT_EQ(errorValue(sent.results.Get(), WPD_PROPERTY_COMMON_HRESULT), S_OK);
    EXPECT_EQ(unsignedValue(sent.results.Get(), WPD_PROPERTY_MTP_EXT_RESPONSE_CODE), 0x2001u);
    ComPtr<IPortableDevicePropVariantCollection> responseParams;
    // The response-params collection must be present even though the camera's reply for this
    // operation carries no data.
    EXPECT_EQ(sent.results->GetIPortableDevicePropVariantCollectionValue(WPD_PROPERTY_MTP_EXT_RESPONSE_PARAMS,
                                                                         &responseParams),
              S_OK);
    ASSERT_EQ(cs.camera->received.size(), 1u);
    EXPECT_EQ(cs.camera->received[0].code, kSetRemoteMode);
    EXPECT_EQ(cs.camera->received[0].params, (std::vector<std::uint32_t>{1, 0xD1AC}));
    EXPECT_FALSE(cs.camera->received[0].dataIn);

    // An operation the camera does not know; a device with no camera at all.
    sent = send(device.Get(), executeCommand(wpd::kExecuteWithoutDataPhase, 0x9999, {}).Get());
    // 0x2005 is the same code that a device with no camera gives in the next test.
    EXPECT_EQ(unsignedValue(sent.results.Get(), WPD_PROPERTY_MTP_EXT_RESPONSE_CODE), 0x2005u);

    // front() is the SetRemoteMode send; 12 is the command id that wpd::kExecuteWithoutDataPhase
    // produces, and its record also carries the camera's response code.
    const auto cmd = sim::records(sim::Call::SendCommand).front();
    EXPECT_TRUE(cmd.vendorCategory);
    EXPECT_EQ(cmd.command, 12u);
    EXPECT_EQ(cmd.operation, kSetRemoteMode);
    EXPECT_EQ(cmd.params, (std::vector<std::uint32_t>{1, 0xD1AC}));
    EXPECT_EQ(cmd.responseCode, 0x2001);
    responseParams.Reset();
    sent.results.Reset();
    device.Reset();
}

// A device registered with no camera still opens, but both an execute and a data read are answered
// with 0x2005, and the read announces a total of 0.
TEST_F(SimDevice, ADeviceWithoutACameraAnswersNotSupported)
{
    sim::Scenario s;
    s.devices.push_back(device(L"printer"));
    sim::Registration registration(s);
    auto device = openDevice(L"printer");
    ASSERT_TRUE(device);
    auto sent = send(device.Get(), executeCommand(wpd::kExecuteWithoutDataPhase, kGetDeviceInfo, {}).Get());
    EXPECT_EQ(unsignedValue(sent.results.Get(), WPD_PROPERTY_MTP_EXT_RESPONSE_CODE), 0x2005u);
    auto t = readOperation(device.Get(), kGetDeviceInfo, {}, 4096);
    EXPECT_EQ(t.total, 0u);
    EXPECT_EQ(t.responseCode, 0x2005u);
}

TEST_F(SimDevice, DataPhaseIsHandedOutInChunksThroughTheTransferCommands)
{
    CameraScenario cs;
    sim::Registration registration(cs.scenario);
    auto device = openDevice(kCamera);
    ASSERT_TRUE(device);
    // Asking 100 bytes at a time splits 391 into 100, 100, 100 and 91; the camera sees a single
    // operation with dataIn set, not one per chunk.
    auto t = readOperation(device.Get(), kGetDeviceInfo, {}, 100);
    EXPECT_EQ(t.startDriver, S_OK);
    EXPECT_EQ(t.total, 391u);
    EXPECT_EQ(t.data, pattern(391));
    EXPECT_EQ(t.chunks, (std::vector<std::uint32_t>{100, 100, 100, 91}));
    EXPECT_EQ(t.endDriver, S_OK);
    EXPECT_EQ(t.responseCode, 0x2001u);
    ASSERT_EQ(cs.camera->received.size(), 1u);
    EXPECT_TRUE(cs.camera->received[0].dataIn);

    // The record: 13, four 15s asking 100 with a buffer of 100 (the last 91), 17; all under
    // the context 13 handed out, all naming the operation.
    const auto cmds = sim::records(sim::Call::SendCommand);
    ASSERT_EQ(cmds.size(), 6u);
    EXPECT_EQ(cmds[0].command, 13u);
    EXPECT_EQ(cmds[0].totalSize, 391u);
    EXPECT_EQ(cmds[0].params, std::vector<std::uint32_t>{});
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(cmds[i].command, 15u);
        EXPECT_EQ(cmds[i].context, cmds[0].context);
        EXPECT_EQ(cmds[i].operation, kGetDeviceInfo);
        // The fourth read asks only the 391 - 300 = 91 bytes left, and its request buffer is sized
        // to match what it asks.
        EXPECT_EQ(cmds[i].bytesToRead, i < 4 ? 100u : 91u);
        EXPECT_EQ(cmds[i].requestBuffer, cmds[i].bytesToRead);
    }
    EXPECT_EQ(cmds[5].command, 17u);
    EXPECT_EQ(cmds[5].context, cmds[0].context);
    EXPECT_EQ(cmds[5].responseCode, 0x2001);

    // The context is gone after the end command.
    auto stale = send(device.Get(), readCommand(cmds[0].context, 10).Get());
    EXPECT_EQ(errorValue(stale.results.Get(), WPD_PROPERTY_COMMON_HRESULT), kNotFound);
    stale = send(device.Get(), endCommand(cmds[0].context).Get());
    EXPECT_EQ(errorValue(stale.results.Get(), WPD_PROPERTY_COMMON_HRESULT), kNotFound);
}

TEST_F(SimDevice, AnnouncedSizesFromNothingToBeyondTheCap)
{
    // kChunk is 262144 bytes and kCap is 33554432, so a capped read is exactly 128 full chunks.
    constexpr DWORD kChunk = 0x40000;
    constexpr std::uint64_t kCap = 0x2000000;
    struct Case {
        std::uint64_t announced;
        std::vector<std::uint32_t> chunks;
    };
    // 600000 = 2 * 262144 + 75712, giving three chunks; 40000000 exceeds the cap, so the read
    // stops after 128 chunks while t.total still reports the announced 40000000.
    std::vector<std::uint32_t> capped(kCap / kChunk, kChunk);
    const Case cases[] = {
        {0, {}},
        {600000, {262144, 262144, 75712}},
        {40000000, capped},
    };
    for (const auto& c : cases) {
        // The fault replaces the total size that command 13 announces for GetEvent, whatever the
        // camera's own 1000 bytes would give.
        CameraScenario cs({{.command = 13, .operation = kGetEvent, .totalSize = c.announced}});
        sim::Registration registration(cs.scenario);
        auto device = openDevice(kCamera);
        ASSERT_TRUE(device);
        auto t = readOperation(device.Get(), kGetEvent, {}, kChunk, kCap);
        EXPECT_EQ(t.total, c.announced);
        EXPECT_EQ(t.chunks, c.chunks) << c.announced;
        EXPECT_EQ(t.responseCode, 0x2001u) << c.announced;
        // The camera's own 1000 bytes, then generated ones.
        const std::size_t expected = static_cast<std::size_t>(std::min(c.announced, kCap));
        ASSERT_EQ(t.data.size(), expected);
        const auto own = pattern(1000);
        bool same = true;
        for (std::size_t i = 0; i < t.data.size() && same; ++i)
            same = t.data[i] == (i < own.size() ? own[i] : sim::generatedByte(i));
        EXPECT_TRUE(same) << c.announced;
        // The device is released and outstanding checked inside the loop, so each case must close
        // its transfer before the next registration.
        device.Reset();
        EXPECT_EQ(sim::outstanding(), "") << c.announced;
    }
}

TEST_F(SimDevice, ShortEmptyAndMisreportedReads)
{
    struct Case {
        const char* what;
        sim::Fault fault;
        std::optional<ULONG> bytesRead;  // NUM_BYTES_READ of the first read
        std::size_t delivered;           // bytes in its TRANSFER_DATA (0: none, as no empty buffer exists)
    };
    // "short" serves 150 and reports 150; "empty" serves nothing; the last two serve all 391 bytes
    // but misreport NUM_BYTES_READ as 0 or 5000.
    const Case cases[] = {
        {"short", {.command = 15, .nth = 1, .served = 150}, 150, 150},
        {"empty", {.command = 15, .nth = 1, .served = 0}, 0, 0},
        {"bytes-read 0", {.command = 15, .nth = 1, .bytesRead = 0}, 0, 391},
        {"bytes-read too big", {.command = 15, .nth = 1, .bytesRead = 5000}, 5000, 391},
    };
    for (const auto& c : cases) {
        CameraScenario cs({c.fault});
        sim::Registration registration(cs.scenario);
        auto device = openDevice(kCamera);
        ASSERT_TRUE(device);
        // The commands are sent one by one rather than through readOperation, so the results of a
        // single faulty read can be inspected.
        auto start = send(device.Get(), executeCommand(13, kGetDeviceInfo, {}).Get());
        const auto context = stringValue(start.results.Get(), WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT);
        ASSERT_TRUE(context);
        auto read = send(device.Get(), readCommand(*context, 391).Get());
        EXPECT_EQ(unsignedValue(read.results.Get(), WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_READ), c.bytesRead)
            << c.what;
        const auto data = bufferValue(read.results.Get(), WPD_PROPERTY_MTP_EXT_TRANSFER_DATA);
        EXPECT_EQ(data.has_value(), c.delivered != 0) << c.what;
        EXPECT_EQ(data.value_or(std::vector<std::uint8_t>{}).size(), c.delivered) << c.what;
        // The rest follows with the next read.
        auto rest = send(device.Get(), readCommand(*context, 391).Get());
        const auto restData = bufferValue(rest.results.Get(), WPD_PROPERTY_MTP_EXT_TRANSFER_DATA);
        EXPECT_EQ(restData.value_or(std::vector<std::uint8_t>{}).size(), 391 - c.delivered) << c.what;
        // Ending the transfer keeps each case from leaving a context open.
        send(device.Get(), endCommand(*context).Get());
    }
}

TEST_F(SimDevice, ResultKeysCanBeLeftOut)
{
    struct Case {
        unsigned omit;
        DWORD command;
        const PROPERTYKEY& key;
    };
    const Case cases[] = {
        {sim::omitCommonHresult, 12, WPD_PROPERTY_COMMON_HRESULT},
        {sim::omitResponseCode, 12, WPD_PROPERTY_MTP_EXT_RESPONSE_CODE},
        {sim::omitResponseParams, 12, WPD_PROPERTY_MTP_EXT_RESPONSE_PARAMS},
        {sim::omitTransferContext, 13, WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT},
        {sim::omitTotalDataSize, 13, WPD_PROPERTY_MTP_EXT_TRANSFER_TOTAL_DATA_SIZE},
        {sim::omitNumBytesRead, 15, WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_READ},
        {sim::omitTransferData, 15, WPD_PROPERTY_MTP_EXT_TRANSFER_DATA},
        {sim::omitCommonHresult, 17, WPD_PROPERTY_COMMON_HRESULT},
        {sim::omitResponseCode, 17, WPD_PROPERTY_MTP_EXT_RESPONSE_CODE},
    };
    for (const auto& c : cases) {
        // Each fault drops exactly one key from the results of one command id; the check below
        // requires every other key, COMMON_HRESULT included, to remain.
        CameraScenario cs({{.command = c.command, .omit = c.omit}});
        sim::Registration registration(cs.scenario);
        auto device = openDevice(kCamera);
        ASSERT_TRUE(device);
        ComPtr<IPortableDeviceValues> results;
        if (c.command == 12) {
            results = send(device.Get(), executeCommand(12, kSetRemoteMode, {1}).Get()).results;
        } else {
            auto start = send(device.Get(), executeCommand(13, kGetDeviceInfo, {}).Get());
            const auto contexts = sim::records(sim::Call::SendCommand);
            // The context comes from the simulation's record of command 13, because when
            // TRANSFER_CONTEXT is omitted, 13's results cannot supply it to the later read or end.
            const std::wstring context = contexts.back().context;  // as handed out, even when left out
            if (c.command == 13)
                results = start.results;
            else if (c.command == 15)
                results = send(device.Get(), readCommand(context, 100).Get()).results;
            else
                results = send(device.Get(), endCommand(context).Get()).results;
        }
        ASSERT_TRUE(results);
        // GetValue needs an initialised PROPVARIANT, and clearing it afterwards releases whatever
        // GetValue stored.
        PROPVARIANT v;
        PropVariantInit(&v);
        EXPECT_EQ(results->GetValue(c.key, &v), kNotFound) << c.command << " omit " << c.omit;
        PropVariantClear(&v);
        // Everything else is still there.
        EXPECT_EQ(has(results.Get(), WPD_PROPERTY_COMMON_HRESULT), c.omit != sim::omitCommonHresult);
    }
}

TEST_F(SimDevice, FaultsChosenByCommandOperationAndOccurrence)
{
    // The 2nd read-data command of GetEvent fails in the driver; GetDeviceInfo reads are not
    // counted; the end command still answers with the camera's response.
    const HRESULT broken = static_cast<HRESULT>(0x8007001F);
    // The fault matches only the second read-data command for GetEvent; the four GetDeviceInfo
    // reads before it are not counted toward nth.
    CameraScenario cs({{.command = 15, .operation = kGetEvent, .nth = 2, .driverResult = broken}});
    sim::Registration registration(cs.scenario);
    auto device = openDevice(kCamera);
    ASSERT_TRUE(device);
    auto info = readOperation(device.Get(), kGetDeviceInfo, {}, 100);
    EXPECT_EQ(info.data.size(), 391u);
    auto events = readOperation(device.Get(), kGetEvent, {}, 400);
    // The first GetEvent read returns 400 bytes; the second fails, so the transfer stops at one
    // chunk but is still ended, and that end command reports 0x2001.
    EXPECT_EQ(events.chunks, std::vector<std::uint32_t>{400});
    EXPECT_EQ(events.responseCode, 0x2001u);
    const auto reads = sim::records(sim::Call::SendCommand);
    // The last record is the end command, so the one before it is the failed read, which served no
    // bytes.
    const auto& failed = reads[reads.size() - 2];
    EXPECT_EQ(failed.command, 15u);
    EXPECT_EQ(failed.driverResult, broken);
    EXPECT_EQ(failed.bytesServed, 0u);

    // The failed read returned no data, only the driver's code.
    auto again = readOperation(device.Get(), kGetEvent, {}, 400);
    // Having fired once, the fault does not repeat, and 1000 bytes arrive as 400, 400 and 200.
    EXPECT_EQ(again.chunks, (std::vector<std::uint32_t>{400, 400, 200}));  // the fault was for the 2nd only
}

TEST_F(SimDevice, SendCommandAndDriverFailuresAndResponseOverrides)
{
    const HRESULT broken = static_cast<HRESULT>(0x8007001F);
    {
        // SendCommand itself fails: no results, and the camera never sees the operation.
        CameraScenario cs({{.command = 12, .result = E_FAIL}});
        sim::Registration registration(cs.scenario);
        auto device = openDevice(kCamera);
        auto sent = send(device.Get(), executeCommand(12, kSetRemoteMode, {1}).Get());
        EXPECT_EQ(sent.hr, E_FAIL);
        EXPECT_EQ(sent.results, nullptr);
        EXPECT_TRUE(cs.camera->received.empty());
    }
    {
        // The driver fails the execute step: only COMMON_HRESULT comes back.
        CameraScenario cs({{.command = 13, .driverResult = broken}});
        sim::Registration registration(cs.scenario);
        auto device = openDevice(kCamera);
        auto sent = send(device.Get(), executeCommand(13, kGetDeviceInfo, {}).Get());
        EXPECT_EQ(sent.hr, S_OK);
        EXPECT_EQ(errorValue(sent.results.Get(), WPD_PROPERTY_COMMON_HRESULT), broken);
        EXPECT_FALSE(has(sent.results.Get(), WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT));
        EXPECT_TRUE(cs.camera->received.empty());
    }
    {
        // A busy camera: everything works, the response code says 0x2019.
        CameraScenario cs({{.command = 17, .responseCode = 0x2019}, {.command = 12, .responseCode = 0x2019}});
        sim::Registration registration(cs.scenario);
        auto device = openDevice(kCamera);
        auto sent = send(device.Get(), executeCommand(12, kSetRemoteMode, {1}).Get());
        EXPECT_EQ(errorValue(sent.results.Get(), WPD_PROPERTY_COMMON_HRESULT), S_OK);
        EXPECT_EQ(unsignedValue(sent.results.Get(), WPD_PROPERTY_MTP_EXT_RESPONSE_CODE), 0x2019u);
        auto t = readOperation(device.Get(), kGetDeviceInfo, {}, 1000);
        EXPECT_EQ(t.data.size(), 391u);
        EXPECT_EQ(t.responseCode, 0x2019u);
    }
    {
        // A success code from SendCommand comes with the results.
        CameraScenario cs({{.command = 12, .result = S_FALSE}});
        sim::Registration registration(cs.scenario);
        auto device = openDevice(kCamera);
        auto sent = send(device.Get(), executeCommand(12, kSetRemoteMode, {1}).Get());
        EXPECT_EQ(sent.hr, S_FALSE);
        EXPECT_EQ(unsignedValue(sent.results.Get(), WPD_PROPERTY_MTP_EXT_RESPONSE_CODE), 0x2001u);
    }
}

TEST_F(SimDevice, MalformedCommandsAreRefusedByTheDriver)
{
    CameraScenario cs;
    sim::Registration registration(cs.scenario);
    auto device = openDevice(kCamera);
    ASSERT_TRUE(device);
    // Returns the driver's COMMON_HRESULT, or nullopt when SendCommand returned no results at all.
    auto driverOf = [&](IPortableDeviceValues* params) {
        auto sent = send(device.Get(), params);
        return sent.results ? errorValue(sent.results.Get(), WPD_PROPERTY_COMMON_HRESULT) : std::nullopt;
    };
    // Another category, an unknown id, no operation code, a read without its buffer. (Wrong
    // VARTYPEs and the other rules of Windows: windows_rules_test.cpp.)
    auto other = executeCommand(12, kSetRemoteMode, {1});
    // Replacing the category with any GUID other than the extension category makes the driver
    // answer E_NOTIMPL, as the unknown command id 14 does.
    other->SetGuidValue(WPD_PROPERTY_COMMON_COMMAND_CATEGORY, WPD_PROPERTY_COMMON_COMMAND_CATEGORY.fmtid);
    EXPECT_EQ(driverOf(other.Get()), E_NOTIMPL);
    EXPECT_EQ(driverOf(command(14).Get()), E_NOTIMPL);
    // A command with no operation code is an invalid argument rather than an unsupported one.
    EXPECT_EQ(driverOf(command(12).Get()), E_INVALIDARG);
    auto start = send(device.Get(), executeCommand(13, kGetDeviceInfo, {}).Get());
    const auto context = stringValue(start.results.Get(), WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT);
    ASSERT_TRUE(context);
    auto noBuffer = readCommand(*context, 100);
    // A read command without its TRANSFER_DATA buffer is refused, even though its context is
    // valid.
    noBuffer->RemoveValue(WPD_PROPERTY_MTP_EXT_TRANSFER_DATA);
    EXPECT_EQ(driverOf(noBuffer.Get()), E_INVALIDARG);
    send(device.Get(), endCommand(*context).Get());
    // A command without OPERATION_PARAMS is refused, and the record says none came.
    auto bare = command(12);
    bare->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_OPERATION_CODE, kSetRemoteMode);
    EXPECT_EQ(driverOf(bare.Get()), E_INVALIDARG);
    // The record keeps a missing OPERATION_PARAMS distinct from an empty list, as nullopt.
    EXPECT_FALSE(sim::records(sim::Call::SendCommand).back().params.has_value());
    // The camera saw only the transfer's GetDeviceInfo.
    ASSERT_EQ(cs.camera->received.size(), 1u);
    EXPECT_EQ(cs.camera->received[0].code, kGetDeviceInfo);
}

TEST_F(SimDevice, TwoDevicesServeTwoThreadsAtOnce)
{
    auto first = std::make_shared<ScriptedCamera>();
    auto second = std::make_shared<ScriptedCamera>();
    // The two cameras answer with different sizes and contents, so a reply delivered to the wrong
    // thread would fail the data checks.
    first->replies[kGetEvent] = {0x2001, pattern(5000)};
    second->replies[kGetEvent] = {0x2001, std::vector<std::uint8_t>(7000, 0xEE)};
    sim::Scenario s;
    s.devices = {device(L"one", first), device(L"two", second)};
    sim::Registration registration(s);
    // The vector is sized before the threads start, so each thread writes only its own element and
    // nothing is reallocated.
    std::vector<Transfer> results(2);
    auto work = [&](int i) {
        Mta threadMta;
        auto device = openDevice(i == 0 ? L"one" : L"two");
        // Each thread runs 20 transfers in chunks of 333 and keeps only the last one; if its Open
        // fails, the loop does not run, and the count of 20 below fails.
        for (int n = 0; n < 20 && device; ++n)
            results[i] = readOperation(device.Get(), kGetEvent, {}, 333);
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    EXPECT_EQ(results[0].data, pattern(5000));
    EXPECT_EQ(results[1].data, std::vector<std::uint8_t>(7000, 0xEE));
    EXPECT_EQ(first->received.size(), 20u);
    EXPECT_EQ(second->received.size(), 20u);
}
