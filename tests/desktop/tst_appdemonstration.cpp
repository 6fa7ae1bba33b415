// The first-run demonstration through the real tavlen binary: a fresh user opens the get-started
// card, dictates into its box with the real Super+F5 shortcut (a sentence into the virtual
// microphone, PocketSphinx), and a local backend answers the preview; the results sheet shows
// over AT-SPI, and after "Try Another" a second dictation into the box (focused again over
// AT-SPI, as a click would) works the same way.
#include "localhttpserver.h"
#include "tavlenprofile.h"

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
    std::unique_ptr<RunningTavlen> m_tavlen;
    LocalHttpServer m_backend;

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
                // Mapped alone is not enough: the overlay also draws itself once, unseen, after start.
                [this] {
                    return m_tavlen->overlayVisible() && m_tavlen->names().contains(u"\tListening...\n"_qs);
                },
                3000);
        }
        QVERIFY2(overlayShown, "no overlay after the shortcut");
        QTest::qWait(300);
        QVERIFY(DesktopTest::playSpeech(sentence + u".wav"_qs));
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
            qPrintable(u"no preview request; tavlen shows:\n"_qs + m_tavlen->names()));
        QTest::qWait(1000); // a second request for the same dictation would come now
        QCOMPARE(previews().size(), count);
        const QString sent = QJsonDocument::fromJson(previews().last().body).object().value(u"text"_qs).toString();
        int found = 0;
        for (const QString &word : keyWords) {
            found += sent.contains(word, Qt::CaseInsensitive);
        }
        QVERIFY2(found >= 2, qPrintable(sent));
        const std::optional<QString> shown = m_tavlen->text(editorName);
        QVERIFY(shown);
        QCOMPARE(shown->trimmed(), sent.trimmed());
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         return m_tavlen->names().contains(u"Your text, adapted for every platform!"_qs);
                     },
                     5000),
            qPrintable(m_tavlen->names()));
        QVERIFY(m_tavlen->names().contains(u"Preview for email: "_qs + sent.trimmed()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(DesktopTest::requireDictationPeers(), 0);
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
            m_tavlen->stop();
        }
        m_tavlen.reset();
        m_config.reset();
    }

    void freshUserDictatesIntoTheDemonstration()
    {
        m_config = std::make_unique<QTemporaryDir>();
        {
            // Permissions granted and the permission screen seen; onboarding not completed.
            TavlenProfile profile(m_config->path());
            profile.setRecordingMode(RecordingMode::manualStop);
            profile.skipFirstRun();
            profile.chooseSuperF5();
            QVERIFY(profile.save());
        }
        QProcessEnvironment env = TavlenBinary::environment(m_config->path());
        env.insert(u"TAVLEN_BACKEND_URL"_qs, m_backend.url().toString());
        m_tavlen = std::make_unique<RunningTavlen>(env);
        const QString window = m_tavlen->waitForMainWindow();
        QVERIFY2(!window.isEmpty(), "tavlen showed no window");
        QVERIFY(DesktopTest::xdotool({ u"windowactivate"_qs, u"--sync"_qs, window }));

        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         return m_tavlen->press(u"Get Started"_qs);
                     },
                     10000),
            qPrintable(m_tavlen->names()));
        QVERIFY(DesktopTest::waitFor(
            [&] {
                return m_tavlen->names().contains(editorName);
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
        QVERIFY(m_tavlen->press(u"Try Another"_qs));
        QVERIFY(DesktopTest::waitFor(
            [&] {
                return !m_tavlen->names().contains(u"Your text, adapted for every platform!"_qs);
            },
            5000));
        QVERIFY(m_tavlen->focus(editorName));
        QTest::qWait(500);
        dictate(u"report"_qs);
        if (QTest::currentTestFailed()) {
            return;
        }
        expectResults(2, { u"weekly"_qs, u"report"_qs, u"team"_qs, u"friday"_qs });
        QCOMPARE(m_tavlen->process().state(), QProcess::Running);
    }
};

TAVLEN_DESKTOP_TEST_MAIN(TestAppDemonstration, QGuiApplication)
#include "tst_appdemonstration.moc"
