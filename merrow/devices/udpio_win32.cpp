// The UDP device over Windows Sockets.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "merrow/devices/udpio.h"
#include "merrow/devices/sockethelpers_win32.h"
#include "merrow/base/arvex.h"

// Longest single wait of a read (see TCPIPIO).
#define UDPIO_READSLICE 250

namespace {

using namespace SOCKETHELPERS;


} // namespace

// The table has no stored size, so the row with code -1 and no text marks its end and has to stay
// last. GetInfo hands the table to TCP::ErrorText and TCP::ErrorClass together with UdpLastError.
const TCPERRORTEXT UDPIO::ErrorTable[] = {
    {TCPIO_ERR_NORESPONSE, 400, "No response."},
    {TCPIO_ERR_NOSOCKET, 500, "No UDP socket or service."},
    {TCPIO_ERR_HOSTNOTFOUND, 500, "Host not found. *"},
    {TCPIO_ERR_DISCONNECTED, 500, "Remote disconnected."},
    {TCPIO_ERR_IOCTL, 500, "Error Ioctl failed. *"},
    {TCPIO_ERR_LISTEN, 500, "Bind failed. *"},
    {TCPIO_ERR_RECV, 500, "Recv failed"},
    {TCPIO_ERR_NONE, 200, "No Error"},
    {-1, 0, NULL},
};

// A failure in here is not reported to the caller directly: Socket stays TCPSOCKET_NONE,
// UpAndRunning stays FALSE, and the other methods then refuse their work. The socket is created
// but neither bound nor given a destination; AcceptCall and MakeCall do that.
UDPIO::UDPIO(const char *ourid, const char *calltype, const char *parm)
    : BASEIO(ourid, calltype, parm, BASEIO_DEVICE_WAITS_CONSTRUCTOR | BASEIO_DEVICE_IS_POLLED),
      UpAndRunning(0),
      UdpLastError(0),
      Pending(""),
      Socket(TCPSOCKET_NONE),
      DestinationAddress(0),
      DestinationPort(0),
      DestinationSet(0),
      Broadcast(0),
      WinsockStarted(0),
      PendingLock() {
    CopyText(PeerName, sizeof(PeerName), "<unknown>");
    CopyText(SenderAddress, sizeof(SenderAddress), "<unknown>");
    // The computer's name needs no Windows Sockets.
    CopyText(OwnName, sizeof(OwnName), Text(OSYS::GetComputerName()));
    LogitPrint("UDPIO::UDPIO\n");
    WinsockStarted = TCP::InitWinsock();
    if (WinsockStarted) {
        SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (s != INVALID_SOCKET)
            Socket = (TCPSOCKET)s;
        else
            LogitPrint("UDPIO::UDPIO no socket: %s\n", Text(TCP::GetLastErrorString(TCP_LASTERROR)));
    }
    // Set once from the outcome of the construction. DropCall does not reset it, so it tells
    // whether the device ever had a socket, while DevIsConnected tells whether it has one now.
    UpAndRunning = Socket != TCPSOCKET_NONE ? TRUE : FALSE;
    // Signalled only after Socket and UpAndRunning have their values, and also when no socket
    // could be created, so that a waiter is released in both cases.
    ConstructorDone.Set();
    LogitPrint("UDPIO::UDPIO done\n");
}

// The order matters: first the socket goes, then the reader thread, then Windows Sockets, because
// closing a socket needs the library still started.
UDPIO::~UDPIO() {
    LogitPrint("UDPIO::~UDPIO this= %p\n", (void *)this);
    if (CurrentSocket() != TCPSOCKET_NONE)
        DropCall();
    ARVASSERT(!this->DevIsConnected());
    // With the socket already gone, a DevRead that is still waiting sees the changed handle after
    // its current slice and returns.
    KillDaemon(1);
    // Balances the successful InitWinsock of the constructor; after a failed start there is
    // nothing to give back.
    if (WinsockStarted)
        TCP::Cleanup();
    WinsockStarted = 0;
    LogitPrint("UDPIO::~UDPIO done\n");
}

// The acquire load pairs with the exchange in DropCall. Methods take the handle once into a local
// variable and work with that, since Socket can turn into TCPSOCKET_NONE between two statements.
TCPSOCKET UDPIO::CurrentSocket() const { return __atomic_load_n(&Socket, __ATOMIC_ACQUIRE); }

int UDPIO::IsUpAndRunning() { return UpAndRunning; }

int UDPIO::DevIsConnected() { return CurrentSocket() != TCPSOCKET_NONE ? TRUE : FALSE; }

void UDPIO::SwitchBroadcastOn(TCPSOCKET s) {
    // Set before the option is tried and kept if setsockopt fails, which is only logged. MakeCall
    // looks at this field alone when it chooses the address.
    Broadcast = 1;
    BOOL on = Broadcast ? TRUE : FALSE;
    if (setsockopt(Sys(s), SOL_SOCKET, SO_BROADCAST, (const char *)&on, sizeof(on)) != 0)
        LogitPrint("UDPIO::SwitchBroadcastOn failed: %s\n", Text(TCP::GetLastErrorString(TCP_LASTERROR)));
}

// Only stores the destination for later DevWrite calls; nothing is sent. The text is brought into
// the form "host:port" first and then split at the first colon.
int UDPIO::MakeCall(const char *destination) {
    if (IsDead) {
        ARVASSERT(!this->IsDead);
        return FALSE;
    }
    if (!destination) {
        ARVASSERT(destination!=NULL);
        return FALSE;
    }
    TCPSOCKET s = CurrentSocket();
    if (s == TCPSOCKET_NONE) {
        // A send error drops the device on its own: the caller may not know.
        LogitPrint("UDPIO::MakeCall(%s) refused: the device has no socket\n",
                   Text(TCP::MaskCredentials(destination)));
        UdpLastError = TCPIO_ERR_NOSOCKET;
        return FALSE;
    }
    STRING dest(destination);
    if (dest.StrLen > 0 && dest.Buffer[0] == '*')
        SwitchBroadcastOn(s);
    else if (CallType.iFind("{broadcast}"))
        SwitchBroadcastOn(s);
    int colon = dest.PosChar(':');
    if ((colon < 0 && dest.Equals("*")) || colon == 1) {
        if (dest.Buffer[0] == '*') {
            dest.CutLeft(1);
            dest.Insert("255.255.255.255", 0);
        }
    }
    if (dest.PosChar(':') < 0 && OurId.NotEmpty()) {
        dest.Append(":");
        dest.AppendString(OurId);
    }
    colon = dest.PosChar(':');
    STRING host = colon >= 0 ? dest.Left(colon) : dest;
    STRING porttext = colon >= 0 ? dest.Mid(colon + 1) : STRING("");
    host.EnsureBuffer();
    porttext.EnsureBuffer();

    unsigned int address;
    if (Broadcast) {
        address = htonl(INADDR_BROADCAST);
    } else {
        // The device takes the port itself: only the host is looked up.
        char name[256];
        char error[256];
        unsigned int resolved = 0;
        struct hostent *entry =
            TCPIPIO::Resolv(host.Buffer, name, sizeof(name), NULL, &resolved, error, sizeof(error), 0);
        // A failed lookup leaves before the destination fields are written, so an earlier
        // destination, if there was one, stays in force.
        if (!entry) {
            UdpLastError = TCPIO_ERR_HOSTNOTFOUND;
            LastErrorString = STRING(error);
            LogitPrint("UDPIO::~MakeCall last error = %d %d %s\n", UdpLastError, LastError, Text(LastErrorString));
            return TRUE;
        }
        CopyText(PeerName, sizeof(PeerName), Text(name));
        address = resolved;
        // The entry belongs to this method; the name and the address have been copied out of it by
        // now.
        TCPIPIO::FreeHostEntry(entry);
    }
    LogitPrint("UDPIO::MakeCall to %s\n", Text(Dotted(address)));
    // An empty port text, as in "host:", keeps the previous DestinationPort. That is 0 until a
    // port was set, and DevWrite refuses to send to 0.
    if (porttext.NotEmpty()) {
        int port;
        // A text that starts with a digit is a number, anything else a service name. The service
        // entry holds its port in network order, so it is turned into host order here and back
        // again in DevWrite. An unknown service gives 0.
        if (isdigit((unsigned char)porttext.Buffer[0])) {
            port = porttext.ToInt();
        } else {
            struct servent *se = getservbyname(porttext.Buffer, "udp");
            port = se ? ntohs(se->s_port) : 0;
        }
        // Checked before the cast, which would otherwise turn 70000 into the valid-looking port
        // 4464.
        if (port < 0 || port > 65535) {
            LogitPrint("UDPIO::MakeCall port %s out of range: none\n", Text(porttext));
            port = 0;
        }
        DestinationPort = (unsigned short)port;
    }
    DestinationAddress = address;
    DestinationSet = 1;
    LogitPrint("UDPIO::~MakeCall last error = %d %d %s\n", UdpLastError, LastError, Text(LastErrorString));
    return TRUE;
}

int UDPIO::AcceptCall() {
    TCPSOCKET s = CurrentSocket();
    if (s == TCPSOCKET_NONE) {
        LogitPrint("UDPIO::AcceptCall refused: the device has no socket\n");
        UdpLastError = TCPIO_ERR_NOSOCKET;
        return FALSE;
    }
    if (CallType.iFind("{broadcast}"))
        SwitchBroadcastOn(s);
    int port = -1;
    int rc = TCP::Bind(s, OurId.Buffer, &port);
    // The error code is fetched before anything else runs, because a later system call, even one
    // made for logging, may overwrite it.
    int code = rc != 0 ? WSAGetLastError() : 0;
    LogitPrint("UDPIO::AcceptCall bind to %d at %s\n", port, Text(OurId));
    if (rc != 0) {
        UdpLastError = TCPIO_ERR_LISTEN;
        LastErrorString = TCP::GetLastErrorString(code);
    }
    LogitPrint("UDPIO::~AcceptCall last error = %d %d\n", UdpLastError, LastError);
    return rc == 0 ? TRUE : FALSE;
}

int UDPIO::DropCall() {
    // The exchange gives the handle to exactly one caller, so the socket is closed once even if
    // two threads drop the device together; the other finds TCPSOCKET_NONE and also returns TRUE.
    // From here on new calls see no socket.
    TCPSOCKET s = __atomic_exchange_n(&Socket, TCPSOCKET_NONE, __ATOMIC_ACQ_REL);
    if (s != TCPSOCKET_NONE) {
        shutdown(Sys(s), SD_BOTH);
        OSYS::Sleep(100);
        int rc = closesocket(Sys(s));
        // DevRead may be copying out of Pending on another thread. Bytes not yet taken are lost
        // with the drop.
        PendingLock.Enter();
        Pending = STRING("");
        PendingLock.Leave();
        LogitPrint("UDPIO::DropCall closesocket(%d) done, rc= %d\n", (int)s, rc);
    }
    return TRUE;
}

// A refused call (no socket, bad arguments, no destination) leaves the device as it is, while a
// failing sendto closes the socket for good. A length of 0 is allowed and sends an empty datagram.
int UDPIO::DevWrite(const void *data, int length) {
    TCPSOCKET s = CurrentSocket();
    if (s == TCPSOCKET_NONE || length < 0 || (length > 0 && !data))
        return FALSE;
    if (!DestinationSet || DestinationPort == 0) {
        // Nothing to send to: refused, the device stays.
        LogitPrint("UDPIO::DevWrite refused: no destination port\n");
        UdpLastError = TCPIO_ERR_NOSOCKET;
        return FALSE;
    }
    struct sockaddr_in to;
    memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    to.sin_port = htons(DestinationPort);
    to.sin_addr.s_addr = DestinationAddress;
    int rc = sendto(Sys(s), (const char *)data, length, 0, (struct sockaddr *)&to, sizeof(to));
    if (rc < 0) {
        // Saved before DropCall, whose own socket calls could replace it. The log shows the code
        // without the Windows Sockets base of 10000, so 10040 appears as 40.
        int code = WSAGetLastError();
        LastErrorString = TCP::GetLastErrorString(code);
        LogitPrint("UDPIO::DevWrite error rc=%d error=%d, strerror=%s\n", rc, code - WSABASEERR,
                   strerror(code - WSABASEERR));
        DropCall();
        return FALSE;
    }
    if (rc == 0)
        LogitPrint("UDPIO::DevWrite send rc=%d \n", rc);
    return TRUE;
}

// Pending comes first because DevRead also hands it out first; the two sources are not added up.
int UDPIO::DevGetNumAvail() {
    PendingLock.Enter();
    int pending = Pending.StrLen;
    PendingLock.Leave();
    if (pending > 0)
        return pending;
    TCPSOCKET s = CurrentSocket();
    if (s == TCPSOCKET_NONE)
        return 0;
    u_long n = 0;
    if (ioctlsocket(Sys(s), FIONREAD, &n) != 0) {
        UdpLastError = TCPIO_ERR_IOCTL;
        LastErrorString = TCP::GetLastErrorString(TCP_LASTERROR);
        return 0;
    }
    // The count is unsigned, and a value over INT_MAX would turn negative in the cast.
    return n > (u_long)INT_MAX ? INT_MAX : (int)n;
}

// On entry *length is the room in the buffer, on return the number of bytes stored. It is cleared
// early, so the later refusals and failures leave it at 0.
int UDPIO::DevRead(unsigned char *buffer, int *length, int timeout) {
    if (!length) {
        ARVASSERT(length!=NULL);
        return FALSE;
    }
    LogitLevel(TCPIO_LOG_READ, "UDPIO::DevRead %d\n", *length);
    int wanted = *length;
    *length = 0;
    if (wanted <= 0 || !buffer)
        return FALSE;

    // A 300-byte datagram read 128 bytes at a time arrives as 128, 128 and 44. These later parts
    // need no socket call and no wait.
    PendingLock.Enter();
    if (Pending.StrLen > 0) {
        int n = Pending.StrLen < wanted ? Pending.StrLen : wanted;
        memcpy(buffer, Pending.Buffer, (size_t)n);
        Pending.CutLeft(n);
        PendingLock.Leave();
        *length = n;
        return TRUE;
    }
    PendingLock.Leave();

    TCPSOCKET s = CurrentSocket();
    if (s == TCPSOCKET_NONE) {
        UdpLastError = TCPIO_ERR_NOSOCKET;
        return FALSE;
    }

    long long start = NowMs();
    STRING error;
    int rc;
    for (;;) {
        // A timeout of 600 is waited as slices of about 250, 250 and 100 ms. A negative timeout
        // waits without end, and 0 asks the socket exactly once.
        long long left = timeout < 0 ? UDPIO_READSLICE : (long long)timeout - (NowMs() - start);
        if (left < 0)
            left = 0;
        unsigned int slice = left > UDPIO_READSLICE ? UDPIO_READSLICE : (unsigned int)left;
        int readable = 1;
        int writable = 0;
        rc = TCPIPIO::Select(s, &readable, &writable, 0, slice, &error);
        if (rc != 0)
            break;
        if (timeout >= 0 && NowMs() - start >= timeout)
            break;
        if (CurrentSocket() != s || semKillThread.Wait(0))
            return FALSE;
    }
    // Checked before rc is judged: a drop on another thread can itself end the wait or make it
    // fail, and that must not be recorded as a receive error.
    if (CurrentSocket() != s)
        return FALSE;   // dropped on another thread meanwhile
    if (rc == 0) {
        LogitLevel(TCPIO_LOG_READ, "UDPIO::DevRead done rc=%d *plen=%d, lasterror=%d\n", TRUE, 0, UdpLastError);
        return TRUE;   // a plain time-out
    }
    if (rc < 0) {
        UdpLastError = TCPIO_ERR_RECV;
        LastErrorString = error;
        LogitPrint("UDPIO::DevRead read error rc=%d, lasterror= %d\n", rc, WSAGetLastError());
        // Parm decides what a failed wait means: with the value 0 the device is dropped, with
        // another number it stays open for the next read.
        if (Parm.ToInt() == 0)
            DropCall();
        return FALSE;
    }

    // A datagram, an empty one or a pending error waits: always receive, so
    // that none of them stays at the head of the queue. One byte more than
    // the largest datagram tells an oversized one on every system.
    int avail = DevGetNumAvail();
    // The available count serves the log only; the receive below uses its full buffer whatever
    // this number is.
    LogitLevel(TCPIO_LOG_BYTES, "UDPIO::DevRead will recv, len= %d\n",
               avail > 0 && avail < UDPIO_MAXDATAGRAM ? avail : UDPIO_MAXDATAGRAM);
    char datagram[UDPIO_MAXDATAGRAM + 1];
    struct sockaddr_in from;
    memset(&from, 0, sizeof(from));
    int fromsize = sizeof(from);
    int got = recvfrom(Sys(s), datagram, (int)sizeof(datagram), 0, (struct sockaddr *)&from, &fromsize);
    int code = got < 0 ? WSAGetLastError() : 0;
    // With UDP a result of 0 is an empty datagram and not the end of a connection. A datagram of
    // 2048 bytes passes; a larger one shows up either as 2049 bytes received or as WSAEMSGSIZE,
    // and both are refused alike.
    if (got <= 0 || got > UDPIO_MAXDATAGRAM) {
        // Outside input: logged and refused, the device goes on.
        UdpLastError = TCPIO_ERR_DISCONNECTED;
        STRING sender = Dotted(from.sin_addr.s_addr);
        if (got > UDPIO_MAXDATAGRAM || code == WSAEMSGSIZE) {
            LastErrorString = TCP::GetLastErrorString(WSAEMSGSIZE);
            LogitPrint("UDPIO::DevRead refused a datagram over %d bytes from %s\n", UDPIO_MAXDATAGRAM, Text(sender));
        } else if (got == 0) {
            LastErrorString = STRING("Empty datagram");
            LogitPrint("UDPIO::DevRead refused an empty datagram from %s\n", Text(sender));
        } else {
            LastErrorString = TCP::GetLastErrorString(code);
            LogitPrint("UDPIO::DevRead receive failed, error %d: %s\n", code, Text(LastErrorString));
        }
        LogitLevel(TCPIO_LOG_READ, "UDPIO::DevRead done rc=%d *plen=%d, lasterror=%d\n", FALSE, 0, UdpLastError);
        return FALSE;
    }
    int n = got < wanted ? got : wanted;
    memcpy(buffer, datagram, (size_t)n);
    // Pending was found empty at the top of this method, so the rest of this datagram can replace
    // it without losing anything.
    if (got > n) {
        PendingLock.Enter();
        Pending.Make(got - n, datagram + n);
        PendingLock.Leave();
    }
    *length = n;
    // Written for accepted datagrams only; after a refusal PEERID still names the sender of the
    // last accepted one.
    CopyText(SenderAddress, sizeof(SenderAddress), Text(Dotted(from.sin_addr.s_addr)));
    LogitLevel(TCPIO_LOG_READ, "UDPIO::DevRead done rc=%d *plen=%d, lasterror=%d\n", TRUE, n, UdpLastError);
    return TRUE;
}

// The key is compared in upper case, so callers may write it in any case. The return value is the
// caller's own result object.
STRING *UDPIO::GetInfo(STRING *result, const char *key) {
    if (!result) {
        ARVASSERT(result!=NULL);
        return NULL;
    }
    STRING k(Text(key));
    k.ToUpper();
    if (k.Equals("ONLINE"))
        result->Printf("%d", DevIsConnected());
    else if (k.Equals("LASTERROR"))
        result->Printf("%d", UdpLastError);
    else if (k.Equals("LASTERRORSTRING"))
        *result = TCP::ErrorText(ErrorTable, UdpLastError, LastErrorString.Buffer, " (", ".)");
    else if (k.Equals("LASTERRORCLASS"))
        *result = TCP::ErrorClass(ErrorTable, UdpLastError);
    else if (k.Equals("OWNID"))
        *result = STRING(OwnName);
    else if (k.Equals("CALLERID"))
        *result = STRING(PeerName);
    else if (k.Equals("PEERID"))
        *result = STRING(SenderAddress);
    else if (k.Equals("DEVICENAME"))
        *result = STRING("UDP");
    else if (k.Equals("BANDWIDTH"))
        *result = STRING("1000000");
    else {
        ARVASSERTINFO(FALSE, "*%s*", Text(key));
        *result = STRING("");
    }
    return result;
}
