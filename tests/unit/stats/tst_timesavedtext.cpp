/*
 * Data-driven QTest cases pin the exact text that three free functions build from a count of saved
 * seconds: a compact duration, a message for today and a message for all time. Each `_data` slot
 * fills a seconds column and a text column. The matching slot fetches one row and compares the
 * function's result with it, so a new threshold needs only a new row.
 */
#include "stats/timesavedtext.h"

#include <QTest>

class TestTimeSavedText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void formatTimeSaved_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0s";
        // Below a minute the seconds are cut down, not rounded: 42.7 gives 42 and 59.9 gives 59.
        QTest::newRow("fraction dropped") << 42.7 << "42s";
        QTest::newRow("just under a minute") << 59.9 << "59s";
        // From 60 s on only whole minutes show, so 90 s is still 1 min.
        QTest::newRow("one minute") << 60.0 << "1 min";
        QTest::newRow("ninety seconds") << 90.0 << "1 min";
        // 3725 s is one hour with 125 s over, which cuts down to 2 minutes; an hour count always
        // carries a minutes part, even 0.
        QTest::newRow("hour and minutes") << 3725.0 << "1h 2m";
        QTest::newRow("exactly an hour") << 3600.0 << "1h 0m";
        QTest::newRow("no grouping") << 36000000.0 << "10000h 0m";
        // The expected figures are 9223372036854775807, the largest signed 64-bit value, split by
        // 60: quotient 153722867280912930, remainder 7, so the huge input saturates instead of
        // overflowing.
        QTest::newRow("huge value saturates") << 1e300 << "153722867280912930h 7m";
        // Negative input is shown as zero, with no minus sign.
        QTest::newRow("negative") << -5.0 << "0s";
    }
    void formatTimeSaved()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(::formatTimeSaved(seconds), text);
    }

    void todayMessage_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << 0.0 << "✨ Start your productivity journey today!";
        QTest::newRow("45 s") << 45.0 << "🌟 Every second saved is a gift to yourself!";
        // The tiers go by whole minutes, so 59.9 s still gets the under-a-minute message, while
        // exactly 0 gets its own.
        QTest::newRow("59.9 s") << 59.9 << "🌟 Every second saved is a gift to yourself!";
        QTest::newRow("60 s") << 60.0 << "⚡ 1 minute saved! Small wins add up!";
        QTest::newRow("120 s") << 120.0 << "🌱 2 minutes saved! Every moment counts!";
        QTest::newRow("600 s") << 600.0 << "☕ 10 minutes saved! Enough for a quick coffee break.";
        // 1000 s is 16.67 minutes, shown as 16, and its message differs from both the 600 s and
        // the 1800 s messages.
        QTest::newRow("1000 s") << 1000.0 << "🚶 16 minutes saved! Perfect for a refreshing walk.";
        QTest::newRow("1800 s") << 1800.0 << "☕ 30 minutes saved! Enough for coffee with a friend.";
        QTest::newRow("3600 s") << 3600.0 << "💝 1 hour saved! Time to spend with someone you love.";
        // 7199 s is just under two hours and still counts as 1 hour.
        QTest::newRow("7199 s") << 7199.0 << "💝 1 hour saved! Time to spend with someone you love.";
        QTest::newRow("7200 s") << 7200.0 << "💝 2 hours saved! Time to spend with loved ones.";
    }
    void todayMessage()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(::todayMotivationalMessage(seconds), text);
    }

    void allTimeMessage_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // Below a minute the all-time message ignores the seconds entirely.
        QTest::newRow("30 s") << 30.0 << "✨ Start saving time and reclaim your life!";
        QTest::newRow("one minute singular") << 60.0 << "🌱 1 minute saved! Every moment matters!";
        QTest::newRow("two minutes plural") << 120.0 << "🌱 2 minutes saved! Every moment matters!";
        QTest::newRow("10 minutes") << 600.0 << "🚀 10 minutes saved! Your journey is just beginning!";
        QTest::newRow("30 minutes") << 1800.0 << "☕ 30 minutes saved! Building up to something amazing!";
        // With exactly one whole hour the duration is written as hours and minutes: 5400 s gives
        // 1h 30m.
        QTest::newRow("H = 1 with minutes") << 5400.0 << "🌟 1h 30m saved! That's real time back in your life!";
        QTest::newRow("2 hours") << 7200.0 << "🎯 2 hours saved! Time for that project you've been putting off!";
        QTest::newRow("5 hours") << 5 * 3600.0 << "🎬 5 hours saved! Enough for a movie marathon!";
        QTest::newRow("10 hours") << 10 * 3600.0 << "💝 10 hours saved! Quality time with loved ones!";
        QTest::newRow("20 hours") << 20 * 3600.0 << "📚 20 hours saved! Time to learn something new!";
        QTest::newRow("40 hours") << 40 * 3600.0 << "💼 40 hours saved! Enough to build a side hustle!";
        QTest::newRow("80 hours") << 80 * 3600.0 << "🎨 80 hours saved! You could've learned a new hobby!";
        // From 168 hours on the count is given in weeks, singular for one; the expected text is
        // built from UTF-8 bytes with fromUtf8.
        QTest::newRow("one week singular")
            << 168 * 3600.0
            << QString::fromUtf8("\xF0\x9F\x8F\x96\xEF\xB8\x8F 1 week saved! That's a vacation you earned back!");
        QTest::newRow("two weeks plural")
            << 336 * 3600.0
            << QString::fromUtf8("\xF0\x9F\x8F\x96\xEF\xB8\x8F 2 weeks saved! That's a vacation you earned back!");
        // 8736 hours is 52 weeks, the highest tier these rows reach.
        QTest::newRow("52 weeks") << 8736 * 3600.0
                                  << QString::fromUtf8("💫 52 weeks saved! You're giving yourself the gift of "
                                                       "time\xE2\x80\x94use it for what truly matters.");
    }
    void allTimeMessage()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(::allTimeMotivationalMessage(seconds), text);
    }
};

QTEST_GUILESS_MAIN(TestTimeSavedText)
#include "tst_timesavedtext.moc"
