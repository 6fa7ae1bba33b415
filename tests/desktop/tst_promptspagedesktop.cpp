// The real tavlen binary on the test desktop: the custom prompts page's eleven cards and its
// editor, a saved prompt kept over a restart, and the AI and models page following a model download from a local server
// standing in for the model hub.
#include "desktoptest.h"
#include "localhttpserver.h"
#include "tavlenbinary.h"
#include "testpaths.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class TestPromptsPageDesktop : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    LocalHttpServer m_hub;
    std::unique_ptr<QProcess> m_tavlen;

    std::unique_ptr<QProcess> startTavlen()
    {
        QProcessEnvironment env = TavlenBinary::environment(m_home.path() + u"/.config"_qs);
        // The model folder lives under Documents: a HOME of its own starts without a model.
        env.insert(u"HOME"_qs, m_home.path());
        env.insert(u"HF_ENDPOINT"_qs, m_hub.url().toString());
        auto tavlen = TavlenBinary::start(env);
        const bool shown = DesktopTest::waitFor(
            [&] {
                return !TavlenBinary::visibleWindowOf(tavlen->processId()).isEmpty();
            },
            30000);
        return shown ? std::move(tavlen) : nullptr;
    }

    // Every named object, on screen or scrolled away.
    QString allNames() const
    {
        return DesktopTest::run(u"/usr/bin/python3"_qs,
            { TestPaths::fixture(u"atspi_names.py"_qs), QString::number(m_tavlen->processId()) });
    }
    // What is on screen, as a screen reader reads it.
    QString names() const
    {
        return DesktopTest::run(u"/usr/bin/python3"_qs,
            { TestPaths::fixture(u"atspi_press.py"_qs), u"--showing"_qs, QString::number(m_tavlen->processId()) });
    }
    bool press(const QString &name, const QString &role = {}) const
    {
        QStringList args { TestPaths::fixture(u"atspi_press.py"_qs), QString::number(m_tavlen->processId()), name };
        if (!role.isEmpty()) {
            args << role;
        }
        int code = -1;
        DesktopTest::run(u"/usr/bin/python3"_qs, args, 10000, &code);
        return code == 0;
    }
    // On the prompt box, as its heading bears the same name.
    bool actOnPromptBox(const QString &command, QString *output = nullptr) const
    {
        int code = -1;
        const QString out = DesktopTest::run(u"/usr/bin/python3"_qs,
            { TestPaths::fixture(u"atspi_act.py"_qs), command, QString::number(m_tavlen->processId()),
                u"Your Custom Prompt"_qs, u"text"_qs },
            10000, &code);
        if (output) {
            *output = out.trimmed();
        }
        return code == 0;
    }
    bool openEditor(const QString &card) const
    {
        if (!DesktopTest::waitFor(
                [&] {
                    return press(u"Prompts"_qs);
                },
                15000)) {
            return false;
        }
        return DesktopTest::waitFor(
                   [&] {
                       return press(card, u"push button"_qs);
                   },
                   10000)
            && DesktopTest::waitFor(
                [&] {
                    return names().contains(u"text\tYour Custom Prompt"_qs);
                },
                10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_hub.listen());
        // Every attempt of the download fails.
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
            TavlenBinary::stop(*m_tavlen);
        }
        m_tavlen.reset();
    }

    void aiModelsPageFollowsTheDownload()
    {
        m_tavlen = startTavlen();
        QVERIFY(m_tavlen);
        QTRY_VERIFY_WITH_TIMEOUT(press(u"AI & Models"_qs), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(names().contains(u"\tAI Enhancement"_qs), 10000);
        // Start-up tries three times, two seconds apart, then offers a retry with the error.
        QString all;
        QTRY_VERIFY_WITH_TIMEOUT((all = names()).contains(u"push button\tRetry"_qs), 30000);
        QVERIFY2(all.contains(u"The model hub answered with status 500"_qs), qPrintable(all));
        QVERIFY2(all.contains(u"Whisper dictation is not available on this processor."_qs), qPrintable(all));
        QVERIFY(m_hub.requests().size() >= 3);
    }

    void promptsPageShowsElevenCardsAndOpensTheEditor()
    {
        m_tavlen = startTavlen();
        QVERIFY(m_tavlen);
        QTRY_VERIFY_WITH_TIMEOUT(press(u"Prompts"_qs), 15000);
        QString all;
        QTRY_VERIFY_WITH_TIMEOUT((all = allNames()).contains(u"\tForums & Communities"_qs), 10000);
        for (const QString &card : { u"Email"_qs, u"Personal Chat"_qs, u"Work Chat"_qs, u"Twitter / X"_qs,
                 u"LinkedIn"_qs, u"Notes"_qs, u"Tasks & Projects"_qs, u"Documentation"_qs, u"AI Prompts"_qs,
                 u"Code Editors"_qs, u"Forums & Communities"_qs }) {
            QVERIFY2(all.contains(u"push button\t"_qs + card + u'\n'), qPrintable(card + u" missing from:\n"_qs + all));
        }

        // A card opens the editor for its context.
        QVERIFY(press(u"Email"_qs, u"push button"_qs));
        QTRY_VERIFY_WITH_TIMEOUT(names().contains(u"text\tYour Custom Prompt"_qs), 10000);
    }

    // A prompt typed and saved in the editor is stored, and a restarted Tavlen shows it again.
    void savedPromptSurvivesARestart()
    {
        const QString prompt = u"Sign off with Cheers"_qs;
        m_tavlen = startTavlen();
        QVERIFY(m_tavlen);
        const QString window = TavlenBinary::waitForMainWindow(*m_tavlen);
        QVERIFY(!window.isEmpty());
        QVERIFY(DesktopTest::xdotool({ u"windowactivate"_qs, u"--sync"_qs, window }));
        QVERIFY(openEditor(u"Email"_qs));
        QVERIFY(actOnPromptBox(u"focus"_qs));
        QVERIFY(DesktopTest::xdotool({ u"key"_qs, u"ctrl+a"_qs, u"BackSpace"_qs }));
        QVERIFY(DesktopTest::xdotool({ u"type"_qs, u"--delay"_qs, u"20"_qs, prompt }));
        QString typed;
        QTRY_VERIFY_WITH_TIMEOUT(actOnPromptBox(u"text"_qs, &typed) && typed == prompt, 5000);
        QVERIFY(press(u"Save"_qs, u"push button"_qs));
        QTRY_VERIFY_WITH_TIMEOUT(!names().contains(u"text\tYour Custom Prompt"_qs), 5000);
        TavlenBinary::stop(*m_tavlen);

        m_tavlen = startTavlen();
        QVERIFY(m_tavlen);
        // The card reads as customised, and its editor holds the prompt.
        QVERIFY(openEditor(u"Email, Custom"_qs));
        QString shown;
        QVERIFY(actOnPromptBox(u"text"_qs, &shown));
        QCOMPARE(shown, prompt);
    }
};

TAVLEN_DESKTOP_TEST_MAIN(TestPromptsPageDesktop, QCoreApplication)

#include "tst_promptspagedesktop.moc"
