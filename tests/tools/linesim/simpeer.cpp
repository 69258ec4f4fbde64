// Test helpers for the simulator's front ends.
#include "simpeer.h"

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
// Hides the Windows and POSIX differences in sockets and processes behind one interface for tests.
// Start launches the program, polls the port file it writes and fills in the port numbers; Command
// then connects to the control port on first use and keeps that connection for later calls. Quit
// sends the last command and leaves it to WaitExit to collect the exit code, which is remembered
// because the system gives it out once. The destructor tries Quit first and falls back to Kill, so
// a test that stops halfway leaves no process behind.
extern char **environ;
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace simpeer {

namespace {

#ifdef _WIN32
using Native = SOCKET;
void CloseNative(intptr_t s) { closesocket(SOCKET(s)); }
// Winsock must be started before the first socket call. The static initialiser does it once per
// process, and later calls return the remembered result.
bool Startup() {
    static bool ok = [] {
        WSADATA d;
        return WSAStartup(MAKEWORD(2, 2), &d) == 0;
    }();
    return ok;
}
// Above zero when s has data or a pending close, 0 on timeout, negative on error. 1500 ms becomes
// 1 s and 500000 microseconds; Winsock ignores the first argument of select.
int Wait(intptr_t s, int ms) {
    fd_set r;
    FD_ZERO(&r);
    FD_SET(SOCKET(s), &r);
    timeval tv = {ms / 1000, (ms % 1000) * 1000};
    return select(0, &r, nullptr, nullptr, &tv);
}
#else
using Native = int;
void CloseNative(intptr_t s) { close(int(s)); }
bool Startup() {
    // Sending to a peer that has closed would otherwise raise SIGPIPE and end the whole test
    // program; ignored, it becomes an error return that Send reports as false.
    signal(SIGPIPE, SIG_IGN);
    return true;
}
// Same results as the select form. A negative ms would wait for ever, so callers with a deadline
// check the time left before they come here.
int Wait(intptr_t s, int ms) {
    pollfd p = {int(s), POLLIN, 0};
    return poll(&p, 1, ms);
}
#endif

sockaddr_in Address(const std::string &address, uint16_t port) {
    sockaddr_in sa;
    memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    return sa;
}

std::string ProgramPath() {
    std::string path = LINESIM_EXE;
#ifdef _WIN32
    for (char &c : path)
        if (c == '/')
            c = '\\';
    // An absolute path without a drive gets one: /build/linesim.exe becomes Z:\build\linesim.exe,
    // while a path with a colon in second place is kept.
    if (path.size() > 1 && path[1] != ':')
        path = "Z:" + path;
#endif
    return path;
}

}  // namespace

// Characters that are no hex digits are skipped without forgetting a pending digit, so "8 0" gives
// 0x80 just as "80" does. An unpaired last digit is dropped.
Bytes Hex(const std::string &text) {
    Bytes out;
    int nibble = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        if (nibble < 0) {
            nibble = v;
        } else {
            out.push_back(uint8_t(nibble * 16 + v));
            nibble = -1;
        }
    }
    return out;
}

std::string ToHex(const Bytes &bytes) {
    std::string s;
    // Holds the longest piece exactly: a space, two digits and the terminating zero.
    char t[4];
    for (size_t i = 0; i < bytes.size(); i++) {
        snprintf(t, sizeof(t), i ? " %02X" : "%02X", bytes[i]);
        s += t;
    }
    return s;
}

Socket::~Socket() { Close(); }

void Socket::Close() {
    if (s_ != -1)
        CloseNative(s_);
    s_ = -1;
}

bool Socket::Connect(const std::string &address, uint16_t port) {
    Startup();
    Close();
    // The failure values of both platforms become -1 as intptr_t, so one comparison serves both
    // and Close knows an unopened socket by it.
    s_ = intptr_t(socket(AF_INET, SOCK_STREAM, 0));
    if (s_ == -1)
        return false;
    sockaddr_in sa = Address(address, port);
    if (connect(Native(s_), reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0) {
        Close();
        return false;
    }
    return true;
}

bool Socket::Send(const Bytes &bytes) {
    size_t done = 0;
    // send may take just part of the bytes, so the rest is offered again until none is left. After
    // false, some of them may already be on their way.
    while (done < bytes.size()) {
        int n = int(send(Native(s_), reinterpret_cast<const char *>(bytes.data() + done), int(bytes.size() - done), 0));
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool Socket::Send(const std::string &text) { return Send(Bytes(text.begin(), text.end())); }

bool Socket::Recv(size_t n, Bytes *out, int timeoutMs) {
    out->assign(n, 0);
    size_t got = 0;
    // The deadline is fixed once, so bytes that trickle in do not prolong the wait. With n = 0 the
    // loop is skipped and the call succeeds at once, as ReadFrame needs for an empty body.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got < n) {
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0 || Wait(s_, left) <= 0)
            return false;
        int r = int(recv(Native(s_), reinterpret_cast<char *>(out->data() + got), int(n - got), 0));
        if (r <= 0)
            return false;
        got += size_t(r);
    }
    return true;
}

bool Socket::WaitClosed(int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    for (;;) {
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0 || Wait(s_, left) <= 0)
            return false;
        int r = int(recv(Native(s_), buffer, sizeof(buffer), 0));
        // A readable socket may still hold data, so only the result of recv decides: 0 for an
        // orderly close, negative for a reset.
        if (r <= 0)
            return true;
    }
}

// A pending close makes the socket readable as well, so it counts as not quiet, and so does an
// error.
bool Socket::Quiet(int timeoutMs) { return Wait(s_, timeoutMs) == 0; }

bool Socket::OpenUdp() {
    Startup();
    Close();
    s_ = intptr_t(socket(AF_INET, SOCK_DGRAM, 0));
    if (s_ == -1)
        return false;
    // Port 0 lets the system pick a free port, so parallel runs do not collide.
    sockaddr_in sa = Address("127.0.0.1", 0);
    return bind(Native(s_), reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) == 0;
}

bool Socket::SendTo(const Bytes &bytes, const std::string &address, uint16_t port) {
    sockaddr_in sa = Address(address, port);
    return sendto(Native(s_), reinterpret_cast<const char *>(bytes.data()), int(bytes.size()), 0,
                  reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) == int(bytes.size());
}

bool Socket::RecvFrom(Bytes *out, int timeoutMs) {
    if (Wait(s_, timeoutMs) <= 0)
        return false;
    // recv needs the room beforehand; the resize below trims it to what came. An empty datagram is
    // valid here, hence the test for n < 0 and not n <= 0 as with TCP.
    out->assign(2048, 0);
    int n = int(recv(Native(s_), reinterpret_cast<char *>(out->data()), int(out->size()), 0));
    if (n < 0)
        return false;
    out->resize(size_t(n));
    return true;
}

// The timeout applies to each of the three reads (type, length, body), not to the frame as a
// whole.
bool ReadFrame(Socket &s, Frame *frame, int timeoutMs) {
    Bytes head;
    if (!s.Recv(1, &head, timeoutMs))
        return false;
    frame->type = head[0];
    size_t length;
    if (frame->type == 0x40) {
        if (!s.Recv(1, &head, timeoutMs))
            return false;
        length = head[0];
    } else {
        if (!s.Recv(2, &head, timeoutMs))
            return false;
        // Low byte first: 34 12 is a length of 0x1234.
        length = size_t(head[0] | (head[1] << 8));
    }
    return s.Recv(length, &frame->body, timeoutMs);
}

// A file that cannot be opened gives an empty string, which lets Start poll for one that does not
// exist yet.
std::string ReadFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string UniqueName(const std::string &stem) {
    // The process id keeps test programs running side by side apart, the counter the calls within
    // one: "ports" may become ports-4711-1, then ports-4711-2.
    static std::atomic<int> counter{0};
#ifdef _WIN32
    unsigned long pid = GetCurrentProcessId();
#else
    unsigned long pid = (unsigned long)getpid();
#endif
    return stem + "-" + std::to_string(pid) + "-" + std::to_string(++counter);
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

Simulator::~Simulator() {
    int code;
    // Quit is also false when no process is running; Kill then does nothing.
    if (!Quit(&code))
        Kill();
}

bool Simulator::Start(const std::vector<std::string> &extra) {
    Startup();
    std::string portfile = UniqueName("ports") + ".txt";
    log = UniqueName("linesim") + ".log";
    // A leftover file of the same name would be taken for the ports of the new process.
    remove(portfile.c_str());
    std::vector<std::string> args = {ProgramPath(), "--control-port", "0", "--adapter-port", "0",
                                     "--router-port", "0", "--probe-port", "0", "--portfile", portfile};
    args.insert(args.end(), extra.begin(), extra.end());
#ifdef _WIN32
    std::string commandline;
    for (auto &a : args)
        commandline += (commandline.empty() ? "\"" : " \"") + a + "\"";
    // The child gets these handles only if they are inheritable and CreateProcessA is told to pass
    // them on, so both places say TRUE.
    SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), NULL, TRUE};
    HANDLE err = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS, 0, NULL);
    HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, NULL);
    STARTUPINFOA si;
    memset(&si, 0, sizeof(si));
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nul;
    si.hStdOutput = nul;
    si.hStdError = err;
    PROCESS_INFORMATION pi;
    // CreateProcessA takes a non-const command line, so it gets a writable copy with its own
    // terminating zero.
    std::vector<char> cmd(commandline.begin(), commandline.end());
    cmd.push_back(0);
    BOOL ok = CreateProcessA(NULL, cmd.data(), NULL, NULL, TRUE, CREATE_NO_WINDOW, NULL, NULL, &si, &pi);
    // The child holds its own copies by now; these are closed whether or not the start succeeded.
    CloseHandle(err);
    CloseHandle(nul);
    if (!ok)
        return false;
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
#else
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The entries point into the strings of args, which must stay unchanged until posix_spawn
    // returns. A null pointer ends the list.
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    pid_ = pid;
#endif
    // 600 rounds with 50 ms between them allow about 30 seconds.
    for (int i = 0; i < 600; i++) {
        std::string text = ReadFile(portfile);
        // The probe entry marks the file as complete; before it appears the text may be half
        // written.
        if (text.find("probe=") != std::string::npos) {
            std::istringstream in(text);
            std::string line;
            while (std::getline(in, line)) {
                size_t eq = line.find('=');
                if (eq == std::string::npos)
                    continue;
                uint16_t v = uint16_t(atoi(line.c_str() + eq + 1));
                std::string key = line.substr(0, eq);
                if (key == "control")
                    control = v;
                else if (key == "adapter")
                    adapter = v;
                else if (key == "router")
                    router = v;
                else if (key == "probe")
                    probe = v;
            }
            remove(portfile.c_str());
            return control != 0;
        }
        // A process that has already ended will write no ports, so a check without waiting saves
        // the remaining rounds.
        int code;
        if (WaitExit(0, &code))
            return false;
        SleepMs(50);
    }
    return false;
}

std::string Simulator::Command(const std::string &line) {
    if (!controlOpen_) {
        if (!control_.Connect("127.0.0.1", control))
            return "<no control connection>";
        controlOpen_ = true;
    }
    if (!control_.Send(line + "\n"))
        return "<send failed>";
    std::string answer, current;
    Bytes b;
    // Single bytes are read so that nothing behind the end mark is taken from the next answer. The
    // 20 seconds count anew for each byte.
    while (control_.Recv(1, &b, 20000)) {
        if (b[0] != '\n') {
            current += char(b[0]);
            continue;
        }
        if (current == ".")
            return answer;
        // A lone dot ends the answer, so a text line that starts with a dot carries one extra:
        // "..5" is returned as ".5".
        if (!current.empty() && current[0] == '.')
            current.erase(0, 1);
        answer += (answer.empty() ? "" : "\n") + current;
        current.clear();
    }
    return "<no answer>";
}

// A timeout of 0 checks once without waiting. exitCode is written only when the result is true.
bool Simulator::WaitExit(int timeoutMs, int *exitCode) {
    if (exited_) {
        *exitCode = exitCode_;
        return true;
    }
#ifdef _WIN32
    if (!process_)
        return false;
    if (WaitForSingleObject(process_, DWORD(timeoutMs)) != WAIT_OBJECT_0)
        return false;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    CloseHandle(process_);
    process_ = nullptr;
    exited_ = true;
    *exitCode = exitCode_ = int(code);
    return true;
#else
    if (pid_ < 0)
        return false;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // Once collected, the id may go to another process, so it must not be waited for or
            // signalled again. A process ended by a signal yields 128 plus its number, for example
            // 130 for SIGINT.
            pid_ = -1;
            exited_ = true;
            *exitCode = exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        }
        if (std::chrono::steady_clock::now() >= end)
            return false;
        SleepMs(20);
    }
#endif
}

bool Simulator::Quit(int *exitCode) {
#ifdef _WIN32
    if (!process_)
        return false;
#else
    if (pid_ < 0)
        return false;
#endif
    // The answer is not looked at; what counts is whether the process ends within the 20 seconds
    // below.
    Command("quit");
    control_.Close();
    controlOpen_ = false;
    return WaitExit(20000, exitCode);
}

bool Simulator::Interrupt() {
#ifdef _WIN32
    return false;
#else
    // The test for a positive id matters: kill with -1 would signal every process the user may
    // reach.
    return pid_ > 0 && kill(pid_, SIGINT) == 0;
#endif
}

void Simulator::Kill() {
#ifdef _WIN32
    if (process_) {
        TerminateProcess(process_, 255);
        WaitForSingleObject(process_, 5000);
        CloseHandle(process_);
        process_ = nullptr;
    }
#else
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int status;
        // SIGKILL cannot be caught, so this wait needs no deadline; it also removes the ended
        // child from the process table.
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
#endif
}

}  // namespace simpeer
