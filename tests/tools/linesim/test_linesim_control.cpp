// The linesim process and its control connection: start-up with its port
// file, the line protocol, scenario files and the ways it ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "simpeer.h"

using simpeer::Bytes;
using simpeer::Simulator;
using simpeer::Socket;

namespace {

// Binary mode keeps the line endings as given, so a scenario with both "\r\n" and "\n" reaches the
// simulator unchanged on Windows too. The stream closes on return, so the text is on file before
// the simulator starts.
void WriteText(const std::string &path, const std::string &text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// Reads until the given number of answers (each ended by a "." line) came.
std::string ReadAnswers(Socket &c, int answers) {
    // Reads one byte at a time so that nothing after the last wanted answer is taken from the
    // socket. If Recv fails first, the part received so far is returned and the caller's
    // comparison shows it.
    std::string received;
    Bytes b;
    while (c.Recv(1, &b)) {
        received += char(b[0]);
        // A dot ends an answer only when it stands alone on its line: at the very start, or right
        // after a newline. "port=1.\n" does not count. The decrement comes last in the condition,
        // so it runs once per terminator and not per byte.
        if (received.size() >= 2 && received.compare(received.size() - 2, 2, ".\n") == 0 &&
            (received.size() == 2 || received[received.size() - 3] == '\n') && --answers == 0)
            break;
    }
    return received;
}

TEST(LinesimProcess, PortFileNamesDistinctPortsAndQuitEndsTheProcess) {
    Simulator sim;
    ASSERT_TRUE(sim.Start()) << simpeer::ReadFile(sim.log);
    // A set drops duplicates, so a size of 3 proves the ports differ. The probe port stays out of
    // it: it is spoken to over UDP, where the same number as a TCP port would be no conflict.
    std::set<uint16_t> tcp = {sim.control, sim.adapter, sim.router};
    EXPECT_EQ(3u, tcp.size());
    EXPECT_NE(0, sim.probe);
    // Every port answers.
    for (uint16_t port : tcp) {
        Socket s;
        EXPECT_TRUE(s.Connect("127.0.0.1", port)) << port;
    }
    EXPECT_EQ("OK bye", sim.Command("quit"));
    // Starts at -1 so that a code that was never filled in cannot pass for a clean exit with 0.
    int code = -1;
    ASSERT_TRUE(sim.WaitExit(20000, &code));
    EXPECT_EQ(0, code);
    // Nothing listens any more.
    Socket s;
    EXPECT_FALSE(s.Connect("127.0.0.1", sim.control));
}

TEST(LinesimProcess, LineProtocol) {
    Simulator sim;
    ASSERT_TRUE(sim.Start()) << simpeer::ReadFile(sim.log);
    Socket c;
    ASSERT_TRUE(c.Connect("127.0.0.1", sim.control));
    // Two commands in one packet, one with a CR LF ending, and an empty line:
    // each gets its answer, ended by a line with a single dot.
    ASSERT_TRUE(c.Send(std::string("router shortframes on\r\nrouter status\n\n")));
    std::string received = ReadAnswers(c, 3);
    EXPECT_EQ(0u, received.find("OK shortframes on\n.\nOK connections=0 applications=- shortframes=on"));
    // The probe port is the last field of the status, followed directly by the empty line's
    // answer, a bare "OK".
    EXPECT_NE(std::string::npos, received.find(" probe=" + std::to_string(sim.probe) + "\n.\nOK\n.\n"));

    // An overlong line is refused as a whole; the connection goes on.
    ASSERT_TRUE(c.Send(std::string(5000, 'x') + "\nadapter status\n"));
    received = ReadAnswers(c, 2);
    EXPECT_EQ(0u, received.find("ERR line longer than 4096 bytes\n.\nOK links=0 sessions=0 applications=- port="));

    // The front ends' own commands answer ERR with their list on bad words;
    // lines of other words go to the core and get an answer as well.
    EXPECT_EQ(0u, sim.Command("adapter fly").rfind("ERR adapter commands:", 0));
    std::string core = sim.Command("no-such-command 1 2 3");
    EXPECT_EQ(0u, core.rfind("ERR", 0)) << core;
    int code = -1;
    ASSERT_TRUE(sim.Quit(&code));
    EXPECT_EQ(0, code);
}

TEST(LinesimProcess, ScenarioFileRunsAtStart) {
    std::string path = simpeer::UniqueName("scenario") + ".txt";
    WriteText(path, "# a comment\n\nrouter shortframes on\r\nadapter delay 0\n");
    Simulator sim;
    ASSERT_TRUE(sim.Start({path})) << simpeer::ReadFile(sim.log);
    std::string status;
    // The test does not rely on the scenario being finished when Start returns; it polls for up to
    // about 5 s (100 times 50 ms).
    for (int i = 0; i < 100 && status.find("shortframes=on") == std::string::npos; i++) {
        simpeer::SleepMs(50);
        status = sim.Command("router status");
    }
    EXPECT_NE(std::string::npos, status.find("shortframes=on")) << status;
    int code = -1;
    ASSERT_TRUE(sim.Quit(&code));
    EXPECT_EQ(0, code);
    remove(path.c_str());
}

TEST(LinesimProcess, FailingScenarioStopsAndIsReported) {
    std::string path = simpeer::UniqueName("scenario") + ".txt";
    // The second line is valid and would switch shortframes on, so the "off" checked below shows
    // that the run stopped at the first.
    WriteText(path, "router shortframes maybe\nrouter shortframes on\n");
    Simulator sim;
    ASSERT_TRUE(sim.Start({"--scenario", path})) << simpeer::ReadFile(sim.log);
    std::string log;
    for (int i = 0; i < 200 && log.find("scenario line 1 failed") == std::string::npos; i++) {
        simpeer::SleepMs(50);
        log = simpeer::ReadFile(sim.log);
    }
    EXPECT_NE(std::string::npos, log.find("scenario line 1 failed")) << log;
    // The line after the failing one did not run.
    EXPECT_NE(std::string::npos, sim.Command("router status").find("shortframes=off"));
    int code = -1;
    ASSERT_TRUE(sim.Quit(&code));
    // The process keeps running and answering after the failure, yet the failure still decides the
    // exit code, even though the end comes through an ordinary quit.
    EXPECT_EQ(1, code);
    remove(path.c_str());
}

TEST(LinesimProcess, MissingScenarioEndsTheProcess) {
    Simulator sim;
    // The result of Start is left unchecked on purpose: what counts here is the exit code and the
    // log.
    sim.Start({"--scenario", simpeer::UniqueName("missing") + ".txt"});
    int code = -1;
    ASSERT_TRUE(sim.WaitExit(20000, &code));
    EXPECT_EQ(1, code);
    EXPECT_NE(std::string::npos, simpeer::ReadFile(sim.log).find("cannot be read"));
}

TEST(LinesimProcess, BadOptionsAreRefused) {
    // The first element spells out its type because the list's element type is deduced from it;
    // the bare braces after it are then converted. The cases are a port above 65535, an address
    // outside loopback, a host name, an unknown option and an option standing alone.
    for (std::vector<std::string> args : {std::vector<std::string>{"--router-port", "70000"},
                                          {"--router-address", "192.168.1.1"},
                                          {"--router-address", "box.example"},
                                          {"--frobnicate"},
                                          {"--portfile"}}) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        Simulator sim;
        EXPECT_FALSE(sim.Start(args));
        int code = -1;
        ASSERT_TRUE(sim.WaitExit(20000, &code));
        // Bad options give 2, which keeps them apart from the 1 of a failed or unreadable
        // scenario.
        EXPECT_EQ(2, code);
    }
}

TEST(LinesimProcess, RouterOnAnotherLoopbackAddress) {
    Simulator sim;
    ASSERT_TRUE(sim.Start({"--router-address", "127.0.0.2"})) << simpeer::ReadFile(sim.log);
    Socket s;
    EXPECT_TRUE(s.Connect("127.0.0.2", sim.router));
    Socket udp;
    ASSERT_TRUE(udp.OpenUdp());
    // UDP has no connection to prove that someone listens, so only an answer shows that the probe
    // port follows the router address as well. Its content is not checked.
    ASSERT_TRUE(udp.SendTo(simpeer::Hex("01 01 00 00 0C 00 00 00 00 00 00 00"), "127.0.0.2", sim.probe));
    Bytes answer;
    EXPECT_TRUE(udp.RecvFrom(&answer, 5000));
    int code = -1;
    ASSERT_TRUE(sim.Quit(&code));
    EXPECT_EQ(0, code);
}

TEST(LinesimProcess, TraceFileListsEveryMessage) {
    std::string path = simpeer::UniqueName("trace") + ".txt";
    Simulator sim;
    ASSERT_TRUE(sim.Start({"--trace", path})) << simpeer::ReadFile(sim.log);
    Socket box;
    ASSERT_TRUE(box.Connect("127.0.0.1", sim.router));
    // Three bytes of framing, 0x80 and the length 0x0014, come before a message of 20 bytes that
    // starts with its own length.
    ASSERT_TRUE(box.Send(simpeer::Hex("80 14 00  14 00 00 00 20 80 01 00 02 00 09 00 00 06 01 00 07 00 00 02")));
    Bytes answer;
    // The register answer: type 0x40, length 20, the application id at 2.
    ASSERT_TRUE(box.Recv(22, &answer));
    Bytes listen = simpeer::Hex("80 1A 00  1A 00 00 00 05 80 01 00 01 00 00 00 42 00 00 00 00 00 00 00 00 00 00 00 00 00");
    // The application id is at offset 2 of the message in both directions, but the register answer
    // has two bytes of framing and this request three. Hence bytes 4 and 5 go to 5 and 6.
    listen[5] = answer[4];
    listen[6] = answer[5];
    ASSERT_TRUE(box.Send(listen));
    ASSERT_TRUE(box.Recv(17, &answer));
    int code = -1;
    ASSERT_TRUE(sim.Quit(&code));
    EXPECT_EQ(0, code);
    // Read only after the process has ended, so no trace output can still be pending.
    std::string trace = simpeer::ReadFile(path);
    EXPECT_NE(std::string::npos, trace.find("LISTEN_REQ")) << trace;
    EXPECT_NE(std::string::npos, trace.find("LISTEN_CONF")) << trace;
    // The two checks above are needed as well: npos is the largest value, so a missing LISTEN_CONF
    // alone would pass this comparison.
    EXPECT_LT(trace.find("LISTEN_REQ"), trace.find("LISTEN_CONF")) << trace;
    remove(path.c_str());
}

// The simulator's end of the adapter link, spoken to byte by byte: frames of
// a 32-bit length, an operation and its fields; answers carry bit 7.
TEST(LinesimProcess, AdapterLinkServesSessionsAndRefusesHostileFrames) {
    using simpeer::Hex;
    using simpeer::ToHex;
    Simulator sim;
    ASSERT_TRUE(sim.Start()) << simpeer::ReadFile(sim.log);
    // The length counts what follows it: 0x0D = 13 is one byte of operation, four of version and
    // eight that identify the session. The hellos differ only in those eight, which makes them two
    // sessions.
    const std::string helloA = "0D 00 00 00 01  02 00 00 00  11 11 11 11 11 11 11 11";
    const std::string helloB = "0D 00 00 00 01  02 00 00 00  22 22 22 22 22 22 22 22";
    Socket a;
    ASSERT_TRUE(a.Connect("127.0.0.1", sim.adapter));
    Bytes answer;
    ASSERT_TRUE(a.Send(Hex(helloA)));
    ASSERT_TRUE(a.Recv(7, &answer));
    EXPECT_EQ("03 00 00 00 81 00 00", ToHex(answer));
    // Installed: info 0.
    ASSERT_TRUE(a.Send(Hex("01 00 00 00 02")));
    ASSERT_TRUE(a.Recv(7, &answer));
    EXPECT_EQ("03 00 00 00 82 00 00", ToHex(answer));
    // Register 3072 / 1 / 7 / 2048: info 0 and the application id.
    ASSERT_TRUE(a.Send(Hex("11 00 00 00 03  00 0C 00 00  01 00 00 00  07 00 00 00  00 08 00 00")));
    ASSERT_TRUE(a.Recv(9, &answer));
    EXPECT_EQ("05 00 00 00 83 00 00", ToHex(Bytes(answer.begin(), answer.begin() + 7)));
    Bytes appl(answer.begin() + 7, answer.end());
    uint16_t applId = uint16_t(appl[0] | (appl[1] << 8));
    // Fatal, because the id is patched into the requests below.
    ASSERT_NE(0, applId);

    // Another process (another session) may not touch that application.
    Socket b;
    ASSERT_TRUE(b.Connect("127.0.0.1", sim.adapter));
    ASSERT_TRUE(b.Send(Hex(helloB)));
    ASSERT_TRUE(b.Recv(7, &answer));
    // Bytes 5 and 6, after the length and the operation, take the application id. The same frame
    // is then sent on both links, so only the session can explain the different answers.
    Bytes get = Hex("03 00 00 00 06 00 00");
    get[5] = appl[0];
    get[6] = appl[1];
    ASSERT_TRUE(b.Send(get));
    ASSERT_TRUE(b.Recv(11, &answer));
    // Info 0x1101, low byte first, is CAPI's illegal application number; the four bytes after it
    // are the message count, here 0.
    EXPECT_EQ("07 00 00 00 86 01 11 00 00 00 00", ToHex(answer));
    // Its owner gets "queue empty" and no message from the same request.
    ASSERT_TRUE(a.Send(get));
    ASSERT_TRUE(a.Recv(11, &answer));
    EXPECT_EQ("07 00 00 00 86 04 11 00 00 00 00", ToHex(answer));
    // Two listens, each answered with its confirmation: one get brings both,
    // in order, each with its (empty) data block, and "queue empty" after
    // them.
    for (const char *number : {"01 00", "02 00"}) {
        Bytes put = Hex(std::string("25 00 00 00 05 00 00  1A 00 00 00  1A 00 00 00 05 80 ") + number +
                        " 01 00 00 00 00 00 00 00 04 00 00 00 00 00 00 00 00 00  00 00 00 00");
        // The id occurs twice: in the request's own field at 5, and in the CAPI message, which
        // starts at 11 (4 + 1 + 2 + 4) and has its id at offset 2.
        put[5] = put[13] = appl[0];
        put[6] = put[14] = appl[1];
        ASSERT_TRUE(a.Send(put));
        ASSERT_TRUE(a.Recv(7, &answer));
        EXPECT_EQ("03 00 00 00 85 00 00", ToHex(answer));
    }
    ASSERT_TRUE(a.Send(get));
    // 55 bytes are the length field and 0x33 = 51: 7 for operation, info and count, then twice 22
    // for a message length, a message of 14 and an empty data block's length.
    ASSERT_TRUE(a.Recv(55, &answer));
    std::string conf1 = "0E 00 " + ToHex(appl) + " 05 81 01 00 01 00 00 00 00 00";
    std::string conf2 = "0E 00 " + ToHex(appl) + " 05 81 02 00 01 00 00 00 00 00";
    EXPECT_EQ("33 00 00 00 86 04 11 02 00 00 00 0E 00 00 00 " + conf1 + " 00 00 00 00 0E 00 00 00 " + conf2 +
                  " 00 00 00 00",
              ToHex(answer));
    // A second get finds the queue empty, so the first one removed what it delivered.
    ASSERT_TRUE(a.Send(get));
    ASSERT_TRUE(a.Recv(11, &answer));
    EXPECT_EQ("07 00 00 00 86 04 11 00 00 00 00", ToHex(answer));

    struct Case {
        const char *what;
        const char *bytes;
    } hostile[] = {
        {"a frame longer than any request", "FF FF FF 7F 05"},
        {"an empty frame", "00 00 00 00"},
        {"a request before the hello", "01 00 00 00 02"},
        {"a hello of another version", "0D 00 00 00 01  01 00 00 00  33 33 33 33 33 33 33 33"},
        {"a put whose message is longer than the frame", nullptr},
        {"an operation that does not exist", nullptr},
    };
    // Each case gets a new connection, as a refused frame costs the sender its link. Entries
    // without bytes need a valid hello first and pick their frame by the word "put" in their
    // description, so rewording that text changes what is sent.
    for (const Case &c : hostile) {
        SCOPED_TRACE(c.what);
        Socket h;
        ASSERT_TRUE(h.Connect("127.0.0.1", sim.adapter));
        if (c.bytes) {
            ASSERT_TRUE(h.Send(Hex(c.bytes)));
        } else {
            ASSERT_TRUE(h.Send(Hex("0D 00 00 00 01  02 00 00 00  44 44 44 44 44 44 44 44")));
            ASSERT_TRUE(h.Recv(7, &answer));
            ASSERT_TRUE(h.Send(std::string(c.what).find("put") != std::string::npos
                                   ? Hex("0B 00 00 00 05 01 00  00 10 00 00  0E 00")
                                   : Hex("01 00 00 00 5A")));
        }
        EXPECT_TRUE(h.WaitClosed(10000));
    }
    // The refusals must not touch other links: the first session's application is still
    // registered.
    EXPECT_NE(std::string::npos, sim.Command("adapter status").find("applications=" + std::to_string(applId)));

    // The owner's last link closes: its application is released.
    a.Close();
    bool released = false;
    for (int i = 0; i < 100 && !released; i++) {
        // Link b stays open, so one session remains while the list of applications becomes empty.
        // The release is not immediate, hence the polling.
        released = sim.Command("adapter status").find("sessions=1 applications=-") != std::string::npos;
        simpeer::SleepMs(50);
    }
    EXPECT_TRUE(released) << sim.Command("adapter status");
    int code = -1;
    ASSERT_TRUE(sim.Quit(&code));
    EXPECT_EQ(0, code);
}

TEST(LinesimProcess, NoRouterMeansNoRouterPorts) {
    Simulator sim;
    ASSERT_TRUE(sim.Start({"--no-router"})) << simpeer::ReadFile(sim.log);
    // A port of 0 stands for a service that is not running.
    EXPECT_EQ(0, sim.router);
    EXPECT_EQ(0, sim.probe);
    EXPECT_EQ("ERR the router service is off", sim.Command("router status"));
    int code = -1;
    ASSERT_TRUE(sim.Quit(&code));
    EXPECT_EQ(0, code);
}

#ifndef _WIN32
TEST(LinesimProcess, InterruptEndsTheProcessCleanly) {
    Simulator sim;
    ASSERT_TRUE(sim.Start()) << simpeer::ReadFile(sim.log);
    // A connected router client with an application does not hold it up.
    Socket box;
    ASSERT_TRUE(box.Connect("127.0.0.1", sim.router));
    ASSERT_TRUE(box.Send(simpeer::Hex("80 14 00  14 00 00 00 20 80 01 00 02 00 09 00 00 06 01 00 07 00 00 02")));
    Bytes answer;
    // Waiting for the answer makes sure the registration was handled before the interrupt arrives.
    ASSERT_TRUE(box.Recv(19, &answer));
    ASSERT_TRUE(sim.Interrupt());
    int code = -1;
    ASSERT_TRUE(sim.WaitExit(20000, &code));
    EXPECT_EQ(0, code);
    EXPECT_TRUE(box.WaitClosed(5000));
    EXPECT_NE(std::string::npos, simpeer::ReadFile(sim.log).find("interrupted"));
}
#endif

}  // namespace
