// The settings page of the real tavlen binary: a shortcut recorded with real key presses is the
// one the X server gives Tavlen; a refused one never reaches the settings file; leaving the page
// while it records gives the dictation shortcut back; a shortcut another program holds is shown
// as such, on the home page too, until Tavlen takes it. Read and pressed over AT-SPI.
#include "keygrabholder.h"
#include "platform/globalshortcutservice.h"
#include "tavlenprofile.h"
#include "texttarget.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class TestAppSettings : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<RunningTavlen> m_tavlen;
    QString m_window;

    static constexpr uint keysymV = 0x76;
    static constexpr uint keysymF5 = 0xffc2;
    const QString m_recordName = u"Record Shortcut"_qs;
    const QString m_listeningName = u"Press a shortcut, or Escape to cancel"_qs;

    QString storedShortcut() const
    {
        QSettings store(TavlenBinary::settingsFile(m_config->path()), QSettings::IniFormat);
        return store.value(GlobalShortcutService::settingsKey(u"startVoiceRecording"_qs)).toString();
    }

    // Whether a second X client can take the key (with any modifiers) right now.
    static bool anotherClientCanGrab(uint keysym)
    {
        QProcess holder;
        holder.start(TestPaths::binaryDir() + u"/tests/desktop/x11grabholder"_qs, { QString::number(keysym) });
        if (!holder.waitForStarted()) {
            return false;
        }
        DesktopTest::waitFor(
            [&] {
                return holder.state() == QProcess::NotRunning || holder.peek(16).contains("grabbed");
            },
            10000);
        const bool grabbed = holder.readAllStandardOutput().contains("grabbed");
        holder.closeWriteChannel();
        holder.waitForFinished(5000);
        return grabbed;
    }

    void openSettings()
    {
        QVERIFY(DesktopTest::xdotool({ u"windowactivate"_qs, u"--sync"_qs, m_window }));
        QTRY_VERIFY_WITH_TIMEOUT(m_tavlen->press(u"Settings"_qs, u"list item"_qs), 15000);
        QString shown;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (shown = m_tavlen->names()).contains(u"\t"_qs + m_recordName + u"\n"_qs), qPrintable(shown), 15000);
    }

    void startRecording()
    {
        QVERIFY(DesktopTest::xdotool({ u"windowactivate"_qs, u"--sync"_qs, m_window }));
        QVERIFY(m_tavlen->press(m_recordName, u"push button"_qs));
        QString shown;
        QTRY_VERIFY2_WITH_TIMEOUT((shown = m_tavlen->names()).contains(m_listeningName), qPrintable(shown), 10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(
            DesktopTest::requireComponent(!DesktopTest::run(u"which"_qs, { u"xdotool"_qs }).isEmpty(), u"xdotool"_qs),
            0);
    }

    void init()
    {
        m_config = std::make_unique<QTemporaryDir>();
        QVERIFY(m_config->isValid());
        {
            // A user past the first run, offline.
            TavlenProfile profile(m_config->path());
            profile.settings().setOfflineModeEnabled(true);
            profile.skipFirstRun();
            QVERIFY(profile.save());
        }
        m_tavlen = std::make_unique<RunningTavlen>(TavlenBinary::environment(m_config->path()));
        m_window = m_tavlen->waitForMainWindow();
        QVERIFY2(!m_window.isEmpty(), "tavlen showed no window");
        openSettings();
    }

    void cleanup()
    {
        // No modifier of a recorded chord may stay down for the next test.
        DesktopTest::run(u"xdotool"_qs, { u"keyup"_qs, u"Super_L"_qs, u"Alt_L"_qs, u"Control_L"_qs });
        if (m_tavlen) {
            m_tavlen->stop();
        }
        m_tavlen.reset();
        m_config.reset();
    }

    void recordedShortcutIsHeldByTavlen()
    {
        QGuiApplication::primaryScreen()
            ->grabWindow(m_window.toULongLong())
            .save(QDir::temp().filePath(u"tavlen-settings-page.png"_qs));
        QVERIFY(anotherClientCanGrab(keysymV));
        startRecording();
        QVERIFY(DesktopTest::xdotool({ u"key"_qs, u"super+alt+v"_qs }));
        // Super is Command (0x100) and Alt is Option (0x800) in the stored form; V is 9.
        QTRY_VERIFY2_WITH_TIMEOUT(storedShortcut().contains(u"\"carbonKeyCode\":9,"_qs)
                && storedShortcut().contains(u"\"carbonModifiers\":2304"_qs),
            qPrintable(storedShortcut()), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_tavlen->names().contains(m_listeningName), 5000);
        QVERIFY2(!anotherClientCanGrab(keysymV), "Tavlen does not hold Super+Alt+V");
        QVERIFY(!m_tavlen->names().contains(u"Keyboard Shortcut Issue"_qs));
    }

    // Another program holds Super+F5 when Tavlen starts, as a desktop's own key binding would:
    // the home page and the shortcut card say so, and once the program lets go Tavlen takes the
    // keys by itself and the notices go.
    void takenShortcutIsShownUntilTavlenHoldsIt()
    {
        m_tavlen->stop();
        m_tavlen.reset();
        KeyGrabHolder holder;
        QVERIFY2(holder.grab({ QString::number(keysymF5) }), qPrintable(holder.failure()));
        m_tavlen = std::make_unique<RunningTavlen>(TavlenBinary::environment(m_config->path()));
        m_window = m_tavlen->waitForMainWindow();
        QVERIFY2(!m_window.isEmpty(), "tavlen showed no window");

        const QString homeNotice
            = u"\t"_qs + u"Another program is using Super + F5. Choose another shortcut in Settings."_qs + u"\n"_qs;
        const QString cardNotice
            = u"\t"_qs + u"Another program is using Super + F5. Choose another shortcut below."_qs + u"\n"_qs;
        QString shown;
        QTRY_VERIFY2_WITH_TIMEOUT((shown = m_tavlen->names()).contains(homeNotice), qPrintable(shown), 15000);
        openSettings();
        QTRY_VERIFY2_WITH_TIMEOUT((shown = m_tavlen->names()).contains(cardNotice), qPrintable(shown), 10000);

        QVERIFY(holder.letGo());
        QTRY_VERIFY2_WITH_TIMEOUT(!(shown = m_tavlen->names()).contains(cardNotice), qPrintable(shown),
            5 * GlobalShortcutService::takenRetryMs);
        QVERIFY2(!anotherClientCanGrab(keysymF5), "Tavlen does not hold Super+F5");
        QVERIFY(m_tavlen->press(u"Home"_qs, u"list item"_qs));
        QTRY_VERIFY2_WITH_TIMEOUT((shown = m_tavlen->names()).contains(u"heading\tWelcome to Tavlen\n"_qs)
                || shown.contains(u"heading\tYour Productivity Hub\n"_qs),
            qPrintable(shown), 10000);
        QVERIFY2(!shown.contains(homeNotice), qPrintable(shown));
    }

    void refusedShortcutShowsTheAlertAndIsNeverStored()
    {
        const QString before = storedShortcut();
        QVERIFY(!before.isEmpty());
        startRecording();
        QVERIFY(DesktopTest::xdotool({ u"key"_qs, u"ctrl+c"_qs }));
        QString shown;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (shown = m_tavlen->names()).contains(u"Ctrl+C is a standard shortcut in applications"_qs),
            qPrintable(shown), 10000);
        QVERIFY2(shown.contains(u"Keyboard Shortcut Issue"_qs), qPrintable(shown));
        QVERIFY2(shown.contains(u"Choose a different combination or disable conflicting app shortcuts"_qs),
            qPrintable(shown));
        QCOMPARE(storedShortcut(), before);
        // Copy still belongs to the applications.
        QVERIFY(anotherClientCanGrab(u'c'));

        QVERIFY(m_tavlen->press(u"Cancel"_qs, u"push button"_qs));
        QTRY_VERIFY_WITH_TIMEOUT(!m_tavlen->names().contains(u"Keyboard Shortcut Issue"_qs), 5000);
        QCOMPARE(storedShortcut(), before);
        QCOMPARE(m_tavlen->process().state(), QProcess::Running);
    }

    void leavingThePageWhileRecordingGivesTheShortcutBack()
    {
        QVERIFY2(!anotherClientCanGrab(keysymF5), "the dictation shortcut is not held at the start");
        startRecording();
        // Suspended while recording: the keys are free.
        QVERIFY(anotherClientCanGrab(keysymF5));
        QVERIFY(m_tavlen->press(u"Home"_qs, u"list item"_qs));
        QTRY_VERIFY_WITH_TIMEOUT(!m_tavlen->names().contains(m_recordName), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(!anotherClientCanGrab(keysymF5), "the dictation shortcut stayed suspended", 10000);
    }

    void losingTheFocusWhileRecordingGivesTheShortcutBack()
    {
        startRecording();
        QVERIFY(anotherClientCanGrab(keysymF5));
        TextTarget other(TextTarget::Kind::GtkEntry, u"Another window"_qs);
        const quint64 window = other.waitUntilShown();
        QVERIFY(window != 0);
        QVERIFY(DesktopTest::xdotool({ u"windowactivate"_qs, u"--sync"_qs, QString::number(window) }));
        QTRY_VERIFY_WITH_TIMEOUT(!m_tavlen->names().contains(m_listeningName), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(!anotherClientCanGrab(keysymF5), "the dictation shortcut stayed suspended", 10000);
    }
};

TAVLEN_DESKTOP_TEST_MAIN(TestAppSettings, QGuiApplication)
#include "tst_appsettings.moc"
