// Message text and the tips of the day (see msgtext.h).
#include "merrow/window/msgtext.h"

#include <string.h>

#include <string>

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"

// ---- message text -----------------------------------------------------------------

STRING *FormatMessageText(STRING *result, STRING text, int column, int force) {
    if (!result) {
        ARVASSERT(result);
        return NULL;
    }
    STRING work(text);
    if (!work.Buffer) {
        *result = work;
        return result;
    }
    work.Replace("\r\n", "\r", TRUE);
    work.Replace("\n", "\r", TRUE);
    int nowrap = 0;
    if (work.StrLen >= 11 && work.Left(11).Equals(MSGTEXT_NOWRAP "\r")) {
        work.CutLeft(11);
        nowrap = 1;
    }
    int len = work.StrLen;
    if (len < 2) {
        *result = work;
        return result;
    }
    // A column of -1 (or any below 0) is no column: nothing to wrap at.
    int wrap = !nowrap && column >= 0 && (force || OSYS::GetWindowsVersion() < 5);
    const char *t = work.Buffer;
    std::string out;
    out.reserve((size_t)len);
    out += t[0];
    int counter = 1;
    for (int i = 1; i < len - 1; i++) {
        char c = t[i], p = t[i - 1], n = t[i + 1];
        char r = c;
        counter++;
        if (!nowrap && c == '\r') {
            if (p == '\r' || n == '\r' || n == ' ' || n == '\t') {
                // A paragraph break or a break before an indented line
                // stays; the break counts itself on the new line.
                counter = 1;
            } else if (p == ' ') {
                continue;
            } else {
                r = ' ';
            }
        }
        if (wrap && r == ' ' && counter > column) {
            r = '\r';
            counter = 0;
        }
        out += r;
    }
    out += t[len - 1];
    STRING formatted;
    formatted.Make((int)out.size(), out.data());
    formatted.CodePage = text.CodePage;
    *result = formatted;
    return result;
}

// ---- tips file ----------------------------------------------------------------------

namespace {

const char kBlanks[] = " \t";
const char kLineBlanks[] = " \t\r\n";

// A tips file's sections: the tip being collected.
struct TIPSECTION {
    STRING Heading, Platform, Text;

    TIPSECTION() { Clear(); }
    void Clear() {
        Heading = STRING("");
        Platform = STRING("");
        Text = STRING("");
    }
    // Ends the tip collected so far: kept when it has text and is for this
    // platform. A section without text (blank lines alone count as none)
    // leaves its heading and platform to the next section.
    int Finish(STRINGARRAY &tips) {
        STRING body(Text);
        body.Trim('R', "\r\n");
        if (body.IsEmpty()) {
            Text = STRING("");
            return 0;
        }
        int kept = 0;
        if (Platform.IsEmpty() || Platform.Equals("windows")) {
            tips.AddItem(Heading.NotEmpty() ? Heading + "|" + body : body);
            kept = 1;
        }
        Clear();
        return kept;
    }
};

// The value of "key=..." when line begins with the key (any case).
int KeyValue(const STRING &line, const char *key, STRING *value) {
    int n = (int)strlen(key);
    if (line.StrLen < n || !line.Left(n).Equals(key))
        return 0;
    *value = line.Mid(n);
    value->EnsureBuffer();
    return 1;
}

} // namespace

int ParseTips(const STRING &filetext, STRINGARRAY &tips) {
    if (!filetext.Buffer)
        return 0;
    // Text ends at its first zero byte.
    STRING text(filetext.Buffer);
    int before = tips.GetItemCount();
    int sections = text.iPos("[TIP]") >= 0;
    TIPSECTION tip;
    int start = 0;
    while (start <= text.StrLen) {
        const char *lineend = (const char *)memchr(text.Buffer + start, '\n', (size_t)(text.StrLen - start));
        int end = lineend ? (int)(lineend - text.Buffer) : text.StrLen;
        STRING line = text.Mid(start, end - start);
        line.EnsureBuffer();
        start = end + 1;
        if (!sections) {
            if (line.NotEmpty())
                tips.AddItem(line);
            continue;
        }
        line.Trim('B', kLineBlanks);
        STRING value;
        if (line.Equals("[TIP]")) {
            tip.Finish(tips);
        } else if (KeyValue(line, "title=", &value)) {
            tip.Heading = value;
        } else if (KeyValue(line, "platform=", &value)) {
            value.Trim('B', kBlanks);
            tip.Platform = value;
        } else if (line.IsEmpty()) {
            tip.Text += "\r\n\r\n";
        } else {
            tip.Text += line;
            tip.Text += " ";
        }
    }
    if (sections)
        tip.Finish(tips);
    return tips.GetItemCount() - before;
}

// ---- the tip dialog's rules --------------------------------------------------------------

long long TipOfDayToday() {
    long long now = GetTime();
    return now >= 0 ? now / 86400 : -((-now + 86399) / 86400);
}

int TipOfDayDue(int style, long long last, long long today) {
    switch (style) {
    case TIPOFDAY_EVERYSTART:
        return 1;
    case TIPOFDAY_DAILY:
        return last < today;
    case TIPOFDAY_EVERYOTHER:
        return last < today - 1;
    case TIPOFDAY_WEEKLY:
        return last < today - 6;
    default:
        return 0;
    }
}

int TakeNextTip(const STRINGARRAY &tips, int *index, int force, STRING *tip) {
    int count = tips.GetItemCount();
    if (!index || !tip || count <= 0)
        return 0;
    // One round at most: a list of blank tips ends the showing even when
    // blank tips are skipped.
    for (int tried = 0; tried < count; tried++) {
        if (*index < 0 || *index >= count)
            *index = 0;
        const STRING *item = tips.GetItem(*index);
        (*index)++;
        STRING taken = item && item->Buffer ? *item : STRING("");
        taken.Trim('B', kBlanks);
        if (taken.NotEmpty()) {
            *tip = taken;
            return 1;
        }
        if (!force)
            return 0;
    }
    return 0;
}

int SplitTip(const STRING &tip, STRING *heading, STRING *text) {
    if (!heading || !text)
        return 0;
    if (!tip.Buffer || tip.PosChar('|') < 0) {
        *text = tip;
        text->EnsureBuffer();
        return 0;
    }
    *heading = tip.Token(0, "|", STRINGTOKEN_EMPTYTEXT);
    *text = tip.Token(1, "|", STRINGTOKEN_EMPTYTEXT);
    return 1;
}
