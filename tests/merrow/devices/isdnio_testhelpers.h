// Helpers shared by the ISDN device's tests: the lines a device reports
// through its info callback, its status keys, the files a call plays or
// sends, and a fixture around the real simulator process.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "merrow/devices/isdnio.h"

namespace isdniotest {

// The lines a test's info callback saw, and its answer to ring lines.
struct EVENTS {
    std::mutex Mu;
    std::vector<std::string> Lines;
    int RingResult = 0;
    static int Callback(void *self, const char *line) {
        EVENTS *e = (EVENTS *)self;
        std::lock_guard<std::mutex> g(e->Mu);
        e->Lines.push_back(line);
        return strncmp(line, "RING FROM", 9) == 0 ? e->RingResult : 0;
    }
    std::vector<std::string> Get() {
        std::lock_guard<std::mutex> g(Mu);
        return Lines;
    }
    // The first line that starts with the prefix, waiting up to ms for it;
    // "" when none came.
    std::string WaitFor(const std::string &prefix, int ms = 10000) {
        for (int i = 0; i < ms / 5; i++) {
            for (const std::string &l : Get())
                if (l.compare(0, prefix.size(), prefix) == 0)
                    return l;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return "";
    }
    // Whether a line that starts with the prefix came within ms.
    bool Saw(const std::string &prefix, int ms = 5000) { return !WaitFor(prefix, ms).empty(); }
};

inline std::string Info(ISDNIO &d, const char *key) {
    STRING s;
    d.GetInfo(&s, key);
    return s.Buffer ? s.Buffer : "";
}

// A PCM WAV file of 8 kHz, 16 bit, mono: a square wave of 500 Hz at a fair
// level.
inline void WriteToneWav(const std::string &path, int samples) {
    std::vector<unsigned char> f;
    auto add32 = [&](unsigned v) {
        for (int i = 0; i < 4; i++)
            f.push_back((unsigned char)(v >> (8 * i)));
    };
    auto add16 = [&](unsigned v) {
        f.push_back((unsigned char)(v & 0xFF));
        f.push_back((unsigned char)(v >> 8));
    };
    f.insert(f.end(), {'R', 'I', 'F', 'F'});
    add32(36 + samples * 2);
    f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    add32(16);
    add16(1);
    add16(1);
    add32(8000);
    add32(16000);
    add16(2);
    add16(16);
    f.insert(f.end(), {'d', 'a', 't', 'a'});
    add32(samples * 2);
    for (int i = 0; i < samples; i++)
        add16((unsigned)((((i / 8) % 2) ? 8000 : -8000) & 0xFFFF));
    std::ofstream(path, std::ios::binary).write((const char *)f.data(), (std::streamsize)f.size());
}

// A small SFF document of the given number of blank pages.
inline std::vector<unsigned char> BlankSff(int pages) {
    std::vector<unsigned char> f = {'S', 'f', 'f', 'f', 1, 0, 0, 0, (unsigned char)pages, 0, 0x14, 0,
                                    0x14, 0, 0, 0, 0, 0, 0, 0};
    for (int p = 0; p < pages; p++) {
        unsigned char head[18] = {0xFE, 0x10, 1, 0, 0, 0, 0xC0, 0x06, 0x64, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
        if (p == pages - 1)
            head[14] = 1;
        f.insert(f.end(), head, head + 18);
        for (int i = 0; i < 3; i++)
            f.push_back(0xF0);   // white lines
    }
    f.push_back(0xFE);
    f.push_back(0x00);
    return f;
}

// The number of the call the simulator reported for "call in"; -1 without.
inline int CallId(const std::string &answer) {
    size_t at = answer.find("call ");
    return at == std::string::npos ? -1 : atoi(answer.c_str() + at + 5);
}

// A fixture around the real simulator process (SIMULATOR: the test peer's
// simulator class) and its control commands; the process is told to quit
// after each test.
template <class SIMULATOR>
class SimulatorTest : public ::testing::Test {
protected:
    SIMULATOR Sim;
    void TearDown() override {
        int code = 0;
        Sim.Quit(&code);
    }
    std::string Cmd(const std::string &line) { return Sim.Command(line); }
    // Asks the line until it answers "OK", for up to ms.
    bool Expect(const std::string &line, int ms = 10000) {
        std::string answer;
        for (int i = 0; i < ms / 50; i++) {
            answer = Cmd(line);
            if (answer.compare(0, 2, "OK") == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << line << ": " << answer;
        return false;
    }
};

}  // namespace isdniotest
