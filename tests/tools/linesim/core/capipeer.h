// A test application on the simulated controller: puts messages given as
// hex text and takes the controller's messages. It has no message builder:
// every byte a test sends or expects is written out in the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "linesimcore.h"

inline std::vector<uint8_t> HexBytes(const std::string &hex) {
    std::vector<uint8_t> out;
    int hi = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<uint8_t>(hi * 16 + v));
            hi = -1;
        }
    }
    return out;
}

inline std::string ToHex(const std::vector<uint8_t> &b) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < b.size(); ++i) {
        snprintf(buf, sizeof buf, i ? " %02X" : "%02X", b[i]);
        s += buf;
    }
    return s;
}

struct CapiPeer {
    linesim::Core &core;
    uint16_t appl = 0;

    explicit CapiPeer(linesim::Core &c) : core(c) {}

    uint16_t Register(uint32_t blocks = 7, uint32_t len = 512, uint32_t buffer = 2048) {
        EXPECT_EQ(core.Register(buffer, 1, blocks, len, &appl), 0);
        return appl;
    }
    uint16_t Put(const std::string &hex, const std::vector<uint8_t> &data = {}) {
        linesim::CapiMessage m{HexBytes(hex), data};
        return core.PutMessage(appl, m);
    }
    // The next message, or an empty one when the queue is empty.
    linesim::CapiMessage Get() {
        linesim::CapiMessage m;
        uint16_t r = core.GetMessage(appl, &m);
        if (r != 0) {
            EXPECT_EQ(r, 0x1104);
            return {};
        }
        return m;
    }
    // The next message must be exactly these bytes.
    void Expect(const std::string &hex, const char *what) {
        linesim::CapiMessage m = Get();
        EXPECT_EQ(ToHex(m.bytes), ToHex(HexBytes(hex))) << what;
    }
    // The next message that is not a DATA_B3_IND (those are answered and dropped).
    linesim::CapiMessage NextNonData() {
        for (;;) {
            linesim::CapiMessage m = Get();
            if (m.bytes.size() >= 6 && m.bytes[4] == 0x86 && m.bytes[5] == 0x82) {
                RespondData(m);
                continue;
            }
            return m;
        }
    }
    void RespondData(const linesim::CapiMessage &ind) {
        // DATA_B3_RESP: length 14, the indication's number, NCCI and data handle.
        std::vector<uint8_t> r = {0x0E, 0x00, static_cast<uint8_t>(appl), static_cast<uint8_t>(appl >> 8), 0x86, 0x83,
                                  ind.bytes[6], ind.bytes[7], ind.bytes[8], ind.bytes[9], ind.bytes[10], ind.bytes[11],
                                  ind.bytes[18], ind.bytes[19]};
        EXPECT_EQ(core.PutMessage(appl, linesim::CapiMessage{r, {}}), 0);
    }
    bool Empty() {
        linesim::CapiMessage m;
        return core.GetMessage(appl, &m) == 0x1104;
    }
};

inline std::string Cmd(linesim::Core &core, const std::string &line) {
    std::string r = core.Command(line);
    EXPECT_EQ(r.substr(0, 2), "OK") << line << " -> " << r;
    return r;
}

// The value of "key=" in a "show call" answer.
inline std::string Field(const std::string &answer, const std::string &key) {
    size_t at = answer.find("\n" + key + "=");
    if (at == std::string::npos) return "<none>";
    at += key.size() + 2;
    size_t end = answer.find('\n', at);
    return answer.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Command and subcommand of a message; 0 for none.
inline unsigned CmdOf(const linesim::CapiMessage &m) {
    return m.bytes.size() >= 6 ? (static_cast<unsigned>(m.bytes[4]) << 8) | m.bytes[5] : 0;
}

// Sets up an incoming call to B3 active for appl 1 (info mask 0).
inline void ConnectIncoming(linesim::Core &core, CapiPeer &p, const std::string &callLine) {
    ASSERT_EQ(p.Put("1A 00 01 00 05 80 01 00  01 00 00 00  00 00 00 00  01 00 00 00  00 00 00 00  00 00"), 0);
    p.Get();
    Cmd(core, callLine);
    ASSERT_EQ(CmdOf(p.Get()), 0x0282);
    ASSERT_EQ(p.Put("1C 00 01 00 02 83 00 00  01 01 00 00  00 00  09 01 00 01 00 00 00 00 00 00  00 00 00 00"), 0);
    ASSERT_EQ(CmdOf(p.Get()), 0x0382);
    ASSERT_EQ(p.Put("0C 00 01 00 03 83 01 00  01 01 00 00"), 0);
    ASSERT_EQ(CmdOf(p.Get()), 0x8282);
    ASSERT_EQ(p.Put("0F 00 01 00 82 83 02 00  01 01 01 00  00 00  00"), 0);
    ASSERT_EQ(CmdOf(p.Get()), 0x8382);
}

