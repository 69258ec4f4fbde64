// The TCP device and the socket functions shared by the network devices.
//
// TCPIPIO is the BASEIO device over one TCP connection of Windows Sockets: it
// dials a host and port given as one text (MakeCall) or takes an incoming
// connection on its own port (AcceptCall). Devices of one process that accept
// on the same port share one listening socket through the process-wide table
// InSockets; the socket is closed when its last user gives it up.
//
// The socket functions of namespace TCP (start-up, error texts, binding, line
// reading, the byte log) and the static TCPIPIO::Resolv and TCPIPIO::Select
// serve the UDP device and the HTTP client as well.
//
// Own id (OurId): the port in decimal, optionally followed by a local address
// in square brackets ("5000[192.168.0.2]"); the form address:port is turned
// into that one. Port 0 lets the system choose.
//
// Threads: AcceptCall is meant to wait on a thread of its own; DropCall or the
// destructor on another thread end that wait (the waiting thread gives its
// use of the listening socket back itself). DevWrite is serialised by
// SendLock. Reads run on the thread that calls BASEIO::Read, or on the reader
// thread when a data callback is set. A read that waits long does so in short
// slices, so a drop from another thread or the end of the reader thread is
// noticed within a quarter of a second.
//
// The byte log (level word 519: the transport category, verbosity 7) dumps
// every byte sent and received, but never a credential: the value after
// "Authorization:", the values of "password=", "passwd=", "pass=" and "pwd="
// fields, the user part of a URL ("scheme://user:pass@host") and the
// passwords of the mail protocols (the line after the user's in an SMTP
// AUTH LOGIN, a POP3 "PASS" line, an IMAP "LOGIN" line) are written as "***"
// (TCPLOGMASK).
//
// Windows only (tcpio_win32.cpp). This header needs no system header: a
// socket is a TCPSOCKET, -1 (TCPSOCKET_NONE) for none.
#pragma once

#include <stddef.h>

#include <atomic>

#include "merrow/base/arvextypes.h"
#include "merrow/devices/ios.h"
#include "merrow/base/osys.h"
#include "merrow/base/strings.h"

struct hostent;

// The system's socket handle; TCPSOCKET_NONE (-1) for none.
typedef ptrdiff_t TCPSOCKET;
#define TCPSOCKET_NONE ((TCPSOCKET)-1)

// Error codes of the network devices (LastError of TCPIPIO, UdpLastError of UDPIO).
#define TCPIO_ERR_NONE         0
#define TCPIO_ERR_NORESPONSE   4096   // connect refused or timed out
#define TCPIO_ERR_NOSOCKET     4097   // no socket or service (port 0)
#define TCPIO_ERR_HOSTNOTFOUND 4098
#define TCPIO_ERR_DISCONNECTED 4099   // the peer closed, or a failed or empty receive
#define TCPIO_ERR_RECV         4100   // failed wait or receive
#define TCPIO_ERR_IOCTL        4101   // the byte count could not be read
#define TCPIO_ERR_LISTEN       4102   // TCP: listen failed; UDP: bind failed
#define TCPIO_ERR_ACCEPT       4103
#define TCPIO_ERR_BIND         4104

// Trace levels: the transport category with a verbosity.
#define TCPIO_LOG_WRITE (LOGIT_CAT_TRANSPORT | 2)   // 514
#define TCPIO_LOG_READ  (LOGIT_CAT_TRANSPORT | 3)   // 515: reads and waits
#define TCPIO_LOG_BYTES (LOGIT_CAT_TRANSPORT | 7)   // 519: the byte log

// The time-out that stands for "-1" in TCPIPIO::ConnectTimeout.
#define TCPIO_DEFAULTCONNECTTIMEOUT 60000
// Entries of the shared listening-socket table.
#define TCPIO_MAXINSOCKETS 128

// One row of an error table: code, class (200 fine, 400 no response, 500
// failure) and English text. A text ending in "*" gets the system's text of
// the underlying error in its place. Tables end with a row whose Text is NULL.
struct TCPERRORTEXT {
    int Code;
    int Class;
    const char *Text;
};

// Hides credentials in a byte stream written to the log. Fed block by block,
// it keeps its state between the blocks of one stream, so a key or a value
// split between two sends is still found. Each hidden value becomes "***":
// - the rest of the line after "Authorization:" (also "Proxy-Authorization:"),
//   the blanks right after the colon kept;
// - the value of a "password=", "passwd=", "pass=" or "pwd=" field, up to "&",
//   ";", a blank, a quote, "<" or the line end;
// - the user part of a URL: "scheme://user:pass@host" becomes "scheme://***@host";
// - the rest of a line that starts with "PASS " (POP3), the rest of a line
//   after " LOGIN " (IMAP: "tag LOGIN user password");
// - the password line of an SMTP "AUTH LOGIN": the second line after the
//   command, or the first when the command carries the user itself.
// Keys are found without regard to case.
class TCPLOGMASK {
public:
    TCPLOGMASK();
    // Starts a new stream.
    void Reset();
    // Appends the masked form of the block to out.
    void Mask(const unsigned char *data, int length, STRING &out);

private:
    enum { PLAIN, HEADERVALUE, FIELDVALUE, USERPART, LINEVALUE };
    int Mode;
    int Column;          // bytes since the last line feed
    int AuthLogin;       // 1 on an "AUTH LOGIN" line, 2 on the user's line after it
    int AuthInitial;     // the "AUTH LOGIN" line carries the user
    // A line feed was written: counts the lines of an AUTH LOGIN exchange.
    void LineEnded();
    int Hidden;          // "***" written for the current value
    char Recent[24];     // the latest plain bytes, lower case, to find keys
    int RecentLen;
    void Remember(unsigned char c);
    BOOL RecentEndsWith(const char *key) const;
};

namespace TCP {

// Starts Windows Sockets (version 1.1); TRUE on success. Every successful
// start is balanced by one Cleanup.
BOOL InitWinsock();
// Ends one start of Windows Sockets.
void Cleanup();
// The system's text for a Windows Sockets error code (code below 10000: 10000
// is added; -9999: the calling thread's last Windows Sockets error), without
// trailing line breaks, in code page 1252.
STRING GetLastErrorString(int code);
#define TCP_LASTERROR (-9999)
// The same for the socket's pending error; its code goes to *code when given.
STRING GetLastSocketErrorString(TCPSOCKET s, int *code);
// Switches the socket's non-blocking mode; TRUE on success.
BOOL SetNonBlocking(TCPSOCKET s, int on);
// Reads one line of at most size - 1 bytes into buffer (zero-terminated,
// without its line feed and without any carriage return), waiting at most
// timeout ms. TRUE when bytes came (an empty line included).
BOOL ReadLine(BASEIO *device, char *buffer, int size, int timeout);
// Writes one protocol command followed by "\r\n" and logs "TCP::WriteCmd %s"
// with it; a password is logged as "******": the whole command when secret is
// set (the password line of an AUTH LOGIN), else the rest after a leading
// "PASS " or after " LOGIN " (IMAP). With a reply buffer and a time-out above
// 0 it then reads one reply line (ReadLine), logs "TCP::WriteCmd returned %s"
// and returns the read's result; otherwise it returns 1. 0 when the write
// failed.
BOOL WriteCmd(BASEIO *device, const char *command, char *reply, int size, int timeout, int secret = 0);
// The command as WriteCmd logs it (the password hidden).
STRING LoggedCommand(const char *command, int secret);
// Binds the socket to the own id: the port is its leading decimal number,
// the address the text in square brackets ("*" or none: any address; one
// that does not resolve falls back to any address). *port, when given, gets
// the bound port (the system's choice for port 0; -1 before binding, 0 when
// it cannot be read). The result of bind (or of reading the bound port), 0 on
// success.
int Bind(TCPSOCKET s, const char *ourid, int *port);

// The TCP device's error table (shared with the HTTP client).
extern const TCPERRORTEXT TcpErrorTable[];
// The row of the code, NULL when the table has none.
const TCPERRORTEXT *FindError(const TCPERRORTEXT *table, int code);
// The row's text; a text ending in "*" loses the "*" and gets open, detail
// and close instead. A code outside the table gives the code in decimal.
STRING ErrorText(const TCPERRORTEXT *table, int code, const char *detail, const char *open, const char *close);
// The row's class in decimal, "599" for a code outside the table.
STRING ErrorClass(const TCPERRORTEXT *table, int code);

// The text with its credentials hidden (see TCPLOGMASK), for log lines.
STRING MaskCredentials(const char *text);
// The byte log, when the level word 519 is enabled: the header
// "TCPIPIO::<what> : ", then one line per 16 bytes of the masked block, hex
// and printable bytes. mask (NULL: a fresh one) carries the stream's state.
void LogBytes(const char *what, const unsigned char *data, int length, TCPLOGMASK *mask);

} // namespace TCP

class TCPIPIO : public BASEIO {
public:
    int UpAndRunning;             // TCP::InitWinsock succeeded
    int LookupPeerName;           // MakeCall looks the peer's name up from its address (1)
    TCPSOCKET Socket;             // the connection
    char PeerName[256];           // "name (dotted address)" or the dotted address; "<unknown>"
    char OwnName[256];            // the computer's name (key OWNID)
    TCPSOCKET InSocket;           // the listening socket while AcceptCall waits
    TCPSOCKET AcceptSocket;       // the listening socket the current connection came in on
    EVENTSEM semAcceptDone;       // manual reset; clear while AcceptCall runs
    MUTEXSEM SendLock;            // serialises DevWrite
    int LookupAcceptedName;       // AcceptCall looks the caller's name up (0)
    int ConnectTimeout;           // ms; -1: 60000
    long long LastActivity;       // seconds since 1970 of the last connect, accept, receive or send
    std::atomic<int> AcceptAbort; // set by DropCall to end a waiting AcceptCall
    TCPLOGMASK SendMask;          // credential masks of the byte log, one per direction
    TCPLOGMASK RecvMask;

    // The process-wide table of listening sockets, guarded by one lock. An
    // entry with InUse 0 is free.
    struct INSOCKET {
        TCPSOCKET Socket;
        int InUse;
        int Port;
    };
    static INSOCKET InSockets[TCPIO_MAXINSOCKETS];

    TCPIPIO(const char *ourid, const char *calltype, const char *parm);

    // ---- the BASEIO operations -----------------------------------------------
    // Waits for readability (in slices), then receives what is there, at most
    // *length bytes. A peer close drops the connection with LastError 4099; a
    // failed wait sets 4100 and drops unless Parm is a non-zero number.
    int DevRead(unsigned char *buffer, int *length, int timeout) override;
    // Sends all bytes under SendLock; an error drops the connection.
    int DevWrite(const void *data, int length) override;
    // Bytes readable now; 0 without a socket (4101 when they cannot be read).
    int DevGetNumAvail() override;
    int DevIsConnected() override;
    ~TCPIPIO() override;
    int IsUpAndRunning() override;
    // Connects to "host", "host:port" or "host port" (port 23 by default),
    // waiting at most ConnectTimeout. TRUE when connected; else LastError
    // 4098 (host not found), 4097 (port 0) or 4096 (refused, timed out).
    int MakeCall(const char *destination) override;
    // Waits for and takes an incoming connection on the own port. FALSE with
    // 4103 when the wait ended without one (4104 or 4102 when the port could
    // not be bound or listened on).
    int AcceptCall() override;
    // Ends a waiting AcceptCall and the connection; TRUE when none is left.
    int DropCall() override;
    // Turns "address:port" into "port[address]".
    void SetOurId(const char *ourid) override;
    // Keys: ONLINE, OWNID, CALLERID, PEERIP, DEVICENAME, SOCKET, ACCEPTPORT,
    // BANDWIDTH, IDLE_TIME, LASTERROR, WSALASTERRORSTRING, LASTERRORSTRING,
    // LASTERRORCLASS. Any other key is a failed consistency check (empty text).
    STRING *GetInfo(STRING *result, const char *key) override;

    // ---- added operations --------------------------------------------------------
    // recv with flags 0.
    virtual int RawRecv(TCPSOCKET s, char *buffer, int size);
    // send with flags 0.
    virtual int RawSend(TCPSOCKET s, const char *data, int length);
    // closesocket of the connection, once it is no longer the device's.
    virtual void RawClose(TCPSOCKET s);

    // The listening socket for OurId, shared with the other devices that
    // accept on the same non-zero port; *port (when given) gets the bound
    // port. -1 on failure (LastError 4104 bind, 4102 listen, 4097 socket).
    TCPSOCKET MakeAcceptSocket(int *port);
    // Gives up one use of a listening socket of the table; the socket closes
    // with its last use, or at once with hard set.
    static void FreeAcceptSocket(TCPSOCKET s, int hard);

    // Resolves "host[:| ]port" (leading " :*#" skipped; port 23 by default).
    // Outputs (each may be NULL): the name (the reverse lookup, "<unknown>"
    // when there is none; with noiptoname the host text, or "<unknown>" for a
    // numeric host), the port, the first IPv4 address in network byte order
    // (0 without one) and the error text. Returns a host entry with up to 31
    // IPv4 addresses in one heap block (free it with FreeHostEntry), or NULL
    // when the host does not resolve.
    static struct hostent *Resolv(const char *destination, char *name, int namesize, int *port,
                                  unsigned int *address, char *error, int errorsize, int noiptoname);
    static void FreeHostEntry(struct hostent *entry);
    // Waits at most timeout ms for the socket: *read / *write (when non-zero)
    // ask for readability / writability and come back 1 for what is ready.
    // With connectrequest a socket in the exception set (a failed connect)
    // gives -1. Returns the number of ready sets, 0 on time-out, -1 on
    // failure with the socket's error text in *error (when given).
    static int Select(TCPSOCKET s, int *read, int *write, int connectrequest, unsigned int timeout,
                      STRING *error);

private:
    int WinsockStarted;
    CRITSECT ErrorLock;           // LastError and LastErrorString between the reader thread and the owner;
                                  // also held where the connection is given up with its error (or with none)
    // Sets LastError and LastErrorString.
    void SetError(int code, const STRING &text);
    // Ends the connection of s (its number: CurrentConnection) for the
    // error, when it still is the device's: the error is set before the device says it is
    // disconnected, and a connection that the owner dropped meanwhile (and
    // perhaps replaced) gets no error of the old one.
    void DropWithError(TCPSOCKET s, unsigned long number, int code, const STRING &text);
    // Closes a socket taken from Socket and gives up its listening socket.
    void CloseTaken(TCPSOCKET s);
    // Socket and InSocket are read and cleared across threads.
    TCPSOCKET CurrentSocket() const;
    TCPSOCKET TakeSocket();
    // Connections made so far; a closed socket's handle may come back for
    // the next connection, the number tells them apart. With Socket under
    // ErrorLock.
    unsigned long Connections;
    // Makes s the connection, the next one in number.
    void Publish(TCPSOCKET s);
    // The connection and (when number is given) its number.
    TCPSOCKET CurrentConnection(unsigned long *number);

    TCPIPIO(const TCPIPIO &);
    TCPIPIO &operator=(const TCPIPIO &);
};
