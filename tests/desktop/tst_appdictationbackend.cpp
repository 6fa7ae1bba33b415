// Whole dictations through the real tavlen binary with the rewrite on: a guest account on the
// Firebase Authentication emulator, a local backend that refuses or stalls the rewrite, a GTK3
// field with the focus, a sentence into the virtual microphone and PocketSphinx. The words the
// user spoke reach the field when the backend asks for an update, and when a logout (SIGTERM)
// comes while the rewrite stalls, also into a slow Qt Quick field beside a clipboard manager;
// a late rewrite reaches the window the dictation began in.
#include "accountstore.h"
#include "clipboardpeer.h"
#include "localhttpserver.h"
#include "tavlenprofile.h"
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
    enum class Backend { forceUpdateStatus, forceUpdateReply, stalls, answersLate };
    Q_ENUM(Backend)

private:
    LocalHttpServer m_backend;
    Backend m_mode = Backend::stalls;
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<RunningTavlen> m_tavlen;

    // A user who dictates with the rewrite on, past onboarding and permissions.
    void prepareSettings()
    {
        TavlenProfile profile(m_config->path());
        profile.settings().setOfflineModeEnabled(false);
        profile.setRecordingMode(RecordingMode::manualStop);
        profile.skipFirstRun();
        QVERIFY(profile.save());
    }

    // Starts the binary with a guest account and dictates the weekly report sentence into a
    // fresh field (GTK3 unless told); returns once the rewrite request has reached the backend.
    void dictateUntilTheRewriteIsAsked(std::unique_ptr<TextTarget> &target, const QString &title,
        const QStringList &targetOptions = {}, TextTarget::Kind kind = TextTarget::Kind::GtkEntry)
    {
        AccountStore::deleteAllAccounts();
        AccountStore::deleteSecret();
        m_config = std::make_unique<QTemporaryDir>();
        QVERIFY(m_config->isValid());
        prepareSettings();
        QProcessEnvironment env = TavlenBinary::environment(m_config->path());
        env.insert(u"FIREBASE_AUTH_EMULATOR_HOST"_qs, qEnvironmentVariable("FIREBASE_AUTH_EMULATOR_HOST"));
        env.insert(u"TAVLEN_BACKEND_URL"_qs, m_backend.url().toString());
        m_tavlen = std::make_unique<RunningTavlen>(env);
        QVERIFY2(!m_tavlen->waitForMainWindow().isEmpty(), "tavlen showed no window");
        // The guest account is made in the background at start: the rewrite needs its token.
        QVERIFY2(DesktopTest::waitFor(
                     [] {
                         return !AccountStore::accounts().isEmpty();
                     },
                     20000),
            "no guest account");

        target = std::make_unique<TextTarget>(kind, title, 0, targetOptions);
        QVERIFY2(target->focusField(), qPrintable(target->errors()));

        QVERIFY2(m_tavlen->pressShortcutShowsOverlay(), "no overlay after the shortcut");
        QTest::qWait(300); // the capture reaches its active state
        QVERIFY(DesktopTest::playSpeech(u"report.wav"_qs));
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
        QCOMPARE(DesktopTest::requireDictationPeers(), 0);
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
            case Backend::answersLate:
                reply.body = QJsonDocument(QJsonObject { { u"enhancedText"_qs, u"Rewritten late"_qs } }).toJson();
                reply.delayMs = 3000;
                break;
            }
            return reply;
        });
        QVERIFY(m_backend.listen());
    }

    void cleanup()
    {
        if (m_tavlen) {
            m_tavlen->stop();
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
            qPrintable(u"nothing inserted; tavlen shows:\n"_qs + m_tavlen->names()));
        QVERIFY2(keyWords(target->text()) >= 2, qPrintable(target->text()));
        QVERIFY2(!target->text().contains(u"Rewritten"_qs), qPrintable(target->text()));
        QString names;
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         names = m_tavlen->names();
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
        m_tavlen->process().terminate();
        QVERIFY2(m_tavlen->process().waitForFinished(10000), "tavlen did not end after SIGTERM");
        const qint64 elapsed = clock.elapsed();
        qInfo() << "tavlen ended" << elapsed << "ms after SIGTERM";
        QCOMPARE(m_tavlen->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_tavlen->process().exitCode(), 0);
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         return keyWords(target->text()) >= 2;
                     },
                     3000),
            qPrintable(u"the field holds \""_qs + target->text() + u"\""_qs));
        // The quit waits about 2 s at most; the rest is the sanitizer build's own exit.
        QVERIFY2(elapsed < 6000, qPrintable(QString::number(elapsed)));
    }

    // A logout while the rewrite stalls, into a field that only takes a paste (Qt Quick) and answers
    // Control+V 800 ms late, with a clipboard manager that keeps each content: the quit gives the
    // rewrite up and pastes the words as spoken, and its wait for the paste runs out before the
    // field asks. The field then pastes what the manager kept from Tavlen's clipboard: the words,
    // never the user's clipboard from before.
    // A field that asks at once gets the words during the quit and the user's clipboard comes
    // back: the manager keeps that before Tavlen ends (Tavlen ended first, and the manager's
    // newest copy was the dictation).
    // A manager on a busy machine may copy the user's clipboard put back late (its third copy:
    // the user's at the start, the dictation, the user's again): Tavlen serves it until then.
    void logoutDuringASlowPasteKeepsTheWords_data()
    {
        QTest::addColumn<int>("keeperDelayMs");
        QTest::addColumn<QStringList>("keeperOptions");
        QTest::addColumn<int>("pasteDelayMs");
        QTest::newRow("a manager that keeps each content at once") << 0 << QStringList() << 800;
        QTest::newRow("a manager that keeps each content after 50 ms") << 50 << QStringList() << 800;
        QTest::newRow("the field pastes at once, a manager keeps each content after 50 ms: the user's clipboard kept")
            << 50 << QStringList() << 0;
        QTest::newRow("the field pastes at once, a busy manager copies the user's clipboard put back 800 ms late: "
                      "the user's clipboard kept")
            << 50 << QStringList { u"--slow-copy"_qs, u"3"_qs, u"800"_qs } << 0;
    }
    void logoutDuringASlowPasteKeepsTheWords()
    {
        QFETCH(int, keeperDelayMs);
        QFETCH(QStringList, keeperOptions);
        QFETCH(int, pasteDelayMs);
        const QByteArray userClipboard = "USER-CLIP-MARKER";
        m_mode = Backend::stalls;
        ClipboardPeer keeper(QStringList { u"keeper"_qs, QString::number(keeperDelayMs) } + keeperOptions);
        QVERIFY(keeper.waitFor("ready"));
        ClipboardPeer user({ u"own-text"_qs, QString::fromLatin1(userClipboard) });
        QVERIFY(user.waitFor("ready"));
        QVERIFY(keeper.waitFor("kept"));
        QCOMPARE(keeper.value("kept"), '"' + userClipboard + '"');

        std::unique_ptr<TextTarget> target;
        dictateUntilTheRewriteIsAsked(target, u"Tavlen slow paste at logout"_qs,
            { u"--paste-delay"_qs, QString::number(pasteDelayMs) }, TextTarget::Kind::QtQuick);
        if (QTest::currentTestFailed()) {
            return;
        }
        // As a logout comes: the rewrite has stalled for a while.
        QTest::qWait(1500);
        QVERIFY2(target->text().isEmpty(), qPrintable(target->text()));
        m_tavlen->process().terminate();
        QVERIFY2(m_tavlen->process().waitForFinished(10000), "tavlen did not end after SIGTERM");
        QCOMPARE(m_tavlen->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_tavlen->process().exitCode(), 0);
        const bool landed = DesktopTest::waitFor(
            [&] {
                return !target->text().isEmpty();
            },
            5000);
        const QString texts = target->texts().join(u'|');
        QVERIFY2(!texts.contains(QString::fromLatin1(userClipboard)), qPrintable(u"the field got "_qs + texts));
        QVERIFY2(landed, "nothing reached the field");
        QVERIFY2(keyWords(target->text()) >= 2, qPrintable(target->text()));
        if (pasteDelayMs == 0) {
            // Once it ended, Tavlen serves nothing more: what the keeper holds now stays.
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             return keeper.values("kept").last() == '"' + userClipboard + '"';
                         },
                         5000),
                qPrintable(u"the keeper kept "_qs + QString::fromUtf8(keeper.values("kept").join(" then "))));
            QCOMPARE(ClipboardPeer::dump().value("text"), '"' + userClipboard + '"');
        }
    }

    // The user moves to another window of the same program (a second document) and clicks into
    // its field while the rewrite is on its way: the words go to the window the dictation began
    // in, the other window's field stays empty.
    void lateRewriteGoesToTheDictationsWindow()
    {
        m_mode = Backend::answersLate;
        const QString secondTitle = u"Tavlen second document"_qs;
        std::unique_ptr<TextTarget> target;
        dictateUntilTheRewriteIsAsked(target, u"Tavlen first document"_qs, { u"--second-window"_qs, secondTitle });
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(target->focusField(target->windowTitled(secondTitle)));
        QVERIFY2(target->text().isEmpty(), "the rewrite came before the switch");
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         return target->text().startsWith(u"Rewritten late"_qs);
                     },
                     20000),
            qPrintable(u"the first window holds \""_qs + target->text() + u"\", the second \""_qs
                + target->secondTexts().join(u'|') + u"\""_qs));
        QTest::qWait(300);
        QVERIFY2(target->secondTexts().isEmpty(), qPrintable(target->secondTexts().join(u'|')));
    }
};

TAVLEN_DESKTOP_TEST_MAIN(TestAppDictationBackend, QGuiApplication)
#include "tst_appdictationbackend.moc"
