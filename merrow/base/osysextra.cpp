// Date texts, date-time records, the rotating resource texts and the colour
// conversions of the OS layer. The weekday names, the short date and the
// thread's language come from the system's side (osysextra_win32.cpp,
// osysextra_posix.cpp).
//
// Platform-neutral: no system headers.
#include "merrow/base/osys.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

#include "merrow/base/arvex.h"

namespace {

// Days since 1970-01-01 of a calendar date.
long long DayNumber(long long y, int m, int d) {
    // The year is counted from March, so January and February belong to the year before and the
    // leap day falls at its end. 1970-01-01 becomes year 1969 with month index 10.
    y -= m <= 2 ? 1 : 0;
    // Rounds down for negative years too, so yoe stays within 0 to 399.
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yoe = y - era * 400;
    // Days since 1 March: the 153-day pattern of five months yields the month starts without a
    // table. For 1 January this is (153 * 10 + 2) / 5 = 306.
    long long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days; the last constant moves day 0 to 1970-01-01, where era 4
    // gives 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

OSYSDATETIME RecordOf(const OSYSTIME &t) {
    OSYSDATETIME r;
    r.Year = (unsigned short)t.Year;
    r.Month = (unsigned short)t.Month;
    r.DayOfWeek = (unsigned short)t.DayOfWeek;
    r.Day = (unsigned short)t.Day;
    r.Hour = (unsigned short)t.Hour;
    r.Minute = (unsigned short)t.Minute;
    r.Second = (unsigned short)t.Second;
    r.Milliseconds = (unsigned short)t.Milliseconds;
    return r;
}

OSYSTIME TimeOf(const OSYSDATETIME &r) {
    OSYSTIME t;
    t.Year = r.Year;
    t.Month = r.Month;
    t.DayOfWeek = r.DayOfWeek;
    t.Day = r.Day;
    t.Hour = r.Hour;
    t.Minute = r.Minute;
    t.Second = r.Second;
    t.Milliseconds = r.Milliseconds;
    return t;
}

} // namespace

// ---- date texts and records --------------------------------------------------------

STRING OSYS::RelativeTimeText(long long time) {
    // A Year of 0 marks a failed conversion. Passing 0 asks for the present moment, so a time
    // argument of 0 reads as today.
    OSYSTIME then = TimeToSystemTime(time);
    OSYSTIME now = TimeToSystemTime(0);
    if (then.Year == 0 || now.Year == 0)
        return STRING("<error>  <error>");
    // Calendar days, not spans of 24 hours: 23:59 seen two minutes later is already yesterday.
    // Later dates give a negative number and take the last branch below.
    long long days = DayNumber(now.Year, now.Month, now.Day) - DayNumber(then.Year, then.Month, then.Day);
    STRING text;
    if (days == 0 || days == 1) {
        int german = OsysThreadLanguageGerman();
        text = STRING(days == 0 ? (german ? "Heute" : "Today") : (german ? "Gestern" : "Yesterday"));
    } else if (days >= 2 && days <= 6) {
        text = OsysWeekdayName(then);
    } else {
        // Longer ago, and any later day: the short weekday and the date.
        STRING weekday = OsysWeekdayName(then);
        STRING date = OsysShortDate(then);
        if (weekday.NotEmpty() && date.NotEmpty()) {
            text = weekday.Left(2);
            text.Append(" ");
            text.AppendString(date);
        }
    }
    // Reached when the system side supplied no weekday or date; the clock time still follows the
    // error mark.
    if (text.IsEmpty())
        text = STRING("<error>");
    char clock[32];
    SafeSnprintf(clock, sizeof(clock), "  %02d:%02d:%02d", then.Hour, then.Minute, then.Second);
    text.Append(clock);
    return text;
}

STRING OSYS::AddToDateText(const char *text, const OSYSDATETIME &span, int factor) {
    short year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // All six numbers must be read. The blanks in the format match any run of white space, even
    // none, so the single-blank text returned below can be passed in again.
    if (!text || sscanf(text, "%hd-%hd-%hd  %hd:%hd:%hd", &year, &month, &day, &hour, &minute, &second) != 6) {
        LogitPrint("OSYS::AddToDateText cannot read %s\n", text ? text : "<NULL>");
        return STRING("");
    }
    OSYSTIME local;
    memset(&local, 0, sizeof(local));
    local.Year = year;
    local.Month = month;
    local.Day = day;
    local.Hour = hour;
    local.Minute = minute;
    local.Second = second;
    long long time = SystemTimeToTime(local);
    if (time < 0) {
        LogitPrint("OSYS::AddToDateText date before 1970: %s\n", text);
        return STRING("");
    }
    // Only days, hours, minutes and seconds of the span count; its year and month are ignored. One
    // day and two hours make 93600. The 64-bit casts matter, as 65535 days exceed 32 bits in
    // seconds.
    long long seconds = (long long)span.Day * 86400 + (long long)span.Hour * 3600 + (long long)span.Minute * 60 +
                        (long long)span.Second;
    // Far beyond the calendar either way: nothing (and no overflow).
    const long long kFar = 1000000000000000LL;
    // Checked by division, since the product itself could overflow; the test for 0 protects the
    // division. A span of 30 days (2592000 seconds) admits factors up to 385802469 either way.
    if (seconds != 0 && ((long long)factor > kFar / seconds || (long long)factor < -kFar / seconds)) {
        LogitPrint("OSYS::AddToDateText %s plus %d times %lld seconds is out of range\n", text, factor, seconds);
        return STRING("");
    }
    OSYSTIME result = TimeToSystemTime(time + (long long)factor * seconds);
    if (result.Year == 0)
        return STRING("");
    char buffer[64];
    SafeSnprintf(buffer, sizeof(buffer), "%02hd-%02hd-%02hd %02hd:%02hd:%02hd", (short)result.Year,
                 (short)result.Month, (short)result.Day, (short)result.Hour, (short)result.Minute,
                 (short)result.Second);
    return STRING(buffer);
}

OSYSDATETIME OSYS::TimeToRecord(long long time) { return RecordOf(TimeToSystemTime(time)); }

long long OSYS::RecordToTime(const OSYSDATETIME &record) { return SystemTimeToTime(TimeOf(record)); }

// ---- rotating resource texts ---------------------------------------------------------

namespace {
const int kTextBuffers = 16;
const int kTextBufferSize = 512;
char gTextBuffers[kTextBuffers][kTextBufferSize];
std::atomic<unsigned int> gNextTextBuffer{0};
} // namespace

// The arguments must fit the placeholders of the resource text. The result belongs to a shared
// ring: it must not be freed, and it is overwritten once 16 further calls have been made, so copy
// it to keep it.
const char *OSYS::ResourceText(int id, ...) {
    STRING format;
    GetStringFromResource(format, id);
    // The atomic step gives simultaneous calls different slots. The counter may wrap: 16 divides
    // its range, so the ring order holds.
    char *buffer = gTextBuffers[gNextTextBuffer.fetch_add(1) % kTextBuffers];
    va_list args;
    va_start(args, id);
    SafeVsnprintf(buffer, kTextBufferSize, format.Buffer ? format.Buffer : "", args);
    va_end(args);
    return buffer;
}

// ---- colours --------------------------------------------------------------------------

unsigned long OSYS::HsbToRgb(float hue, float saturation, float brightness, int alpha) {
    float h = hue, s = saturation, b = brightness;
    int a = alpha;
    ARVASSERTINFO(h>=0, "h= %f", (double)h);
    ARVASSERTINFO(s>=0.f && s<=1.f, "s= %f", (double)s);
    ARVASSERTINFO(b>=0.f && b<=2.f, "b= %f", (double)b);
    ARVASSERTINFO(a>=0 && a<256, "a= %d", a);
    // The negated comparison also catches NaN, which fails every ordering test.
    if (!(h >= 0) || h != h)
        h = 0;
    h = fmodf(h, 360.f);
    s = s != s ? 0.f : (s < 0.f ? 0.f : (s > 1.f ? 1.f : s));
    b = b != b ? 0.f : (b < 0.f ? 0.f : (b > 2.f ? 2.f : b));
    a = a < 0 ? 0 : (a > 255 ? 255 : a);

    // The full colour of hue and saturation (brightest channel 1).
    float sector = h / 60.f;
    int i = (int)sector;
    if (i > 5)
        i = 5;
    float f = sector - (float)i;
    // p is the weakest channel, q falls and t rises across the sector. Hue 90 at saturation 1
    // gives sector 1, f = 0.5 and the channels 0.5, 1, 0.
    float p = 1.f - s, q = 1.f - s * f, t = 1.f - s * (1.f - f);
    float rgb[3];
    switch (i) {
    case 0: rgb[0] = 1; rgb[1] = t; rgb[2] = p; break;
    case 1: rgb[0] = q; rgb[1] = 1; rgb[2] = p; break;
    case 2: rgb[0] = p; rgb[1] = 1; rgb[2] = t; break;
    case 3: rgb[0] = p; rgb[1] = q; rgb[2] = 1; break;
    case 4: rgb[0] = t; rgb[1] = p; rgb[2] = 1; break;
    default: rgb[0] = 1; rgb[1] = p; rgb[2] = q; break;
    }
    unsigned long colour = (unsigned long)a << 24;
    for (int c = 0; c < 3; c++) {
        // Below 1 toward black, above 1 toward white.
        float v = b <= 1.f ? rgb[c] * b : rgb[c] + (1.f - rgb[c]) * (b - 1.f);
        // Continuing hue 90 with brightness 1.5, the channels become 0.75, 1, 0.5 and then the
        // bytes 191, 255, 128.
        long byte = lroundf(v * 255.f);
        byte = byte < 0 ? 0 : (byte > 255 ? 255 : byte);
        // Red lands at bit 16, green at bit 8 and blue at bit 0, below the alpha byte.
        colour |= (unsigned long)byte << (16 - 8 * c);
    }
    return colour;
}

OSYSHSB OSYS::RgbToHsb(unsigned long colour) {
    OSYSHSB hsb;
    hsb.Alpha = (int)((colour >> 24) & 0xFF);
    int r = (int)((colour >> 16) & 0xFF), g = (int)((colour >> 8) & 0xFF), bl = (int)(colour & 0xFF);
    int max = r > g ? (r > bl ? r : bl) : (g > bl ? g : bl);
    int min = r < g ? (r < bl ? r : bl) : (g < bl ? g : bl);
    hsb.Hue = 0.f;
    // Greys have no hue, and leaving here keeps both delta and max above 0 for the divisions
    // below. White returns brightness 1, not 2.
    if (max == min) {
        hsb.Saturation = 0.f;
        hsb.Brightness = (float)max / 255.f;
        return hsb;
    }
    float delta = (float)(max - min);
    float hue;
    if (max == r)
        hue = 60.f * (float)(g - bl) / delta;
    else if (max == g)
        hue = 60.f * (2.f + (float)(bl - r) / delta);
    else
        hue = 60.f * (4.f + (float)(r - g) / delta);
    // Happens when red leads and blue exceeds green: 255, 0, 128 gives about -30.1, which becomes
    // 329.9.
    if (hue < 0.f)
        hue += 360.f;
    if (hue >= 360.f)
        hue -= 360.f;
    hsb.Hue = hue;
    if (max < 255 || min == 0) {
        hsb.Saturation = delta / (float)max;
        hsb.Brightness = (float)max / 255.f;
    } else {
        // Full brightest channel, darkest above black: the full colour lightened.
        hsb.Saturation = 1.f;
        // Lightening lifts a channel of 0 to brightness - 1, so the darkest byte gives the excess.
        // The triple may differ from the one put in: hue 0, saturation 0.5, brightness 1 yields
        // 255, 128, 128 and returns as saturation 1, brightness about 1.5, the same colour.
        hsb.Brightness = 1.f + (float)min / 255.f;
    }
    return hsb;
}
