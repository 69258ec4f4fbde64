// The TCP device over Windows Sockets, and the socket functions that the UDP
// device and the HTTP client share: start-up, error texts, name resolution,
// the select wrapper, binding, line reading and the byte log.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "merrow/devices/tcpio.h"
#include "merrow/devices/sockethelpers_win32.h"
#include "merrow/base/arvex.h"

// Longest single wait of a read or an accept poll: a drop from another
// thread, or the end of the reader thread, is noticed within this time.
#define TCPIO_READSLICE 250
// Writability wait of one pass of DevWrite.
#define TCPIO_WRITESLICE 2500
// Most addresses a host entry of Resolv carries.
#define TCPIO_MAXADDRESSES 31

#ifndef ARRAYMAX
#define ARRAYMAX(a) ((int)(sizeof(a) / sizeof((a)[0])))
#endif

namespace {

using namespace SOCKETHELPERS;


// TRUE when the text holds exactly four dot-separated decimal numbers; their
// values (held below 100000) go to v.
BOOL ParseFourNumbers(const char *text, int v[4]) {
    const char *p = text;
    for (int i = 0; i < 4; i++) {
        if (*p < '0' || *p > '9')
            return FALSE;
        int value = 0;
        while (*p >= '0' && *p <= '9') {
            if (value < 100000)
                value = value * 10 + (*p - '0');
            p++;
        }
        v[i] = value;
        if (i < 3) {
            if (*p != '.')
                return FALSE;
            p++;
        }
    }
    return *p == 0;
}

BOOL HoldsLetter(const char *text) {
    for (const char *p = text; *p; p++)
        if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))
            return TRUE;
    return FALSE;
}

// The port of a port text: a service of the protocol, else its decimal value.
int ServicePort(const char *porttext, const char *protocol) {
    struct servent *se = getservbyname(porttext, protocol);
    if (se)
        return ntohs(se->s_port);
    return STRING(porttext).ToInt();
}

// The reverse lookup of an IPv4 address; FALSE when it has no name.
BOOL NameOfAddress(unsigned int address, char *name, int size) {
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    if (getnameinfo((struct sockaddr *)&sa, sizeof(sa), name, (DWORD)size, NULL, 0, NI_NAMEREQD) != 0)
        return FALSE;
    return name[0] != 0;
}

} // namespace

// ---- credential masking --------------------------------------------------------------

namespace {

const char *const kFieldKeys[] = {"password=", "passwd=", "pass=", "pwd="};
const char kHeaderKey[] = "authorization:";
const char kUrlKey[] = "://";
// Mail protocols: the password of a POP3 "PASS" line (at the line's start),
// the rest of an IMAP "LOGIN" command line, and the password line that
// follows an SMTP "AUTH LOGIN" (after the user's line, unless the command
// carried the user itself).
const char kPassKey[] = "pass ";
const char kLoginKey[] = " login ";
const char kAuthLoginKey[] = "auth login";

BOOL EndsFieldValue(unsigned char c) { return c == 0 || strchr("&; \t\r\n\"'<", c) != NULL; }
BOOL EndsUserPart(unsigned char c) { return c == 0 || strchr("/?#\\ \t\r\n\"'<>", c) != NULL; }

void Emit(STRING &out, unsigned char c) { out.AppendBytes(&c, 1); }

} // namespace

TCPLOGMASK::TCPLOGMASK() { Reset(); }

void TCPLOGMASK::Reset() {
    Mode = PLAIN;
    Hidden = 0;
    RecentLen = 0;
    memset(Recent, 0, sizeof(Recent));
    Column = 0;
    AuthLogin = 0;
    AuthInitial = 0;
}

void TCPLOGMASK::Remember(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        c = (unsigned char)(c + ('a' - 'A'));
    if (RecentLen == (int)sizeof(Recent)) {
        memmove(Recent, Recent + 1, sizeof(Recent) - 1);
        RecentLen--;
    }
    Recent[RecentLen++] = (char)c;
}

BOOL TCPLOGMASK::RecentEndsWith(const char *key) const {
    int n = (int)strlen(key);
    return n <= RecentLen && memcmp(Recent + RecentLen - n, key, (size_t)n) == 0;
}

void TCPLOGMASK::LineEnded() {
    Column = 0;
    if (AuthLogin == 1) {
        // The AUTH LOGIN command: with an initial response (the user) the
        // next line is the password, else the user's line comes first.
        AuthLogin = AuthInitial ? 3 : 2;
        AuthInitial = 0;
    } else if (AuthLogin == 2) {
        AuthLogin = 3;
    }
    if (AuthLogin == 3) {
        AuthLogin = 0;
        Mode = LINEVALUE;
        Hidden = 0;
    }
}

void TCPLOGMASK::Mask(const unsigned char *data, int length, STRING &out) {
    out.EnsureBuffer();
    if (!data || length <= 0)
        return;
    for (int i = 0; i < length; i++) {
        unsigned char c = data[i];
        if (Mode != PLAIN) {
            BOOL ends;
            if (Mode == HEADERVALUE || Mode == LINEVALUE)
                ends = c == '\r' || c == '\n';
            else if (Mode == FIELDVALUE)
                ends = EndsFieldValue(c);
            else
                ends = c == '@' || EndsUserPart(c);
            if (ends) {
                if (Mode == USERPART && c == '@' && !Hidden)
                    out.Append("***");
                Mode = PLAIN;
                RecentLen = 0;
                Emit(out, c);
                Remember(c);
                if (c == '\n')
                    LineEnded();
                else
                    Column++;
            } else if (Mode == HEADERVALUE && !Hidden && (c == ' ' || c == '\t')) {
                Emit(out, c);   // the blanks after the colon stay
            } else if (!Hidden) {
                out.Append("***");
                Hidden = 1;
            }
            continue;
        }

        Emit(out, c);
        Remember(c);
        if (c == '\n') {
            LineEnded();
            continue;
        }
        Column++;
        if (RecentEndsWith(kHeaderKey)) {
            Mode = HEADERVALUE;
            Hidden = 0;
            continue;
        }
        if (Column == (int)strlen(kAuthLoginKey) && RecentEndsWith(kAuthLoginKey)) {
            AuthLogin = 1;
            continue;
        }
        if ((Column == (int)strlen(kPassKey) && RecentEndsWith(kPassKey)) || RecentEndsWith(kLoginKey)) {
            if (AuthLogin == 1)
                AuthInitial = 1;
            Mode = LINEVALUE;
            Hidden = 0;
            continue;
        }
        for (size_t k = 0; k < sizeof(kFieldKeys) / sizeof(kFieldKeys[0]); k++) {
            if (RecentEndsWith(kFieldKeys[k])) {
                Mode = FIELDVALUE;
                Hidden = 0;
                break;
            }
        }
        if (Mode != PLAIN || !RecentEndsWith(kUrlKey))
            continue;
        // A URL: its user part runs up to the last "@" before the end of the
        // host part. When the block ends first, everything up to an "@" or
        // the end of the host part in the next block is hidden.
        int end = i + 1;
        int at = -1;
        while (end < length && !EndsUserPart(data[end])) {
            if (data[end] == '@')
                at = end;
            end++;
        }
        if (at >= 0) {
            out.Append("***");
            RecentLen = 0;
            Column += at - i;
            i = at - 1;   // the "@" is written as a plain byte next
            Column--;
        } else if (end == length) {
            Mode = USERPART;
            Hidden = 0;
        }
    }
}

// ---- socket functions --------------------------------------------------------------

namespace TCP {

const TCPERRORTEXT TcpErrorTable[] = {
    {TCPIO_ERR_NORESPONSE, 400, "No response. *"},
    {TCPIO_ERR_NOSOCKET, 500, "No TCP/IP socket or service. *"},
    {TCPIO_ERR_HOSTNOTFOUND, 500, "Host not found. *"},
    {TCPIO_ERR_DISCONNECTED, 500, "Remote disconnected"},
    {TCPIO_ERR_IOCTL, 500, "Error Ioctl failed. *"},
    {TCPIO_ERR_LISTEN, 500, "Listen failed. *"},
    {TCPIO_ERR_BIND, 500, "Bind failed. *"},
    {TCPIO_ERR_ACCEPT, 500, "Accept failed. *"},
    {TCPIO_ERR_RECV, 500, "Recv failed"},
    {TCPIO_ERR_NONE, 200, "No Error"},
    {-1, 0, NULL},
};

BOOL InitWinsock() {
    WSADATA data;
    memset(&data, 0, sizeof(data));
    int rc = WSAStartup(257, &data);
    LogitPrint("TCP::InitWinsock WSAStartup vers= %x, highvers= %x, desc= %s, status= %s, maxsocket %d, "
               "maxuppdgram= %d\n",
               (unsigned int)data.wVersion, (unsigned int)data.wHighVersion, data.szDescription,
               data.szSystemStatus, (int)data.iMaxSockets, (int)data.iMaxUdpDg);
    if (rc != 0) {
        LogitPrint("TCP::InitWinsock WSAStartup failed, rc= %d\n", rc);
        return FALSE;
    }
    return TRUE;
}

void Cleanup() { WSACleanup(); }

STRING GetLastErrorString(int code) {
    int saved = WSAGetLastError();
    if (code == TCP_LASTERROR)
        code = saved;
    else if (code > 0 && code < WSABASEERR)
        code += WSABASEERR;
    wchar_t buffer[256];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, (DWORD)code, 0,
                             buffer, 256, NULL);
    while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n'))
        n--;
    STRING text;
    if (n > 0)
        text = STRING(buffer, (int)n, 1252);
    else
        text.Printf("Windows Sockets error %d", code);
    LogitLevel(1, "TCP::GetLastErrorString lasterr=%d, errbuf=%s\n", code, Text(text));
    WSASetLastError(saved);
    return text;
}

STRING GetLastSocketErrorString(TCPSOCKET s, int *code) {
    int error = 0;
    int size = sizeof(error);
    if (getsockopt(Sys(s), SOL_SOCKET, SO_ERROR, (char *)&error, &size) != 0)
        error = WSAGetLastError();
    if (code)
        *code = error;
    return GetLastErrorString(error);
}

BOOL SetNonBlocking(TCPSOCKET s, int on) {
    u_long mode = on ? 1 : 0;
    return ioctlsocket(Sys(s), FIONBIO, &mode) == 0 ? TRUE : FALSE;
}

BOOL ReadLine(BASEIO *device, char *buffer, int size, int timeout) {
    if (!device || !buffer || size <= 0) {
        ARVASSERT(device!=NULL && buffer!=NULL && size>0);
        return FALSE;
    }
    memset(buffer, 0, (size_t)size);
    int length = size - 1;
    BOOL ok = FALSE;
    if (length > 0)
        ok = device->Read(buffer, &length, timeout, "\n");
    else
        length = 0;
    int logged = length;
    if (ok) {
        if (length > 0 && buffer[length - 1] == '\n')
            length--;
        buffer[length] = 0;
        int to = 0;
        for (int from = 0; from < length; from++)
            if (buffer[from] != '\r')
                buffer[to++] = buffer[from];
        buffer[to] = 0;
    }
    if (LogitLevel(7, NULL))
        LogitLevel(7, "TCP::ReadLine ok= %d, l= %d, data= %s\n", ok, logged, Text(MaskCredentials(buffer)));
    return ok;
}

STRING LoggedCommand(const char *command, int secret) {
    if (secret)
        return STRING("******");
    STRING text(command);
    if (text.Left(5).Equals("PASS ")) {
        text.Truncate(5);
        text.Append("******");
        return text;
    }
    int at = text.iPos(" LOGIN ");
    if (at >= 0) {
        text.Truncate(at + 7);
        text.Append("******");
    }
    return text;
}

BOOL WriteCmd(BASEIO *device, const char *command, char *reply, int size, int timeout, int secret) {
    if (!device || !command) {
        ARVASSERT(device!=NULL && command!=NULL);
        return FALSE;
    }
    LogitPrint("TCP::WriteCmd %s\n", Text(LoggedCommand(command, secret)));
    STRING line(command);
    line.Append("\r\n");
    if (!device->Write(line.Buffer, line.StrLen))
        return FALSE;
    if (!reply || size <= 0 || timeout <= 0)
        return TRUE;
    BOOL ok = ReadLine(device, reply, size, timeout);
    LogitPrint("TCP::WriteCmd returned %s\n", reply);
    return ok;
}

int Bind(TCPSOCKET s, const char *ourid, int *port) {
    STRING id(Text(ourid));
    int number = id.ToInt();
    STRING address("*");
    int open = id.PosChar('[');
    if (open >= 0) {
        int close = id.Pos("]", open + 1);
        address = id.Mid(open + 1, close >= 0 ? close - open - 1 : -1);
        address.Trim('B', " \t");
    }
    if (port)
        *port = -1;
    if (number < 0 || number > 65535) {
        LogitPrint("TCP::Bind skt= %d refused: port %d of %s\n", (int)s, number, Text(id));
        WSASetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    unsigned int addr = htonl(INADDR_ANY);
    if (address.NotEmpty() && address.Differs("*")) {
        char error[256];
        unsigned int resolved = 0;
        struct hostent *entry = TCPIPIO::Resolv(address.Buffer, NULL, 0, NULL, &resolved, error, sizeof(error), 1);
        if (entry) {
            addr = resolved;
            TCPIPIO::FreeHostEntry(entry);
        } else {
            // As "*": any address.
            LogitPrint("TCP::Bind address %s does not resolve (%s): any address instead\n", Text(address), error);
            address = STRING("*");
        }
    }
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_port = htons((u_short)number);
    sa.sin_addr.s_addr = addr;
    LogitPrint("TCP::Bind skt= %d bind to %08lx %s %d\n", (int)s, (unsigned long)ntohl(addr), Text(address), number);
    int rc = bind(Sys(s), (struct sockaddr *)&sa, sizeof(sa));
    int error = rc != 0 ? WSAGetLastError() : 0;
    LogitPrint("TCP::Bind after bind() error=%d\n", error);
    if (rc == 0 && port) {
        if (number != 0) {
            *port = number;
        } else {
            struct sockaddr_in bound;
            int size = sizeof(bound);
            rc = getsockname(Sys(s), (struct sockaddr *)&bound, &size);
            error = rc != 0 ? WSAGetLastError() : 0;
            *port = rc == 0 ? ntohs(bound.sin_port) : 0;
        }
    }
    LogitPrint("TCP::Bind finished, error=%d\n", error);
    WSASetLastError(error);
    return rc;
}

const TCPERRORTEXT *FindError(const TCPERRORTEXT *table, int code) {
    if (!table)
        return NULL;
    for (const TCPERRORTEXT *row = table; row->Text; row++)
        if (row->Code == code)
            return row;
    return NULL;
}

STRING ErrorText(const TCPERRORTEXT *table, int code, const char *detail, const char *open, const char *close) {
    const TCPERRORTEXT *row = FindError(table, code);
    STRING text;
    if (!row) {
        text.Printf("%d", code);
        return text;
    }
    text = STRING(row->Text);
    if (text.StrLen > 0 && text.Buffer[text.StrLen - 1] == '*') {
        text.CutRight(1);
        text.Append(open ? open : "");
        text.Append(detail ? detail : "");
        text.Append(close ? close : "");
    }
    return text;
}

STRING ErrorClass(const TCPERRORTEXT *table, int code) {
    const TCPERRORTEXT *row = FindError(table, code);
    STRING text;
    text.Printf("%d", row ? row->Class : 599);
    return text;
}

STRING MaskCredentials(const char *text) {
    TCPLOGMASK mask;
    STRING out("");
    if (text)
        mask.Mask((const unsigned char *)text, (int)strlen(text), out);
    return out;
}

void LogBytes(const char *what, const unsigned char *data, int length, TCPLOGMASK *mask) {
    if (!LogitLevel(TCPIO_LOG_BYTES, NULL) || !data || length <= 0)
        return;
    TCPLOGMASK fresh;
    if (!mask)
        mask = &fresh;
    STRING masked("");
    mask->Mask(data, length, masked);
    LogitLevel(TCPIO_LOG_BYTES, "TCPIPIO::%s : \n", Text(what));
    const unsigned char *p = (const unsigned char *)masked.Buffer;
    for (int start = 0; start < masked.StrLen; start += 16) {
        char hex[16 * 3 + 2];
        char printable[16 + 2];
        int h = 0;
        int a = 0;
        for (int k = 0; k < 16 && start + k < masked.StrLen; k++) {
            unsigned char b = p[start + k];
            h += SafeSnprintf(hex + h, sizeof(hex) - (size_t)h, "%02x ", b);
            printable[a++] = (b >= 0x20 && b <= 0x7F) ? (char)b : '.';
            if (k == 7) {
                hex[h++] = ' ';
                printable[a++] = ' ';
            }
        }
        hex[h] = 0;
        printable[a] = 0;
        LogitLevel(TCPIO_LOG_BYTES, "    %s [%s]\n", hex, printable);
    }
}

} // namespace TCP

// ---- name resolution and select ---------------------------------------------------

struct hostent *TCPIPIO::Resolv(const char *destination, char *name, int namesize, int *port, unsigned int *address,
                                char *error, int errorsize, int noiptoname) {
    LogitPrint("TCPIPIO::Resolv dest= %s, no_iptoname= %d\n", Text(TCP::MaskCredentials(Text(destination))),
               noiptoname);
    if (name && namesize > 0)
        name[0] = 0;
    if (port)
        *port = 0;
    if (address)
        *address = 0;
    if (error && errorsize > 0)
        error[0] = 0;

    STRING dest(Text(destination));
    dest.Trim('L', " :*#");
    int cut = -1;
    for (int i = 0; i < dest.StrLen; i++) {
        if (dest.Buffer[i] == ' ' || dest.Buffer[i] == ':') {
            cut = i;
            break;
        }
    }
    STRING host = cut >= 0 ? dest.Left(cut) : dest;
    STRING porttext = cut >= 0 ? dest.Mid(cut + 1) : STRING("");
    host.EnsureBuffer();
    porttext.EnsureBuffer();
    host.Trim('B', " \t");
    porttext.Trim('B', ": \t");
    if (porttext.IsEmpty())
        porttext = STRING("23");
    BOOL numeric = !HoldsLetter(host.Buffer);
    int four[4];
    if (numeric && ParseFourNumbers(host.Buffer, four))
        host.Printf("%d.%d.%d.%d", four[0], four[1], four[2], four[3]);

    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    struct addrinfo *result = NULL;
    int rc = getaddrinfo(host.Buffer, porttext.Buffer, &hints, &result);
    if (rc != 0 || !result) {
        int code = rc != 0 ? rc : WSAGetLastError();
        STRING text = TCP::GetLastErrorString(code);
        CopyText(error, errorsize, Text(text));
        CopyText(name, namesize, Text(host.Buffer));
        int p = ServicePort(porttext.Buffer, "tcp");
        if (port)
            *port = p;
        LogitPrint("TCPIPIO::Resolv %s failed: %d %s\n", Text(TCP::MaskCredentials(host.Buffer)), code, Text(text));
        if (result)
            freeaddrinfo(result);
        WSASetLastError(code);
        return NULL;
    }

    // The IPv4 addresses of the answer.
    unsigned int addresses[TCPIO_MAXADDRESSES];
    int count = 0;
    int p = 0;
    for (struct addrinfo *ai = result; ai && count < TCPIO_MAXADDRESSES; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || !ai->ai_addr || ai->ai_addrlen != sizeof(struct sockaddr_in)) {
            LogitPrint("TCPIPIO::Resolv skipped an address of family %d, length %d\n", ai->ai_family,
                       (int)ai->ai_addrlen);
            continue;
        }
        const struct sockaddr_in *sa = (const struct sockaddr_in *)ai->ai_addr;
        if (count == 0)
            p = ntohs(sa->sin_port);
        addresses[count++] = sa->sin_addr.s_addr;
    }
    freeaddrinfo(result);
    if (count == 0) {
        STRING text = TCP::GetLastErrorString(WSANO_DATA);
        CopyText(error, errorsize, Text(text));
        CopyText(name, namesize, Text(host.Buffer));
        if (port)
            *port = ServicePort(porttext.Buffer, "tcp");
        WSASetLastError(WSANO_DATA);
        return NULL;
    }

    char entryname[NI_MAXHOST];
    if (noiptoname)
        CopyText(entryname, sizeof(entryname), numeric ? "<unknown>" : Text(host.Buffer));
    else if (!NameOfAddress(addresses[0], entryname, sizeof(entryname)))
        CopyText(entryname, sizeof(entryname), "<unknown>");
    entryname[255] = 0;

    // One heap block: the entry, the empty alias list, the address list,
    // the addresses and the name.
    size_t namelength = strlen(entryname) + 1;
    size_t size = sizeof(struct hostent) + sizeof(char *) + (size_t)(count + 1) * sizeof(char *) +
                  (size_t)count * sizeof(unsigned int) + namelength;
    unsigned char *block = (unsigned char *)malloc(size);
    if (!block) {
        LogitPrint("TCPIPIO::Resolv no memory for the host entry\n");
        return NULL;
    }
    struct hostent *entry = (struct hostent *)block;
    char **aliases = (char **)(block + sizeof(struct hostent));
    char **list = aliases + 1;
    unsigned char *bytes = (unsigned char *)(list + count + 1);
    char *entrytext = (char *)(bytes + (size_t)count * sizeof(unsigned int));
    memcpy(entrytext, entryname, namelength);
    aliases[0] = NULL;
    for (int i = 0; i < count; i++) {
        memcpy(bytes + (size_t)i * sizeof(unsigned int), &addresses[i], sizeof(unsigned int));
        list[i] = (char *)(bytes + (size_t)i * sizeof(unsigned int));
    }
    list[count] = NULL;
    entry->h_name = entrytext;
    entry->h_aliases = aliases;
    entry->h_addrtype = AF_INET;
    entry->h_length = 4;
    entry->h_addr_list = list;

    CopyText(name, namesize, Text(entrytext));
    if (port)
        *port = p;
    if (address)
        *address = addresses[0];
    LogitPrint("TCPIPIO::Resolv %s: %s port %d, name %s, %d address(es)\n", Text(host), Text(Dotted(addresses[0])), p,
               entrytext, count);
    return entry;
}

void TCPIPIO::FreeHostEntry(struct hostent *entry) { free(entry); }

int TCPIPIO::Select(TCPSOCKET s, int *read, int *write, int connectrequest, unsigned int timeout, STRING *error) {
    int wantread = read && *read;
    int wantwrite = write && *write;
    if (read)
        *read = 0;
    if (write)
        *write = 0;
    fd_set rs, ws, es;
    FD_ZERO(&rs);
    FD_ZERO(&ws);
    FD_ZERO(&es);
    if (wantread)
        FD_SET(Sys(s), &rs);
    if (wantwrite)
        FD_SET(Sys(s), &ws);
    FD_SET(Sys(s), &es);
    struct timeval tv;
    tv.tv_sec = (long)(timeout / 1000);
    tv.tv_usec = (long)((timeout % 1000) * 1000);
    LogitLevel(TCPIO_LOG_READ, "TCPIPIO::Select for skt %d before select timout= %d/%d\n", (int)s, (int)tv.tv_sec,
               (int)tv.tv_usec);
    int rc = select(0, wantread ? &rs : NULL, wantwrite ? &ws : NULL, &es, &tv);
    int code = rc < 0 ? WSAGetLastError() : 0;
    if (rc > 0) {
        if (connectrequest && FD_ISSET(Sys(s), &es)) {
            rc = -1;
        } else {
            if (wantread && FD_ISSET(Sys(s), &rs))
                *read = 1;
            if (wantwrite && FD_ISSET(Sys(s), &ws))
                *write = 1;
        }
    }
    if (rc < 0) {
        int pending = 0;
        STRING text = TCP::GetLastSocketErrorString(s, &pending);
        if (pending == 0 && code != 0)
            text = TCP::GetLastErrorString(code);
        if (error)
            *error = text;
        LogitPrint("TCPIPIO::Select for skt %d failed with %s\n", (int)s, Text(text));
        WSASetLastError(pending ? pending : code);
    }
    return rc;
}

// ---- the shared listening sockets ----------------------------------------------------

TCPIPIO::INSOCKET TCPIPIO::InSockets[TCPIO_MAXINSOCKETS];

TCPSOCKET TCPIPIO::MakeAcceptSocket(int *port) {
    int number = OurId.ToInt();
    LogitPrint("TCPIPIO::MakeAcceptSocket this= %p, this->OurId= %d/'%s'\n", (void *)this, number, Text(OurId));
    MUTEXSEM &lock = InSocketsLock;   // the process-wide lock of the table
    lock.Obtain(-1);
    TCPSOCKET result = TCPSOCKET_NONE;
    int bound = number;
    if (number != 0) {
        for (int i = 0; i < ARRAYMAX(InSockets); i++) {
            if (InSockets[i].InUse > 0 && InSockets[i].Port == number) {
                InSockets[i].InUse++;
                result = InSockets[i].Socket;
                LogitPrint("TCPIPIO::MakeAcceptSocket skt=%d bind already done, for i= %d InUse= %d now\n",
                           (int)result, i, InSockets[i].InUse);
                break;
            }
        }
    }
    if (result == TCPSOCKET_NONE) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s == INVALID_SOCKET) {
            SetError(TCPIO_ERR_NOSOCKET, TCP::GetLastErrorString(TCP_LASTERROR));
        } else if (TCP::Bind((TCPSOCKET)s, OurId.Buffer, &bound) != 0) {
            SetError(TCPIO_ERR_BIND, TCP::GetLastErrorString(TCP_LASTERROR));
            closesocket(s);
        } else if (listen(s, 32) != 0) {
            SetError(TCPIO_ERR_LISTEN, TCP::GetLastErrorString(TCP_LASTERROR));
            closesocket(s);
        } else {
            int i = 0;
            while (i < ARRAYMAX(InSockets) && InSockets[i].InUse != 0)
                i++;
            if (i >= ARRAYMAX(InSockets)) {
                ARVASSERT(i<ARRAYMAX(TCPIPIO::InSockets));
                SetError(TCPIO_ERR_LISTEN, STRING("no free entry in the listening-socket table"));
                closesocket(s);
            } else {
                InSockets[i].Socket = (TCPSOCKET)s;
                InSockets[i].InUse = 1;
                InSockets[i].Port = number != 0 ? number : bound;
                result = (TCPSOCKET)s;
            }
        }
    }
    lock.Release();
    LogitPrint("TCPIPIO::MakeAcceptSocket done skt= %d (lasterrorstring= %s)\n", (int)result, Text(LastErrorString));
    if (port)
        *port = result != TCPSOCKET_NONE ? bound : -1;
    return result;
}

void TCPIPIO::FreeAcceptSocket(TCPSOCKET s, int hard) {
    if (s == TCPSOCKET_NONE)
        return;
    MUTEXSEM &lock = InSocketsLock;   // the process-wide lock of the table
    lock.Obtain(-1);
    int found = 0;
    for (int i = 0; i < ARRAYMAX(InSockets); i++) {
        if (InSockets[i].InUse <= 0 || InSockets[i].Socket != s)
            continue;
        found = 1;
        InSockets[i].InUse--;
        LogitPrint("TCPIPIO::FreeAcceptSocket skt=%d, i= %d, InUse= %d now\n", (int)s, i, InSockets[i].InUse);
        if (InSockets[i].InUse == 0 || hard) {
            LogitPrint("TCPIPIO::FreeAcceptSocket will close skt=%d (i= %d) now\n", (int)s, i);
            shutdown(Sys(s), SD_BOTH);
            closesocket(Sys(s));
            InSockets[i].InUse = 0;
            InSockets[i].Socket = TCPSOCKET_NONE;
            InSockets[i].Port = -1;
        }
        break;
    }
    if (!found)
        LogitPrint("TCPIPIO::FreeAcceptSocket skt=%d is not in the table\n", (int)s);
    lock.Release();
}

// ---- the device --------------------------------------------------------------------

TCPIPIO::TCPIPIO(const char *ourid, const char *calltype, const char *parm)
    : BASEIO(ourid, calltype, parm, BASEIO_DEVICE_WAITS_CONSTRUCTOR | BASEIO_DEVICE_IS_POLLED),
      UpAndRunning(0),
      LookupPeerName(1),
      Socket(TCPSOCKET_NONE),
      InSocket(TCPSOCKET_NONE),
      AcceptSocket(TCPSOCKET_NONE),
      semAcceptDone(0),
      SendLock(),
      LookupAcceptedName(0),
      ConnectTimeout(-1),
      LastActivity(0),
      AcceptAbort(0),
      SendMask(),
      RecvMask(),
      WinsockStarted(0),
      Connections(0) {
    CopyText(PeerName, sizeof(PeerName), "<unknown>");
    CopyText(OwnName, sizeof(OwnName), "<unknown>");
    TCPIPIO::SetOurId(ourid);
    LogitPrint("TCPIPIO::TCPIPIO this= %p, this->OurId= %s\n", (void *)this, Text(OurId));
    WinsockStarted = TCP::InitWinsock();
    UpAndRunning = WinsockStarted;
    // The computer's name needs no Windows Sockets.
    CopyText(OwnName, sizeof(OwnName), Text(OSYS::GetComputerName()));
    semAcceptDone.Set();
    ConstructorDone.Set();
    LogitPrint("TCPIPIO::TCPIPIO done\n");
}

TCPIPIO::~TCPIPIO() {
    LogitPrint("TCPIPIO::~TCPIPIO this= %p\n", (void *)this);
    DropCall();   // also ends a waiting AcceptCall
    ARVASSERT(!this->DevIsConnected());
    KillDaemon(1);
    semAcceptDone.Wait(-1);
    if (WinsockStarted)
        TCP::Cleanup();
    WinsockStarted = 0;
    LogitPrint("TCPIPIO::~TCPIPIO done\n");
}

TCPSOCKET TCPIPIO::CurrentSocket() const { return __atomic_load_n(&Socket, __ATOMIC_ACQUIRE); }

TCPSOCKET TCPIPIO::TakeSocket() { return __atomic_exchange_n(&Socket, TCPSOCKET_NONE, __ATOMIC_ACQ_REL); }

void TCPIPIO::Publish(TCPSOCKET s) {
    ErrorLock.Enter();
    Connections++;
    __atomic_store_n(&Socket, s, __ATOMIC_RELEASE);
    ErrorLock.Leave();
}

TCPSOCKET TCPIPIO::CurrentConnection(unsigned long *number) {
    ErrorLock.Enter();
    TCPSOCKET s = CurrentSocket();
    if (number)
        *number = Connections;
    ErrorLock.Leave();
    return s;
}

void TCPIPIO::SetError(int code, const STRING &text) {
    // The reader thread sets an error while the owner may read it.
    ErrorLock.Enter();
    LastError = code;
    LastErrorString = text;
    ErrorLock.Leave();
}

int TCPIPIO::IsUpAndRunning() { return UpAndRunning; }

int TCPIPIO::DevIsConnected() { return CurrentSocket() != TCPSOCKET_NONE ? TRUE : FALSE; }

int TCPIPIO::RawRecv(TCPSOCKET s, char *buffer, int size) { return recv(Sys(s), buffer, size, 0); }

int TCPIPIO::RawSend(TCPSOCKET s, const char *data, int length) { return send(Sys(s), data, length, 0); }

void TCPIPIO::RawClose(TCPSOCKET s) { closesocket(Sys(s)); }

void TCPIPIO::SetOurId(const char *ourid) {
    if (ourid && strchr(ourid, ':')) {
        STRING id(ourid);
        int colon = id.PosChar(':');
        STRING address = id.Left(colon);
        STRING port = id.Mid(colon + 1);
        address.EnsureBuffer();
        port.EnsureBuffer();
        STRING rewritten;
        rewritten.Printf("%s[%s]", port.Buffer, address.Buffer);
        BASEIO::SetOurId(rewritten.Buffer);
    } else {
        BASEIO::SetOurId(ourid);
    }
}

int TCPIPIO::DevGetNumAvail() {
    TCPSOCKET s = CurrentSocket();
    if (s == TCPSOCKET_NONE)
        return 0;
    u_long n = 0;
    if (ioctlsocket(Sys(s), FIONREAD, &n) != 0) {
        SetError(TCPIO_ERR_IOCTL, TCP::GetLastErrorString(TCP_LASTERROR));
        return 0;
    }
    LogitLevel(TCPIO_LOG_BYTES, "TCPIPIO::DevGetNumAvail avail=%d \n", (int)n);
    return n > (u_long)INT_MAX ? INT_MAX : (int)n;
}

int TCPIPIO::MakeCall(const char *destination) {
    LogitPrint("TCPIPIO::MakeCall\n");
    if (IsDead) {
        ARVASSERT(!this->IsDead);
        return FALSE;
    }
    if (DevIsConnected()) {
        ARVASSERT(!this->DevIsConnected());
        return FALSE;
    }
    if (!destination) {
        ARVASSERT(destination!=NULL);
        return FALSE;
    }
    LastErrorString = STRING("");
    LogitPrint("TCPIPIO::MakeCall(%s)\n", Text(TCP::MaskCredentials(destination)));

    char name[256];
    char error[256];
    int port = 0;
    unsigned int address = 0;
    struct hostent *entry = Resolv(destination, name, sizeof(name), &port, &address, error, sizeof(error),
                                   LookupPeerName ? 0 : 1);
    if (!entry) {
        SetError(TCPIO_ERR_HOSTNOTFOUND, STRING(error));
        LogitPrint("TCPIPIO::MakeCall done, lasterror= %d (host not found)\n", LastError);
        return FALSE;
    }
    CopyText(PeerName, sizeof(PeerName), Text(name));

    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        SetError(TCPIO_ERR_NOSOCKET, TCP::GetLastErrorString(TCP_LASTERROR));
        FreeHostEntry(entry);
        LogitPrint("TCPIPIO::MakeCall done, lasterror= %d (no socket)\n", LastError);
        return FALSE;
    }
    if (port == 0) {
        SetError(TCPIO_ERR_NOSOCKET, TCP::GetLastSocketErrorString((TCPSOCKET)s, NULL));
        closesocket(s);
        FreeHostEntry(entry);
        LogitPrint("TCPIPIO::MakeCall done, lasterror= %d (port 0)\n", LastError);
        return FALSE;
    }
    struct sockaddr_in peer;
    memset(&peer, 0, sizeof(peer));
    peer.sin_family = (short)entry->h_addrtype;
    peer.sin_port = htons((u_short)port);
    memcpy(&peer.sin_addr, entry->h_addr_list[0], sizeof(peer.sin_addr));

    // Out-of-band bytes come in line: no exceptional state on a connection.
    BOOL inline_ = TRUE;
    setsockopt(s, SOL_SOCKET, SO_OOBINLINE, (const char *)&inline_, sizeof(inline_));
    TCP::SetNonBlocking((TCPSOCKET)s, 1);
    int connected = 0;
    int code = 0;
    if (connect(s, (struct sockaddr *)&peer, sizeof(peer)) == 0) {
        connected = 1;
    } else {
        code = WSAGetLastError();
        if (code == WSAEWOULDBLOCK || code == WSAEINPROGRESS) {
            int rd = 1;
            int wr = 1;
            unsigned int timeout = ConnectTimeout < 0 ? TCPIO_DEFAULTCONNECTTIMEOUT : (unsigned int)ConnectTimeout;
            STRING text;
            int rc = Select((TCPSOCKET)s, &rd, &wr, 1, timeout, &text);
            if (rc > 0 && wr) {
                // Writable is connected only when no error is pending.
                int pending = 0;
                STRING pendingtext = TCP::GetLastSocketErrorString((TCPSOCKET)s, &pending);
                if (pending == 0) {
                    LogitPrint("TCPIPIO::MakeCall sock %d in writefds\n", (int)s);
                    connected = 1;
                } else {
                    code = pending;
                    LastErrorString = pendingtext;
                }
            } else if (rc == 0) {
                code = WSAETIMEDOUT;
                LastErrorString = TCP::GetLastErrorString(WSAETIMEDOUT);
                LogitPrint("TCPIPIO::MakeCall no answer within %u ms\n", timeout);
            } else {
                LastErrorString = text;
            }
        } else {
            LastErrorString = TCP::GetLastErrorString(code);
        }
    }

    if (connected) {
        STRING dotted = Dotted(peer.sin_addr.s_addr);
        SafeSnprintf(PeerName, sizeof(PeerName), "%s (%s)", name, Text(dotted));
        AcceptSocket = TCPSOCKET_NONE;
        LastError = 0;
        code = 0;
        LastActivity = GetTime();
        SendMask.Reset();
        RecvMask.Reset();
        Publish((TCPSOCKET)s);
    } else {
        LastError = TCPIO_ERR_NORESPONSE;
        if (LastErrorString.IsEmpty())
            LastErrorString = TCP::GetLastSocketErrorString((TCPSOCKET)s, &code);
        closesocket(s);
    }
    FreeHostEntry(entry);
    LogitPrint("TCPIPIO::MakeCall done, lasterror= %d WSABASEERR+%d\n", LastError, code ? code - WSABASEERR : 0);
    return DevIsConnected();
}

int TCPIPIO::AcceptCall() {
    LogitPrint("TCPIPIO::AcceptCall\n");
    if (IsDead) {
        ARVASSERT(!this->IsDead);
        return FALSE;
    }
    if (DevIsConnected()) {
        ARVASSERT(!this->DevIsConnected());
        return FALSE;
    }
    if (__atomic_load_n(&InSocket, __ATOMIC_ACQUIRE) != TCPSOCKET_NONE) {
        // An AcceptCall of this device already waits.
        AssertFailed(0, "this->InSocket==-1 || (int)this->OurId==0", __FILE__, __LINE__, NULL, 0);
        return FALSE;
    }
    AcceptAbort = 0;
    semAcceptDone.Reset();

    int rc = FALSE;
    TCPSOCKET listening = MakeAcceptSocket(NULL);
    __atomic_store_n(&InSocket, listening, __ATOMIC_RELEASE);
    SOCKET connection = INVALID_SOCKET;
    struct sockaddr_in from;
    memset(&from, 0, sizeof(from));
    int lasterror = 0;
    if (listening != TCPSOCKET_NONE) {
        TCP::SetNonBlocking(listening, 1);
        while (!AcceptAbort) {
            int size = sizeof(from);
            connection = accept(Sys(listening), (struct sockaddr *)&from, &size);
            if (connection != INVALID_SOCKET)
                break;
            lasterror = WSAGetLastError();
            if (lasterror == WSAEWOULDBLOCK) {
                OSYS::Sleep(25);
                continue;
            }
            LogitPrint("TCPIPIO::AcceptCall accept() returned skt==-1, LastError=%d/%s\n", lasterror,
                       Text(TCP::GetLastErrorString(lasterror)));
            if (lasterror == WSAENOTSOCK)
                break;
            OSYS::Sleep(250);
        }
        if (connection == INVALID_SOCKET && AcceptAbort)
            LogitPrint("TCPIPIO::AcceptCall aborted due to InSocket==-1, looks like destructor or dropcall was "
                       "called\n");
    }

    if (connection == INVALID_SOCKET) {
        if (listening != TCPSOCKET_NONE) {
            __atomic_store_n(&InSocket, TCPSOCKET_NONE, __ATOMIC_RELEASE);
            // A socket that is gone (closed by a hard release) is no longer ours to give back.
            if (lasterror != WSAENOTSOCK)
                FreeAcceptSocket(listening, 0);
            SetError(TCPIO_ERR_ACCEPT,
                     TCP::GetLastErrorString(AcceptAbort || lasterror == WSAEWOULDBLOCK || lasterror == 0 ? WSAEINTR
                                                                                                          : lasterror));
        }
        LogitPrint("TCPIPIO::AcceptCall error\n");
    } else {
        // The listening socket stays non-blocking: other devices may be
        // polling it. The connection is non-blocking as well.
        TCP::SetNonBlocking((TCPSOCKET)connection, 1);
        BOOL inline_ = TRUE;
        setsockopt(connection, SOL_SOCKET, SO_OOBINLINE, (const char *)&inline_, sizeof(inline_));
        AcceptSocket = listening;
        LastError = 0;
        STRING dotted = Dotted(from.sin_addr.s_addr);
        char hostname[NI_MAXHOST];
        if (LookupAcceptedName && NameOfAddress(from.sin_addr.s_addr, hostname, sizeof(hostname)))
            SafeSnprintf(PeerName, sizeof(PeerName), "%s (%s)", hostname, Text(dotted));
        else
            CopyText(PeerName, sizeof(PeerName), Text(dotted));
        LastActivity = GetTime();
        SendMask.Reset();
        RecvMask.Reset();
        Publish((TCPSOCKET)connection);
        __atomic_store_n(&InSocket, TCPSOCKET_NONE, __ATOMIC_RELEASE);
        LogitPrint("TCPIPIO::AcceptCall accepted call from %s\n", PeerName);
        rc = TRUE;
    }
    LogitPrint("TCPIPIO::AcceptCall done\n");
    semAcceptDone.Set();   // the last touch of this device: a destructor may be waiting
    return rc;
}

int TCPIPIO::DropCall() {
    LogitPrint("TCPIPIO::DropCall socket= %d\n", (int)CurrentSocket());
    // A waiting AcceptCall on another thread ends within a poll and gives
    // its use of the listening socket back itself.
    if (!semAcceptDone.Wait(0)) {
        AcceptAbort = 1;
        semAcceptDone.Wait(-1);
    }
    // Taken with the error cleared under the error lock: a close of the
    // peer that the reader thread is handling meanwhile leaves no error
    // behind (DropWithError).
    ErrorLock.Enter();
    TCPSOCKET s = TakeSocket();
    if (s != TCPSOCKET_NONE)
        LastError = 0;
    ErrorLock.Leave();
    if (s != TCPSOCKET_NONE)
        CloseTaken(s);
    LogitPrint("TCPIPIO::DropCall done\n");
    return DevIsConnected() ? FALSE : TRUE;
}

void TCPIPIO::CloseTaken(TCPSOCKET s) {
    shutdown(Sys(s), SD_BOTH);
    TCP::SetNonBlocking(s, 0);
    RawClose(s);
    TCPSOCKET listening = AcceptSocket;
    AcceptSocket = TCPSOCKET_NONE;
    if (listening != TCPSOCKET_NONE)
        FreeAcceptSocket(listening, 0);
    CopyText(PeerName, sizeof(PeerName), "<unknown>");
}

void TCPIPIO::DropWithError(TCPSOCKET s, unsigned long number, int code, const STRING &text) {
    LogitPrint("TCPIPIO::DropWithError socket= %d, error= %d\n", (int)s, code);
    // Under the error lock, which DropCall takes to give the connection up:
    // while s is still the connection, the error is set first, so whoever
    // sees the device disconnected (the socket is published with release
    // order) sees why as well; once the owner has dropped it (and perhaps
    // dialled anew, maybe on the same handle), its error is no longer the
    // device's.
    ErrorLock.Enter();
    TCPSOCKET expected = s;
    int mine = CurrentSocket() == s && Connections == number;
    if (mine) {
        LastError = code;
        LastErrorString = text;
        mine = __atomic_compare_exchange_n(&Socket, &expected, TCPSOCKET_NONE, false, __ATOMIC_ACQ_REL,
                                           __ATOMIC_ACQUIRE);
    }
    ErrorLock.Leave();
    if (mine)
        CloseTaken(s);
    else
        LogitPrint("TCPIPIO::DropWithError socket= %d was dropped meanwhile\n", (int)s);
}

int TCPIPIO::DevRead(unsigned char *buffer, int *length, int timeout) {
    if (!length) {
        ARVASSERT(length!=NULL);
        return FALSE;
    }
    LogitLevel(TCPIO_LOG_READ, "TCPIPIO::DevRead %d\n", *length);
    int wanted = *length;
    *length = 0;
    unsigned long number = 0;
    TCPSOCKET s = CurrentConnection(&number);
    if (s == TCPSOCKET_NONE || wanted <= 0 || !buffer)
        return FALSE;

    // Wait in slices: a drop on another thread or the end of the reader
    // thread is seen between them.
    long long start = NowMs();
    STRING error;
    int rc;
    int readable;
    for (;;) {
        long long left = timeout < 0 ? TCPIO_READSLICE : (long long)timeout - (NowMs() - start);
        if (left < 0)
            left = 0;
        unsigned int slice = left > TCPIO_READSLICE ? TCPIO_READSLICE : (unsigned int)left;
        readable = 1;
        int writable = 0;
        rc = Select(s, &readable, &writable, 0, slice, &error);
        if (rc != 0)
            break;
        if (timeout >= 0 && NowMs() - start >= timeout)
            break;
        if (CurrentSocket() != s || semKillThread.Wait(0))
            return FALSE;
    }
    if (CurrentSocket() != s)
        return FALSE;   // dropped on another thread meanwhile
    if (rc == 0)
        return FALSE;   // time-out

    if (rc > 0) {
        if (!readable)
            return FALSE;
        u_long n = 0;
        int code = 0;
        if (ioctlsocket(Sys(s), FIONREAD, &n) != 0) {
            code = WSAGetLastError();
            SetError(TCPIO_ERR_IOCTL, TCP::GetLastErrorString(code));
            n = 0;
        }
        LogitLevel(TCPIO_LOG_BYTES, "TCPIPIO::DevGetNumAvail avail=%d \n", (int)n);
        if (n > 0) {
            int size = n < (u_long)wanted ? (int)n : wanted;
            int got = RawRecv(s, (char *)buffer, size);
            if (got > 0) {
                *length = got;
                LastActivity = GetTime();
                TCP::LogBytes("RCV", buffer, got, &RecvMask);
                return TRUE;
            }
            code = got < 0 ? WSAGetLastError() : 0;
            if (got < 0 && code == WSAEWOULDBLOCK)
                return FALSE;
            if (got < 0) {
                // A failed receive: as a failed wait.
                error = TCP::GetLastErrorString(code);
                rc = -1;
            }
        }
        if (rc > 0) {
            // Readable without bytes: the peer has closed.
            STRING text = TCP::GetLastErrorString(code ? code : WSAEDISCON);
            LogitPrint("TCPIPIO::DevRead read disconnect rc=%d, lasterror= %d\n", rc, code);
            DropWithError(s, number, TCPIO_ERR_DISCONNECTED, text);
            return FALSE;
        }
    }

    LogitPrint("TCPIPIO::DevRead read error rc=%d, lasterror= %d\n", rc, WSAGetLastError());
    if (Parm.ToInt() == 0)
        DropWithError(s, number, TCPIO_ERR_RECV, error);
    else
        SetError(TCPIO_ERR_RECV, error);
    return FALSE;
}

int TCPIPIO::DevWrite(const void *data, int length) {
    unsigned long number = 0;
    TCPSOCKET s = CurrentConnection(&number);
    LogitLevel(TCPIO_LOG_WRITE, "TCPIPIO::DevWrite l=%d on skt= %d \n", length, (int)s);
    if (s == TCPSOCKET_NONE || length < 0 || (length > 0 && !data))
        return FALSE;
    const char *bytes = (const char *)data;
    int sent = 0;
    int failed = 0;
    int code = 0;
    SendLock.Obtain(-1);
    while (sent < length) {
        if (CurrentSocket() != s) {
            failed = 1;   // dropped on another thread
            code = WSAENOTCONN;
            break;
        }
        int rd = 0;
        int wr = 1;
        STRING error;
        int rc = Select(s, &rd, &wr, 0, TCPIO_WRITESLICE, &error);
        if (rc < 1) {
            LogitLevel(TCPIO_LOG_WRITE, "TCPIPIO::DevWrite select for write failed, rrc= %d\n", rc);
            if (rc < 0) {
                failed = 1;
                code = WSAGetLastError();
                break;
            }
            continue;
        }
        if (!wr)
            continue;
        int n = RawSend(s, bytes + sent, length - sent);
        if (n < 0) {
            code = WSAGetLastError();
            if (code == WSAEWOULDBLOCK)
                continue;
            failed = 1;
            break;
        }
        if (n < length - sent)
            LogitLevel(TCPIO_LOG_WRITE, "TCPIPIO::DevWrite wrote partial packet. thismany= %d, howmany= %d, l= %d\n",
                       n, length - sent, length);
        sent += n;
    }
    // Logged in sending order; the mask follows one stream.
    if (!failed)
        TCP::LogBytes("SEND", (const unsigned char *)data, length, &SendMask);
    SendLock.Release();

    if (failed) {
        STRING text = TCP::GetLastErrorString(code);
        LogitPrint("TCPIPIO::DevWrite error rc=%d on skt=%d, error=%s\n", -1, (int)s, Text(text));
        // The connection is gone: say so rather than leave "No Error".
        DropWithError(s, number, TCPIO_ERR_DISCONNECTED, text);
        return FALSE;
    }
    LastActivity = GetTime();
    return TRUE;
}

STRING *TCPIPIO::GetInfo(STRING *result, const char *key) {
    if (!result) {
        ARVASSERT(result!=NULL);
        return NULL;
    }
    STRING k(Text(key));
    k.ToUpper();
    if (k.Equals("ONLINE")) {
        result->Printf("%d", DevIsConnected());
    } else if (k.Equals("OWNID")) {
        *result = STRING(OwnName);
    } else if (k.Equals("CALLERID") || k.Equals("PEERIP")) {
        *result = STRING(PeerName);
    } else if (k.Equals("DEVICENAME")) {
        *result = STRING("TCPIP");
    } else if (k.Equals("SOCKET")) {
        result->Printf("%lld", (long long)CurrentSocket());
    } else if (k.Equals("ACCEPTPORT")) {
        TCPSOCKET listening = __atomic_load_n(&InSocket, __ATOMIC_ACQUIRE);
        int port = -1;
        if (listening != TCPSOCKET_NONE) {
            struct sockaddr_in sa;
            int size = sizeof(sa);
            if (getsockname(Sys(listening), (struct sockaddr *)&sa, &size) == 0)
                port = ntohs(sa.sin_port);
        }
        result->Printf("%d", port);
    } else if (k.Equals("BANDWIDTH")) {
        *result = STRING("10000000");
    } else if (k.Equals("IDLE_TIME")) {
        result->Printf("%lld", GetTime() - LastActivity);
    } else if (k.Equals("LASTERROR")) {
        result->Printf("%d", LastError);
    } else if (k.Equals("WSALASTERRORSTRING")) {
        ErrorLock.Enter();
        *result = LastErrorString;
        ErrorLock.Leave();
    } else if (k.Equals("LASTERRORSTRING")) {
        ErrorLock.Enter();
        *result = TCP::ErrorText(TCP::TcpErrorTable, LastError, LastErrorString.Buffer, "(", ")");
        ErrorLock.Leave();
    } else if (k.Equals("LASTERRORCLASS")) {
        *result = TCP::ErrorClass(TCP::TcpErrorTable, LastError);
    } else {
        ARVASSERTINFO(FALSE, "*%s*", Text(key));
        *result = STRING("");
    }
    return result;
}
