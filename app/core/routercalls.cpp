// The router's call list (see routercalls.h).
#include "app/core/routercalls.h"

#include <cstdlib>
#include <string>

#include "merrow/base/osys.h"

namespace {

// Builds the form bodies for the router's pages and turns the exported CSV text into ROUTERCALL
// records. ReadRouterCallList finds the header, drops the entries already imported and walks the
// remaining lines from the bottom up, sending their fields through ReadDate, OwnNumber and
// RouterCallStatus. The work is done on std::string copies made by Str, which reads a null buffer
// as empty text. Nothing is remembered between calls, so the caller has to pass the last imported
// line each time.
std::string Str(const STRING &s) { return std::string(s.Buffer ? s.Buffer : "", s.Buffer ? (size_t)s.StrLen : 0); }

// Empty parts are kept so that field positions hold: "a;;b" gives three parts. Empty text gives
// one empty part, so the result always has a first element.
std::vector<std::string> Split(const std::string &text, char delimiter) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(delimiter, start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string TrimSet(const std::string &s, const char *set) {
    size_t first = s.find_first_not_of(set);
    if (first == std::string::npos)
        return std::string();
    size_t last = s.find_last_not_of(set);
    return s.substr(first, last - first + 1);
}

// A number of digits only (at most nine); -1 otherwise.
int Digits(const std::string &s) {
    // Nine digits at most keep n within a 32-bit int.
    if (s.empty() || s.size() > 9)
        return -1;
    int n = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// "dd.mm.yy hh:mm" as local time; false when it is no such date.
bool ReadDate(std::string text, long long &time) {
    // With one separator a single split is enough: "05.03.24 14:07" becomes 5, 3, 24, 14 and 7.
    for (char &c : text)
        if (c == ' ' || c == ':')
            c = '.';
    std::vector<int> numbers;
    for (const std::string &part : Split(text, '.')) {
        if (part.empty())
            continue;
        int n = Digits(part);
        if (n < 0)
            return false;
        numbers.push_back(n);
    }
    if (numbers.size() < 5)
        return false;
    OSYSTIME local = {};
    local.Day = numbers[0];
    local.Month = numbers[1];
    // The year is taken as two digits: 24 gives 2024, while a four-digit 2024 gives 4024 and fails
    // the range check below.
    local.Year = numbers[2] + 2000;
    local.Hour = numbers[3];
    local.Minute = numbers[4];
    if (local.Day < 1 || local.Day > 31 || local.Month < 1 || local.Month > 12 || local.Year > 2999 ||
        local.Hour > 23 || local.Minute > 59)
        return false;
    time = SystemTimeToTime(local);
    return time >= 0;
}

// The own-number field: the text after ":" when it holds ": ", else its
// first word; without blanks and tabs at the ends.
std::string OwnNumber(const std::string &field) {
    std::string out;
    // "Internet: 12345" gives "12345" here; "12345 (Fon)" goes the other way and is cut at its
    // first blank.
    if (field.find(": ") != std::string::npos) {
        out = field.substr(field.find(':') + 1);
    } else {
        std::string trimmed = TrimSet(field, " \t");
        out = trimmed.substr(0, trimmed.find(' '));
    }
    return TrimSet(out, " \t");
}

} // namespace

STRING RouterCallListForm(int request, const STRING &password) {
    std::string form = request == 1 ? "getpage=../html/de/menus/menu2.html&var:lang=de&var:menu=fon&"
                                      "var:pagename=foncalls&login:command/password="
                                    : "getpage=../html/de/FRITZ!Box_Anrufliste.csv&login:command/password=";
    static const char hex[] = "0123456789ABCDEF";
    // The unsigned type keeps both hex indexes within 0 to 15 for bytes above 0x7F. Encoding "&"
    // as %26 keeps it from ending the password field.
    for (unsigned char c : Str(password)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            form += (char)c;
        } else {
            form += '%';
            form += hex[c >> 4];
            form += hex[c & 15];
        }
    }
    return STRING(form.c_str());
}

STRING RouterCallStatus(const STRING &type, const STRING &duration, const STRING &callstates,
                        const STRING &outgoingtexts) {
    std::string t = Str(type);
    std::string status;
    if (t == "1") {
        std::vector<std::string> states = Split(Str(callstates), '|');
        status = states.size() > 2 ? states[2] : std::string();
    } else if (t == "2") {
        std::vector<std::string> states = Split(Str(callstates), '|');
        // "Hung up after $SEC s" reads "Hung up", "Aufgelegt nach $SEC s"
        // "Aufgelegt": the words before the seconds without their last
        // (the word that joins them to the seconds).
        std::string hungup = states.size() > 1 ? states[1] : std::string();
        size_t sec = hungup.find("$SEC");
        if (sec != std::string::npos)
            hungup.erase(sec);
        hungup = TrimSet(hungup, " ");
        size_t last = hungup.rfind(' ');
        // Only a text that held "$SEC" loses its last word; a single word has no blank and stays
        // whole.
        if (sec != std::string::npos && last != std::string::npos)
            hungup = TrimSet(hungup.substr(0, last), " ");
        status = hungup;
    } else if (t == "3") {
        std::vector<std::string> texts = Split(Str(outgoingtexts), '|');
        status = texts.size() > 3 ? texts[3] : std::string();
        size_t sec = status.find(" $SEC");
        if (sec != std::string::npos)
            status.erase(sec);
        std::vector<std::string> hm = Split(TrimSet(Str(duration), " \t"), ':');
        // "1:05" gives 65; a duration of another form counts as 0 minutes.
        long minutes = 0;
        if (hm.size() == 2 && Digits(hm[0]) >= 0 && Digits(hm[1]) >= 0)
            minutes = (long)Digits(hm[0]) * 60 + Digits(hm[1]);
        size_t pos;
        // The loop ends because the inserted digits can never form a new "$MIN".
        while ((pos = status.find("$MIN")) != std::string::npos)
            status.replace(pos, 4, std::to_string(minutes));
    } else {
        return STRING("");
    }
    return STRING(("Offline: " + status).c_str());
}

int ReadRouterCallList(const STRING &csv, const STRING &lastimported, const STRING &callstates,
                       const STRING &outgoingtexts, std::vector<ROUTERCALL> &oldestfirst) {
    oldestfirst.clear();
    std::string text;
    // Carriage returns go first, so the stored Line has none and a lastimported that contains one
    // matches nothing.
    for (char c : Str(csv))
        if (c != '\r')
            text += c;
    // The header must be a line of its own.
    size_t header = std::string::npos;
    for (size_t pos = text.find(ROUTERCALLS_HEADER); pos != std::string::npos;
         pos = text.find(ROUTERCALLS_HEADER, pos + 1)) {
        size_t end = pos + sizeof(ROUTERCALLS_HEADER) - 1;
        // A match inside a longer line is passed over; a ";" behind it is accepted, which allows
        // further columns.
        if ((pos == 0 || text[pos - 1] == '\n') && (end == text.size() || text[end] == '\n' || text[end] == ';')) {
            header = pos;
            break;
        }
    }
    if (header == std::string::npos)
        return 0;
    std::vector<std::string> lines = Split(text.substr(header), '\n');
    lines.erase(lines.begin());
    // Only the lines above the one imported last.
    std::string last = Str(lastimported);
    if (!last.empty()) {
        // The newest entries come first, so the matching line and all below it are dropped. The
        // comparison is exact, and with duplicates the topmost one decides.
        for (size_t i = 0; i < lines.size(); i++) {
            if (lines[i] == last) {
                lines.resize(i);
                break;
            }
        }
    }
    // Testing before decrementing lets the unsigned index reach 0 without wrapping. The empty part
    // after a final line feed has one field and is skipped.
    for (size_t i = lines.size(); i-- > 0;) {
        std::vector<std::string> fields = Split(lines[i], ';');
        if (fields.size() < 7)
            continue;
        ROUTERCALL call;
        long long time = 0;
        if (!ReadDate(fields[1], time))
            continue;
        std::string caller;
        for (char c : fields[3])
            if (c != ' ')
                caller += c;
        call.Caller = STRING(caller.c_str());
        call.Own = STRING(OwnNumber(fields[5]).c_str());
        call.Status = RouterCallStatus(STRING(fields[0].c_str()), STRING(fields[6].c_str()), callstates,
                                       outgoingtexts);
        call.Time = time;
        call.Line = STRING(lines[i].c_str());
        oldestfirst.push_back(call);
    }
    // 1 means that the header was found, even when no entry was added.
    return 1;
}
