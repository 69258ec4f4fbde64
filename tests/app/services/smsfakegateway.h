// A device stand-in for the SMS engine's dialogues without a line: a BASEIO
// whose calls always connect and whose far end answers what it is sent from
// a script. Each write the engine makes is recorded and may release the next
// scripted answer; reads deliver answers in the pieces they were given.
// When the script has nothing more and the far end is set to hang up, the
// connection ends, so reads end at once (the fuzzer's case); otherwise the
// line stays silent and reads wait their time-out.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "merrow/devices/ios.h"

class SMSFAKEGATEWAY : public BASEIO {
public:
    SMSFAKEGATEWAY() : BASEIO("", "DATA", "", BASEIO_DEVICE_IS_POLLED) {}
    ~SMSFAKEGATEWAY() override { KillDaemon(1); }

    // Answers, each released by one write of the engine (in order); an
    // answer given with Now goes out before any write.
    void AnswerNext(const std::string &bytes) {
        std::lock_guard<std::mutex> g(Mu);
        Script.push_back(bytes);
    }
    void Now(const std::string &bytes) {
        std::lock_guard<std::mutex> g(Mu);
        Pending += bytes;
    }
    // Answers as a TAP gateway that takes everything, whatever the script.
    int AutoTap = 0;
    // With no answer left the far end hangs up (1) or stays silent (0).
    int HangUpWhenDone = 0;
    // Once the script is through, the far end sends this again and again
    // ("": nothing).
    std::string Chatter;
    // Calls fail with this error text (none: they connect).
    std::string Refuse;

    // Back to a fresh far end (a device reused from run to run).
    void Reset() {
        std::lock_guard<std::mutex> g(Mu);
        Script.clear();
        Pending.clear();
        Writes.clear();
        Connected = 0;
        CallCount = 0;
    }

    std::vector<std::string> Written() {
        std::lock_guard<std::mutex> g(Mu);
        return Writes;
    }
    int Calls() {
        std::lock_guard<std::mutex> g(Mu);
        return CallCount;
    }

    int DevRead(unsigned char *buffer, int *length, int timeout) override {
        int want = *length;
        *length = 0;
        int chatter = 0;
        {
            std::lock_guard<std::mutex> g(Mu);
            if (!Pending.empty()) {
                int n = (int)Pending.size() < want ? (int)Pending.size() : want;
                memcpy(buffer, Pending.data(), (size_t)n);
                Pending.erase(0, (size_t)n);
                *length = n;
                return 1;
            }
            if (!Connected)
                return 0;
            if (!Chatter.empty() && Script.empty()) {
                int n = (int)Chatter.size() < want ? (int)Chatter.size() : want;
                memcpy(buffer, Chatter.data(), (size_t)n);
                *length = n;
                chatter = 1;
            } else if (HangUpWhenDone && Script.empty()) {
                Connected = 0;
                return 0;
            }
        }
        // A chattering far end sends at line speed, not as fast as the test
        // can read: never faster than one read per 100 microseconds.
        if (chatter) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(timeout > 1 ? 1000 : 200));
        return 1;
    }
    int DevWrite(const void *data, int length) override {
        std::lock_guard<std::mutex> g(Mu);
        if (!Connected)
            return 0;
        std::string w((const char *)data, (size_t)length);
        Writes.push_back(w);
        if (AutoTap) {
            if (w == "\r")
                Pending += "ID=";
            else if (w.compare(0, 4, "\x1bPG1") == 0)
                Pending += "\x06\r\x1b[p\r";
            else if (w[0] == 0x02)
                Pending += "\x06\r";
            else if (w == "\x04\r")
                Pending += "\x1b\x04\r";
        } else if (!Script.empty()) {
            Pending += Script.front();
            Script.pop_front();
        }
        return 1;
    }
    int DevGetNumAvail() override {
        std::lock_guard<std::mutex> g(Mu);
        return (int)Pending.size();
    }
    int DevIsConnected() override {
        std::lock_guard<std::mutex> g(Mu);
        return Connected || !Pending.empty();
    }
    int IsUpAndRunning() override { return 1; }
    int MakeCall(const char *destination) override {
        std::lock_guard<std::mutex> g(Mu);
        CallCount++;
        Dialled = destination ? destination : "";
        Connected = Refuse.empty() ? 1 : 0;
        LastErrorString = STRING(Refuse.c_str());
        return Connected;
    }
    int AcceptCall() override { return 0; }
    int DropCall() override {
        std::lock_guard<std::mutex> g(Mu);
        Connected = 0;
        return 1;
    }
    STRING *GetInfo(STRING *result, const char *key) override {
        if (std::string(key) == "ONLINE") {
            std::lock_guard<std::mutex> g(Mu);
            *result = STRING(Connected ? "1" : "0");
            return result;
        }
        return BASEIO::GetInfo(result, key);
    }

    std::string Dialled;

private:
    std::mutex Mu;
    std::deque<std::string> Script;
    std::string Pending;
    std::vector<std::string> Writes;
    int Connected = 0;
    int CallCount = 0;
};
