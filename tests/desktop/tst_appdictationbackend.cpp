// Whole dictations through the real tavlen binary with the rewrite on: a guest account on the
// Firebase Authentication emulator, a local backend that refuses or stalls the rewrite, a GTK3
// field with the focus, a sentence into the virtual microphone and PocketSphinx. The words the
// user spoke reach the field when the backend asks for an update, and when a logout (SIGTERM)
// comes while the rewrite stalls.
#include "accountstore.h"
#include "core/appstate.h"
#include "core/settingsmanager.h"
#include "fakes/fakeloginitemservice.h"
#include "localhttpserver.h"
#include "tavlenbinary.h"
#include "texttarget.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

class TestAppDictationBackend : public QObject
{
    Q_OBJECT

public:
    enum class Backend { forceUpdateStatus, forceUpdateReply, stalls };
    Q_ENUM(Backend)

private:
    LocalHttpServer m_backend;
    Backend m_mode = Backend::stalls;
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<QProcess> m_tavlen;

    // A user who dictates with the rewrite on, past onboarding and permissions.
    void prepareSettings()
    {
        QSettings store(TavlenBinary::settingsFile(m_config->path()), QSettings::IniFormat);
        FakeLoginItemService loginItems;
        SettingsManager settings(&store, &loginItems);
        settings.setOfflineModeEnabled(false);
        store.setValue(SettingsManager::recordingModeKey, rawValue(RecordingMode::manualStop));
        settings.setHasSeenOnboarding(true);
        AppState state(&store);
        state.setHasCompletedPermissions(true);
        store.sync();
        QCOMPARE(store.status(), QSettings::NoError);
    }

    bool overlayVisible() const
    {
        return !TavlenBinary::visibleWindowOf(m_tavlen->processId(), u"^Tavlen Overlay$"_qs).isEmpty();
    }

    // Starts the binary with a guest account and dictates the weekly report sentence into a
    // fresh GTK3 field; returns once the rewrite request has reached the backend.
    void dictateUntilTheRewriteIsAsked(std::unique_ptr<TextTarget> &target, const QString &title)
    {
        AccountStore::deleteAllAccounts();
        AccountStore::deleteSecret();
        m_config = std::make_unique<QTemporaryDir>();
        QVERIFY(m_config->isValid());
        prepareSettings();
        QProcessEnvironment env = TavlenBinary::environment(m_config->path());
        env.insert(u"FIREBASE_AUTH_EMULATOR_HOST"_qs, qEnvironmentVariable("FIREBASE_AUTH_EMULATOR_HOST"));
        env.insert(u"TAVLEN_BACKEND_URL"_qs, m_backend.url().toString());
        m_tavlen = TavlenBinary::start(env);
        QVERIFY(m_tavlen->waitForStarted());
        QVERIFY2(!TavlenBinary::waitForMainWindow(*m_tavlen).isEmpty(), "tavlen showed no window");
        // The guest account is made in the background at start: the rewrite needs its token.
        QVERIFY2(DesktopTest::waitFor(
                     [] {
                         return !AccountStore::accounts().isEmpty();
                     },
                     20000),
            "no guest account");

        target = std::make_unique<TextTarget>(TextTarget::Kind::GtkEntry, title);
        const quint64 window = target->waitUntilShown();
        QVERIFY2(window != 0, qPrintable(QString::fromUtf8(target->process().readAllStandardError())));
        const QString windowId = QString::number(window);
        QVERIFY(DesktopTest::xdotool({ u"windowactivate"_qs, u"--sync"_qs, windowId }));
        QVERIFY(DesktopTest::xdotool(
            { u"mousemove"_qs, u"--window"_qs, windowId, u"100"_qs, u"30"_qs, u"click"_qs, u"1"_qs }));
        QTest::qWait(500); // the entry's focus reaches the accessibility bus

        // The overlay draws itself once after start, cut to a pixel: mapped alone it does not
        // tell that the press was taken; "Listening..." shows once the capture runs.
        QVERIFY(DesktopTest::waitFor(
            [this] {
                return !overlayVisible();
            },
            10000));
        QVERIFY(DesktopTest::xdotool({ u"key"_qs, u"super+F5"_qs }));
        QVERIFY2(DesktopTest::waitFor(
                     [this] {
                         return overlayVisible()
                             && TavlenBinary::accessibleNames(m_tavlen->processId()).contains(u"\tListening...\n"_qs);
                     },
                     10000),
            "no listening overlay after the shortcut");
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
        QTest::qWait(3000); // the capture on this desktop lags up to 2 s behind the speaker
        m_backend.clearRequests();
        QVERIFY(DesktopTest::xdotool({ u"key"_qs, u"super+F5"_qs }));
        QVERIFY2(DesktopTest::waitFor(
                     [this] {
                         return !m_backend.requests("/v1/enhance").isEmpty();
                     },
                     20000),
            "the rewrite was never asked for");
    }

    static int keyWords(const QString &text)
    {
        const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
        int found = 0;
        for (const QString &word : { u"weekly"_qs, u"team"_qs, u"friday"_qs }) {
            found += words.contains(word);
        }
        return found;
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (const QString &program : { u"xdotool"_qs, u"paplay"_qs }) {
            QCOMPARE(DesktopTest::requireComponent(!DesktopTest::run(u"which"_qs, { program }).isEmpty(), program), 0);
        }
        const QString source = DesktopTest::run(u"pactl"_qs, { u"get-default-source"_qs }).trimmed();
        QCOMPARE(DesktopTest::requireComponent(!source.isEmpty(), u"a PulseAudio input"_qs), 0);
        QCOMPARE(DesktopTest::requireComponent(qEnvironmentVariableIsSet("FIREBASE_AUTH_EMULATOR_HOST"),
                     u"the Firebase Authentication emulator"_qs),
            0);
        m_backend.setHandler([this](const LocalHttpServer::Request &) {
            LocalHttpServer::Reply reply;
            switch (m_mode) {
            case Backend::forceUpdateStatus:
                reply.status = 426;
                break;
            case Backend::forceUpdateReply:
                reply.body = QJsonDocument(
                    QJsonObject { { u"enhancedText"_qs, u"Rewritten"_qs }, { u"forceUpdate"_qs, true } })
                                 .toJson();
                break;
            case Backend::stalls:
                reply.hang = true;
                break;
            }
            return reply;
        });
        QVERIFY(m_backend.listen());
    }

    void cleanup()
    {
        if (m_tavlen) {
            TavlenBinary::stop(*m_tavlen);
        }
        m_tavlen.reset();
        m_config.reset();
    }

    // The backend asks for an update: the words still go in as spoken, and the user is told.
    void updateRequiredKeepsTheWords_data()
    {
        QTest::addColumn<Backend>("mode");
        QTest::newRow("status 426") << Backend::forceUpdateStatus;
        QTest::newRow("a reply asking for a forced update") << Backend::forceUpdateReply;
    }
    void updateRequiredKeepsTheWords()
    {
        QFETCH(Backend, mode);
        m_mode = mode;
        std::unique_ptr<TextTarget> target;
        dictateUntilTheRewriteIsAsked(target, u"Tavlen update required target "_qs + QTest::currentDataTag());
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         return !target->text().isEmpty();
                     },
                     15000),
            qPrintable(u"nothing inserted; tavlen shows:\n"_qs + TavlenBinary::accessibleNames(m_tavlen->processId())));
        QVERIFY2(keyWords(target->text()) >= 2, qPrintable(target->text()));
        QVERIFY2(!target->text().contains(u"Rewritten"_qs), qPrintable(target->text()));
        QString names;
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         names = TavlenBinary::accessibleNames(m_tavlen->processId());
                         return names.contains(u"Update required. Go to Help \u2192 Check for Updates to continue."_qs);
                     },
                     5000),
            qPrintable(names));
    }

    // A logout while the rewrite stalls: the words go in as spoken before Tavlen ends, and it
    // ends within its bound.
    void logoutDuringAStalledRewriteKeepsTheWords()
    {
        m_mode = Backend::stalls;
        std::unique_ptr<TextTarget> target;
        dictateUntilTheRewriteIsAsked(target, u"Tavlen logout target"_qs);
        if (QTest::currentTestFailed()) {
            return;
        }
        QTest::qWait(1500);
        QVERIFY2(target->text().isEmpty(), qPrintable(target->text()));
        QElapsedTimer clock;
        clock.start();
        m_tavlen->terminate();
        QVERIFY2(m_tavlen->waitForFinished(10000), "tavlen did not end after SIGTERM");
        const qint64 elapsed = clock.elapsed();
        qInfo() << "tavlen ended" << elapsed << "ms after SIGTERM";
        QCOMPARE(m_tavlen->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_tavlen->exitCode(), 0);
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         return keyWords(target->text()) >= 2;
                     },
                     3000),
            qPrintable(u"the field holds \""_qs + target->text() + u"\""_qs));
        // The quit waits about 2 s at most; the rest is the sanitizer build's own exit.
        QVERIFY2(elapsed < 6000, qPrintable(QString::number(elapsed)));
    }
};

TAVLEN_DESKTOP_TEST_MAIN(TestAppDictationBackend, QGuiApplication)
#include "tst_appdictationbackend.moc"
