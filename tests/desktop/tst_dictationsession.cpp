// Dictation end to end on the test desktop: the X11 shortcut grab, a GTK3 field with the focus,
// a flite sentence into the virtual microphone, PocketSphinx, AT-SPI insertion, and either
// offline mode or a local backend that rewrites the text.
#include "app/dependencycontainer.h"
#include "core/settingsmanager.h"
#include "core/shortcutname.h"
#include "core/wordcount.h"
#include "dictation/insertion/accessibilitymanager.h"
#include "dictation/overlay/overlaymanager.h"
#include "dictation/session/audiomanager.h"
#include "fakes/fakeanalyticsclient.h"
#include "fakes/fakegooglesigninclient.h"
#include "fakes/fakeidentityservice.h"
#include "fakes/fakeloginitemservice.h"
#include "fakes/fakewhisperruntime.h"
#include "localhttpserver.h"
#include "platform/linux/atspiaccessibilityservice.h"
#include "platform/linux/pocketsphinxrecognizer.h"
#include "platform/linux/pulseaudioinputservice.h"
#include "platform/linux/qtclipboardservice.h"
#include "platform/linux/x11frontmostapplicationservice.h"
#include "platform/linux/x11globalshortcutservice.h"
#include "platform/linux/xtestsynthetickeyboard.h"
#include "stats/statsmanager.h"
#include "text/dictionarymanager.h"
#include "text/textprocessor.h"
#include "texttarget.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

using Kind = TextTarget::Kind;

// Drives whole dictation rounds through the composition root and checks the words that reach a
// real GTK entry, together with the backend requests and word statistics they leave behind.
class TestDictationSession : public QObject
{
    Q_OBJECT

    // The real desktop backends, with fakes for the account, analytics, the login item and
    // Whisper; the services over them come from the composition root.
    QTemporaryDir m_dir;
    // An INI file in the temporary folder, so the settings and the shortcut configuration start
    // empty and leave nothing behind.
    std::unique_ptr<QSettings> m_store;
    FakeLoginItemService m_loginItems;
    FakeAnalyticsClient m_analyticsClient;
    X11FrontmostApplicationService m_frontmost;
    AtspiAccessibilityService m_accessibility;
    XTestSyntheticKeyboard m_keyboard;
    QtClipboardService m_clipboard;
    PulseAudioInputService m_audio;
    PocketSphinxRecognizer m_recognizer;
    // Created in initTestCase because it needs the settings store first.
    std::unique_ptr<X11GlobalShortcutService> m_shortcuts;
    FakeIdentityService m_identity;
    FakeWhisperRuntime m_whisperRuntime;
    FakeGoogleSignInClient m_googleSignIn;
    LocalHttpServer m_backend;
    // The composition root that builds every service over the backends above; the raw pointers
    // below point into it and are valid until it is reset.
    std::unique_ptr<DefaultDependencyContainer> m_services;
    SettingsManager *m_settings = nullptr;
    AccessibilityManager *m_insertion = nullptr;
    OverlayManager *m_overlay = nullptr;
    StatsManager *m_stats = nullptr;
    AudioManager *m_manager = nullptr;
    // Numbers the target windows so that each row's window title differs from the last one's.
    int m_round = 0;

    // Fails the current test when xdotool exits with anything but 0.
    static void xdotool(const QStringList &arguments)
    {
        int code = -1;
        DesktopTest::run(u"xdotool"_qs, arguments, 10000, &code);
        QCOMPARE(code, 0);
    }

    // Plays a sentence into the virtual microphone while the event loop runs.
    // Waits until the recogniser has caught up: no new text for 1 s (the capture lags).
    void waitForQuiet()
    {
        // Up to 12 one-second rounds; returns once the text is non-empty and unchanged across a
        // round. If it never settles, it returns after about 12 s and the caller carries on.
        QString seen;
        for (int round = 0; round < 12; ++round) {
            seen = m_manager->transcribedText();
            QTest::qWait(1000);
            if (m_manager->transcribedText() == seen && !seen.isEmpty()) {
                return;
            }
        }
    }

private Q_SLOTS:
    // requireComponent returns 0 only when the component is there, so comparing with 0 turns a
    // missing tool or input device into a failure.
    void initTestCase()
    {
        QCOMPARE(
            DesktopTest::requireComponent(!DesktopTest::run(u"which"_qs, { u"xdotool"_qs }).isEmpty(), u"xdotool"_qs),
            0);
        QCOMPARE(
            DesktopTest::requireComponent(!DesktopTest::run(u"which"_qs, { u"paplay"_qs }).isEmpty(), u"paplay"_qs), 0);
        QCOMPARE(DesktopTest::requireComponent(QCoro::waitFor(m_audio.hasInputDevice()), u"a PulseAudio input"_qs), 0);
        m_store = std::make_unique<QSettings>(m_dir.filePath(u"settings.ini"_qs), QSettings::IniFormat);
        m_shortcuts = std::make_unique<X11GlobalShortcutService>(m_store.get());
        // A guest is signed in already, so the account's configure step keeps it.
        m_identity.setUser(IdentityUser { u"guest-1"_qs, true });
        // The designated initialisers must follow the member order of PlatformBackends, as C++20
        // requires.
        m_services = std::make_unique<DefaultDependencyContainer>(PlatformBackends {
            .store = m_store.get(),
            .identity = &m_identity,
            .analyticsClient = &m_analyticsClient,
            .loginItem = &m_loginItems,
            .shortcuts = m_shortcuts.get(),
            .frontmost = &m_frontmost,
            .accessibility = &m_accessibility,
            .keyboard = &m_keyboard,
            .clipboard = &m_clipboard,
            .audioInput = &m_audio,
            .recognizer = &m_recognizer,
            .whisperRuntime = &m_whisperRuntime,
            .googleSignIn = &m_googleSignIn,
        });
        m_settings = m_services->settingsManager();
        m_insertion = m_services->accessibility();
        m_overlay = m_services->overlayManager();
        m_stats = m_services->stats();
        m_manager = m_services->audioManager();
        // Waits until the authorisation status is known before asking for permission, so a request
        // is made only when it is really missing.
        QTRY_VERIFY(m_insertion->hasResolvedAuthorizationStatus());
        if (!m_insertion->isAuthorized()) {
            m_insertion->requestPermission();
        }
        QTRY_VERIFY(m_insertion->isAuthorized());
        // Maps "report" to "summary"; the check on the inserted words relies on this entry.
        m_services->dictionary()->addEntry(u"report"_qs, u"summary"_qs);
        QVERIFY(m_backend.listen());
        // Stands in for the rewrite backend: /v1/enhance answers with the request's text prefixed
        // by "Rewritten: ", and any other path gets 404.
        m_backend.setHandler([](const LocalHttpServer::Request &request) {
            LocalHttpServer::Reply reply;
            if (request.path.startsWith("/v1/enhance")) {
                const QString text = QJsonDocument::fromJson(request.body).object().value(u"text"_qs).toString();
                reply.body = QJsonDocument(QJsonObject { { u"enhancedText"_qs, u"Rewritten: "_qs + text } }).toJson();
            } else {
                reply.status = 404;
            }
            return reply;
        });
        m_services->textProcessor()->setBaseUrl(m_backend.url());
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->isAuthorized(), 10000);
        // The start shortcut has to be grabbed on X11, or the super+F5 keys sent later would reach
        // no one.
        QCOMPARE(m_shortcuts->grabStatus(startVoiceRecording().name), GlobalShortcutService::GrabStatus::grabbed);
    }
    // Clears m_manager before the container that owns it is destroyed.
    void cleanupTestCase()
    {
        m_manager = nullptr;
        m_services.reset();
    }

    // Stops any session that is still running and waits until nothing is being processed, so the
    // next row starts idle; the key-up does no harm when the key is not down.
    void cleanup()
    {
        // A failed hold-to-speak row must not leave the key down for the next one.
        DesktopTest::run(u"xdotool"_qs, { u"keyup"_qs, u"super+F5"_qs });
        if (m_manager->hasActiveSession()) {
            m_manager->stopRecording();
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->processingCount(), 0, 10000);
    }

    // The build flag chooses between the backend rows and the offline rows.
    void dictationReachesTheField_data()
    {
        QTest::addColumn<RecordingMode>("mode");
        QTest::addColumn<bool>("offline");
        // Two binaries keep each one well under a minute.
#ifdef TAVLEN_SESSION_BACKEND
        QTest::newRow("manual stop, rewritten by the backend") << RecordingMode::manualStop << false;
        QTest::newRow("press once, stops after the silence, rewritten") << RecordingMode::pressOnceWithTimeout << false;
#else
        QTest::newRow("manual stop, offline") << RecordingMode::manualStop << true;
        QTest::newRow("hold to speak, offline") << RecordingMode::holdToSpeak << true;
        QTest::newRow("press once, stops after the silence, offline") << RecordingMode::pressOnceWithTimeout << true;
#endif
    }
    void dictationReachesTheField()
    {
        QFETCH(RecordingMode, mode);
        QFETCH(bool, offline);
        m_settings->setRecordingMode(mode);
        // Longer than this desktop's capture lag (up to 2 s), so the first result comes in time.
        m_settings->setAutoStopTimeout(4.0);
        m_settings->setOfflineModeEnabled(offline);
        m_backend.clearRequests();
        // Taken before the round so that only this round's words are compared.
        const qint64 wordsBefore = m_stats->totalWordsEnhanced();

        // A title per row: the previous row's window may still be closing.
        TextTarget target(Kind::GtkEntry, u"Dictation target "_qs + QString::number(++m_round));
        QVERIFY2(target.bringToFront(m_frontmost), qPrintable(target.errors()));
        // A click puts the keyboard focus into the entry even when the toolkit was slow to.
        xdotool({ u"mousemove"_qs, u"--window"_qs, QString::number(target.window()), u"100"_qs, u"30"_qs, u"click"_qs,
            u"1"_qs });
        QTRY_VERIFY_WITH_TIMEOUT(QCoro::waitFor(m_insertion->isTextInputFocused()), 5000);

        QSignalSpy finished(m_manager, &AudioManager::sessionFinished);
        xdotool({ mode == RecordingMode::holdToSpeak ? u"keydown"_qs : u"key"_qs, u"super+F5"_qs });
        QTRY_VERIFY2_WITH_TIMEOUT(
            m_manager->isRecording(), qPrintable(m_overlay->warningMessage().value_or(u"-"_qs)), 5000);
        QVERIFY(m_overlay->isListening());
        QTest::qWait(300); // the capture reaches its active state
        QVERIFY(DesktopTest::playSpeech(u"report.wav"_qs));
        // Press-once ends by itself after 4 s of silence; the other modes wait until the text
        // settles, then release or press again.
        if (mode == RecordingMode::pressOnceWithTimeout) {
            QTRY_VERIFY_WITH_TIMEOUT(!m_manager->isRecording(), 15000);
        } else {
            waitForQuiet();
            xdotool({ mode == RecordingMode::holdToSpeak ? u"keyup"_qs : u"key"_qs, u"super+F5"_qs });
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
        QTRY_VERIFY2_WITH_TIMEOUT(!target.text().isEmpty(),
            qPrintable(u"recognised \"%1\", overlay warning \"%2\""_qs.arg(
                m_manager->transcribedText(), m_overlay->warningMessage().value_or(QString()))),
            5000);

        const QString text = target.text();
        // Inserted text ends in exactly one space, so that a following dictation does not run into
        // it.
        QVERIFY2(text.endsWith(u' ') && !text.endsWith(u"  "_qs), qPrintable(text));
        const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
        QVERIFY2(words.contains(u"summary"_qs) && !words.contains(u"report"_qs), qPrintable(text));
        // The recogniser is inexact, so two of the three key words are enough.
        int keyWords = 0;
        for (const QString &word : { u"weekly"_qs, u"team"_qs, u"friday"_qs }) {
            keyWords += words.contains(word);
        }
        QVERIFY2(keyWords >= 2, qPrintable(text));
        // Online, the statistics count the words sent to the backend, not the rewritten reply, so
        // "Rewritten:" never adds to the count.
        QString sent = text.trimmed();
        if (offline) {
            QCOMPARE(m_backend.requests("/v1/enhance").size(), 0);
        } else {
            QCOMPARE(m_backend.requests("/v1/enhance").size(), 1);
            QVERIFY2(text.startsWith(u"Rewritten: "_qs), qPrintable(text));
            sent = QJsonDocument::fromJson(m_backend.requests("/v1/enhance").constFirst().body)
                       .object()
                       .value(u"text"_qs)
                       .toString();
        }
        QCOMPARE(m_stats->totalWordsEnhanced() - wordsBefore, wordCount(sent));
        // After the round the overlay shows neither listening nor processing.
        QVERIFY(!m_overlay->isListening() && !m_overlay->isProcessing());
    }
};

TAVLEN_DESKTOP_TEST_MAIN(TestDictationSession, QApplication)
#include "tst_dictationsession.moc"
