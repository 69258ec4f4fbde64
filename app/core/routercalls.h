// The router's call list: the two form requests of its web interface and the
// reading of the CSV export into stored calls.
//
// The export is a text of lines separated by line feeds (carriage returns
// are ignored) with fields separated by ";", the newest entry first, after
// the header line ROUTERCALLS_HEADER. Fields: 0 Typ (1 answered, 2 missed,
// 3 outgoing), 1 Datum ("dd.mm.yy hh:mm", local time), 2 Name, 3 Rufnummer,
// 4 Nebenstelle, 5 Eigene Rufnummer, 6 Dauer ("h:mm").
//
// Platform-neutral. The request itself is RouterPostForm (Windows: the HTTP
// client; elsewhere none).
#pragma once

#include <vector>

#include "merrow/base/strings.h"

#define ROUTERCALLS_HEADER "Typ;Datum;Name;Rufnummer;Nebenstelle;Eigene Rufnummer;Dauer"
#define ROUTERCALLS_PATH   "/cgi-bin/webcm"

// One entry of the call list, ready for a stored-call line.
struct ROUTERCALL {
    STRING Caller;     // the other party's number, blanks removed
    STRING Own;        // the own number
    STRING Status;     // the record's status text
    long long Time;    // the router's local time as seconds since 1970
    STRING Line;       // the CSV line as the router sent it
};

// The form body of request 1 (the call-list page) or 2 (the CSV export),
// with the password percent-encoded (empty: no password).
STRING RouterCallListForm(int request, const STRING &password);

// The status text of an entry: "Offline: " and, by Typ, field 2 of the
// call states (answered elsewhere), the first word of field 1 (hung up), or
// field 3 of the outgoing-call texts cut at " $SEC" with "$MIN" the minutes
// of Dauer; an unknown Typ gives the empty text.
STRING RouterCallStatus(const STRING &type, const STRING &duration, const STRING &callstates,
                        const STRING &outgoingtexts);

// Reads the export: the entries above the line lastimported (all of them
// when it is empty or not found), oldest first. Lines with fewer than seven
// fields or a date that cannot be read are skipped. 0 when the text has no
// header line (nothing read), else 1.
int ReadRouterCallList(const STRING &csv, const STRING &lastimported, const STRING &callstates,
                       const STRING &outgoingtexts, std::vector<ROUTERCALL> &oldestfirst);

// One POST of form data to ROUTERCALLS_PATH on host ("address" or
// "address:port"); the response body into *body. Non-zero when an answer
// with a body came.
int RouterPostForm(const STRING &host, const STRING &form, STRING *body);
