// Fixed-line SMS with arbitrary input. The first byte chooses:
//   bit 0-1 = 0: the rest are 16-bit samples heard on the line; every packet
//                the receiver completes goes to the link-layer dialogue;
//   1:           the rest, cut at each 0xFF, are packets for the dialogue;
//   2, 3:        the rest are a link-layer message sent by the transmitter
//                and heard by a receiver over a clean line: it must come
//                back unchanged.
// Always: no read or write outside a buffer, no assertion, no packet longer
// than its length byte allows, the dialogue's packet index and resends in
// their bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/services/v23modem.h"
#include "fuzzhooks.h"

namespace {

void Check(bool ok) {
    if (!ok)
        abort();
}

void ToLink(V23LINK &link, const unsigned char *p, int n, int abort) {
    V23LINK::ACTION a = link.OnPacket(p, n, abort);
    Check(a >= V23LINK::ACT_NONE && a <= V23LINK::ACT_GIVE_UP);
    Check(link.Packet >= 0 && link.Packet <= link.PacketCount);
    Check(link.Resends >= 0 && link.Resends <= V23LINK::kMaxResends);
    if (a == V23LINK::ACT_SEND_DATA)
        Check(link.Packet < link.PacketCount);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    int mode = data[0] & 3;
    int packets = 1 + ((data[0] >> 2) & 3);
    const uint8_t *rest = data + 1;
    size_t n = size - 1;
    V23LINK link(packets);
    link.Quiet = 1;
    if (mode == 0) {
        V23MODEM modem;
        std::vector<short> samples(n / 2);
        for (size_t i = 0; i < samples.size(); i++)
            samples[i] = (short)(rest[2 * i] | (rest[2 * i + 1] << 8));
        // In pieces, as the line brings them.
        for (size_t at = 0; at < samples.size(); at += 256) {
            int count = (int)(samples.size() - at < 256 ? samples.size() - at : 256);
            modem.Demodulate(samples.data() + at, count);
            while (!modem.InErrorState() && modem.PacketsWaiting() > 0) {
                STRING p = modem.TakePacket();
                Check(p.StrLen <= V23_MAXPACKET);
                if (p.StrLen >= 2)
                    Check(p.StrLen <= (unsigned char)p.Buffer[1] + 3);
                ToLink(link, (const unsigned char *)p.Buffer, p.StrLen, (int)(at / 256) % 7 == 6);
            }
        }
    } else if (mode == 1) {
        size_t from = 0;
        for (size_t i = 0; i <= n; i++)
            if (i == n || rest[i] == 0xFF) {
                ToLink(link, rest + from, (int)(i - from), 0);
                from = i + 1;
            }
    } else {
        // A well-formed message of up to 255 content bytes.
        size_t len = n > 255 ? 255 : n;
        std::vector<unsigned char> packet = {DLL_SMS_DATA, (unsigned char)len};
        packet.insert(packet.end(), rest, rest + len);
        unsigned sum = 0;
        for (unsigned char c : packet) sum += c;
        packet.push_back((unsigned char)((0x100 - (sum & 0xFF)) & 0xFF));
        V23MODEM tx, rx;
        tx.AddModData(packet.data(), (int)packet.size());
        STRING pcm = tx.Modulate();
        std::vector<short> s((size_t)pcm.StrLen / 2);
        memcpy(s.data(), pcm.Buffer, s.size() * 2);
        Check(rx.Demodulate(s.data(), (int)s.size()) == 1);
        STRING got = rx.TakePacket();
        Check(got.StrLen == (int)packet.size() && memcmp(got.Buffer, packet.data(), packet.size()) == 0);
    }
    return 0;
}
