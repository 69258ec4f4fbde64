// Message text and the tips of the day: the logic behind the message boxes
// and the tip dialog (winmisc_win32.cpp), free of windows.
//
// FormatMessageText reflows the text of a message box. The program's texts
// are written with hard line breaks: the lines of a paragraph are joined
// with blanks and, on systems before Windows Vista or when asked, wrapped at
// a column. A line break stays where it ends a paragraph (an empty line
// before or after it) or comes before an indented line (blank or tab). A
// text that begins with "##NOWRAP##" and a line break (any case) keeps all
// its lines as they are. The result's line breaks are "\r".
//
// The tips file: when it contains "[TIP]" (any case) it is made of
// sections, each line trimmed of blanks, tabs and line breaks:
//   [TIP]           ends the tip collected so far and starts the next
//   title=...       the tip's heading (key in any case)
//   platform=...    the platform the tip is for ("windows" or empty: shown)
//   (empty)         a paragraph break ("\r\n\r\n")
//   any other       text; the lines are joined, each followed by a blank
// A tip is stored as "heading|text", or as the text alone without a heading.
// A file without "[TIP]" is a plain list: each non-empty line is one tip.
//
// Platform-neutral: no system headers.
#pragma once

#include "merrow/base/stringarray.h"
#include "merrow/base/strings.h"

// The mark at the start of a text whose lines are kept (followed by one
// line break).
#define MSGTEXT_NOWRAP "##NOWRAP##"

// Reflows text into *result (see above); column -1: no column, so the text
// is only joined. Wrapping at the column happens when force is set, or on
// systems before Windows Vista (OSYS::GetWindowsVersion below 5). Returns
// result.
STRING *FormatMessageText(STRING *result, STRING text, int column, int force);

// ---- tips of the day --------------------------------------------------------

// The styles ("TipOfDayStyle"): when the tip dialog opens by itself.
#define TIPOFDAY_EVERYSTART 1
#define TIPOFDAY_DAILY      2
#define TIPOFDAY_EVERYOTHER 3
#define TIPOFDAY_WEEKLY     4
// any other number: never

// Appends the tips of a tips file's text (up to its first zero byte) to
// tips; returns the number appended.
int ParseTips(const STRING &filetext, STRINGARRAY &tips);

// Whole days since 1970-01-01 (UTC) of the library's clock.
long long TipOfDayToday();

// 1 when the style shows the tip on day today, the last showing having been
// on day last.
int TipOfDayDue(int style, long long last, long long today);

// The next tip of the list from *index on, trimmed of blanks and tabs: an
// index at or past the end (or below 0) starts again at 0; *index moves past
// the tip taken. A blank tip ends the showing (0) unless force is set: then
// the next one follows, and after one full round without a tip to show the
// result is 0 as well. 1 with the tip in *tip.
int TakeNextTip(const STRINGARRAY &tips, int *index, int force, STRING *tip);

// Heading and text of a tip: with a "|", the part before it and the part
// after it (up to a next "|"); returns 1. Without one the text is the whole
// tip, the heading is left alone and the result is 0.
int SplitTip(const STRING &tip, STRING *heading, STRING *text);
