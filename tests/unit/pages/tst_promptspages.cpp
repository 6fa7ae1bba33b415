// The custom prompts page model, the prompt editor's test run against a real local HTTP server
// playing the backend, and the AI and models page's percentage.
#include "core/settingsmanager.h"
#include "fakes/fakeidentityservice.h"
#include "fakes/fakeloginitemservice.h"
#include "localhttpserver.h"
#include "pages/aimodelspage.h"
#include "pages/prompteditormodel.h"
#include "pages/promptspagemodel.h"
#include "text/textprocessor.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using Code = AIProcessingError::Code;

// init gives every test fresh settings, a fake identity with an anonymous user, a local HTTP
// server and a TextProcessor pointed at that server; cleanup tears them down so each test starts
// alike.
class TestPromptsPages : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Held in a unique_ptr so init can rebuild it for each test over the same file in the shared
    // temporary directory.
    std::unique_ptr<QSettings> m_store;
    FakeLoginItemService m_loginItems;
    std::unique_ptr<SettingsManager> m_settings;
    FakeIdentityService m_identity;
    std::unique_ptr<LocalHttpServer> m_backend;
    // The processor is built from m_identity and the settings manager, so it must be destroyed
    // before the settings manager, which cleanup does by resetting it first.
    std::unique_ptr<TextProcessor> m_processor;

    // Installs a handler that gives every request the same status, body and delay until it is
    // replaced. The lambda captures by value, so the values outlive this call; a delay holds the
    // reply back, as the late-reply tests do with 300 ms.
    void answer(int status, const QByteArray &body, int delayMs = 0)
    {
        m_backend->setHandler([=](const LocalHttpServer::Request &) {
            LocalHttpServer::Reply reply;
            reply.status = status;
            reply.body = body;
            reply.delayMs = delayMs;
            return reply;
        });
    }

private Q_SLOTS:
    void init()
    {
        m_store = std::make_unique<QSettings>(m_dir.filePath(u"settings.ini"_qs), QSettings::IniFormat);
        // m_dir lives as long as the test object, so the ini file survives between tests; clear()
        // removes what the previous test stored.
        m_store->clear();
        m_settings = std::make_unique<SettingsManager>(m_store.get(), &m_loginItems);
        IdentityUser user;
        user.uid = u"alice"_qs;
        user.isAnonymous = true;
        m_identity.setUser(user);
        m_backend = std::make_unique<LocalHttpServer>();
        // listen() must succeed before url() is read; a failure stops the test inside init.
        QVERIFY(m_backend->listen());
        m_processor = std::make_unique<TextProcessor>(&m_identity, m_settings.get());
        m_processor->setBaseUrl(m_backend->url());
    }
    // Resets run in dependency order: the processor before the server and settings manager it
    // uses, and the QSettings last because the settings manager was given a pointer to it.
    void cleanup()
    {
        m_processor.reset();
        m_backend.reset();
        m_settings.reset();
        m_store.reset();
    }

    // Only forums, the last declared context, has a stored prompt, yet all 11 cards must come in
    // the fixed declared order, so the order is not taken from what is stored.
    void cardsInDeclaredOrderWhateverIsStored()
    {
        m_settings->setCustomPrompt(u"forums"_qs, u"Short."_qs);
        PromptsPageModel model(m_settings.get());
        QCOMPARE(model.rowCount(), 11);
        QStringList ids;
        for (int row = 0; row < model.rowCount(); ++row) {
            ids << model.index(row).data(PromptsPageModel::ContextIdRole).toString();
        }
        QCOMPARE(ids,
            (QStringList { u"email"_qs, u"chat"_qs, u"pro_chat"_qs, u"tweet"_qs, u"linkedin"_qs, u"note"_qs,
                u"pro_note"_qs, u"structured_note"_qs, u"prompt"_qs, u"code"_qs, u"forums"_qs }));
        QVERIFY(model.index(10).data(PromptsPageModel::HasCustomPromptRole).toBool());
        QVERIFY(!model.index(0).data(PromptsPageModel::HasCustomPromptRole).toBool());
        // The first card, email, has no hidden logos to count.
        QCOMPARE(model.index(0).data(PromptsPageModel::HiddenLogoCountRole).toInt(), 0);
    }

    // A prompt stored with false is disabled, yet the card still counts it as custom and
    // promptText returns its text; saving that same text back through savePrompt must turn
    // isEnabled on.
    void aDisabledPromptCountsAsCustomAndSavingEnablesIt()
    {
        m_settings->setCustomPrompt(u"chat"_qs, u"Keep it casual."_qs, false);
        PromptsPageModel model(m_settings.get());
        // Row 1 is chat in the declared order.
        QVERIFY(model.index(1).data(PromptsPageModel::HasCustomPromptRole).toBool());
        QCOMPARE(model.promptText(u"chat"_qs), u"Keep it casual."_qs);

        model.savePrompt(u"chat"_qs, model.promptText(u"chat"_qs));
        QVERIFY(m_settings->customPrompts().value(u"chat"_qs).isEnabled);
    }

    void savedTextIsKeptUntrimmedAndCardsFollowTheStore()
    {
        PromptsPageModel model(m_settings.get());
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // The text keeps its leading spaces and trailing newline in the store, and the save must
        // emit dataChanged so the email card updates.
        model.savePrompt(u"email"_qs, u"  Sign off with Best,\n"_qs);
        QCOMPARE(m_settings->customPrompts().value(u"email"_qs).customPrompt, u"  Sign off with Best,\n"_qs);
        QVERIFY(!changed.isEmpty());
        QVERIFY(model.index(0).data(PromptsPageModel::HasCustomPromptRole).toBool());

        model.resetPrompt(u"email"_qs);
        QVERIFY(!model.index(0).data(PromptsPageModel::HasCustomPromptRole).toBool());
        // Resetting a context without a prompt removes nothing else.
        model.savePrompt(u"tweet"_qs, u"Punchy."_qs);
        // Resetting email again, when only tweet has a prompt, must leave tweet's prompt in place,
        // so the stored count stays at one.
        model.resetPrompt(u"email"_qs);
        QCOMPARE(m_settings->customPrompts().size(), 1);
        // An unknown context is never stored.
        model.savePrompt(u"nonsense"_qs, u"x"_qs);
        QCOMPARE(m_settings->customPrompts().size(), 1);
    }

    // Cards show at most visibleLogoCount logos and a count label for the rest. With six logos,
    // logoList keeps five and hiddenLogoCount gives one; with five or fewer nothing is hidden.
    void logosBeyondFiveShowAsACount_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("hidden");
        QTest::newRow("five: no count label") << 5 << 5 << 0;
        QTest::newRow("six: +1") << 6 << 5 << 1;
        QTest::newRow("one") << 1 << 1 << 0;
    }
    void logosBeyondFiveShowAsACount()
    {
        QFETCH(int, total);
        QFETCH(int, shown);
        QFETCH(int, hidden);
        QList<AppLogo> logos;
        for (int i = 0; i < total; ++i) {
            logos << AppLogo { u"App %1"_qs.arg(i), QString(), u"app"_qs, u"#112233"_qs };
        }
        QCOMPARE(PromptsPageModel::logoList(logos, PromptsPageModel::visibleLogoCount).size(), shown);
        QCOMPARE(PromptsPageModel::hiddenLogoCount(logos.size()), hidden);
    }

    // testErrorMessage turns an error code and server message into the editor's text: timeout and
    // rate limit get fixed texts, a server error shows its own message verbatim, and each other
    // code listed falls back to the generic text.
    void failedTestMessages_data()
    {
        QTest::addColumn<Code>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        const QString generic = u"Something went wrong. Please try again."_qs;
        QTest::newRow("time-out") << Code::networkTimeout << QString() << u"Network timeout. Check your connection."_qs;
        QTest::newRow("rate limit") << Code::rateLimited << QString()
                                    << u"Too many requests. Please wait a moment and try again."_qs;
        QTest::newRow("server error: its message") << Code::serverError << u"HTTP 500: boom"_qs << u"HTTP 500: boom"_qs;
        QTest::newRow("invalid response") << Code::invalidResponse << QString() << generic;
        QTest::newRow("no token") << Code::noAPIKey << QString() << generic;
        QTest::newRow("no valid target") << Code::noValidTarget << QString() << generic;
        QTest::newRow("update required") << Code::forceUpdateRequired << QString() << generic;
    }
    void failedTestMessages()
    {
        QFETCH(Code, code);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(PromptEditorModel::testErrorMessage(code, message), shown);
    }

    // Through the real enhancement client: what the editor holds after each kind of reply.
    void testRunAgainstTheBackend_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("error");
        QTest::newRow("rewritten") << 200 << QByteArray(R"({"enhancedText":"Hello, team."})") << u"Hello, team."_qs
                                   << QString();
        QTest::newRow("empty rewrite: nothing shown")
            << 200 << QByteArray(R"({"enhancedText":""})") << QString() << QString();
        QTest::newRow("429") << 429 << QByteArray("{}") << QString()
                             << u"Too many requests. Please wait a moment and try again."_qs;
        QTest::newRow("HTML error page verbatim") << 502 << QByteArray("<html><img src=http://x/y.png></html>")
                                                  << QString() << u"HTTP 502: <html><img src=http://x/y.png></html>"_qs;
    }
    void testRunAgainstTheBackend()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, result);
        QFETCH(QString, error);
        // The reply is set before the editor exists, so the server answers the first request with
        // it.
        answer(status, body);
        PromptEditorModel editor(m_processor.get());
        // canRun needs non-whitespace content in both the sample and the prompt; a sample of
        // spaces and a newline, or a prompt of whitespace, is refused.
        QVERIFY(!editor.canRun(u"  \n"_qs, u"Be brief."_qs));
        QVERIFY(!editor.canRun(u"hello"_qs, u" \n\t"_qs));
        QVERIFY(editor.canRun(u"hello"_qs, u"Be brief."_qs));

        editor.runTest(u"  hello team \n"_qs, u"pro_chat"_qs, u" Be brief. "_qs);
        // runTest returns before the reply arrives: loading is true at once, and canRun is false
        // while the run is pending, which blocks a second run.
        QVERIFY(editor.isLoadingPreview());
        QVERIFY(!editor.canRun(u"hello"_qs, u"Be brief."_qs));
        // QTRY_VERIFY spins the event loop until loading ends or its default timeout runs out.
        QTRY_VERIFY(!editor.isLoadingPreview());
        QCOMPARE(editor.previewResult(), result);
        QCOMPARE(editor.previewError(), error);
        QCOMPARE(editor.hasPreviewError(), !error.isEmpty());
        // showPreview follows the absence of an error, even in the empty-rewrite row where there
        // is no result to show.
        QCOMPARE(editor.showPreview(), error.isEmpty());
        // The sample goes as typed; the prompt being edited goes trimmed, as the enhancement client
        // sends every prompt; the context's id goes with them.
        const QJsonObject sent = QJsonDocument::fromJson(m_backend->requests().constLast().body).object();
        // Comparing whole JSON objects means any extra or missing field in the request body fails
        // the row; the token must be the one expected for the uid set in init.
        const QJsonObject expected { { u"text"_qs, u"  hello team \n"_qs }, { u"appType"_qs, u"pro_chat"_qs },
            { u"customPrompt"_qs, u"Be brief."_qs }, { u"token"_qs, u"token-of-alice"_qs } };
        QCOMPARE(sent, expected);
    }

    // A new run must clear the old result before its own reply comes back, and it must not show an
    // error from that reply until it lands.
    void aNewRunClearsTheOldResult()
    {
        answer(200, R"({"enhancedText":"First."})");
        PromptEditorModel editor(m_processor.get());
        editor.runTest(u"a"_qs, u"note"_qs, u"p"_qs);
        QTRY_COMPARE(editor.previewResult(), u"First."_qs);

        // The 300 ms delay keeps the 500 reply pending long enough for the checks made right after
        // runTest.
        answer(500, "down", 300);
        editor.runTest(u"a"_qs, u"note"_qs, u"p"_qs);
        QCOMPARE(editor.previewResult(), QString());
        QVERIFY(!editor.showPreview());
        QVERIFY(!editor.hasPreviewError());
        QTRY_VERIFY(editor.hasPreviewError());
        QVERIFY(!editor.showPreview());
    }

    // ASan reports a use after free here if a late reply reaches the closed editor.
    void anEditorClosedMidRunGetsNothing()
    {
        // The reply is delayed 300 ms, so the editor can be destroyed after the server has the
        // request but before the answer comes back.
        answer(200, R"({"enhancedText":"Late."})", 300);
        auto editor = std::make_unique<PromptEditorModel>(m_processor.get());
        editor->runTest(u"a"_qs, u"note"_qs, u"p"_qs);
        // Waiting until the server has logged the request makes the destruction fall mid-run
        // rather than before anything is sent.
        QTRY_COMPARE(m_backend->requests().size(), 1);
        editor.reset();
        // qWait keeps the event loop running past the 300 ms delay, so the late reply is delivered
        // while no editor exists.
        QTest::qWait(600);
        // The run must leave no custom prompt stored; the main check is that the late reply
        // reaches no freed editor.
        QVERIFY(m_settings->customPrompts().isEmpty());
    }

    // percentText truncates progress times 100 toward zero: 0.947 gives 94%, and 0.999 gives 99%.
    // In binary, 0.29 times 100 is 28.999..., and 0.57 times 100 is 56.999..., so those rows show
    // that a plain truncation of the product would show one less than expected. NaN gives 0%.
    void percentNeverRoundsUp_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("shown");
        QTest::newRow("zero") << 0.0 << u"0%"_qs;
        QTest::newRow("0.947 truncates") << 0.947 << u"94%"_qs;
        QTest::newRow("0.29 is 29, not 28") << 0.29 << u"29%"_qs;
        QTest::newRow("0.57 is 57, not 56") << 0.57 << u"57%"_qs;
        QTest::newRow("0.999 truncates") << 0.999 << u"99%"_qs;
        QTest::newRow("done") << 1.0 << u"100%"_qs;
        QTest::newRow("not a number") << qQNaN() << u"0%"_qs;
    }
    void percentNeverRoundsUp()
    {
        QFETCH(double, progress);
        QFETCH(QString, shown);
        QCOMPARE(AIModelsPage::percentText(progress), shown);
    }

    // Progress moves in steps of 0.002: every step shows its own whole percent, never one less.
    void percentOfEveryDownloadStep()
    {
        // Adding 0.002 five hundred times builds up floating-point error, so progress drifts off
        // each exact value; step / 5 is integer division, so step 7, about 0.014, must show 1%,
        // and step 500, about 1.0, must show 100%.
        double progress = 0;
        for (int step = 0; step <= 500; ++step, progress += 0.002) {
            QCOMPARE(AIModelsPage::percentText(progress), QString::number(step / 5) + u'%');
        }
    }
};

// The HTTP replies arrive through the core event loop that the QTRY macros and qWait spin, so no
// GUI application is needed.
QTEST_GUILESS_MAIN(TestPromptsPages)

#include "tst_promptspages.moc"
