// The router CAPI transport: the ten CAPI 2.0 functions carried over TCP to
// the CAPI-over-TCP service of a FRITZ!Box router (TCP port 5031).
//
// An ISDN device binds the ten functions of ISDNFRIBO instead of the adapter
// library's; they have the adapter library's shapes and results (0 for
// success, else a CAPI info value). One TCP connection and one reader thread
// serve all applications of the process: the connection opens with the first
// registration and closes with the last release. The reader sorts the
// answers to function calls (register, release, get profile) from the CAPI
// messages, which wait in one queue, told apart by their application id.
//
// The frame on the connection, both directions: a type byte, the body length
// and the body. Every frame sent has type 0x80 and a 2-byte little-endian
// length; a received frame of type 0x40 carries a 1-byte length, any other
// type a 2-byte one. A body is a CAPI message, a function call or its
// answer (bytes 4 and 5 are 0x20 0x81; bytes 6 and 7 the number of the call).
// A box sends its answers in type-0x40 frames; the register answer is 20
// bytes long with the new application id at offset 2 and the info word at
// offset 16, which refuses the registration when it is not 0.
//
// DATA_B3_REQ and DATA_B3_IND travel as the 22-byte message with the pointer
// field 0 and the data behind it. The messages handed to and from the ISDN
// device have the layout of the process: in 64-bit builds the CAPI 2.0
// 64-bit form (length 30, the 32-bit data field 0, the 64-bit data pointer at
// offset 22), in 32-bit builds the 22-byte form with the pointer at offset 12.
//
// The box is found by a UDP broadcast of a 12-byte probe to port 5031: the
// first host that answers with 12 bytes other than the probe is taken (its
// address is logged), else the fixed fallback address 169.254.1.1 is tried.
// An address set through SetFritzBoxIp (switch FRITZBOXIP) pins the box: no
// search is made then.
//
// Everything received is checked against its frame before it is used: a
// body too short for its header, a length word beyond the body or a data
// block beyond the frame is logged and dropped. A function call waits for
// its answer at most FunctionTimeout, and at once gives up when the link is
// dead.
//
// The frame parsing, the body checks and the body builders below are
// platform-neutral (isdnfribo.cpp); the transport itself is Windows only
// (isdnfribo_win32.cpp).
#pragma once

#include "merrow/base/arvextypes.h"
#include "merrow/base/strings.h"

// The TCP port of the box's CAPI service and of the discovery.
#define FRIBO_PORT 5031
// The type byte of every frame sent; a received 0x40 has a 1-byte length.
#define FRIBO_FRAME_TYPE  0x80
#define FRIBO_FRAME_SHORT 0x40
// The largest body a frame can carry.
#define FRIBO_MAXBODY 0xFFFF

// CAPI message header and the DATA_B3 layout.
#define FRIBO_HEADERSIZE     8    // length, application id, command, subcommand, number
#define FRIBO_DATAB3SIZE     22   // the DATA_B3 message on the wire and in 32-bit builds
#define FRIBO_DATAB3SIZE64   30   // with the 64-bit data pointer at offset 22
#define FRIBO_DATAB3_PTR     12   // the 32-bit data pointer field
#define FRIBO_DATAB3_LEN     16   // the data length
#define FRIBO_DATAB3_PTR64   22   // the 64-bit data pointer field
#define FRIBO_PROFILESIZE    64

// CAPI info values of the transport.
#define FRIBO_INFO_OK            0x0000
#define FRIBO_INFO_REGISTERERROR 0x1009   // the box is not known or the register call failed
#define FRIBO_INFO_ILLEGALAPPL   0x1101   // the application id is not registered
#define FRIBO_INFO_ILLEGALMSG    0x1102   // illegal command or message length
#define FRIBO_INFO_QUEUEEMPTY    0x1104
#define FRIBO_INFO_NOTINSTALLED  0x1109   // no box, no connection, or the link is dead

// The kinds of a received body (FriboCheckBody).
#define FRIBO_BODY_BAD     0   // refused: logged and dropped
#define FRIBO_BODY_ANSWER  1   // the answer to a function call
#define FRIBO_BODY_MESSAGE 2   // a CAPI message for an application

// Byte values of the function calls.
#define FRIBO_CALL_COMMAND   0x20
#define FRIBO_CALL_REQUEST   0x80
#define FRIBO_CALL_ANSWER    0x81
// The byte that marks a profile answer, and where the profile begins.
#define FRIBO_PROFILE_MARK   0x45
#define FRIBO_PROFILE_MARKAT 12
#define FRIBO_PROFILE_AT     18
// The info word of a register answer (a 20-byte answer; a shorter one has none).
#define FRIBO_ANSWER_INFOAT  16

// The 12 bytes of the discovery probe.
extern const unsigned char FriboProbe[12];

// ---- frames and bodies (platform-neutral) ------------------------------------

// Bytes of the length field that follows the type byte: 1 for 0x40, else 2.
int FriboLengthSize(unsigned char type);
// Finds the first frame in len bytes of data. Returns the frame's whole size
// (type, length field and body) with *bodyoffset and *bodylen set, or 0 when
// the bytes do not hold a whole frame yet.
int FriboSplitFrame(const unsigned char *data, int len, int *bodyoffset, int *bodylen);

// Little-endian words of a body.
unsigned int FriboWord(const unsigned char *p);
unsigned int FriboDword(const unsigned char *p);

// Sorts a received body: FRIBO_BODY_ANSWER for a function answer (at least
// 8 bytes, bytes 4 and 5 0x20 0x81), FRIBO_BODY_MESSAGE for a CAPI message
// whose length word lies between 8 and the body length (a DATA_B3_IND also
// needs its 22 bytes and its data block inside the body), else
// FRIBO_BODY_BAD with the reason in *why (when given).
int FriboCheckBody(const unsigned char *body, int len, STRING *why);
// 1 when the checked message is a DATA_B3_IND (command 0x86, subcommand 0x82).
int FriboIsDataB3Ind(const unsigned char *body);
// The application id of a checked body (bytes 2 and 3) and the number of a
// function answer (bytes 6 and 7).
unsigned int FriboApplId(const unsigned char *body);
unsigned int FriboNumber(const unsigned char *body);

// The held copy of a checked message, as a CAPI application reads it: the
// message unchanged, except a DATA_B3_IND, whose data pointer is set to the
// data block that follows the message in held. In 64-bit builds (pointer
// size 8) a DATA_B3_IND gets the 64-bit form: its first 22 bytes, the length
// word 30, the 32-bit pointer field 0 and the 64-bit pointer at offset 22.
// held must not be changed afterwards while the pointer is in use.
void FriboMakeHeld(const unsigned char *body, int len, STRING &held);

// The frames of the function calls (type byte and length included).
STRING FriboRegisterFrame(unsigned int number, unsigned int connections, unsigned int blocks,
                          unsigned int blocksize);
STRING FriboReleaseFrame(unsigned int number, unsigned int applid);
STRING FriboProfileFrame(unsigned int number, unsigned int controller);
// The info word of a register answer: the word at offset 16 when the answer
// is that long, else 0. A box refuses a registration with it (0 = success).
unsigned int FriboAnswerInfo(const unsigned char *body, int len);
// Copies the 64-byte profile of a profile answer; 0 (reason in *why) when
// the answer is too short or lacks its marker.
int FriboProfileFromAnswer(const unsigned char *body, int len, unsigned char *profile, STRING *why);

// Frames a CAPI message given by an application (the layout of the process,
// see above) into frame. A DATA_B3_REQ (command 0x86, subcommand 0x80)
// becomes the 22-byte message with the pointer field 0 and its data block
// behind it. Returns 0, or FRIBO_INFO_ILLEGALMSG (reason in *why) for a
// length word below 8, a DATA_B3_REQ shorter than its form or without a data
// pointer for its data, or a frame beyond FRIBO_MAXBODY.
unsigned int FriboFrameMessage(const unsigned char *message, STRING &frame, STRING *why);

// ---- the transport (Windows: isdnfribo_win32.cpp) ------------------------------

// The settings of the transport. The defaults are the product's: the probe
// is broadcast from UDP port 5031 to port 5031, answers are awaited 20 s,
// the fallback address is 169.254.1.1, a function call waits 10 s, and the
// box's CAPI service is at TCP port 5031.
struct FRIBOSETTINGS {
    char ProbeOwnId[64];        // own id of the probe's UDP device ("5031")
    char ProbeDestination[64];  // "*:5031" broadcasts; another address sends the probe there only
    int ProbeTimeout;           // ms that answers are awaited (20000)
    char FallbackAddress[64];   // tried when no answer came ("169.254.1.1")
    int FunctionTimeout;        // ms a function call waits for its answer (10000)
    int ServicePort;            // TCP port of the box's CAPI service (FRIBO_PORT); 1..65535
};

#ifdef _WIN32
// The calling convention of the adapter library's functions.
#if defined(_WIN64)
#define FRIBO_API
#else
#define FRIBO_API __stdcall
#endif
#endif

class ISDNFRIBO {
public:
    // Sets the box's address (switch FRITZBOXIP): no search is made then.
    // An empty text changes nothing.
    static void SetFritzBoxIp(const char *address);
    // 0 while the address is "<unknown>" or "<failed>"; else copies it and returns 1.
    static int GetFritzBoxIp(STRING &address);

    // The settings in use, and new ones (before the first search or registration).
    static FRIBOSETTINGS GetSettings();
    static void SetSettings(const FRIBOSETTINGS &settings);
    static FRIBOSETTINGS DefaultSettings();

#ifdef _WIN32
    // ---- the ten CAPI functions -------------------------------------------------
    // Finds the box; 0 when its address is known, else 0x1109.
    static unsigned long FRIBO_API FRIBO_INSTALLED();
    // Opens the connection on first use and registers; 0, 0x1009 when the
    // box is not known or did not answer, or the info value with which the
    // box refused the registration (nothing is registered then).
    static unsigned long FRIBO_API FRIBO_REGISTER(unsigned long buffersize, unsigned long connections,
                                                  unsigned long blocks, unsigned long blocksize,
                                                  unsigned long *applid);
    // Releases; closes the connection after the last one. 0, or 0x1101 for
    // an id that is not registered. The application is released here even
    // when the box does not answer.
    static unsigned long FRIBO_API FRIBO_RELEASE(unsigned long applid);
    // Frames and sends the message; 0, 0x1102 for a malformed message,
    // 0x1101 for an unregistered id, 0x1109 without connection or when the
    // send fails.
    static unsigned long FRIBO_API FRIBO_PUT_MESSAGE(unsigned long applid, void *message);
    // Hands out the oldest received message of the application; valid until
    // its next GET_MESSAGE. 0, else 0x1109 when the link is dead, else 0x1104.
    static unsigned long FRIBO_API FRIBO_GET_MESSAGE(unsigned long applid, void **message);
    // Waits until a message of the application is queued; 0, 0x1109 when the
    // link is or becomes dead, 0x1101 when the application is (or gets) released.
    static unsigned long FRIBO_API FRIBO_WAIT_FOR_SIGNAL(unsigned long applid);
    // Copies "AVM FritzBox over Arvex Connector"; 0.
    static unsigned long FRIBO_API FRIBO_GET_MANUFACTURER(char *text);
    // Not supported by the box's service: a call is a program error (the
    // assertion "FALSE"), answered with 0x1109. The ISDN device never calls them.
    static unsigned long FRIBO_API FRIBO_GET_VERSION(unsigned long *capimajor, unsigned long *capiminor,
                                                     unsigned long *manumajor, unsigned long *manuminor);
    static unsigned long FRIBO_API FRIBO_GET_SERIAL_NUMBER(char *text);
    // Fetches the 64-byte profile of the controller; 0, else 0x1109.
    static unsigned long FRIBO_API FRIBO_GET_PROFILE(void *profile, unsigned long controller);
#endif
};
