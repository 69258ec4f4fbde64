// CAPI2032.dll: the adapter library of the line simulator. It exports the
// ten CAPI 2.0 functions and carries each call over the adapter link
// (adapterwire.h) to the simulator process.
//
// The simulator is found from the environment variable ONDEL_LINESIM
// ("address:port"), else from capi2032.ini next to the library
// ([linesim] address=address:port), else at 127.0.0.1:5041. Only numeric
// loopback addresses are taken.
//
// Messages: CAPI_GET_MESSAGE fetches every message queued for the
// application in one exchange with the simulator and hands them out one per
// call; CAPI_WAIT_FOR_SIGNAL returns at once while any of them is left.
//
// Buffers: the message that CAPI_GET_MESSAGE hands out stays valid until the
// application's next CAPI_GET_MESSAGE; the data of a DATA_B3_IND stay valid
// until the application answers it with DATA_B3_RESP (per application
// maxBDataBlocks buffers of maxBDataLen bytes). In 64-bit builds DATA_B3_REQ
// and DATA_B3_IND carry their data pointer in the 64-bit field at offset 22
// (total length 30, the 32-bit field 0).
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "adapterwire.h"
#include "linesimcore.h"
#include "linesock.h"

using namespace linesim;
using namespace linesim::adapterwire;

namespace {

constexpr uint16_t kDefaultPort = 5041;
constexpr int kConnectTimeoutMs = 2000;
constexpr uint8_t kDataB3 = 0x86;
constexpr uint8_t kReq = 0x80;
constexpr uint8_t kInd = 0x82;
constexpr uint8_t kResp = 0x83;
#ifdef _WIN64
constexpr size_t kDataB3Length = 30;
#else
constexpr size_t kDataB3Length = 22;
#endif
// Buffers kept ready per application are bounded whatever is registered.
constexpr uint32_t kMaxPreparedBlocks = 64;

HMODULE ThisModule = nullptr;

uint16_t Get16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void Put16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// ---- the link ----------------------------------------------------------------------------

// Where the simulator listens: read afresh for every new connection.
bool FindSimulator(uint32_t *address, uint16_t *port) {
    char text[128];
    DWORD n = GetEnvironmentVariableA("ONDEL_LINESIM", text, sizeof(text));
    if (n > 0 && n < sizeof(text))
        return ParseEndpoint(text, address, port) && IsLoopback(*address);
    char path[MAX_PATH + 32];
    DWORD len = GetModuleFileNameA(ThisModule, path, MAX_PATH);
    if (len > 0 && len < MAX_PATH) {
        std::string ini(path, len);
        size_t slash = ini.find_last_of("\\/");
        ini = (slash == std::string::npos ? std::string() : ini.substr(0, slash + 1)) + "capi2032.ini";
        if (GetFileAttributesA(ini.c_str()) != INVALID_FILE_ATTRIBUTES) {
            text[0] = 0;
            GetPrivateProfileStringA("linesim", "address", "", text, sizeof(text), ini.c_str());
            return ParseEndpoint(text, address, port) && IsLoopback(*address);
        }
    }
    *address = 0x7F000001;
    *port = kDefaultPort;
    return true;
}

// Connections to the simulator: each call borrows one for its request and
// answer, so that a blocked CAPI_WAIT_FOR_SIGNAL holds up no other call.
class Link {
public:
    Link() {
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        session_ = (uint64_t(GetCurrentProcessId()) << 32) ^ uint64_t(counter.QuadPart) ^ uint64_t(GetTickCount());
    }

    // Sends a request and reads its answer (without the length, with the
    // operation byte). False when the simulator cannot be reached.
    bool Call(const std::vector<uint8_t> &request, std::vector<uint8_t> *answer) {
        for (int attempt = 0; attempt < 3; attempt++) {
            bool fresh = false;
            SocketHandle s = Borrow(&fresh);
            if (s == kNoSocket)
                return false;
            if (Exchange(s, request, answer)) {
                GiveBack(s);
                return true;
            }
            CloseSocket(s);
            if (fresh)
                return false;
            // A kept connection ended meanwhile (the simulator closed the
            // links or was restarted): the others went with it. Once more on
            // a new one.
            CloseAll();
        }
        return false;
    }

    void CloseAll() {
        std::lock_guard<std::mutex> hold(mu_);
        for (SocketHandle s : idle_)
            CloseSocket(s);
        idle_.clear();
    }

private:
    SocketHandle Borrow(bool *fresh) {
        {
            std::lock_guard<std::mutex> hold(mu_);
            if (!idle_.empty()) {
                SocketHandle s = idle_.back();
                idle_.pop_back();
                *fresh = false;
                return s;
            }
        }
        *fresh = true;
        if (!NetStartup())
            return kNoSocket;
        uint32_t address = 0;
        uint16_t port = 0;
        if (!FindSimulator(&address, &port))
            return kNoSocket;
        SocketHandle s = TcpConnect(address, port, kConnectTimeoutMs);
        if (s == kNoSocket)
            return kNoSocket;
        std::vector<uint8_t> answer;
        Writer hello(kHello);
        hello.U32(kVersion).U64(session_);
        if (!Exchange(s, hello.Frame(), &answer) || answer.size() != 3 || Get16(&answer[1]) != 0) {
            CloseSocket(s);
            return kNoSocket;
        }
        return s;
    }

    void GiveBack(SocketHandle s) {
        std::lock_guard<std::mutex> hold(mu_);
        idle_.push_back(s);
    }

    static bool Exchange(SocketHandle s, const std::vector<uint8_t> &request, std::vector<uint8_t> *answer) {
        if (!SendAll(s, request.data(), request.size()))
            return false;
        uint8_t lengthBytes[4];
        if (!RecvExact(s, lengthBytes, 4, -1, nullptr))
            return false;
        uint32_t length = Get32(lengthBytes);
        if (length == 0 || length > kMaxFrame)
            return false;
        answer->resize(length);
        if (!RecvExact(s, answer->data(), length, 10000, nullptr))
            return false;
        return (*answer)[0] == (request[4] | kAnswer);
    }

    std::mutex mu_;
    std::vector<SocketHandle> idle_;
    uint64_t session_;
};

Link &TheLink() {
    static Link *link = new Link;  // lives until the process ends
    return *link;
}

// ---- applications ----------------------------------------------------------------------

struct Block {
    std::vector<uint8_t> bytes;
    bool used = false;
    uint32_t ncci = 0;
    uint16_t handle = 0;
};

// A message fetched from the simulator and not yet handed out, or (info not
// 0) the result that follows the messages fetched with it.
struct Fetched {
    uint16_t info = 0;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> data;
};

struct Application {
    std::mutex mu;
    std::deque<Fetched> fetched;  // in the order the simulator gave them
    std::vector<uint8_t> held;  // the message last handed out
    uint32_t blockLength = 0;
    std::vector<std::unique_ptr<Block>> blocks;
};

std::mutex AppsLock;
std::map<uint16_t, std::shared_ptr<Application>> &Apps() {
    static auto *apps = new std::map<uint16_t, std::shared_ptr<Application>>;
    return *apps;
}

std::shared_ptr<Application> FindApp(DWORD applId) {
    std::lock_guard<std::mutex> hold(AppsLock);
    auto it = Apps().find(uint16_t(applId));
    if (applId > 0xFFFF || it == Apps().end())
        return nullptr;
    return it->second;
}

// A buffer for the data of one DATA_B3_IND: a free one of the application's
// blocks, or one more when the controller sent more than were registered.
Block *TakeBlock(Application &app, uint32_t ncci, uint16_t handle, const std::vector<uint8_t> &data) {
    Block *free = nullptr;
    for (auto &b : app.blocks) {
        if (b->used && b->ncci == ncci && b->handle == handle) {
            free = b.get();  // the same handle again: the old data are done with
            break;
        }
        if (!b->used && !free)
            free = b.get();
    }
    if (!free) {
        app.blocks.push_back(std::make_unique<Block>());
        free = app.blocks.back().get();
    }
    if (free->bytes.size() < data.size())
        free->bytes.resize(data.size());
    if (!data.empty())
        memcpy(free->bytes.data(), data.data(), data.size());
    free->used = true;
    free->ncci = ncci;
    free->handle = handle;
    return free;
}

void FreeBlock(Application &app, uint32_t ncci, uint16_t handle) {
    for (auto &b : app.blocks)
        if (b->used && b->ncci == ncci && b->handle == handle)
            b->used = false;
}

std::string TextCall(uint8_t op) {
    std::vector<uint8_t> answer;
    Writer request(op);
    request.U32(0);
    if (!TheLink().Call(request.Frame(), &answer))
        return std::string();
    Reader in(answer.data() + 1, answer.size() - 1);
    std::string text = in.Text();
    return in.Ok() ? text : std::string();
}

void CopyText(char *buffer, const std::string &text, size_t max) {
    size_t n = text.size() < max ? text.size() : max;
    memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

// Hands the first fetched message to the application (app.mu held): its
// data block into a buffer of the application, the message in the layout
// of this build, valid until the next get. A result in the line instead of a
// message is returned as it is.
DWORD HandOut(Application &app, LPVOID *ppCAPIMessage) {
    Fetched f = std::move(app.fetched.front());
    app.fetched.pop_front();
    if (f.info != 0)
        return f.info;
    std::vector<uint8_t> &bytes = f.bytes;
    const std::vector<uint8_t> &data = f.data;
    if (bytes[4] == kDataB3 && bytes[5] == kInd && bytes.size() >= 22) {
        Block *block = TakeBlock(app, Get32(&bytes[8]), Get16(&bytes[18]), data);
        uint8_t *pointer = data.empty() ? nullptr : block->bytes.data();
        bytes.resize(kDataB3Length);
        Put16(&bytes[0], uint16_t(kDataB3Length));
        Put16(&bytes[16], uint16_t(data.size()));
#ifdef _WIN64
        memset(&bytes[12], 0, 4);
        uint64_t value = uint64_t(uintptr_t(pointer));
        memcpy(&bytes[22], &value, sizeof(value));
#else
        uint32_t value = uint32_t(uintptr_t(pointer));
        memcpy(&bytes[12], &value, sizeof(value));
#endif
    }
    app.held.swap(bytes);
    *ppCAPIMessage = app.held.data();
    return 0;
}

}  // namespace

extern "C" {

DWORD APIENTRY CAPI_INSTALLED(void) {
    std::vector<uint8_t> answer;
    Writer request(kInstalled);
    if (!TheLink().Call(request.Frame(), &answer) || answer.size() != 3)
        return info::kNotInstalled;
    return Get16(&answer[1]);
}

DWORD APIENTRY CAPI_REGISTER(DWORD MessageBufferSize, DWORD maxLogicalConnection, DWORD maxBDataBlocks,
                             DWORD maxBDataLen, DWORD *pApplID) {
    if (!pApplID)
        return info::kOsResourceError;
    *pApplID = 0;
    std::vector<uint8_t> answer;
    Writer request(kRegister);
    request.U32(MessageBufferSize).U32(maxLogicalConnection).U32(maxBDataBlocks).U32(maxBDataLen);
    if (!TheLink().Call(request.Frame(), &answer) || answer.size() != 5)
        return info::kNotInstalled;
    uint16_t info = Get16(&answer[1]);
    uint16_t applId = Get16(&answer[3]);
    if (info != 0)
        return info;
    auto app = std::make_shared<Application>();
    app->blockLength = maxBDataLen;
    uint32_t prepared = maxBDataBlocks < kMaxPreparedBlocks ? maxBDataBlocks : kMaxPreparedBlocks;
    for (uint32_t i = 0; i < prepared; i++) {
        app->blocks.push_back(std::make_unique<Block>());
        app->blocks.back()->bytes.resize(maxBDataLen <= 0xFFFF ? maxBDataLen : 0xFFFF);
    }
    {
        std::lock_guard<std::mutex> hold(AppsLock);
        Apps()[applId] = app;
    }
    *pApplID = applId;
    return 0;
}

DWORD APIENTRY CAPI_RELEASE(DWORD ApplID) {
    if (ApplID == 0 || ApplID > 0xFFFF)
        return info::kIllegalApplication;
    std::vector<uint8_t> answer;
    Writer request(kRelease);
    request.U16(uint16_t(ApplID));
    bool reached = TheLink().Call(request.Frame(), &answer) && answer.size() == 3;
    {
        std::lock_guard<std::mutex> hold(AppsLock);
        Apps().erase(uint16_t(ApplID));
    }
    return reached ? Get16(&answer[1]) : info::kIllegalApplication;
}

DWORD APIENTRY CAPI_PUT_MESSAGE(DWORD ApplID, LPVOID pCAPIMessage) {
    auto app = FindApp(ApplID);
    if (!app)
        return info::kIllegalApplication;
    if (!pCAPIMessage)
        return info::kIllegalCommand;
    const uint8_t *msg = static_cast<const uint8_t *>(pCAPIMessage);
    size_t length = Get16(msg);
    if (length < 12)
        return info::kIllegalCommand;
    std::vector<uint8_t> bytes(msg, msg + length);
    std::vector<uint8_t> data;
    if (msg[4] == kDataB3 && msg[5] == kReq) {
        // The core takes the 32-bit layout: 22 bytes, the data apart.
        if (length < kDataB3Length)
            return info::kIllegalCommand;
        size_t dataLength = Get16(msg + 16);
#ifdef _WIN64
        uint64_t pointer;
        memcpy(&pointer, msg + 22, sizeof(pointer));
#else
        uint32_t pointer = Get32(msg + 12);
#endif
        if (dataLength > 0 && pointer == 0)
            return info::kIllegalCommand;
        if (dataLength > 0) {
            const uint8_t *p = reinterpret_cast<const uint8_t *>(uintptr_t(pointer));
            data.assign(p, p + dataLength);
        }
        bytes.resize(22);
        Put16(&bytes[0], 22);
        memset(&bytes[12], 0, 4);
    } else if (msg[4] == kDataB3 && msg[5] == kResp && length >= 14) {
        std::lock_guard<std::mutex> hold(app->mu);
        FreeBlock(*app, Get32(msg + 8), Get16(msg + 12));
    }
    std::vector<uint8_t> answer;
    Writer request(kPut);
    request.U16(uint16_t(ApplID)).Bytes(bytes).Bytes(data);
    if (!TheLink().Call(request.Frame(), &answer) || answer.size() != 3)
        return info::kIllegalApplication;
    return Get16(&answer[1]);
}

DWORD APIENTRY CAPI_GET_MESSAGE(DWORD ApplID, LPVOID *ppCAPIMessage) {
    auto app = FindApp(ApplID);
    if (!app)
        return info::kIllegalApplication;
    if (!ppCAPIMessage)
        return info::kOsResourceError;
    {
        std::lock_guard<std::mutex> hold(app->mu);
        if (!app->fetched.empty())
            return HandOut(*app, ppCAPIMessage);
    }
    std::vector<uint8_t> answer;
    Writer request(kGet);
    request.U16(uint16_t(ApplID));
    if (!TheLink().Call(request.Frame(), &answer))
        return info::kIllegalApplication;
    Reader in(answer.data() + 1, answer.size() - 1);
    uint16_t info = in.U16();
    uint32_t count = in.U32();
    std::deque<Fetched> batch;
    for (uint32_t i = 0; i < count && in.Ok(); i++) {
        Fetched f;
        f.bytes = in.Bytes();
        f.data = in.Bytes();
        if (f.bytes.size() < 8)
            return info::kOsResourceError;
        batch.push_back(std::move(f));
    }
    if (!in.Ok() || !in.AtEnd() || count > kBatchMessages)
        return info::kOsResourceError;
    if (batch.empty())
        return info != 0 ? info : info::kQueueEmpty;
    if (info != 0 && info != info::kQueueEmpty) {
        Fetched result;
        result.info = info;
        batch.push_back(std::move(result));
    }
    std::lock_guard<std::mutex> hold(app->mu);
    for (Fetched &f : batch)
        app->fetched.push_back(std::move(f));
    return HandOut(*app, ppCAPIMessage);
}

DWORD APIENTRY CAPI_WAIT_FOR_SIGNAL(DWORD ApplID) {
    auto app = FindApp(ApplID);
    if (!app)
        return info::kIllegalApplication;
    {
        // Messages fetched with an earlier one wait here already.
        std::lock_guard<std::mutex> hold(app->mu);
        if (!app->fetched.empty())
            return 0;
    }
    std::vector<uint8_t> answer;
    Writer request(kWait);
    request.U16(uint16_t(ApplID));
    if (!TheLink().Call(request.Frame(), &answer) || answer.size() != 3)
        return info::kIllegalApplication;
    return Get16(&answer[1]);
}

DWORD APIENTRY CAPI_GET_MANUFACTURER(char *SzBuffer) {
    if (!SzBuffer)
        return info::kOsResourceError;
    CopyText(SzBuffer, TextCall(kManufacturer), 63);
    return 0;
}

DWORD APIENTRY CAPI_GET_VERSION(DWORD *pCAPIMajor, DWORD *pCAPIMinor, DWORD *pManufacturerMajor,
                                DWORD *pManufacturerMinor) {
    std::vector<uint8_t> answer;
    Writer request(kVersionOp);
    request.U32(0);
    if (!TheLink().Call(request.Frame(), &answer) || answer.size() != 17)
        return info::kNotInstalled;
    Reader in(answer.data() + 1, answer.size() - 1);
    DWORD v[4];
    for (DWORD &x : v)
        x = in.U32();
    if (pCAPIMajor)
        *pCAPIMajor = v[0];
    if (pCAPIMinor)
        *pCAPIMinor = v[1];
    if (pManufacturerMajor)
        *pManufacturerMajor = v[2];
    if (pManufacturerMinor)
        *pManufacturerMinor = v[3];
    return 0;
}

DWORD APIENTRY CAPI_GET_SERIAL_NUMBER(char *SzBuffer) {
    if (!SzBuffer)
        return info::kOsResourceError;
    CopyText(SzBuffer, TextCall(kSerial), 7);
    return 0;
}

DWORD APIENTRY CAPI_GET_PROFILE(LPVOID SzBuffer, DWORD CtrlNr) {
    if (!SzBuffer)
        return info::kOsResourceError;
    std::vector<uint8_t> answer;
    Writer request(kProfile);
    request.U32(CtrlNr);
    if (!TheLink().Call(request.Frame(), &answer) || answer.size() != 1 + 2 + 64)
        return info::kNotInstalled;
    uint16_t info = Get16(&answer[1]);
    memcpy(SzBuffer, &answer[3], 64);
    return info;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        ThisModule = instance;
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        // Unloaded while the process goes on: the simulator releases what
        // this library registered when its connections close.
        TheLink().CloseAll();
    }
    return TRUE;
}

}  // extern "C"
