// Whole dictations through the real tavlen binary, by a pressed and by a held shortcut: its F5
// grab, a GTK3 field with the focus, a sentence into the virtual microphone, PocketSphinx, the
// personal dictionary, and the text inserted over AT-SPI, offline (no backend).
#include "core/appstate.h"
#include "core/settingsmanager.h"
#include "fakes/fakeloginitemservice.h"
#include "stats/statsmanager.h"
#include "tavlenbinary.h"
#include "text/dictionarymanager.h"
#include "texttarget.h"

#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>

class TestAppDictation : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<QProcess> m_tavlen;

    // What a user would have chosen before: offline, a recording mode, permissions granted, and
    // one dictionary entry; written by the same classes the binary reads them with.
    void prepareSettings(RecordingMode mode)
    {
        QSettings store(TavlenBinary::settingsFile(m_config->path()), QSettings::IniFormat);
        FakeLoginItemService loginItems;
        SettingsManager settings(&store, &loginItems);
        settings.setOfflineModeEnabled(true);
        // Stored even where it is the default, as a user's earlier choice is.
        store.setValue(SettingsManager::recordingModeKey, rawValue(mode));
        settings.setHasSeenOnboarding(true);
        AppState state(&store);
        state.setHasCompletedPermissions(true);
        DictionaryManager dictionary(&store, [] {
            return QString();
        });
        dictionary.addEntry(u"report"_qs, u"summary"_qs);
        store.sync();
        QCOMPARE(store.status(), QSettings::NoError);
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (const QString &program : { u"xdotool"_qs, u"paplay"_qs }) {
            QCOMPARE(DesktopTest::requireComponent(!DesktopTest::run(u"which"_qs, { program }).isEmpty(), program), 0);
        }
        // Asked of PulseAudio itself: the test process keeps out of Qt's audio engine, whose
        // teardown at exit can race its PulseAudio thread.
        const QString source = DesktopTest::run(u"pactl"_qs, { u"get-default-source"_qs }).trimmed();
        QCOMPARE(DesktopTest::requireComponent(!source.isEmpty(), u"a PulseAudio input"_qs), 0);
    }

    void cleanup()
    {
        // A failed hold-to-speak row must not leave the key down for the next one.
        DesktopTest::run(u"xdotool"_qs, { u"keyup"_qs, u"F5"_qs });
        if (m_tavlen) {
            TavlenBinary::stop(*m_tavlen);
        }
        m_tavlen.reset();
        m_config.reset();
    }

    void dictationReachesTheField_data()
    {
        QTest::addColumn<RecordingMode>("mode");
        QTest::newRow("manual stop") << RecordingMode::manualStop;
        QTest::newRow("hold to speak") << RecordingMode::holdToSpeak;
    }
    void dictationReachesTheField()
    {
        QFETCH(RecordingMode, mode);
        const bool hold = mode == RecordingMode::holdToSpeak;
        // A fresh user per row: its statistics hold this dictation only.
        m_config = std::make_unique<QTemporaryDir>();
        QVERIFY(m_config->isValid());
        prepareSettings(mode);
        m_tavlen = TavlenBinary::start(TavlenBinary::environment(m_config->path()));
        QVERIFY(m_tavlen->waitForStarted());
        QVERIFY2(!TavlenBinary::waitForMainWindow(*m_tavlen).isEmpty(), "tavlen showed no window");

        TextTarget target(TextTarget::Kind::GtkEntry, u"Tavlen dictation target"_qs);
        const quint64 window = target.waitUntilShown();
        QVERIFY2(window != 0, qPrintable(QString::fromUtf8(target.process().readAllStandardError())));
        const QString windowId = QString::number(window);
        QVERIFY(DesktopTest::xdotool({ u"windowactivate"_qs, u"--sync"_qs, windowId }));
        QTRY_COMPARE_WITH_TIMEOUT(DesktopTest::run(u"xdotool"_qs, { u"getactivewindow"_qs }).trimmed(), windowId, 5000);
        // A click puts the keyboard focus into the entry even when the toolkit was slow to.
        QVERIFY(DesktopTest::xdotool(
            { u"mousemove"_qs, u"--window"_qs, windowId, u"100"_qs, u"30"_qs, u"click"_qs, u"1"_qs }));
        QTest::qWait(500); // the entry's focus reaches the accessibility bus

        QVERIFY(DesktopTest::xdotool({ hold ? u"keydown"_qs : u"key"_qs, u"F5"_qs }));
        const bool overlayShown = DesktopTest::waitFor(
            [this] {
                return !TavlenBinary::visibleWindowOf(m_tavlen->processId(), u"^Tavlen Overlay$"_qs).isEmpty();
            },
            5000);
        QVERIFY2(overlayShown, "no overlay after the shortcut");
        QTest::qWait(300); // the capture reaches its active state

        QProcess player;
        player.start(u"paplay"_qs, { TestPaths::fixture(u"speech/report.wav"_qs) });
        QVERIFY(player.waitForStarted());
        QVERIFY(DesktopTest::waitFor(
            [&] {
                return player.state() == QProcess::NotRunning;
            },
            20000));
        QCOMPARE(player.exitCode(), 0);
        // The capture on this desktop lags up to 2 s behind the speaker.
        QTest::qWait(3000);
        QVERIFY(DesktopTest::xdotool({ hold ? u"keyup"_qs : u"key"_qs, u"F5"_qs }));

        const bool inserted = DesktopTest::waitFor(
            [&] {
                return !target.text().isEmpty();
            },
            15000);
        QVERIFY2(inserted,
            qPrintable(u"nothing inserted; tavlen shows:\n"_qs + TavlenBinary::accessibleNames(m_tavlen->processId())));
        QTest::qWait(500); // a second insertion would show now
        const QString text = target.text();
        QVERIFY2(text.endsWith(u' ') && !text.endsWith(u"  "_qs), qPrintable(text));
        const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
        QVERIFY2(words.count(u"summary"_qs) == 1 && !words.contains(u"report"_qs), qPrintable(text));
        int keyWords = 0;
        for (const QString &word : { u"weekly"_qs, u"team"_qs, u"friday"_qs }) {
            keyWords += words.contains(word);
        }
        QVERIFY2(keyWords >= 2, qPrintable(text));

        // The overlay goes away, and Tavlen keeps running until the user ends it.
        QVERIFY(DesktopTest::waitFor(
            [this] {
                return TavlenBinary::visibleWindowOf(m_tavlen->processId(), u"^Tavlen Overlay$"_qs).isEmpty();
            },
            5000));
        QCOMPARE(m_tavlen->state(), QProcess::Running);
        QVERIFY(TavlenBinary::stop(*m_tavlen));
        QCOMPARE(m_tavlen->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_tavlen->exitCode(), 0);

        // The dictated words were counted in the binary's own statistics, and kept on disk.
        QSettings store(TavlenBinary::settingsFile(m_config->path()), QSettings::IniFormat);
        const StatsManager stats(&store);
        QCOMPARE(stats.totalWordsEnhanced(), qint64(words.size()));
    }
};

TAVLEN_DESKTOP_TEST_MAIN(TestAppDictation, QGuiApplication)
#include "tst_appdictation.moc"
