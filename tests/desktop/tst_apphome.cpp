// The home page of the real tavlen binary, read over AT-SPI as a screen reader reads it: a user
// with earlier statistics sees the dashboard, and a dictation moves today's figures.
#include "onboarding/useronboardingmanager.h"
#include "stats/statsmanager.h"
#include "tavlenprofile.h"
#include "texttarget.h"

#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>

class TestAppHome : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<RunningTavlen> m_tavlen;

    // A returning user: onboarding done, permissions granted, offline, and 1200 words with two
    // hours saved recorded earlier today; written by the classes the binary reads them with.
    void prepareSettings()
    {
        TavlenProfile profile(m_config->path());
        profile.settings().setOfflineModeEnabled(true);
        profile.setRecordingMode(RecordingMode::manualStop);
        profile.grantPermissions();
        UserOnboardingManager onboarding(&profile.store(), &profile.settings());
        onboarding.completeOnboarding();
        StatsManager stats(&profile.store());
        stats.recordEnhancement(1200, 7200);
        profile.chooseSuperF5();
        QVERIFY(profile.save());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(DesktopTest::requireDictationPeers(), 0);

        m_config = std::make_unique<QTemporaryDir>();
        QVERIFY(m_config->isValid());
        prepareSettings();
        m_tavlen = std::make_unique<RunningTavlen>(TavlenBinary::environment(m_config->path()));
        QVERIFY2(!m_tavlen->waitForMainWindow().isEmpty(), "tavlen showed no window");
    }

    void cleanupTestCase()
    {
        if (m_tavlen) {
            m_tavlen->stop();
        }
        m_tavlen.reset();
        m_config.reset();
    }

    void dashboardReadsTheStoredStatistics()
    {
        QVERIFY2(m_tavlen->shows(u"heading\tYour Productivity Hub"_qs, 15000), qPrintable(m_tavlen->names()));
        const QStringList lines = m_tavlen->names().split(u'\n');
        for (const QString &line : { u"heading\tAchievement Progress (4/10)"_qs, u"label\tTime Saver"_qs,
                 u"label\tProductivity Master"_qs, u"label\t1200 / 5000 words \u2022 24%"_qs,
                 u"label\t1200 total words"_qs, u"label\t2h 0m time saved"_qs, u"heading\t100% Private & Secure"_qs,
                 u"push button\tCustom Prompts"_qs, u"push button\tWhat's New"_qs }) {
            QVERIFY2(lines.contains(line), qPrintable(line + u" missing from:\n"_qs + m_tavlen->names()));
        }
        QVERIFY2(!lines.contains(u"heading\tWelcome to Tavlen"_qs), qPrintable(m_tavlen->names()));
    }

    // The card emoji draw from the colour emoji font: without it they are grey boxes. A
    // screenshot of the box before each heading must hold clearly coloured pixels.
    void screenshotShowsTheEmojiInColour()
    {
        QTemporaryDir shots;
        QVERIFY(shots.isValid());
        const QString screen = shots.filePath(u"screen.png"_qs);
        for (const QString &heading : { u"Today's Impact"_qs, u"All-Time Stats"_qs, u"Day Streak"_qs }) {
            const QStringList box
                = m_tavlen->control(u"extents"_qs, heading).value_or(QString()).split(u' ', Qt::SkipEmptyParts);
            QCOMPARE(box.size(), 4);
            const int x = box[0].toInt();
            const int y = box[1].toInt();
            const int height = box[3].toInt();
            QVERIFY(height > 0);
            int exitCode = -1;
            DesktopTest::run(u"import"_qs, { u"-window"_qs, u"root"_qs, screen }, 10000, &exitCode);
            QCOMPARE(exitCode, 0);
            // The emoji sits in the 30 pixels left of its heading. Saturated, mid-light pixels that
            // survive an erosion are areas of colour: a grey box, an empty space or the coloured
            // fringes of anti-aliased text leave none.
            const QString crop = u"30x%1+%2+%3"_qs.arg(height).arg(x - 34).arg(y);
            const QString share = DesktopTest::run(u"convert"_qs,
                { screen, u"-crop"_qs, crop, u"-fx"_qs,
                    u"saturation > 0.5 && lightness > 0.25 && lightness < 0.9 ? 1 : 0"_qs, u"-morphology"_qs,
                    u"Erode"_qs, u"Square:1"_qs, u"-format"_qs, u"%[fx:mean]"_qs, u"info:"_qs });
            QVERIFY2(share.toDouble() > 0.01, qPrintable(heading + u": share of colour "_qs + share));
        }
    }

    void aDictationMovesTodaysFigures()
    {
        QVERIFY2(m_tavlen->shows(u"label\t1200 words enhanced"_qs, 15000), qPrintable(m_tavlen->names()));

        TextTarget target(TextTarget::Kind::GtkEntry, u"Tavlen home target"_qs);
        QVERIFY2(target.focusField(), qPrintable(target.errors()));

        QVERIFY2(m_tavlen->pressShortcutShowsOverlay(false, {}, 5000), "no overlay after the shortcut");
        QTest::qWait(300); // the capture reaches its active state
        QVERIFY(DesktopTest::playSpeech(u"report.wav"_qs));
        QTest::qWait(3000); // the capture on this desktop lags up to 2 s behind the speaker
        QVERIFY(DesktopTest::xdotool({ u"key"_qs, u"super+F5"_qs }));
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         return !target.text().isEmpty();
                     },
                     15000),
            qPrintable(u"nothing inserted; tavlen shows:\n"_qs + m_tavlen->names()));

        // The words the binary counted are what its home page shows for today, without a restart.
        const qint64 words = target.text().split(u' ', Qt::SkipEmptyParts).size();
        QVERIFY(words > 0);
        QVERIFY2(
            m_tavlen->shows(u"label\t%1 words enhanced"_qs.arg(1200 + words), 15000), qPrintable(m_tavlen->names()));
        QVERIFY2(m_tavlen->shows(u"label\t%1 total words"_qs.arg(1200 + words), 15000), qPrintable(m_tavlen->names()));
    }
};

TAVLEN_DESKTOP_TEST_MAIN(TestAppHome, QGuiApplication)
#include "tst_apphome.moc"
