/*
 * Turns a number of seconds into the short duration text and the two motivational lines of the
 * statistics cards. Each function converts the seconds to whole hours and minutes with `whole`,
 * which maps NaN and negatives to 0 and saturates huge values, then returns the first tier that
 * matches, tested from largest to smallest.
 */
#include "timesavedtext.h"

#include <cmath>
#include <limits>

namespace
{
// Whole units of a non-negative amount, saturating instead of overflowing.
qint64 whole(double value)
{
    // The negated test also catches NaN, which fails every comparison.
    if (!(value > 0)) {
        return 0;
    }
    if (value >= double(std::numeric_limits<qint64>::max())) {
        return std::numeric_limits<qint64>::max();
    }
    return qint64(value);
}

QString number(qint64 value)
{
    return QString::number(value);
}
}

QString formatTimeSaved(double seconds)
{
    // Truncated, not rounded: 3599 seconds is 59 minutes, "59 min"; 3660 is 61 minutes, "1h 1m";
    // 59.9 seconds gives "59s".
    const qint64 minutes = whole(seconds / 60);
    if (minutes >= 60) {
        return number(minutes / 60) + u"h "_qs + number(minutes % 60) + u"m"_qs;
    }
    if (minutes >= 1) {
        return number(minutes) + u" min"_qs;
    }
    return number(whole(seconds)) + u"s"_qs;
}

QString todayMotivationalMessage(double s)
{
    const qint64 h = whole(s / 3600);
    // m is the minutes within the current hour. A non-finite value is replaced by 0 first, because
    // fmod of one would give NaN.
    const qint64 m = whole(std::fmod(std::isfinite(s) ? s : 0, 3600) / 60);
    // h < 2 selects the singular wording for 3600 up to 7199 seconds.
    if (s >= 3600 && h < 2) {
        return u"💝 1 hour saved! Time to spend with someone you love."_qs;
    }
    if (s >= 3600) {
        return u"💝 "_qs + number(h) + u" hours saved! Time to spend with loved ones."_qs;
    }
    // Below an hour m is the full number of minutes: 1500 seconds gives m = 25 and the walk
    // message.
    if (s >= 1800) {
        return u"☕ "_qs + number(m) + u" minutes saved! Enough for coffee with a friend."_qs;
    }
    if (s >= 900) {
        return u"🚶 "_qs + number(m) + u" minutes saved! Perfect for a refreshing walk."_qs;
    }
    if (s >= 300) {
        return u"☕ "_qs + number(m) + u" minutes saved! Enough for a quick coffee break."_qs;
    }
    if (s >= 120) {
        return u"🌱 "_qs + number(m) + u" minutes saved! Every moment counts!"_qs;
    }
    if (s >= 60) {
        return u"⚡ "_qs + number(m) + u" minute saved! Small wins add up!"_qs;
    }
    // Any positive amount under a minute. Zero, negatives and NaN fall through to the starting
    // message.
    if (s > 0) {
        return u"🌟 Every second saved is a gift to yourself!"_qs;
    }
    return u"✨ Start your productivity journey today!"_qs;
}

QString allTimeMotivationalMessage(double s)
{
    const qint64 hours = whole(s / 3600);
    const qint64 m = whole(std::fmod(std::isfinite(s) ? s : 0, 3600) / 60);
    // A week is 168 hours, so 8736 hours is 52 weeks.
    const qint64 weeks = hours / 168;
    if (hours >= 8736) {
        return u"💫 "_qs + number(weeks)
            + u" weeks saved! You're giving yourself the gift of time\u2014use it for what truly matters."_qs;
    }
    if (hours >= 168) {
        // The plural needs two weeks, 336 hours; 200 hours gives weeks = 1 and the singular.
        return u"\U0001F3D6\uFE0F "_qs + number(weeks) + u" week"_qs + (hours >= 336 ? u"s"_qs : QString())
            + u" saved! That's a vacation you earned back!"_qs;
    }
    if (hours >= 80) {
        return u"🎨 "_qs + number(hours) + u" hours saved! You could've learned a new hobby!"_qs;
    }
    if (hours >= 40) {
        return u"💼 "_qs + number(hours) + u" hours saved! Enough to build a side hustle!"_qs;
    }
    if (hours >= 20) {
        return u"📚 "_qs + number(hours) + u" hours saved! Time to learn something new!"_qs;
    }
    if (hours >= 10) {
        return u"💝 "_qs + number(hours) + u" hours saved! Quality time with loved ones!"_qs;
    }
    if (hours >= 5) {
        return u"🎬 "_qs + number(hours) + u" hours saved! Enough for a movie marathon!"_qs;
    }
    if (hours >= 2) {
        return u"🎯 "_qs + number(hours) + u" hours saved! Time for that project you've been putting off!"_qs;
    }
    // From 3600 to 7199 seconds, shown as one hour plus the leftover minutes: 5400 gives "1h 30m".
    if (hours == 1) {
        return u"🌟 1h "_qs + number(m) + u"m saved! That's real time back in your life!"_qs;
    }
    // Under an hour, m equals the total minutes.
    if (m >= 30) {
        return u"☕ "_qs + number(m) + u" minutes saved! Building up to something amazing!"_qs;
    }
    if (m >= 10) {
        return u"🚀 "_qs + number(m) + u" minutes saved! Your journey is just beginning!"_qs;
    }
    if (m > 0) {
        return u"🌱 "_qs + number(m) + u" minute"_qs + (m == 1 ? QString() : u"s"_qs)
            + u" saved! Every moment matters!"_qs;
    }
    return u"✨ Start saving time and reclaim your life!"_qs;
}
