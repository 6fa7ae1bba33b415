// The first-run demonstration through the real tavlen binary: a fresh user opens the get-started
// card, dictates into its box with the real Super+F5 shortcut (a sentence into the virtual
// microphone, PocketSphinx), and a local backend answers the preview; the results sheet shows
// over AT-SPI, and after "Try Another" a second dictation into the box (focused again over
// AT-SPI, as a click would) works the same way.
#include "core/appstate.h"
#include "core/settingsmanager.h"
#include "core/shortcutname.h"
#include "fakes/fakeglobalshortcutservice.h"
#include "fakes/fakeloginitemservice.h"
#include "localhttpserver.h"
#include "tavlenbinary.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace
{
const QString editorName = u"Speak or type your message here..."_qs;
const QStringList contexts
    = { u"email"_qs, u"slack"_qs, u"whatsapp"_qs, u"linkedin_post"_qs, u"tweet"_qs, u"note"_qs, u"task"_qs };
} // namespace

class TestAppDemonstration : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<QProcess> m_tavlen;
    LocalHttpServer m_backend;

    bool act(const QString &command, const QString &name, QString *output = nullptr)
    {
        int exitCode = -1;
        const QString out = DesktopTest::run(u"/usr/bin/python3"_qs,
            { TestPaths::fixture(u"atspi_act.py"_qs), command, QString::number(m_tavlen->processId()), name }, 10000,
            &exitCode);
        if (output) {
            *output = out;
        }
        return exitCode == 0;
    }

    bool shows(const QString &name)
    {
        return TavlenBinary::accessibleNames(m_tavlen->processId()).contains(name);
    }

    QList<LocalHttpServer::Request> previews() const
    {
        return m_backend.requests("/v1/enhance/preview");
    }

    // One dictation of `sentence` with the real shortcut, into whatever field has the focus.
    void dictate(const QString &sentence)
    {
        bool overlayShown = false;
        // The controller ignores the shortcut until its permission check has finished.
        for (int attempt = 0; attempt < 5 && !overlayShown; ++attempt) {
            QVERIFY(DesktopTest::xdotool({ u"key"_qs, u"super+F5"_qs }));
            overlayShown = DesktopTest::waitFor(
                [this] {
                    return !TavlenBinary::visibleWindowOf(m_tavlen->processId(), u"^Tavlen Overlay$"_qs).isEmpty();
                },
                3000);
        }
        QVERIFY2(overlayShown, "no overlay after the shortcut");
        QTest::qWait(300);
        QProcess player;
        player.start(u"paplay"_qs, { TestPaths::fixture(u"speech/"_qs + sentence + u".wav"_qs) });
        QVERIFY(player.waitForStarted());
        QVERIFY(DesktopTest::waitFor(
            [&] {
                return player.state() == QProcess::NotRunning;
            },
            20000));
        QCOMPARE(player.exitCode(), 0);
        QTest::qWait(3000); // the capture lags behind the speaker
        QVERIFY(DesktopTest::xdotool({ u"key"_qs, u"super+F5"_qs }));
    }

    // The preview request number `count` arrives with the key words of the sentence, which the
    // box shows; then the results sheet.
    void expectResults(int count, const QStringList &keyWords)
    {
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         return previews().size() >= count;
                     },
                     20000),
            qPrintable(
                u"no preview request; tavlen shows:\n"_qs + TavlenBinary::accessibleNames(m_tavlen->processId())));
        QTest::qWait(1000); // a second request for the same dictation would come now
        QCOMPARE(previews().size(), count);
        const QString sent = QJsonDocument::fromJson(previews().last().body).object().value(u"text"_qs).toString();
        int found = 0;
        for (const QString &word : keyWords) {
            found += sent.contains(word, Qt::CaseInsensitive);
        }
        QVERIFY2(found >= 2, qPrintable(sent));
        QString shown;
        QVERIFY(act(u"text"_qs, editorName, &shown));
        QCOMPARE(shown.trimmed(), sent.trimmed());
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         return shows(u"Your text, adapted for every platform!"_qs);
                     },
                     5000),
            qPrintable(TavlenBinary::accessibleNames(m_tavlen->processId())));
        QVERIFY(shows(u"Preview for email: "_qs + sent.trimmed()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (const QString &program : { u"xdotool"_qs, u"paplay"_qs }) {
            QCOMPARE(DesktopTest::requireComponent(!DesktopTest::run(u"which"_qs, { program }).isEmpty(), program), 0);
        }
        const QString source = DesktopTest::run(u"pactl"_qs, { u"get-default-source"_qs }).trimmed();
        QCOMPARE(DesktopTest::requireComponent(!source.isEmpty(), u"a PulseAudio input"_qs), 0);
        QVERIFY(m_backend.listen());
        // The preview answers every context; everything else (enhancement) fails, so the raw
        // transcript is inserted.
        m_backend.setHandler([](const LocalHttpServer::Request &request) {
            LocalHttpServer::Reply reply;
            if (!request.path.startsWith("/v1/enhance/preview")) {
                reply.status = 500;
                return reply;
            }
            const QString text = QJsonDocument::fromJson(request.body).object().value(u"text"_qs).toString();
            QJsonArray variations;
            for (const QString &context : contexts) {
                variations.append(QJsonObject { { u"context"_qs, context },
                    { u"enhanced"_qs, u"Preview for "_qs + context + u": "_qs + text.trimmed() },
                    { u"success"_qs, true } });
            }
            reply.body = QJsonDocument(
                QJsonObject { { u"success"_qs, true }, { u"original"_qs, text }, { u"variations"_qs, variations } })
                             .toJson(QJsonDocument::Compact);
            return reply;
        });
    }

    void cleanup()
    {
        if (m_tavlen) {
            TavlenBinary::stop(*m_tavlen);
        }
        m_tavlen.reset();
        m_config.reset();
    }

    void freshUserDictatesIntoTheDemonstration()
    {
        m_config = std::make_unique<QTemporaryDir>();
        {
            // Permissions granted and the permission screen seen; onboarding not completed.
            QSettings store(TavlenBinary::settingsFile(m_config->path()), QSettings::IniFormat);
            FakeLoginItemService loginItems;
            SettingsManager settings(&store, &loginItems);
            store.setValue(SettingsManager::recordingModeKey, rawValue(RecordingMode::manualStop));
            settings.setHasSeenOnboarding(true);
            AppState state(&store);
            state.setHasCompletedPermissions(true);
            // Super+F5 chosen by the user, so the test presses what the binary grabs.
            FakeGlobalShortcutService shortcuts(&store);
            shortcuts.registerShortcut(startVoiceRecording().name, startVoiceRecording().defaultShortcut);
            shortcuts.setShortcut(
                KeyboardShortcut { startVoiceRecording().defaultShortcut.keyCode, KeyboardShortcut::Command },
                startVoiceRecording().name);
            store.sync();
        }
        QProcessEnvironment env = TavlenBinary::environment(m_config->path());
        env.insert(u"TAVLEN_BACKEND_URL"_qs, m_backend.url().toString());
        m_tavlen = TavlenBinary::start(env);
        QVERIFY(m_tavlen->waitForStarted());
        const QString window = TavlenBinary::waitForMainWindow(*m_tavlen);
        QVERIFY2(!window.isEmpty(), "tavlen showed no window");
        QVERIFY(DesktopTest::xdotool({ u"windowactivate"_qs, u"--sync"_qs, window }));

        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         return act(u"press"_qs, u"Get Started"_qs);
                     },
                     10000),
            qPrintable(TavlenBinary::accessibleNames(m_tavlen->processId())));
        QVERIFY(DesktopTest::waitFor(
            [&] {
                return shows(editorName);
            },
            5000));
        QTest::qWait(800); // the box takes the focus

        dictate(u"meeting"_qs);
        if (QTest::currentTestFailed()) {
            return;
        }
        expectResults(1, { u"meeting"_qs, u"marketing"_qs, u"tomorrow"_qs, u"morning"_qs, u"schedule"_qs });
        if (QTest::currentTestFailed()) {
            return;
        }

        // Another try: the sheet closes; the user puts the focus back in the box (here over
        // AT-SPI, as a click would) and dictates again.
        QVERIFY(act(u"press"_qs, u"Try Another"_qs));
        QVERIFY(DesktopTest::waitFor(
            [&] {
                return !shows(u"Your text, adapted for every platform!"_qs);
            },
            5000));
        QVERIFY(act(u"focus"_qs, editorName));
        QTest::qWait(500);
        dictate(u"report"_qs);
        if (QTest::currentTestFailed()) {
            return;
        }
        expectResults(2, { u"weekly"_qs, u"report"_qs, u"team"_qs, u"friday"_qs });
        QCOMPARE(m_tavlen->state(), QProcess::Running);
    }
};

TAVLEN_DESKTOP_TEST_MAIN(TestAppDemonstration, QGuiApplication)
#include "tst_appdemonstration.moc"
