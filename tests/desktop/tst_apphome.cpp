// The home page of the real tavlen binary, read over AT-SPI as a screen reader reads it: a user
// with earlier statistics sees the dashboard, and a dictation moves today's figures.
#include "core/appstate.h"
#include "core/settingsmanager.h"
#include "core/shortcutname.h"
#include "fakes/fakeglobalshortcutservice.h"
#include "fakes/fakeloginitemservice.h"
#include "onboarding/useronboardingmanager.h"
#include "stats/statsmanager.h"
#include "tavlenbinary.h"
#include "texttarget.h"

#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>

class TestAppHome : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<QProcess> m_tavlen;

    // A returning user: onboarding done, permissions granted, offline, and 1200 words with two
    // hours saved recorded earlier today; written by the classes the binary reads them with.
    void prepareSettings()
    {
        QSettings store(TavlenBinary::settingsFile(m_config->path()), QSettings::IniFormat);
        FakeLoginItemService loginItems;
        SettingsManager settings(&store, &loginItems);
        settings.setOfflineModeEnabled(true);
        store.setValue(SettingsManager::recordingModeKey, rawValue(RecordingMode::manualStop));
        AppState state(&store);
        state.setHasCompletedPermissions(true);
        UserOnboardingManager onboarding(&store, &settings);
        onboarding.completeOnboarding();
        StatsManager stats(&store);
        stats.recordEnhancement(1200, 7200);
        // Super+F5 chosen by the user, so the test presses what the binary grabs whatever its default.
        FakeGlobalShortcutService shortcuts(&store);
        shortcuts.registerShortcut(startVoiceRecording().name, startVoiceRecording().defaultShortcut);
        shortcuts.setShortcut(
            KeyboardShortcut { startVoiceRecording().defaultShortcut.keyCode, KeyboardShortcut::Command },
            startVoiceRecording().name);
        store.sync();
        QCOMPARE(store.status(), QSettings::NoError);
    }

    QString names() const
    {
        return TavlenBinary::accessibleNames(m_tavlen->processId());
    }

    bool shows(const QString &line, int timeoutMs = 15000) const
    {
        return DesktopTest::waitFor(
            [&] {
                return names().split(u'\n').contains(line);
            },
            timeoutMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (const QString &program : { u"xdotool"_qs, u"paplay"_qs }) {
            QCOMPARE(DesktopTest::requireComponent(!DesktopTest::run(u"which"_qs, { program }).isEmpty(), program), 0);
        }
        const QString source = DesktopTest::run(u"pactl"_qs, { u"get-default-source"_qs }).trimmed();
        QCOMPARE(DesktopTest::requireComponent(!source.isEmpty(), u"a PulseAudio input"_qs), 0);

        m_config = std::make_unique<QTemporaryDir>();
        QVERIFY(m_config->isValid());
        prepareSettings();
        m_tavlen = TavlenBinary::start(TavlenBinary::environment(m_config->path()));
        QVERIFY(m_tavlen->waitForStarted());
        QVERIFY2(!TavlenBinary::waitForMainWindow(*m_tavlen).isEmpty(), "tavlen showed no window");
    }

    void cleanupTestCase()
    {
        if (m_tavlen) {
            TavlenBinary::stop(*m_tavlen);
        }
        m_tavlen.reset();
        m_config.reset();
    }

    void dashboardReadsTheStoredStatistics()
    {
        QVERIFY2(shows(u"heading\tYour Productivity Hub"_qs), qPrintable(names()));
        const QStringList lines = names().split(u'\n');
        for (const QString &line : { u"heading\tAchievement Progress (4/10)"_qs, u"label\tTime Saver"_qs,
                 u"label\tProductivity Master"_qs, u"label\t1200 / 5000 words \u2022 24%"_qs,
                 u"label\t1200 total words"_qs, u"label\t2h 0m time saved"_qs, u"heading\t100% Private & Secure"_qs,
                 u"push button\tCustom Prompts"_qs, u"push button\tWhat's New"_qs }) {
            QVERIFY2(lines.contains(line), qPrintable(line + u" missing from:\n"_qs + names()));
        }
        QVERIFY2(!lines.contains(u"heading\tWelcome to Tavlen"_qs), qPrintable(names()));
    }

    // The card emoji draw from the colour emoji font: without it they are grey boxes. A
    // screenshot of the box before each heading must hold clearly coloured pixels.
    void screenshotShowsTheEmojiInColour()
    {
        QTemporaryDir shots;
        QVERIFY(shots.isValid());
        const QString screen = shots.filePath(u"screen.png"_qs);
        for (const QString &heading : { u"Today's Impact"_qs, u"All-Time Stats"_qs, u"Day Streak"_qs }) {
            const QStringList arguments { TestPaths::fixture(u"atspi_control.py"_qs),
                QString::number(m_tavlen->processId()), u"extents"_qs, heading };
            const QStringList box = DesktopTest::run(u"/usr/bin/python3"_qs, arguments).split(u' ', Qt::SkipEmptyParts);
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
        QVERIFY2(shows(u"label\t1200 words enhanced"_qs), qPrintable(names()));

        TextTarget target(TextTarget::Kind::GtkEntry, u"Tavlen home target"_qs);
        const quint64 window = target.waitUntilShown();
        QVERIFY2(window != 0, qPrintable(QString::fromUtf8(target.process().readAllStandardError())));
        const QString windowId = QString::number(window);
        QVERIFY(DesktopTest::xdotool({ u"windowactivate"_qs, u"--sync"_qs, windowId }));
        QTRY_COMPARE_WITH_TIMEOUT(DesktopTest::run(u"xdotool"_qs, { u"getactivewindow"_qs }).trimmed(), windowId, 5000);
        QVERIFY(DesktopTest::xdotool(
            { u"mousemove"_qs, u"--window"_qs, windowId, u"100"_qs, u"30"_qs, u"click"_qs, u"1"_qs }));
        QTest::qWait(500); // the entry's focus reaches the accessibility bus

        QVERIFY(DesktopTest::xdotool({ u"key"_qs, u"super+F5"_qs }));
        QVERIFY2(DesktopTest::waitFor(
                     [this] {
                         return !TavlenBinary::visibleWindowOf(m_tavlen->processId(), u"^Tavlen Overlay$"_qs).isEmpty();
                     },
                     5000),
            "no overlay after the shortcut");
        QTest::qWait(300); // the capture reaches its active state
        QProcess player;
        player.start(u"paplay"_qs, { TestPaths::fixture(u"speech/report.wav"_qs) });
        QVERIFY(player.waitForStarted());
        QVERIFY(DesktopTest::waitFor(
            [&] {
                return player.state() == QProcess::NotRunning;
            },
            20000));
        QTest::qWait(3000); // the capture on this desktop lags up to 2 s behind the speaker
        QVERIFY(DesktopTest::xdotool({ u"key"_qs, u"super+F5"_qs }));
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         return !target.text().isEmpty();
                     },
                     15000),
            qPrintable(u"nothing inserted; tavlen shows:\n"_qs + names()));

        // The words the binary counted are what its home page shows for today, without a restart.
        const qint64 words = target.text().split(u' ', Qt::SkipEmptyParts).size();
        QVERIFY(words > 0);
        QVERIFY2(shows(u"label\t%1 words enhanced"_qs.arg(1200 + words)), qPrintable(names()));
        QVERIFY2(shows(u"label\t%1 total words"_qs.arg(1200 + words)), qPrintable(names()));
    }
};

TAVLEN_DESKTOP_TEST_MAIN(TestAppHome, QGuiApplication)
#include "tst_apphome.moc"
