/*
 * Tests the onboarding demonstration: DemonstrationBox turns the recording, transcript and
 * processing reports of a dictation into one preview request, and OnboardingDemo sends that text
 * through a fake preview function and stores the results in UserOnboardingManager. init builds a
 * temporary INI store, the settings, the onboarding manager, the fake preview and the demo in that
 * order, each taking pointers to those before it, and cleanup tears them down in reverse. Further
 * tests cover the status label and word count helpers, the fixed fallback texts used on failure or
 * offline, that the newest request's results win, and that a request outlives its box.
 */
#include "core/settingsmanager.h"
#include "core/wordcount.h"
#include "fakes/fakeloginitemservice.h"
#include "fakes/fakepreview.h"
#include "onboarding/demonstrationbox.h"
#include "onboarding/onboardingdemo.h"
#include "onboarding/useronboardingmanager.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using Results = Demonstration::Results;

class TestDemonstration : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // One INI store shared by the settings and the onboarding manager, so both read and write the
    // same file in the temporary folder.
    std::unique_ptr<QSettings> m_store;
    FakeLoginItemService m_loginItems;
    std::unique_ptr<SettingsManager> m_settings;
    std::unique_ptr<UserOnboardingManager> m_onboarding;
    // The fake records each sent text and its count, and can be given results, a delay,
    // per-request delays or a failure before requests go out.
    std::unique_ptr<FakePreview> m_preview;
    std::unique_ptr<OnboardingDemo> m_demo;

    // Waits until the onboarding state has left loading.
    bool waitForResults()
    {
        // qWaitFor returns false after 3 seconds if loading never ends, so every caller wraps it
        // in QVERIFY.
        return QTest::qWaitFor(
            [this] {
                return !m_onboarding->isLoadingResults();
            },
            3000);
    }

    static Results someResults()
    {
        // Two contexts only, so a result that came from the fake can be told apart from the
        // seven-entry fallback set.
        return { { AppContext::slack, u"from the backend"_qs }, { AppContext::task, u"a task"_qs } };
    }

    // One dictation as the controller and the overlay report it.
    static void dictate(DemonstrationBox &box, const QString &text)
    {
        // The order of a real dictation: a partial transcript of 4 characters, the full text,
        // recording off, processing on, the final text again, processing off.
        box.handleRecordingChange(true);
        box.handleTranscriptChange(text.left(4));
        box.handleTranscriptChange(text);
        box.handleRecordingChange(false);
        box.handleProcessingChange(true);
        // The final transcript here equals what the box already shows.
        box.handleTranscriptChange(text);
        box.handleProcessingChange(false);
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_store = std::make_unique<QSettings>(m_dir->filePath(u"Tavlen.ini"_qs), QSettings::IniFormat);
        m_settings = std::make_unique<SettingsManager>(m_store.get(), &m_loginItems);
        m_onboarding = std::make_unique<UserOnboardingManager>(m_store.get(), m_settings.get());
        m_preview = std::make_unique<FakePreview>();
        // The results are set before the demo gets the fake's function, turned into the map form
        // the fake returns and compared later in the Results form.
        m_preview->results = UserOnboardingManager::contextResultsToMap(someResults());
        m_demo = std::make_unique<OnboardingDemo>(m_onboarding.get(), m_settings.get(), m_preview->function());
    }
    void cleanup()
    {
        m_demo.reset();
        // Let requests in flight finish before their fake goes.
        QTest::qWait(100);
        m_preview.reset();
        // The onboarding manager goes before the settings it was built with, and the store goes
        // after both.
        m_onboarding.reset();
        m_settings.reset();
        m_store.reset();
        m_dir.reset();
    }

    void status_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<bool>("processing");
        QTest::addColumn<bool>("hasText");
        QTest::addColumn<QString>("label");
        // The rows give the priority: listening over processing, processing over text, and "Test
        // dictation:" only when there is nothing at all.
        QTest::newRow("listening wins over all") << true << true << true << u"Listening..."_qs;
        QTest::newRow("processing wins over text") << false << true << true << u"Enhancing..."_qs;
        QTest::newRow("empty") << false << false << false << u"Test dictation:"_qs;
        QTest::newRow("text") << false << false << true << u"Your message:"_qs;
    }
    void status()
    {
        QFETCH(bool, listening);
        QFETCH(bool, processing);
        QFETCH(bool, hasText);
        QFETCH(QString, label);
        QCOMPARE(Demonstration::statusLabel(Demonstration::status(listening, processing, hasText)), label);
    }

    void wordCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("shown");
        QTest::newRow("double space") << u"two  words"_qs << 2 << u"2 words"_qs;
        // Only spaces separate words: "two\nwords" counts as 1.
        QTest::newRow("line feed does not separate") << u"two\nwords"_qs << 1 << u"1 word"_qs;
        QTest::newRow("tab does not separate") << u"two\twords"_qs << 1 << u"1 word"_qs;
        QTest::newRow("only spaces") << u"   "_qs << 0 << u"0 words"_qs;
        QTest::newRow("four") << u"one two three four"_qs << 4 << u"4 words"_qs;
        QTest::newRow("five") << u" one two three four five "_qs << 5 << u"5 words"_qs;
        // 1200 copies of "w " give 1200 words despite the trailing space, shown without a
        // thousands separator.
        QTest::newRow("thousands without grouping") << QString(u"w "_qs).repeated(1200) << 1200 << u"1200 words"_qs;
    }
    void wordCount()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, shown);
        QCOMPARE(::wordCount(text), qint64(count));
        QCOMPARE(Demonstration::wordCountText(count), shown);
        // With the counts 0, 1, 2, 4, 5 and 1200 in the rows, this pins the recommended count at
        // exactly 5: 4 is below it and 5 meets it.
        QCOMPARE(count >= Demonstration::recommendedWordCount, count >= 5);
    }

    // However the triggers of a dictation fall, one request goes out, with the final text.
    void oneRequestPerDictation_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("full dictation") << u"full"_qs;
        QTest::newRow("final text equals the box") << u"same"_qs;
        QTest::newRow("warning without insertion") << u"noinsert"_qs;
        QTest::newRow("typed text, then processing elsewhere") << u"typed"_qs;
    }
    void oneRequestPerDictation()
    {
        QFETCH(QString, scenario);
        DemonstrationBox box;
        box.setDemo(m_demo.get());
        const QString text = u"I need to schedule a meeting tomorrow"_qs;
        if (scenario == u"full") {
            dictate(box, text);
        } else if (scenario == u"same") {
            box.handleRecordingChange(true);
            box.handleTranscriptChange(text);
            box.handleRecordingChange(false);
            box.handleProcessingChange(true);
            box.handleTranscriptChange(text); // unchanged: nothing through this path
            box.handleProcessingChange(false);
        } else if (scenario == u"noinsert") {
            box.handleRecordingChange(true);
            box.handleTranscriptChange(text);
            box.handleRecordingChange(false);
            box.handleProcessingChange(true);
            box.handleProcessingChange(false);
        } else {
            box.setDisplayText(text);
            // Waiting past the generate delay shows that typed text alone starts no timed request.
            QTest::qWait(DemonstrationBox::generateDelayMs + 100);
            QCOMPARE(m_preview->count(), 0); // typing alone sends nothing
            box.handleProcessingChange(true);
            box.handleProcessingChange(false);
        }
        QVERIFY(QTest::qWaitFor(
            [this] {
                return m_preview->count() > 0;
            },
            2000));
        // Waiting past the generate delay again would catch a second, late request for the same
        // dictation.
        QTest::qWait(DemonstrationBox::generateDelayMs + 200);
        QCOMPARE(m_preview->texts, QStringList { text });
        QVERIFY(waitForResults());
        QCOMPARE(m_onboarding->contextResults(), someResults());
        QVERIFY(box.hasGeneratedResults());

        // Editing afterwards sends nothing; a new recording resets the guard.
        box.setDisplayText(text + u" edited"_qs);
        box.handleProcessingChange(false);
        QTest::qWait(DemonstrationBox::generateDelayMs + 100);
        QCOMPARE(m_preview->count(), 1);
        // A new dictation starts with a recording, which clears the guard, so a second request
        // goes out with the new text.
        dictate(box, u"second dictation"_qs);
        QVERIFY(QTest::qWaitFor(
            [this] {
                return m_preview->count() == 2;
            },
            2000));
        QCOMPARE(m_preview->texts.last(), u"second dictation"_qs);
    }

    void emptyTranscriptChangesNothing()
    {
        DemonstrationBox box;
        box.setDemo(m_demo.get());
        box.setDisplayText(u"kept"_qs);
        // A null transcript leaves the box text as it was and sends nothing.
        box.handleTranscriptChange(QString());
        QCOMPARE(box.displayText(), u"kept"_qs);
        QTest::qWait(DemonstrationBox::generateDelayMs + 100);
        QCOMPARE(m_preview->count(), 0);
    }

    void clearDuringLoadingStillDelivers()
    {
        // The 300 ms delay keeps the request in flight while the box is cleared.
        m_preview->delayMs = 300;
        DemonstrationBox box;
        box.setDemo(m_demo.get());
        dictate(box, u"hello there"_qs);
        QVERIFY(QTest::qWaitFor(
            [this] {
                return m_onboarding->isLoadingResults();
            },
            2000));
        // Clearing empties the box and its results flag, but the request already sent still
        // delivers to the onboarding state.
        box.clearText();
        QVERIFY(!box.hasGeneratedResults());
        QVERIFY(box.displayText().isEmpty());
        QVERIFY(waitForResults());
        QCOMPARE(m_onboarding->contextResults(), someResults());
    }

    // Failure and offline mode both end in the view's own fallback set; offline sends nothing.
    void fallbacks_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::addColumn<bool>("example");
        QTest::newRow("failure, dictation") << false << false;
        QTest::newRow("failure, example") << false << true;
        QTest::newRow("offline, dictation") << true << false;
        QTest::newRow("offline, example") << true << true;
    }
    void fallbacks()
    {
        QFETCH(bool, offline);
        QFETCH(bool, example);
        // The fake fails every request; offline mode is set before the preview is asked for.
        m_preview->fail = true;
        m_settings->setOfflineModeEnabled(offline);
        if (example) {
            m_demo->previewExample();
        } else {
            m_demo->previewDictation(u"my own words"_qs);
        }
        QVERIFY(waitForResults());
        // Offline mode sends no request at all and goes straight to the fallback set.
        QCOMPARE(m_preview->count(), offline ? 0 : 1);
        // The texts as written, not the code's own tables: a changed character shows here.
        const Results exampleTexts {
            { AppContext::email,
                u"Subject: Meeting Request\n\nI would like to schedule a meeting for tomorrow. Please share your "
                u"availability."_qs },
            { AppContext::slack, u"Hey team! Can we sync tomorrow? Let me know what time works for everyone."_qs },
            { AppContext::whatsapp, u"Hey! Can we meet tomorrow? Lmk what time works 📅"_qs },
            { AppContext::linkedin_post,
                u"Collaboration is key to success.\n\nLooking to connect and schedule productive meetings.\n\nWhat's "
                u"your approach to team coordination?"_qs },
            { AppContext::tweet,
                u"Need to sync with the team tomorrow. Time for some productive collaboration! 🤝"_qs },
            { AppContext::note,
                u"Meeting Request:\n- Schedule for tomorrow\n- Need to confirm time with participants"_qs },
            { AppContext::task, u"Schedule team meeting for tomorrow - confirm availability"_qs },
        };
        const Results dictationTexts {
            { AppContext::email,
                u"Subject: Meeting Request\n\nI would like to schedule a meeting for tomorrow. Please let me know your "
                u"availability at your earliest convenience."_qs },
            { AppContext::slack, u"Hey team! Wanna sync tomorrow? Let me know if you're free!"_qs },
            { AppContext::whatsapp, u"Hey! Let's meet tomorrow? Lmk if you're free 📅"_qs },
            { AppContext::linkedin_post,
                u"Collaboration drives success.\n\nLooking to schedule productive meetings with great people.\n\nHow "
                u"do you approach team coordination?"_qs },
            { AppContext::tweet, u"Scheduling meetings tomorrow. Time to collaborate and make things happen! 🤝"_qs },
            { AppContext::note,
                u"Meeting Request:\n- Schedule for tomorrow\n- Need to confirm participant availability"_qs },
            { AppContext::task, u"Schedule meeting for tomorrow - confirm availability and send invites"_qs },
        };
        const Results results = m_onboarding->contextResults();
        const Results &expected = example ? exampleTexts : dictationTexts;
        // All seven contexts are filled, not only those the fake would have returned.
        QCOMPARE(results.size(), 7);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            QCOMPARE(results.value(it.key()), it.value());
        }
    }

    void exampleSendsTheSentenceUnchanged()
    {
        m_demo->previewExample();
        // Two example previews send two requests with the same sentence; repeated text is not
        // merged into one.
        m_demo->previewExample();
        QVERIFY(waitForResults());
        QCOMPARE(m_preview->texts, QStringList(2, u"I need to schedule a meeting tomorrow"_qs));
    }

    // A slow stale request never replaces the newer results.
    void newestRequestWins()
    {
        // The first request takes 400 ms and the second 20 ms, so the older request answers last.
        m_preview->delays = { 400, 20 };
        m_demo->previewDictation(u"first"_qs);
        // The results change before the second request, so "newer" can only come from it.
        m_preview->results = { { u"email"_qs, u"newer"_qs } };
        m_demo->previewExample();
        QVERIFY(waitForResults());
        QCOMPARE(m_onboarding->contextResults().value(AppContext::email), u"newer"_qs);
        // 600 ms is past the first request's 400 ms delay, so its stale answer has arrived and
        // been dropped by now.
        QTest::qWait(600);
        QCOMPARE(m_onboarding->contextResults().value(AppContext::email), u"newer"_qs);
        QVERIFY(!m_onboarding->isLoadingResults());
    }

    // A request outlives the box that started it and still reaches the onboarding state.
    void resultsOutliveTheBox()
    {
        // The 200 ms delay keeps the request running after the box is destroyed at the end of the
        // block.
        m_preview->delayMs = 200;
        {
            DemonstrationBox box;
            box.setDemo(m_demo.get());
            box.setDisplayText(u"gone soon"_qs);
            box.generateResults();
        }
        // Loading is already under way when the box goes, and the results still arrive afterwards.
        QVERIFY(m_onboarding->isLoadingResults());
        QVERIFY(waitForResults());
        QCOMPARE(m_onboarding->contextResults(), someResults());
    }
};

QTEST_GUILESS_MAIN(TestDemonstration)
#include "tst_demonstration.moc"
