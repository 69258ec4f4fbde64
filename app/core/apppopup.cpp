// The caller popup's text and look, and the agent character's announcement,
// for a request the call event engine posted on a device thread. The
// request names its call record by "@Handle" and carries copies of the
// own-number and caller entries, so nothing in it can have gone stale: a
// record deleted or trimmed from the list before the window handles the
// request is simply not found, and nothing is shown or said.
//
// The entries are read without adding keys: a caller entry need not hold
// "Address" or "City" (they are not keys every entry gets).
#include "app/core/appcore.h"

#include "merrow/base/arvex.h"

namespace {

// Turns a NULL buffer into an empty text for Replace. The pointer belongs to the string passed in
// and is good only as long as that string lives unchanged.
const char *Text0(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

STRING Field(const STRING &list, int n) { return list.Token(n, "|", STRINGTOKEN_EMPTYTEXT); }

// A record's values that the popup and the agent read, copied under the
// list's lock.
struct CALLVIEW {
    STRING Caller, Target, Canonical, Number;
};

} // namespace

// Both times are in seconds. The result is a label for today, the day before or a weekday, and for
// older calls the date out of the datetime text.
STRING APPCORE::HistoryDayLabel(long long ltime, long long now, const STRING &datetime, const STRING &labels) {
    OSYSTIME clock = TimeToSystemTime(now);
    // Minutes since midnight less the age of the call, so the value turns negative when the call
    // was before today. At 10:00 a call 11 hours old gives 600 - 660 = -60, which is 1 day back;
    // one 35 hours old gives -1500, which is 2.
    long long minutes = (long long)clock.Hour * 60 + clock.Minute - (now - ltime) / 60;
    long long days = minutes >= 0 ? 0 : 1 - minutes / 1440;
    if (days <= 1)
        return Field(labels, (int)days);
    // Fields 0 and 1 are the relative days, so the weekdays begin at field 2. The limit of six
    // keeps them clear: seven days back would carry today's weekday.
    if (days <= 6)
        return Field(labels, TimeToSystemTime(ltime).DayOfWeek + 2);
    return datetime.Token(0, " ", STRINGTOKEN_EMPTYTEXT);
}

int APPCORE::MakePopupView(const POPUPREQUEST &request, long long now, POPUPVIEW &view) {
    char key[24];
    // Handles are compared as text, so the number is printed once in front of the loop. 24 bytes
    // hold even a 64-bit value of 20 digits.
    SafeSnprintf(key, sizeof(key), "%lu", request.Handle);
    STRING nonumber = Text(IDS_NONUMBER);
    STRING labels = Text(IDS_DAYLABELS);

    // The record and its history, read under the list's lock.
    int found = 0;
    STRING caller, target, history("");
    CallList.Lock();
    int index = -1;
    for (int i = 0; i < CallList.GetItemCount() && index < 0; i++)
        if (CallList.GetItem(i) && ValueOf(*CallList.GetItem(i), "@Handle").Equals(key))
            index = i;
    if (index >= 0) {
        const HASH &record = *CallList.GetItem(index);
        found = 1;
        caller = ValueOf(record, "CallerDescription");
        target = ValueOf(record, "TargetDescription");
        STRING canonical = ValueOf(record, "Canonical");
        // A caller text beginning with '<' stands for no usable number, so no earlier calls are
        // looked up for it.
        if (!(caller.StrLen > 0 && caller.Buffer[0] == '<')) {
            int lines = 0;
            // Goes backwards from the call itself, so the nearest earlier record comes first, and
            // stops after six lines.
            for (int i = index - 1; i >= 0 && lines < 6; i--) {
                const HASH *earlier = CallList.GetItem(i);
                if (!earlier || !ValueOf(*earlier, "Canonical").EqualsString(canonical))
                    continue;
                // The separator is written with the first line only. Without earlier calls history
                // stays empty and its placeholder vanishes from the text.
                if (lines == 0)
                    history.Append("\033[-]\n");
                STRING datetime = ValueOf(*earlier, "DateTime");
                // The third word of the date text, cut to five characters, so that "10:15:30"
                // shows as "10:15".
                STRING clock = datetime.Token(2, " ", STRINGTOKEN_EMPTYTEXT).Left(5);
                history.Append("\x0F  ");
                history.AppendString(
                    HistoryDayLabel(ValueOf(*earlier, "LTime").ToInt64(), now, datetime, labels));
                history.Append(" ");
                history.AppendString(clock);
                history.Append(" - ");
                history.AppendString(ValueOf(*earlier, "Status"));
                history.Append("\n");
                lines++;
            }
        }
    }
    CallList.Unlock();
    // view has not been touched at this point, so the caller must not use it after a 0.
    if (!found) {
        LogitPrint("APP::MakePopupView call %lu is no longer in the list\n", request.Handle);
        return 0;
    }

    const HASH *entry = request.HasCaller ? &request.Caller : NULL;
    STRING text;
    // The text for calls without a number replaces the configured one entirely, and no
    // placeholders are filled in.
    if (caller.EqualsString(nonumber)) {
        text = Text(IDS_NONUMBERTEXT);
        text.Replace("\r\n", "\n", TRUE);
    } else {
        text = Setting("PopupText");
        text.EnsureBuffer();
        // Done before the placeholders, so that the template's line breaks match the plain "\n" of
        // the address and history blocks.
        text.Replace("\r\n", "\n", TRUE);
        text.Replace("$to", Text0(target), TRUE);
        text.Replace("$an", Text0(target), TRUE);

        STRING from = caller;
        if (entry) {
            STRING name = ValueOf(*entry, "Name");
            STRING address = ValueOf(*entry, "Address");
            // The trimmed copy is for the test only: a name made of blanks counts as none, while
            // the name shown keeps its own form.
            STRING trimmed = name;
            trimmed.Trim('R', " \t");
            // The address block needs both a name and an address. Otherwise the plain caller
            // description is kept.
            if (address.NotEmpty() && trimmed.NotEmpty()) {
                from = STRING("\n\033[-]\n");
                from.AppendString(name);
                from.Append("\n");
                from.AppendString(address);
                from.Append("\n");
                from.AppendString(ValueOf(*entry, "City"));
                from.Append("\n");
                from.AppendString(ValueOf(*entry, "Number"));
                from.Append("\n\033[-]");
            }
        }
        text.Replace("$from", Text0(from), TRUE);
        text.Replace("$von", Text0(from), TRUE);

        // Without an entry the comment is empty, so its placeholders are removed and not shown to
        // the user.
        STRING comment = entry ? ValueOf(*entry, "Comment") : STRING("");
        text.Replace("$comment", Text0(comment), TRUE);
        text.Replace("$bemerkung", Text0(comment), TRUE);

        text.Replace("$history", Text0(history), TRUE);
        text.Replace("$historie", Text0(history), TRUE);

        // Comes after the replacing because the history ends in a line break, and an empty
        // placeholder can leave some behind. The length is tested first, so a text of nothing but
        // breaks ends up empty.
        while (text.StrLen > 0 && (text.Buffer[text.StrLen - 1] == '\r' || text.Buffer[text.StrLen - 1] == '\n'))
            text.Truncate(text.StrLen - 1);
    }
    view.Text = text;
    view.Text.EnsureBuffer();

    view.TextColor = Setting("PopupTextColor").ToULong();
    view.BackColor = Setting("PopupBackgroundColor").ToULong();
    view.Position = SettingInt("PopupPosition");
    view.Blink = SettingInt("PopupBlink");
    // The caller's own Blink counts only when the general setting is 0.
    if (view.Blink == 0 && entry)
        view.Blink = ValueOf(*entry, "Blink").ToInt();
    // The own number's colors replace both general ones together, and only when the request names
    // an own number, carries its entry and DoColor is set.
    if (request.TargetIndex != -1 && request.HasTarget && ValueOf(request.Target, "DoColor").ToInt()) {
        view.BackColor = ValueOf(request.Target, "BackColor").ToULong();
        view.TextColor = ValueOf(request.Target, "TextColor").ToULong();
    }
    view.Font = Setting("PopupFontnamesize");
    view.Animation = SettingInt("PopupAnimation");
    return 1;
}

int APPCORE::MakeAgentSpeech(const POPUPREQUEST &request, AGENTSPEECH &speech) {
    char key[24];
    SafeSnprintf(key, sizeof(key), "%lu", request.Handle);
    CALLVIEW call;
    int found = 0;
    // The four values are copied out, so the list is no longer locked when GetLocation takes the
    // area-code lock further down.
    CallList.Lock();
    for (int i = 0; i < CallList.GetItemCount() && !found; i++) {
        const HASH *record = CallList.GetItem(i);
        if (record && ValueOf(*record, "@Handle").Equals(key)) {
            call.Caller = ValueOf(*record, "CallerDescription");
            call.Target = ValueOf(*record, "TargetDescription");
            call.Canonical = ValueOf(*record, "Canonical");
            call.Number = ValueOf(*record, "CallerNumber");
            found = 1;
        }
    }
    CallList.Unlock();
    if (!found) {
        LogitPrint("APP::MakeAgentSpeech call %lu is no longer in the list\n", request.Handle);
        return 0;
    }

    // The text set: no number, an address-book entry, or none.
    const HASH *entry = request.HasCaller ? &request.Caller : NULL;
    // Tested before the entry, so a caller text starting with '<' takes the "Unknown" set even if
    // the request carries a caller entry.
    int nonumber = call.Caller.StrLen > 0 && call.Caller.Buffer[0] == '<';
    const char *set = nonumber ? "Unknown" : entry ? "Known" : "Noentry";
    STRING name;
    // The set's name completes three setting names: for "Known" these are AgentTextKnown,
    // AgentMuteTextKnown and AgentDoTextKnown.
    name.Printf("AgentText%s", set);
    STRING text = Setting(name.Buffer);
    name.Printf("AgentMuteText%s", set);
    speech.Mute = SettingInt(name.Buffer) != 0;
    name.Printf("AgentDoText%s", set);
    speech.Say = SettingInt(name.Buffer) != 0;

    // Only the text is replaced here; Mute and Say keep the values of the chosen set. Line breaks
    // become blanks, since the text is to be spoken.
    if (call.Caller.EqualsString(Text(IDS_NONUMBER))) {
        text = Text(IDS_NONUMBERTEXT);
        text.Replace("\r\n", " ", TRUE);
    } else {
        text.EnsureBuffer();
        text.Replace("$from", Text0(call.Caller), TRUE);
        text.Replace("$von", Text0(call.Caller), TRUE);
        text.Replace("$to", Text0(call.Target), TRUE);
        text.Replace("$an", Text0(call.Target), TRUE);
        // The spoken name is the caller text without brackets, signs and digits: "Miller [+49 30
        // 1234]" becomes "Miller". A text that is only a number leaves an empty name.
        STRING plain("");
        if (!nonumber) {
            plain = call.Caller;
            plain.EnsureBuffer();
            plain.RemoveChars("[]+-0123456789");
            plain.Trim('B', " \t");
        }
        text.Replace("$name", Text0(plain), TRUE);
        STRING number = call.Number;
        number.Trim('B', " \t");
        // The place is looked up only when the record has a caller number; otherwise its
        // placeholders become empty.
        STRING location = number.NotEmpty() ? GetLocation(call.Canonical) : STRING("");
        text.Replace("$location", Text0(location), TRUE);
        text.Replace("$ort", Text0(location), TRUE);
        STRING comment = entry ? ValueOf(*entry, "Comment") : STRING("");
        text.Replace("$comment", Text0(comment), TRUE);
        text.Replace("$bemerkung", Text0(comment), TRUE);
    }
    speech.Text = text;
    speech.Text.EnsureBuffer();
    return 1;
}
