// The line simulator's controller and exchange core.
//
// It plays a CAPI 2.0 controller and the exchange behind it: applications,
// message queues, LISTEN/CONNECT/B3/DATA_B3/DISCONNECT/FACILITY and the
// media on the B channels. The front ends (adapter library link, router
// service) carry messages to and from it; a scenario language scripts it.
// The core uses only the C++ standard library.
#ifndef LINESIM_CORE_LINESIMCORE_H
#define LINESIM_CORE_LINESIMCORE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace linesim {

// One CAPI message as it crosses a front end: the message bytes in the
// standard 32-bit layout (DATA_B3_REQ/IND: the 22-byte form, Data field 0)
// and, for DATA_B3_REQ/IND, its data block apart.
struct CapiMessage {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> data;
};

// CAPI 2.0 info values the core answers with.
namespace info {
constexpr uint16_t kOk = 0x0000;
constexpr uint16_t kNcpiIgnored = 0x0001;
constexpr uint16_t kFlagsIgnored = 0x0002;
constexpr uint16_t kAlertAlreadySent = 0x0003;
constexpr uint16_t kTooManyApplications = 0x1001;
constexpr uint16_t kLogicalBlockSizeTooSmall = 0x1002;
constexpr uint16_t kBufferExceeds64k = 0x1003;
constexpr uint16_t kMessageBufferTooSmall = 0x1004;
constexpr uint16_t kMaxLogicalConnectionsNotSupported = 0x1005;
constexpr uint16_t kRegisterBusy = 0x1007;
constexpr uint16_t kOsResourceError = 0x1008;
constexpr uint16_t kNotInstalled = 0x1009;
constexpr uint16_t kIllegalApplication = 0x1101;
constexpr uint16_t kIllegalCommand = 0x1102;
constexpr uint16_t kQueueFull = 0x1103;
constexpr uint16_t kQueueEmpty = 0x1104;
constexpr uint16_t kQueueOverflow = 0x1105;
constexpr uint16_t kUnknownNotificationParameter = 0x1106;
constexpr uint16_t kMessageNotSupportedInState = 0x2001;
constexpr uint16_t kIllegalIdentifier = 0x2002;
constexpr uint16_t kOutOfPlci = 0x2003;
constexpr uint16_t kOutOfNcci = 0x2004;
constexpr uint16_t kOutOfListen = 0x2005;
constexpr uint16_t kIllegalMessageParameterCoding = 0x2007;
constexpr uint16_t kB1NotSupported = 0x3001;
constexpr uint16_t kB2NotSupported = 0x3002;
constexpr uint16_t kB3NotSupported = 0x3003;
constexpr uint16_t kB1ParameterNotSupported = 0x3004;
constexpr uint16_t kB2ParameterNotSupported = 0x3005;
constexpr uint16_t kB3ParameterNotSupported = 0x3006;
constexpr uint16_t kBProtocolCombinationNotSupported = 0x3007;
constexpr uint16_t kNcpiNotSupported = 0x3008;
constexpr uint16_t kCipUnknown = 0x3009;
constexpr uint16_t kFlagsNotSupported = 0x300A;
constexpr uint16_t kFacilityNotSupported = 0x300B;
constexpr uint16_t kDataLengthNotSupported = 0x300C;
constexpr uint16_t kResetNotSupported = 0x300D;
constexpr uint16_t kSupplementaryServiceNotSupported = 0x300E;
}  // namespace info

class CoreImpl;

class Core {
public:
    Core();
    ~Core();
    Core(const Core &) = delete;
    Core &operator=(const Core &) = delete;

    // The ten functions, front-end neutral; all thread-safe. Return CAPI info values.
    uint16_t Register(uint32_t messageBufferSize, uint32_t maxLogicalConnection,
                      uint32_t maxBDataBlocks, uint32_t maxBDataLen, uint16_t *applId);
    uint16_t Release(uint16_t applId);
    uint16_t PutMessage(uint16_t applId, const CapiMessage &msg);
    uint16_t GetMessage(uint16_t applId, CapiMessage *msg);          // 0x1104 when empty
    // Blocks until a message is queued for applId (true), or the application is
    // released / timeoutMs (-1: no limit) passes (false).
    bool WaitForSignal(uint16_t applId, int timeoutMs);
    // Called from core threads whenever a message is queued for an application
    // (the router front end pushes it; the adapter link wakes its waiter).
    void SetQueueListener(std::function<void(uint16_t applId)> listener);
    std::string Manufacturer(uint32_t controller);                   // at most 63 bytes
    void Version(uint32_t controller, uint32_t version[4]);          // CAPI major, minor, manufacturer major, minor
    std::string SerialNumber(uint32_t controller);                   // at most 7 digits
    uint16_t Profile(uint32_t controller, uint8_t profile[64]);      // controller 0: only the number of controllers
    uint16_t Installed();                                            // 0 when installed
    // One line of the scenario language; returns the answer text (first line
    // "OK ..." or "ERR ..."; queries return data lines). Front-end commands are
    // not seen here.
    std::string Command(const std::string &line);
    // Readable trace of every CAPI message exchanged (when switched on by a command).
    std::string TakeTrace();

    // Scenario files are read relative to this folder (empty: the current one).
    void SetBaseFolder(const std::string &folder);

private:
    std::unique_ptr<CoreImpl> impl_;
};

}  // namespace linesim

#endif
