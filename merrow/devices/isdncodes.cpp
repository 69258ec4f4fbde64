// The code-to-text table of the ISDN device: the system's own codes, the
// CAPI 2.0 info and B3 reason values and the ISDN cause values, each with an
// English and a German text. The prefix of a text gives the code's class.
#include <string.h>

#include "merrow/devices/isdnmsg.h"

namespace {

// Turns a numeric code of the ISDN device into a display text and, if wanted, a class number.
// IsdnCodeToText brings the code into the form in which the table lists it, walks the table from
// the front and ends on the closing record when nothing matches, so a record is found for whatever
// number comes in. The class is read off the prefix of that record's German text. The caller's
// text is then made from a local copy with the prefixes cut out, shortened to the caller's buffer.
// The table is constant and nothing is kept between calls.
struct CODETEXT {
    unsigned long Code;
    const char *English;
    // Umlauts are single bytes written as hex escapes. The literal is split right after such an
    // escape because the escape takes in every hex digit that follows: without the split, \xfc in
    // front of "bergelaufen" would read on through the b and the e.
    const char *German;
};

// Searched from the start; the last record answers every code not listed.
const CODETEXT CodeTable[] = {
    {0x0000, "", ""},
    {0x9000, "CAPI2032.DLL initialization failure", "CAPI2032.DLL konnte nicht initialisiert werden"},
    {0x9001, "CAPI_REGISTER failed", "CAPI_REGISTER fehlgeschlagen"},
    {0x9002, "Cannot create DataHandle", "DataHandle kann nicht angelegt werden"},
    {0x9100, "INFO: Calls will be accepted", "INFO: Anrufe werden angenommen"},
    {0x9101, "INFO: Calls will not be accepted", "INFO: Anrufe werden nicht angenommen"},
    {0x9102, "INFO: Incoming call", "INFO: Eingehender Anruf"},
    {0x9103, "INFO: Disconnect", "INFO: Verbindung beendet"},
    {0x9104, "CONNECT: Connection established", "CONNECT: Verbindung aufgebaut"},
    {0x9105, "ERROR: Unknown CAPI command", "ERROR: Unbekanntes CAPI-Kommando"},
    {0x9106, "ERROR: Connection failed", "ERROR: Fehler beim Verbindungsaufbau"},
    {0x1101, "ERROR: Illegal application number", "ERROR: Unzul\xe4" "ssige Anwendungsnummer"},
    {0x1102, "ERROR: Illegal command or message length", "ERROR: Unzul\xe4" "ssiges Kommando oder Nachrichtenl\xe4" "nge"},
    {0x1103, "ERROR: Message queue full", "ERROR: Nachrichtenwarteschlange voll"},
    {0x1104, "ERROR: Message queue empty", "ERROR: Nachrichtenwarteschlange leer"},
    {0x1105, "ERROR: Message queue overflow", "ERROR: Nachrichtenwarteschlange \xfc" "bergelaufen"},
    {0x1106, "ERROR: Unknown parameter", "ERROR: Unbekannter Parameter"},
    {0x1107, "ERROR: Internal busy condition error", "ERROR: Interner Belegt-Fehler"},
    {0x1108, "ERROR: OS-Resource error", "ERROR: Fehler bei Betriebssystem-Ressourcen"},
    {0x1109, "ERROR: CAPI not installed", "ERROR: CAPI nicht installiert"},
    {0x110A, "ERROR: Mode not supported by controller", "ERROR: Betriebsart vom Controller nicht unterst\xfc" "tzt"},
    {0x110B, "ERROR: Mode not supported by controller", "ERROR: Betriebsart vom Controller nicht unterst\xfc" "tzt"},
    {0x2001, "ERROR: Message not supported", "ERROR: Nachricht nicht unterst\xfc" "tzt"},
    {0x2002, "ERROR: Illegal Controller/PLCI/NCCI", "ERROR: Unzul\xe4" "ssiger Controller/PLCI/NCCI"},
    {0x2003, "ERROR: Out of PLCI", "ERROR: Keine PLCI mehr frei"},
    {0x2004, "ERROR: Out of NCCI", "ERROR: Keine NCCI mehr frei"},
    {0x2005, "ERROR: Out of listen", "ERROR: Kein LISTEN mehr m\xf6" "glich"},
    {0x2006, "ERROR: Out of fax resources", "ERROR: Keine Fax-Ressourcen mehr frei"},
    {0x2007, "ERROR: Illegal message parameter", "ERROR: Unzul\xe4" "ssiger Nachrichtenparameter"},
    {0x3001, "ERROR: B1-Protocol not supported", "ERROR: B1-Protokoll nicht unterst\xfc" "tzt"},
    {0x3002, "ERROR: B2-Protocol not supported", "ERROR: B2-Protokoll nicht unterst\xfc" "tzt"},
    {0x3003, "ERROR: B3-Protocol not supported", "ERROR: B3-Protokoll nicht unterst\xfc" "tzt"},
    {0x3004, "ERROR: B1-Protocol parameter not supported", "ERROR: B1-Protokollparameter nicht unterst\xfc" "tzt"},
    {0x3005, "ERROR: B2-Protocol parameter not supported", "ERROR: B2-Protokollparameter nicht unterst\xfc" "tzt"},
    {0x3006, "ERROR: B3-Protocol parameter not supported", "ERROR: B3-Protokollparameter nicht unterst\xfc" "tzt"},
    {0x3007, "ERROR: B-Protocol combination not supported", "ERROR: B-Protokollkombination nicht unterst\xfc" "tzt"},
    {0x3008, "ERROR: NCPI not supported", "ERROR: NCPI nicht unterst\xfc" "tzt"},
    {0x3009, "ERROR: CIP value unknown", "ERROR: CIP-Wert unbekannt"},
    {0x300A, "ERROR: Flags not supported", "ERROR: Flags nicht unterst\xfc" "tzt"},
    {0x300B, "ERROR: Facility not supported", "ERROR: Leistungsmerkmal nicht unterst\xfc" "tzt"},
    {0x300C, "ERROR: Data length not supported", "ERROR: Datenl\xe4" "nge nicht unterst\xfc" "tzt"},
    {0x300D, "ERROR: Reset procedure not supported", "ERROR: Reset-Verfahren nicht unterst\xfc" "tzt"},
    {0x3301, "ERROR: Protocol error layer 1", "ERROR: Protokollfehler Schicht 1"},
    {0x3302, "ERROR: Protocol error layer 2", "ERROR: Protokollfehler Schicht 2"},
    {0x3303, "ERROR: Protocol error layer 3", "ERROR: Protokollfehler Schicht 3"},
    {0x3304, "ERROR: Another application or device got the call",
     "ERROR: Eine andere Anwendung/Ger\xe4" "t hat Anruf angenommen"},
    {0x3311, "ERROR: Connection not successful", "ERROR: Verbindung nicht erfolgreich"},
    {0x3312, "ERROR: Connection not successful", "ERROR: Verbindung nicht erfolgreich"},
    {0x3313, "ERROR: Disconnect before transfer", "ERROR: Verbindungsende vor der \xdc" "bertragung"},
    {0x3314, "ERROR: Disconnect during transfer", "ERROR: Verbindungsende w\xe4" "hrend der \xdc" "bertragung"},
    {0x3315, "ERROR: Disconnect during transfer", "ERROR: Verbindungsende w\xe4" "hrend der \xdc" "bertragung"},
    {0x3316, "ERROR: Disconnect during transfer", "ERROR: Verbindungsende w\xe4" "hrend der \xdc" "bertragung"},
    {0x3317, "ERROR: Disconnect during transfer", "ERROR: Verbindungsende w\xe4" "hrend der \xdc" "bertragung"},
    {0x3318, "ERROR: Disconnect during transfer", "ERROR: Verbindungsende w\xe4" "hrend der \xdc" "bertragung"},
    {0x3319, "ERROR: Illegal parameter coding", "ERROR: Unzul\xe4" "ssige Parameterkodierung"},
    {0x3480, "INFO: Release network", "INFO: Ausl\xf6" "sung durch das Netz"},
    {0x3481, "FAIL: Unassigned number", "FAIL: Rufnummer nicht vergeben"},
    {0x3482, "BUSY: Number not obtainable", "BUSY: Rufnummer nicht erreichbar"},
    {0x3483, "BUSY: Number not obtainable", "BUSY: Rufnummer nicht erreichbar"},
    {0x3486, "BUSY: No channel available", "BUSY: Kein Kanal verf\xfc" "gbar"},
    {0x3490, "INFO: Normal call clearing", "INFO: Normales Verbindungsende"},
    {0x3491, "BUSY: User busy", "BUSY: Gegenstelle ist belegt"},
    {0x3492, "BUSY: No user responding", "BUSY: Teilnehmer antwortet nicht"},
    {0x3493, "BUSY: No user responding", "BUSY: Teilnehmer antwortet nicht"},
    {0x3495, "BUSY: Call rejected", "BUSY: Anruf zur\xfc" "ckgewiesen"},
    {0x3496, "FAIL: Number changed", "FAIL: Rufnummer ge\xe4" "ndert"},
    {0x349A, "BUSY: Non-selected user clearing", "BUSY: Anruf von anderem Ger\xe4" "t angenommen"},
    {0x349B, "BUSY: Destination out of order", "BUSY: Ziel nicht betriebsbereit"},
    {0x349C, "FAIL: Invalid number format", "FAIL: Ung\xfc" "ltiges Rufnummernformat"},
    {0x349D, "FAIL: Facility rejected", "FAIL: Leistungsmerkmal abgelehnt"},
    {0x349F, "INFO: Normal call clearing", "INFO: Normales Verbindungsende"},
    {0x34A2, "BUSY: No circuit/channel available", "BUSY: Keine Leitung/kein Kanal verf\xfc" "gbar"},
    {0x34A6, "BUSY: Network out of order", "BUSY: Netz nicht betriebsbereit"},
    {0x34A9, "BUSY: Temporary network failure", "BUSY: Vor\xfc" "bergehende Netzst\xf6" "rung"},
    {0x34AA, "BUSY: Equipment congestion", "BUSY: Vermittlung \xfc" "berlastet"},
    {0x34AC, "BUSY: Requested circuit/channel not availble", "BUSY: Angeforderte Leitung/Kanal nicht verf\xfc" "gbar"},
    {0x34AF, "FAIL: Resources unavailable", "FAIL: Keine Ressourcen verf\xfc" "gbar"},
    {0x34B2, "FAIL: Requested facility not subscribed", "FAIL: Leistungsmerkmal nicht beantragt"},
    {0x34B9, "FAIL: Bearer service not authorized", "FAIL: \xdc" "bertragungsdienst nicht zugelassen"},
    {0x34BA, "BUSY: Bearer service not present", "BUSY: \xdc" "bertragungsdienst nicht verf\xfc" "gbar"},
    {0x34BF, "BUSY: Service not available", "BUSY: Dienst nicht verf\xfc" "gbar"},
    {0x34C1, "FAIL: Bearer service not implemented", "FAIL: \xdc" "bertragungsdienst nicht realisiert"},
    {0x34C5, "FAIL: Requested facility not implemented", "FAIL: Leistungsmerkmal nicht realisiert"},
    {0x34C6, "FAIL: Only restricted digital info available", "FAIL: Nur eingeschr\xe4" "nkte digitale Information verf\xfc" "gbar"},
    {0x34CF, "FAIL: Service/option not available", "FAIL: Dienst/Option nicht verf\xfc" "gbar"},
    {0x34D1, "FAIL: Invalid call reference", "FAIL: Ung\xfc" "ltige Verbindungsreferenz"},
    {0x34D3, "FAIL: Call identity does not exist", "FAIL: Verbindungskennung existiert nicht"},
    {0x34D4, "FAIL: Call identity in use", "FAIL: Verbindungskennung belegt"},
    {0x34D5, "FAIL: Local procedure error", "FAIL: Lokaler Ablauffehler"},
    {0x34D6, "FAIL: Call identity does not exist", "FAIL: Verbindungskennung existiert nicht"},
    {0x34D8, "FAIL: Incompatible destination", "FAIL: Ziel nicht kompatibel"},
    {0x34DB, "FAIL: Invalid transit network", "FAIL: Ung\xfc" "ltiges Transitnetz"},
    {0x34DF, "FAIL: Local procedure error", "FAIL: Lokaler Ablauffehler"},
    {0x34E0, "FAIL: Local procedure error", "FAIL: Lokaler Ablauffehler"},
    {0x34E1, "FAIL: Local procedure error", "FAIL: Lokaler Ablauffehler"},
    {0x34E2, "FAIL: Local procedure error", "FAIL: Lokaler Ablauffehler"},
    {0x34E3, "FAIL: Local procedure error", "FAIL: Lokaler Ablauffehler"},
    {0x34E4, "FAIL: Local procedure error", "FAIL: Lokaler Ablauffehler"},
    {0x34E6, "FAIL: Local procedure error", "FAIL: Lokaler Ablauffehler"},
    {0x34EF, "FAIL: Local procedure error", "FAIL: Lokaler Ablauffehler"},
    {0x34FF, "BUSY: Unspecified interworking", "BUSY: Nicht n\xe4" "her bestimmter Netz\xfc" "bergang"},
    {0xFFFF, "FAIL: Unknown error code", "FAIL: Unbekannter Fehlercode"},
};

// Counts the closing 0xFFFF record too, so the last valid index is CodeTableSize - 1. A new record
// needs no change here, but it has to go in front of the closing one.
const int CodeTableSize = (int)(sizeof(CodeTable) / sizeof(CodeTable[0]));

// Cuts each occurrence of what out of text in place; the text can only get shorter, so the buffer
// needs no spare room. what must not be empty: strstr finds an empty string at the start each
// time, and the loop would not end.
void RemoveAll(char *text, const char *what) {
    size_t n = strlen(what);
    char *p;
    // The search begins again at the start of text after a cut, so a match formed by joining the
    // two sides goes as well. The tail moves down together with its terminator, hence the + 1, and
    // memmove is used because source and destination can overlap.
    while ((p = strstr(text, what)) != NULL)
        memmove(p, p + n, strlen(p + n) + 1);
}

}  // namespace

int IsdnCodeTableSize() { return CodeTableSize; }

// language 0 selects German, other values English. classout may be null when just the text is
// wanted, and out may be null when just the class is wanted. For 0x3491 and language 0 the caller
// gets class 400 and the text "Gegenstelle ist belegt".
void IsdnCodeToText(unsigned long code, int language, char *out, int room, int *classout) {
    // The table lists the 0x34xx causes with bit 0x80 set, so a code without it is brought into
    // that form: 0x3411 becomes 0x3491, user busy, while 0x3491 stays as it is. A new 0x34xx
    // record must therefore be entered with the bit, or it can't be found.
    if ((code & 0xFF00) == 0x3400)
        code |= 0x80;
    int i = 0;
    // A linear search, because the records aren't in ascending order: the 0x9000 group stands
    // before 0x1101. The bound stops one short of the end, so i rests on the closing record
    // without comparing it. An unlisted code such as 0x1234 ends there and gives class 500.
    while (i < CodeTableSize - 1 && CodeTable[i].Code != code)
        i++;
    const CODETEXT &rec = CodeTable[i];
    if (classout) {
        // Both languages carry the same prefixes; the German text decides.
        const char *t = rec.German;
        // Stays for texts with none of the prefixes, such as those of 0x9000 to 0x9002.
        int cls = 599;
        // The tests aren't exclusive, and a later match overwrites an earlier one. No German text
        // in the table holds two of the prefixes, so the order makes no difference until such a
        // text is added.
        if (strstr(t, "INFO: "))
            cls = 100;
        if (strstr(t, "BUSY: "))
            cls = 400;
        if (strstr(t, "FAIL: "))
            cls = 500;
        if (strstr(t, "CONNECT"))
            cls = 201;
        if (strstr(t, "ERROR: "))
            cls = 550;
        *classout = cls;
    }
    // room counts the terminator, so it must be at least 1 for anything to be written. The check
    // also keeps room - 1 below from wrapping around as a size_t.
    if (!out || room <= 0)
        return;
    char buf[160];
    const char *text = language == 0 ? rec.German : rec.English;
    // The prefixes are cut in a copy because the table is constant. strncpy writes no terminator
    // when the text fills its limit, which is why the last byte is set by hand.
    strncpy(buf, text, sizeof(buf) - 1);
    buf[sizeof(buf) - 1] = 0;
    RemoveAll(buf, "INFO: ");
    RemoveAll(buf, "BUSY: ");
    RemoveAll(buf, "FAIL: ");
    RemoveAll(buf, "CONNECT: ");
    RemoveAll(buf, "ERROR: ");
    size_t n = strlen(buf);
    // Shortening comes after the prefixes are gone, so they use up none of the caller's room. With
    // room 9, "Normales Verbindungsende" of 0x3490 is cut to the 8 bytes "Normales" plus the
    // terminator; with room 1 the result is an empty string.
    if (n > (size_t)room - 1)
        n = (size_t)room - 1;
    memcpy(out, buf, n);
    out[n] = 0;
}
