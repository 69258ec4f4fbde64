// linesim: the line simulator process. It hosts one controller and exchange
// core and its front ends: the control connection (the scenario language),
// the adapter link for CAPI2032.dll and the router service with its
// discovery answer.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "adapterlink.h"
#include "control.h"
#include "linesimcore.h"
#include "linesock.h"
#include "router.h"
#include "simlog.h"

using namespace linesim;

namespace {

// Turns the command line into one running Simulator and its result into the exit code: 0 for
// success, 1 for a failed scenario, 2 for a usage error, 3 when something cannot start. Run opens
// the front ends, reports their ports, then polls until a quit command or a signal ends it. Lines
// from the control connection and from the scenario thread meet in Dispatch, which picks the
// receiver by the first word. The threads and the signal handler ask for a stop through atomic
// flags, and Run does the tearing down.
std::atomic<bool> Interrupted{false};

void OnSignal(int) { Interrupted = true; }

const char kUsage[] =
    "usage: linesim [options] [scenario-file]\n"
    "  --control-port P    control connection on 127.0.0.1:P (default 5040, 0: a free port)\n"
    "  --adapter-port P    adapter link for CAPI2032.dll on 127.0.0.1:P (default 5041)\n"
    "  --router-address A  loopback address of the router service (default 127.0.0.1)\n"
    "  --router-port P     router CAPI service on A:P (default 5031)\n"
    "  --probe-port P      discovery probe answer on A:P, UDP (default 5031)\n"
    "  --no-router         no router service and no probe answer\n"
    "  --no-probe          no probe answer\n"
    "  --portfile F        write the ports in use to F (name=port lines)\n"
    "  --scenario F        run the scenario file F (also given without the option)\n"
    "  --trace F           write a readable trace of every CAPI message to F\n"
    "  --help              this text\n";

std::vector<std::string> Words(const std::string &line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

// Five digits at most keep strtol far from overflow, and digits only rules out signs and blanks.
// "65536" passes both tests and fails on the range; 0 is accepted, and *port stays untouched on
// failure.
bool ParsePort(const char *text, uint16_t *port) {
    if (!text || !*text || strlen(text) > 5 || strspn(text, "0123456789") != strlen(text))
        return false;
    long v = strtol(text, nullptr, 10);
    if (v > 65535)
        return false;
    *port = uint16_t(v);
    return true;
}

struct Options {
    uint16_t controlPort = 5040;
    uint16_t adapterPort = 5041;
    uint32_t routerAddress = 0x7F000001;
    uint16_t routerPort = 5031;
    uint16_t probePort = 5031;
    bool router = true;
    bool probe = true;
    std::string portFile;
    std::string scenario;
    std::string trace;
};

// 0: go on, 1: stop with success (help), 2: stop with a usage error.
int ParseOptions(int argc, char **argv, Options *o) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        // Steps i over the value only on success, so the loop's own i++ then lands on the next
        // option.
        auto port = [&](uint16_t *out) {
            if (!ParsePort(value, out)) {
                fprintf(stderr, "linesim: %s needs a port number 0..65535\n", a.c_str());
                return false;
            }
            i++;
            return true;
        };
        if (a == "--help" || a == "-h") {
            fputs(kUsage, stdout);
            return 1;
        } else if (a == "--control-port") {
            if (!port(&o->controlPort))
                return 2;
        } else if (a == "--adapter-port") {
            if (!port(&o->adapterPort))
                return 2;
        } else if (a == "--router-port") {
            if (!port(&o->routerPort))
                return 2;
        } else if (a == "--probe-port") {
            if (!port(&o->probePort))
                return 2;
        } else if (a == "--router-address") {
            if (!value || !ParseIPv4(value, &o->routerAddress) || !IsLoopback(o->routerAddress)) {
                fprintf(stderr, "linesim: --router-address needs a numeric loopback address (127.x.x.x)\n");
                return 2;
            }
            i++;
        } else if (a == "--no-router") {
            o->router = false;
        } else if (a == "--no-probe") {
            o->probe = false;
        } else if (a == "--portfile" || a == "--scenario" || a == "--trace") {
            if (!value || !*value) {
                fprintf(stderr, "linesim: %s needs a file name\n", a.c_str());
                return 2;
            }
            (a == "--portfile" ? o->portFile : a == "--scenario" ? o->scenario : o->trace) = value;
            i++;
        } else if (!a.empty() && a[0] != '-' && o->scenario.empty()) {
            // Taken only while no scenario is named: a second bare word is a usage error, but a
            // later --scenario replaces the name.
            o->scenario = a;
        } else {
            fprintf(stderr, "linesim: unknown argument %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    return 0;
}

// Written whole under another name first, so that a reader never sees half of it.
bool WritePortFile(const std::string &path, const std::string &text) {
    std::string temp = path + ".tmp";
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        if (!f)
            return false;
        f << text;
        // Flushing brings a write error to light before the old file is removed; the end of this
        // block closes the stream, as Windows normally refuses to rename an open file.
        if (!f.flush())
            return false;
    }
    // On Windows rename fails if the target exists, so the old file goes first; for a moment a
    // reader may find none.
    std::remove(path.c_str());
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

std::string FolderOf(const std::string &path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

class Simulator {
public:
    Simulator() : router_(core_), adapter_(core_), control_([this](const std::string &l) { return Dispatch(l); }) {}

    int Run(const Options &o) {
        std::string error;
        if (!control_.Start(0x7F000001, o.controlPort, &error)) {
            SimLog("the control connection cannot listen on port %u: %s", unsigned(o.controlPort), error.c_str());
            return 3;
        }
        if (!adapter_.Start(0x7F000001, o.adapterPort, &error)) {
            SimLog("the adapter link cannot listen on port %u: %s", unsigned(o.adapterPort), error.c_str());
            return 3;
        }
        if (o.router) {
            routerOn_ = true;
            core_.SetQueueListener([this](uint16_t applId) { router_.OnQueued(applId); });
            // -1 means no probe, because 0 already asks for a free port.
            if (!router_.Start(o.routerAddress, o.routerPort, o.probe ? int(o.probePort) : -1, &error)) {
                SimLog("the router service cannot listen on %s port %u: %s", FormatIPv4(o.routerAddress).c_str(),
                       unsigned(o.routerPort), error.c_str());
                return 3;
            }
        }
        // Asked from the running front ends, since an option of 0 leaves the choice of port open;
        // a service switched off is reported as 0.
        std::string ports = "control=" + std::to_string(control_.Port()) + "\n" +
                            "adapter=" + std::to_string(adapter_.Port()) + "\n" +
                            "router=" + std::to_string(o.router ? router_.TcpPort() : 0) + "\n" +
                            "probe=" + std::to_string(o.router && o.probe ? router_.ProbePort() : 0) + "\n";
        // Written once the listeners are up, so a program waiting for the file can connect as soon
        // as it appears.
        if (!o.portFile.empty() && !WritePortFile(o.portFile, ports)) {
            SimLog("the port file %s cannot be written", o.portFile.c_str());
            return 3;
        }
        SimLog("ready: control %u, adapter %u, router %s:%u, probe %u", unsigned(control_.Port()),
               unsigned(adapter_.Port()), FormatIPv4(o.routerAddress).c_str(),
               unsigned(o.router ? router_.TcpPort() : 0), unsigned(o.router && o.probe ? router_.ProbePort() : 0));

        std::ofstream trace;
        if (!o.trace.empty()) {
            trace.open(o.trace, std::ios::binary | std::ios::trunc);
            if (!trace) {
                SimLog("the trace file %s cannot be written", o.trace.c_str());
                return 3;
            }
            // Switched on before the scenario thread starts, so that its first messages are in the
            // trace.
            core_.Command("trace on");
        }
        std::thread scenario;
        if (!o.scenario.empty()) {
            core_.SetBaseFolder(FolderOf(o.scenario));
            // A thread of its own lets this one go on draining the trace and watching the stop
            // flags while a command takes its time.
            scenario = std::thread(&Simulator::RunScenario, this, o.scenario);
        }
        // The end of the scenario does not end this loop; the front ends go on serving until quit
        // or a signal.
        while (!quit_ && !Interrupted) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (trace.is_open())
                trace << core_.TakeTrace() << std::flush;
        }
        SimLog("%s", Interrupted ? "interrupted, ending" : "ending on request");
        // The scenario stops between two lines, so the join waits for a command in progress. It
        // comes before the Stop calls because that command may still use the adapter, the router
        // or the core.
        stopping_ = true;
        if (scenario.joinable())
            scenario.join();
        control_.Stop();
        adapter_.Stop();
        router_.Stop();
        // core_ is destroyed after router_, so a listener left in place could call into a router
        // that is gone.
        core_.SetQueueListener(nullptr);
        if (trace.is_open())
            trace << core_.TakeTrace() << std::flush;
        return scenarioFailed_ ? 1 : 0;
    }

private:
    std::string Dispatch(const std::string &raw) {
        std::string line = raw;
        // The scenario file is read in binary, so a line from a Windows file still ends in a
        // carriage return here.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        std::vector<std::string> words = Words(line);
        if (words.empty())
            return "OK";
        if (words[0] == "quit" && words.size() == 1) {
            // Only sets a flag: the scenario thread may be the caller, and it could not join
            // itself.
            quit_ = true;
            return "OK bye";
        }
        if (words[0] == "router") {
            if (!routerOn_)
                return "ERR the router service is off";
            return router_.Command(words);
        }
        if (words[0] == "adapter")
            return adapter_.Command(words);
        return core_.Command(line);
    }

    void RunScenario(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            SimLog("the scenario file %s cannot be read", path.c_str());
            scenarioFailed_ = true;
            // Without its scenario the simulator ends at once, unlike after a failed line, where
            // quit_ stays false and Run returns 1 only when something else ends it.
            quit_ = true;
            return;
        }
        std::string line;
        int number = 0;
        while (!stopping_ && std::getline(in, line)) {
            number++;
            if (line.size() > 4096) {
                SimLog("scenario line %d is too long, the scenario stops", number);
                scenarioFailed_ = true;
                return;
            }
            // Split here as well so that blank lines and comments, indented ones too, are neither
            // run nor echoed; a # further on is part of the command.
            std::vector<std::string> words = Words(line);
            if (words.empty() || words[0][0] == '#')
                continue;
            std::string answer = Dispatch(line);
            fprintf(stdout, "> %s\n%s\n", line.c_str(), answer.c_str());
            fflush(stdout);
            if (answer.compare(0, 3, "ERR") == 0) {
                SimLog("scenario line %d failed, the scenario stops: %s", number, answer.c_str());
                scenarioFailed_ = true;
                return;
            }
        }
    }

    // Members are built in this order and destroyed in reverse, so core_ exists before the front
    // ends that are handed it and goes after them.
    Core core_;
    RouterFront router_;
    AdapterLink adapter_;
    ControlServer control_;
    bool routerOn_ = false;
    std::atomic<bool> quit_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> scenarioFailed_{false};
};

}  // namespace

int main(int argc, char **argv) {
    Options options;
    int rc = ParseOptions(argc, argv, &options);
    if (rc != 0)
        return rc == 1 ? 0 : 2;
    if (!NetStartup()) {
        SimLog("the socket layer does not start");
        return 3;
    }
    // Installed before Run, whose loop tests the flag before its first wait, so an early Ctrl+C
    // still gets the ordered stop.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    Simulator simulator;
    return simulator.Run(options);
}
