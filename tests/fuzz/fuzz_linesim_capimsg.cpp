// The line simulator's CAPI message reader on arbitrary bytes: a parsed
// message stays within its length, and written again from what was read it
// reads back the same; its description is made without reading outside it.
// Then the simulated controller takes the bytes as messages of a registered
// application (a call coming in meanwhile): it refuses or answers each, and
// every message it queues itself is well-formed.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "capimsg.h"
#include "fuzzhooks.h"
#include "linesimcore.h"

using linesim::MessageReader;
using linesim::MessageWriter;
using linesim::Param;

namespace {

void CheckReader(const uint8_t *bytes, size_t size) {
    MessageReader r;
    MessageReader::Result res = r.Parse(bytes, size);
    (void)linesim::DescribeMessage(bytes, size, 0);
    if (res != MessageReader::Result::Ok)
        return;
    FUZZ_CHECK(r.TotalLength() <= size && r.TotalLength() >= 12, "length %u of %zu bytes", r.TotalLength(), size);
    const linesim::MessageSpec *spec = r.Spec();
    FUZZ_CHECK(spec && spec->params.size() == r.ParamCount(), "parameters missing");
    MessageWriter w(r.ApplId(), r.Command(), r.Subcommand(), r.Number());
    for (size_t i = 0; i < r.ParamCount(); i++) {
        const linesim::ParamValue &v = r.Value(i);
        FUZZ_CHECK(v.offset + v.size <= r.TotalLength(), "parameter %zu at %zu+%zu beyond %u", i, v.offset, v.size,
                   r.TotalLength());
        switch (spec->params[i].kind) {
        case Param::Byte: w.Byte((uint8_t)v.number); break;
        case Param::Word: w.Word((uint16_t)v.number); break;
        case Param::Dword: w.Dword((uint32_t)v.number); break;
        case Param::Qword: w.Qword(v.number); break;
        case Param::Struct: {
            std::vector<uint8_t> contents = r.Bytes(i);
            w.Struct(contents);
            linesim::StructReader sr(contents);
            for (int k = 0; k < 64 && sr.Ok() && !sr.AtEnd(); k++)
                (void)sr.Struct();
            break;
        }
        case Param::Rest: w.Raw(r.Bytes(i)); break;
        }
    }
    std::vector<uint8_t> again = w.Finish();
    MessageReader back;
    FUZZ_CHECK(back.Parse(again.data(), again.size()) == MessageReader::Result::Ok, "written again, not readable");
    FUZZ_CHECK(back.ParamCount() == r.ParamCount() && back.ApplId() == r.ApplId() && back.Number() == r.Number(),
               "header differs");
    for (size_t i = 0; i < r.ParamCount(); i++)
        FUZZ_CHECK(back.Value(i).number == r.Value(i).number && back.Bytes(i) == r.Bytes(i), "parameter %zu differs",
                   i);
}

void CheckQueued(linesim::Core &core, uint16_t appl) {
    for (int k = 0; k < 1000; k++) {
        linesim::CapiMessage m;
        if (core.GetMessage(appl, &m) != 0)
            return;
        MessageReader r;
        FUZZ_CHECK(r.Parse(m.bytes.data(), m.bytes.size()) == MessageReader::Result::Ok, "the controller queued %s",
                   linesim::DescribeMessage(m.bytes.data(), m.bytes.size(), m.data.size()).c_str());
        FUZZ_CHECK(r.ApplId() == appl, "queued for application %u", r.ApplId());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    if (size > 8192)
        return 0;
    CheckReader(data, size);

    linesim::Core core;
    core.Command("time manual");
    uint16_t appl = 0;
    FUZZ_CHECK(core.Register(1024 + 1024 * 2 * 7, 2, 7, 2048, &appl) == 0, "no application");
    // The bytes as messages one after another, each as long as it says.
    size_t at = 0;
    int count = 0;
    while (at + 8 <= size && count < 64) {
        size_t len = data[at] | (data[at + 1] << 8);
        if (len < 8)
            len = 8;
        if (len > size - at)
            len = size - at;
        linesim::CapiMessage m;
        m.bytes.assign(data + at, data + at + len);
        // The application's own id, so that the message reaches the checks behind it.
        m.bytes[2] = (uint8_t)appl;
        m.bytes[3] = (uint8_t)(appl >> 8);
        if (m.bytes.size() >= 22 && m.bytes[4] == linesim::kCmdDataB3 && m.bytes[5] == linesim::kReq)
            m.data.assign(data + at, data + at + (len < 64 ? len : 64));
        core.PutMessage(appl, m);
        if (count == 0)
            core.Command("call in from 0301234 to 5551 voice silence 0.5 hangup after 2");
        CheckQueued(core, appl);
        core.Command("advance 0.3");
        CheckQueued(core, appl);
        at += len;
        count++;
    }
    core.Command("advance 5");
    CheckQueued(core, appl);
    core.Release(appl);
    return 0;
}
