// The real tavlen binary on the test desktop: the custom prompts page's eleven cards and its
// editor, a saved prompt kept over a restart, and the AI and models page on this processor,
// where start-up asks the model hub (a local server standing in for it) for nothing.
#include "desktoptest.h"
#include "dictation/modeldownloadmanager.h"
#include "localhttpserver.h"
#include "platform/whisperruntime.h"
#include "tavlenbinary.h"
#include "testpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class TestPromptsPageDesktop : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    LocalHttpServer m_hub;
    std::unique_ptr<RunningTavlen> m_tavlen;

    // With `errorFile`, the binary's log goes there.
    std::unique_ptr<RunningTavlen> startTavlen(const QString &errorFile = {})
    {
        QProcessEnvironment env = TavlenBinary::environment(m_home.path() + u"/.config"_qs);
        // The model folder lives under Documents: a HOME of its own starts without a model.
        env.insert(u"HOME"_qs, m_home.path());
        env.insert(u"HF_ENDPOINT"_qs, m_hub.url().toString());
        auto tavlen = std::make_unique<RunningTavlen>(env, errorFile);
        return tavlen->waitForMainWindow().isEmpty() ? nullptr : std::move(tavlen);
    }

    // What is on screen, as a screen reader reads it.
    QString onScreen() const
    {
        return m_tavlen->names(RunningTavlen::Scope::onScreen);
    }
    // The prompt box, as its heading bears the same name.
    static inline const QString promptBox = u"Your Custom Prompt"_qs;

    bool openEditor(const QString &card) const
    {
        if (!DesktopTest::waitFor(
                [&] {
                    return m_tavlen->press(u"Prompts"_qs);
                },
                15000)) {
            return false;
        }
        return DesktopTest::waitFor(
                   [&] {
                       return m_tavlen->press(card, u"push button"_qs);
                   },
                   10000)
            && DesktopTest::waitFor(
                [&] {
                    return onScreen().contains(u"text\tYour Custom Prompt"_qs);
                },
                10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_hub.listen());
        // Any download would fail.
        m_hub.setHandler([](const LocalHttpServer::Request &) {
            LocalHttpServer::Reply reply;
            reply.status = 500;
            reply.body = "{}";
            return reply;
        });
    }
    void cleanup()
    {
        if (m_tavlen) {
            m_tavlen->stop();
        }
        m_tavlen.reset();
        QDir(m_home.filePath(u"Documents"_qs)).removeRecursively();
    }

    // Whisper does not run on this processor: start-up neither downloads nor preloads its model,
    // and the page says so. A model folder an earlier build downloaded stays in use.
    void aiModelsPageOnThisProcessor_data()
    {
        QTest::addColumn<bool>("earlierModelFolder");
        QTest::addColumn<QString>("status");
        QTest::newRow("no model folder") << false << u"Not Loaded"_qs;
        QTest::newRow("an earlier build's model folder") << true << u"Loaded"_qs;
    }
    void aiModelsPageOnThisProcessor()
    {
        QFETCH(bool, earlierModelFolder);
        QFETCH(QString, status);
        if (earlierModelFolder) {
            const QString folder = WhisperRuntime::modelFolder(m_home.filePath(u"Documents"_qs),
                ModelDownloadManager::whisperModelRepository(),
                ModelDownloadManager::rawValue(ModelDownloadManager::WhisperModel::lightweight));
            QVERIFY(QDir().mkpath(folder));
            QFile config(folder + u"/config.json"_qs);
            QVERIFY(config.open(QIODevice::WriteOnly));
            config.write("{}");
        }
        m_hub.clearRequests();
        const QString log = m_home.filePath(u"tavlen.log"_qs);
        m_tavlen = startTavlen(log);
        QVERIFY(m_tavlen);
        // Start-up's model step has run once this is logged.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QFile file(log);
                return file.open(QIODevice::ReadOnly)
                    && file.readAll().contains("Whisper does not run on this processor");
            }(),
            15000);
        QTRY_VERIFY_WITH_TIMEOUT(m_tavlen->press(u"AI & Models"_qs), 15000);
        QString all;
        QTRY_VERIFY2_WITH_TIMEOUT((all = onScreen()).contains(u"\t"_qs + status + u'\n'), qPrintable(all), 10000);
        QVERIFY2(all.contains(u"Whisper dictation is not available on this processor."_qs), qPrintable(all));
        QVERIFY2(!all.contains(u"Preparing model"_qs), qPrintable(all));
        QVERIFY2(!all.contains(u"push button\tRetry"_qs), qPrintable(all));
        QVERIFY2(!all.contains(u'%'), qPrintable(all));
        QVERIFY(m_hub.requests().isEmpty());
    }

    void promptsPageShowsElevenCardsAndOpensTheEditor()
    {
        m_tavlen = startTavlen();
        QVERIFY(m_tavlen);
        QTRY_VERIFY_WITH_TIMEOUT(m_tavlen->press(u"Prompts"_qs), 15000);
        QString all;
        QTRY_VERIFY_WITH_TIMEOUT((all = m_tavlen->names()).contains(u"\tForums & Communities"_qs), 10000);
        for (const QString &card : { u"Email"_qs, u"Personal Chat"_qs, u"Work Chat"_qs, u"Twitter / X"_qs,
                 u"LinkedIn"_qs, u"Notes"_qs, u"Tasks & Projects"_qs, u"Documentation"_qs, u"AI Prompts"_qs,
                 u"Code Editors"_qs, u"Forums & Communities"_qs }) {
            QVERIFY2(all.contains(u"push button\t"_qs + card + u'\n'), qPrintable(card + u" missing from:\n"_qs + all));
        }

        // A card opens the editor for its context.
        QVERIFY(m_tavlen->press(u"Email"_qs, u"push button"_qs));
        QTRY_VERIFY_WITH_TIMEOUT(onScreen().contains(u"text\tYour Custom Prompt"_qs), 10000);
    }

    // A prompt typed and saved in the editor is stored, and a restarted Tavlen shows it again.
    void savedPromptSurvivesARestart()
    {
        const QString prompt = u"Sign off with Cheers"_qs;
        m_tavlen = startTavlen();
        QVERIFY(m_tavlen);
        const QString window = m_tavlen->waitForMainWindow();
        QVERIFY(!window.isEmpty());
        QVERIFY(DesktopTest::xdotool({ u"windowactivate"_qs, u"--sync"_qs, window }));
        QVERIFY(openEditor(u"Email"_qs));
        QVERIFY(m_tavlen->focus(promptBox, u"text"_qs));
        QVERIFY(DesktopTest::xdotool({ u"key"_qs, u"ctrl+a"_qs, u"BackSpace"_qs }));
        QVERIFY(DesktopTest::xdotool({ u"type"_qs, u"--delay"_qs, u"20"_qs, prompt }));
        QTRY_COMPARE_WITH_TIMEOUT(m_tavlen->text(promptBox, u"text"_qs).value_or(u"<none>"_qs), prompt, 5000);
        QVERIFY(m_tavlen->press(u"Save"_qs, u"push button"_qs));
        QTRY_VERIFY_WITH_TIMEOUT(!onScreen().contains(u"text\tYour Custom Prompt"_qs), 5000);
        m_tavlen->stop();

        m_tavlen = startTavlen();
        QVERIFY(m_tavlen);
        // The card reads as customised, and its editor holds the prompt.
        QVERIFY(openEditor(u"Email, Custom"_qs));
        QCOMPARE(m_tavlen->text(promptBox, u"text"_qs).value_or(u"<none>"_qs), prompt);
    }
};

TAVLEN_DESKTOP_TEST_MAIN(TestPromptsPageDesktop, QCoreApplication)

#include "tst_promptspagedesktop.moc"
