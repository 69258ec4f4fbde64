// The router transport against the line simulator's router service: the
// real linesim process on its own loopback address (127.0.0.41, port 5031;
// its probe answer on a port the system chose, as Wine binds a datagram
// socket to every address of its port) answers the probe, registers, hands
// out its profile, confirms a listen and offers a call through the
// transport's one connection.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "logcapture.h"
#include "merrow/isdnfribo.h"

namespace {

// Runs a real simulator process and drives the router transport against it from one test.
// SIMULATOR starts the process, learns its ports from a file the process writes, and then sends it
// text commands over a TCP control connection. The transport is pointed at the simulator's router
// address and probe port, so settings must be applied before the probe, and registration must
// succeed before messages are exchanged. Next turns the transport's polled messages into byte
// vectors that the test compares field by field.
typedef std::vector<unsigned char> BYTES;

const char *const kRouter = "127.0.0.41";

// A file that does not exist yet gives an empty string, so the polling in Start handles it like
// one still being written.
std::string ReadFile(const std::string &name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The simulator process with its control connection.
class SIMULATOR {
public:
    // A failed ASSERT returns from the test body at once; the destructor still ends the process
    // then.
    ~SIMULATOR() { Stop(); }

    // Returns true only once the control connection stands. On false the log may tell why, which
    // is why the test prints Log().
    bool Start() {
        char folder[MAX_PATH];
        GetCurrentDirectoryA(sizeof(folder), folder);
        PortFile = std::string(folder) + "\\fribo_linesim_ports.txt";
        LogFile = std::string(folder) + "\\fribo_linesim.log";
        // A port file left by an earlier run would satisfy the polling below with dead ports.
        DeleteFileA(PortFile.c_str());
        std::string cmd = std::string("\"") + LINESIM_EXE + "\" --control-port 0 --adapter-port 0 --router-address " +
                          kRouter + " --router-port 5031 --probe-port 0 --portfile \"" + PortFile + "\"";
        // The TRUE makes the log handle inheritable; together with the inherit flag of
        // CreateProcessA it lets the child write to it.
        SECURITY_ATTRIBUTES sa = {sizeof(sa), NULL, TRUE};
        // Sharing for read and write lets Log() open the file while the simulator still holds it.
        HANDLE log = CreateFileA(LogFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        STARTUPINFOA si;
        memset(&si, 0, sizeof(si));
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = log;
        si.hStdError = log;
        // CreateProcessA takes a non-const command line, so it gets a writable copy with its own
        // terminating zero.
        std::vector<char> line(cmd.begin(), cmd.end());
        line.push_back(0);
        BOOL ok = CreateProcessA(NULL, line.data(), NULL, NULL, TRUE, CREATE_NO_WINDOW, NULL, NULL, &si, &Process);
        // The child has its own inherited handle; this one is no longer needed whether or not the
        // start succeeded.
        CloseHandle(log);
        if (!ok)
            return false;
        // Set before the ports are known, so that Stop also ends a process whose start fails
        // further down.
        Started = true;
        // 200 tries of 50 ms give the simulator about 10 s to write its ports.
        for (int i = 0; i < 200; i++) {
            std::string ports = ReadFile(PortFile);
            size_t at = ports.find("control=");
            size_t probe = ports.find("probe=");
            // The line end after "probe=" shows the number is whole: "probe=50" might be the
            // beginning of "probe=50321".
            if (at != std::string::npos && probe != std::string::npos && ports.find('\n', probe) != std::string::npos) {
                ControlPort = atoi(ports.c_str() + at + 8);
                ProbePort = atoi(ports.c_str() + probe + 6);
                break;
            }
            Sleep(50);
        }
        if (ControlPort <= 0)
            return false;
        Control = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in to;
        memset(&to, 0, sizeof(to));
        to.sin_family = AF_INET;
        to.sin_port = htons((u_short)ControlPort);
        to.sin_addr.s_addr = inet_addr("127.0.0.1");
        return connect(Control, (sockaddr *)&to, sizeof(to)) == 0;
    }

    // One command; its answer lines up to the closing ".".
    std::string Command(const std::string &text) {
        std::string line = text + "\n";
        send(Control, line.data(), (int)line.size(), 0);
        std::string answer;
        auto t0 = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10)) {
            // The closing "." must stand on a line of its own, either as the whole answer or after
            // a line break, with LF or CRLF. A dot inside a line does not end the answer.
            if (answer == ".\n" || answer == ".\r\n" || (answer.size() >= 3 && answer.find("\n.\n") != std::string::npos) ||
                answer.find("\n.\r\n") != std::string::npos)
                break;
            fd_set rs;
            FD_ZERO(&rs);
            FD_SET(Control, &rs);
            timeval tv = {0, 100000};
            // After 100 ms without data the loop turns again, so a silent simulator cannot hold it
            // past the 10 s limit.
            if (select(0, &rs, NULL, NULL, &tv) != 1)
                continue;
            // Reading single bytes leaves anything after the closing line in the socket.
            char c;
            // A closed or failed connection ends the wait; the caller gets what had arrived.
            if (recv(Control, &c, 1, 0) != 1)
                break;
            answer += c;
        }
        return answer;
    }

    // May be called repeatedly: Started makes the second call, from the destructor, do nothing.
    // Asks the process to quit, and terminates it if it is still running after 10 s.
    void Stop() {
        if (!Started)
            return;
        if (Control != INVALID_SOCKET) {
            Command("quit");
            closesocket(Control);
            Control = INVALID_SOCKET;
        }
        if (WaitForSingleObject(Process.hProcess, 10000) != WAIT_OBJECT_0)
            TerminateProcess(Process.hProcess, 9);
        CloseHandle(Process.hProcess);
        CloseHandle(Process.hThread);
        Started = false;
    }

    std::string Log() { return ReadFile(LogFile); }
    int ProbePort = 0;

private:
    // Holds valid handles only while Started is true.
    PROCESS_INFORMATION Process;
    bool Started = false;
    SOCKET Control = INVALID_SOCKET;
    int ControlPort = 0;
    std::string PortFile;
    std::string LogFile;
};

struct WINSOCKUP {
    WINSOCKUP() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WINSOCKUP() { WSACleanup(); }
};
WINSOCKUP gWinsock;

// The next message of the application within 5 s.
BYTES Next(unsigned long applid) {
    auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5)) {
        void *p = NULL;
        unsigned long rc = ISDNFRIBO::FRIBO_GET_MESSAGE(applid, &p);
        if (rc == 0) {
            const unsigned char *m = (const unsigned char *)p;
            // The first two bytes are the total length, low byte first: 0E 00 gives 14 bytes. The
            // copy spares the caller from depending on the transport's buffer.
            return BYTES(m, m + (m[0] | (m[1] << 8)));
        }
        // Only this code means trying again; another error gives an empty vector, just as the
        // timeout does.
        if (rc != 0x1104)
            return BYTES();
        ISDNFRIBO::FRIBO_WAIT_FOR_SIGNAL(applid);
    }
    return BYTES();
}

TEST(FriboLinesim, RegistersListensAndIsOfferedACall) {
    SIMULATOR sim;
    ASSERT_TRUE(sim.Start()) << sim.Log();
    FRIBOSETTINGS s = ISDNFRIBO::DefaultSettings();
    snprintf(s.ProbeOwnId, sizeof(s.ProbeOwnId), "0");
    ASSERT_GT(sim.ProbePort, 0);
    // The probe port is known only after Start, as the system chose it.
    snprintf(s.ProbeDestination, sizeof(s.ProbeDestination), "%s:%d", kRouter, sim.ProbePort);
    s.ProbeTimeout = 3000;
    snprintf(s.FallbackAddress, sizeof(s.FallbackAddress), "127.0.0.97");
    s.FunctionTimeout = 5000;
    ISDNFRIBO::SetSettings(s);

    // The simulator answers the probe.
    LOGCAPTURE capture("fribo_linesim_probe.log");
    ISDNFRIBO::SetFritzBoxIp("<unknown>");
    EXPECT_EQ(0ul, ISDNFRIBO::FRIBO_INSTALLED());
    std::string log = capture.Text();
    EXPECT_NE(std::string::npos, log.find("box found at")) << log;
    // The address as Wine reports a loopback sender may differ: pin it.
    ISDNFRIBO::SetFritzBoxIp(kRouter);

    unsigned long applid = 0;
    ASSERT_EQ(0ul, ISDNFRIBO::FRIBO_REGISTER(16384, 1, 7, 2048, &applid)) << sim.Log();
    EXPECT_NE(0ul, applid);
    unsigned char profile[64];
    memset(profile, 0xEE, sizeof(profile));
    EXPECT_EQ(0ul, ISDNFRIBO::FRIBO_GET_PROFILE(profile, 1)) << sim.Log();
    EXPECT_GE(profile[0] | (profile[1] << 8), 1) << "controllers";

    // LISTEN_REQ for controller 1, all CIP values: LISTEN_CONF with info 0.
    BYTES listen(26, 0);
    // The length, low byte first; the high byte stays 0 from the vector's fill.
    listen[0] = 26;
    listen[2] = (unsigned char)applid;
    listen[3] = (unsigned char)(applid >> 8);
    listen[4] = 0x05;
    listen[5] = 0x80;
    listen[6] = 0x01;
    // The message number, expected back in the confirmation.
    listen[8] = 0x01;                                    // controller 1
    listen[12] = 0xFF;                                   // info mask
    listen[13] = 0x03;
    listen[16] = 0xFF;                                   // CIP mask
    listen[17] = 0xFF;
    listen[18] = 0xFF;
    listen[19] = 0x1F;
    EXPECT_EQ(0ul, ISDNFRIBO::FRIBO_PUT_MESSAGE(applid, listen.data()));
    BYTES conf = Next(applid);
    // Next returns an empty vector on failure, so the size must be asserted before bytes are
    // indexed.
    ASSERT_EQ(14u, conf.size()) << sim.Log();
    EXPECT_EQ(0x05, conf[4]);
    EXPECT_EQ(0x81, conf[5]);
    EXPECT_EQ(0x01, conf[6]);
    EXPECT_EQ(0, conf[12] | conf[13]) << "info";

    // A call offered by the exchange arrives as CONNECT_IND.
    std::string answer = sim.Command("call in from 0301234 to 5551 national voice");
    EXPECT_EQ(0u, answer.find("OK")) << answer;
    BYTES ind;
    // Passes over up to ten other messages; the size test comes first so that an empty result is
    // not indexed.
    for (int i = 0; i < 10 && (ind.size() < 8 || ind[4] != 0x02 || ind[5] != 0x82); i++)
        ind = Next(applid);
    ASSERT_GE(ind.size(), 8u) << sim.Log();
    EXPECT_EQ(0x02, ind[4]);
    EXPECT_EQ(0x82, ind[5]);
    EXPECT_EQ(applid, (unsigned long)(ind[2] | (ind[3] << 8)));

    // Released while the simulator still runs, so the transport still has its peer.
    EXPECT_EQ(0ul, ISDNFRIBO::FRIBO_RELEASE(applid));
    sim.Stop();
}

} // namespace
