// The comparison game: its scoring tables, and its flow against the real engine manager and
// dictation controller over fake engines: events and their figures, the hand-over between the
// players, the transcript after the final text, double presses, the shortcut dictation, and the
// recording that ends with the page.
#include "../dictation/fakedictationengine.h"
#include "core/analyticsmanager.h"
#include "core/settingsmanager.h"
#include "core/shortcutname.h"
#include "core/wordcount.h"
#include "dictation/engines/dictationmanager.h"
#include "dictation/insertion/accessibilitymanager.h"
#include "dictation/modeldownloadmanager.h"
#include "dictation/overlay/overlaymanager.h"
#include "dictation/session/audiomanager.h"
#include "dictation/whispermodeldownloadmanager.h"
#include "fakes/dictationservices.h"
#include "fakes/fakeaccessibilityservice.h"
#include "fakes/fakeanalyticsclient.h"
#include "fakes/fakeaudioinputservice.h"
#include "fakes/fakeclipboardservice.h"
#include "fakes/fakefrontmostapplicationservice.h"
#include "fakes/fakeglobalshortcutservice.h"
#include "fakes/fakeidentityservice.h"
#include "fakes/fakeloginitemservice.h"
#include "fakes/fakespeechrecognizer.h"
#include "fakes/fakesynthetickeyboard.h"
#include "pages/comparisongame.h"
#include "platform/linux/hubwhisperruntime.h"
#include "stats/statsmanager.h"
#include "text/dictionarymanager.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

using ModelDownloadManager::WhisperModel;

namespace
{
// The reference phrase, nine words long, and the game's starting phrase; the accuracy figures
// below are out of its nine words.
const QString fox = u"The quick brown fox jumps over the lazy dog"_qs;
// Process id of the fake frontmost editor; its accessibility element is keyed by this id.
constexpr qint64 editorPid = 4101;
} // namespace

// The shared services the game and the shortcut dictation reach, with fakes underneath.
struct Rig : DictationServices {
    FakeSpeechRecognizer recognizer;
    FakeAudioInputService audio;
    // Built over the inherited settings store.
    FakeGlobalShortcutService shortcuts { &store };
    FakeIdentityService identity;
    // Points into the engine the manager owns, so it is valid only while manager lives.
    FakeDictationEngine *apple = nullptr;
    std::unique_ptr<DictationManager> manager;
    std::unique_ptr<AudioManager> dictation;
    std::unique_ptr<ComparisonGame> game;

    Rig()
    {
        // The editor is frontmost and exposes a text field under its pid, so insertion finds a
        // field in the frontmost app.
        frontmost.frontmost
            = RunningApplication { u"org.example.Editor"_qs, editorPid, u"Editor"_qs, quint64(editorPid) * 16 };
        accessibility.elements.insert(editorPid, textField());
        auto appleEngine = std::make_unique<FakeDictationEngine>(u"Apple Dictation"_qs);
        apple = appleEngine.get();
        manager = std::make_unique<DictationManager>(
            std::move(appleEngine),
            [](WhisperModel) {
                auto *engine = new FakeDictationEngine(u"Whisper"_qs);
                engine->startError = DictationError(DictationError::Code::unsupportedPlatform);
                return engine;
            },
            &downloads, &analytics, &preload);
        DictationManager::setShared(manager.get());
        // Starts from the inherited peers and swaps in the fakes and the manager this rig owns.
        AudioManager::Peers peers = DictationServices::peers();
        peers.audio = &audio;
        peers.recognizer = &recognizer;
        peers.shortcuts = &shortcuts;
        peers.identity = &identity;
        peers.dictationManager = manager.get();
        dictation = std::make_unique<AudioManager>(peers);
        // The game and the shortcut dictation both run over the one manager.
        game = std::make_unique<ComparisonGame>(manager.get(), dictation.get(), &analytics);
    }
    // Torn down in reverse order: the game and the dictation hold the manager, and the shared
    // pointer is cleared only after the manager is gone.
    ~Rig()
    {
        game.reset();
        dictation.reset();
        manager.reset();
        DictationManager::setShared(nullptr);
    }
    // True once both the shortcut dictation and text insertion report permission.
    bool ready()
    {
        return dictation->isAuthorized() && insertion.isAuthorized();
    }
    // Press and release of the default start shortcut; in the tests, one tap starts dictation and
    // the next stops it.
    void tapShortcut()
    {
        shortcuts.press(startVoiceRecording().defaultShortcut);
        shortcuts.release(startVoiceRecording().defaultShortcut);
    }
    // Presses a player's button and waits until the press has had its effect.
    void press(int player)
    {
        // pressRecord is a coroutine. The lambda awaits it and then sets done, and QTRY_VERIFY
        // keeps the event loop running until then, recording a failure if it times out.
        bool done = false;
        [](ComparisonGame *game, int player, bool *done) -> QCoro::Task<> {
            co_await game->pressRecord(player);
            *done = true;
        }(game.get(), player, &done);
        QTRY_VERIFY(done);
    }
    // The game's own events: type and player, in the order sent.
    QStringList gameEvents() const
    {
        QStringList list;
        for (const auto &event : analyticsClient.events()) {
            // Only types starting with Gameplay, so the manager's own events are left out.
            if (event.type.startsWith(u"Gameplay"_qs)) {
                list << event.type + u" "_qs + event.properties.value(u"player"_qs).toString();
            }
        }
        return list;
    }
    // Properties of the last event of that type, or an empty map when none was sent.
    QVariantMap lastGameEvent(const QString &type) const
    {
        QVariantMap properties;
        for (const auto &event : analyticsClient.events()) {
            if (event.type == type) {
                properties = event.properties;
            }
        }
        return properties;
    }
    // Index of the first event of a type, -1 when none.
    int indexOf(const QString &type) const
    {
        const auto events = analyticsClient.events();
        for (int i = 0; i < events.size(); ++i) {
            if (events[i].type == type) {
                return i;
            }
        }
        return -1;
    }
};

class TestComparisonGame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Takes the model off disk after each test, so later tests start without it.
    void cleanup()
    {
        QVERIFY(DictationServices::setModelOnDisk(false));
    }

    // Rows of accuracy against fox. Capitals and line breaks do not matter. Adding a full stop
    // turns dog into dog., one substitution: (9 - 1) / 9 = 88.9%. quick brown fox leaves six of
    // nine words deleted: 3 / 9 = 33.3%. Twelve wrong words against nine floors at 0 instead of
    // going negative. An empty transcript reads 0%, while spaces only read 0.0%.
    void accuracy_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<double>("accuracy");
        QTest::addColumn<QString>("text");
        QTest::newRow("same words") << u"the quick brown fox jumps over the lazy dog"_qs << 100.0 << u"100.0%"_qs;
        QTest::newRow("capitals") << u"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG"_qs << 100.0 << u"100.0%"_qs;
        QTest::newRow("full stop is a substitution") << fox + u"."_qs << 800.0 / 9.0 << u"88.9%"_qs;
        QTest::newRow("three words of nine") << u"quick brown fox"_qs << 100.0 / 3.0 << u"33.3%"_qs;
        QTest::newRow("line break separates words for scoring")
            << u"the quick brown\nfox jumps over the lazy dog"_qs << 100.0 << u"100.0%"_qs;
        QTest::newRow("empty transcript") << QString() << 0.0 << u"0%"_qs;
        QTest::newRow("spaces only are not empty") << u"   "_qs << 0.0 << u"0.0%"_qs;
        QTest::newRow("more wrong words than reference floors at zero")
            << u"a b c d e f g h i j k l"_qs << 0.0 << u"0.0%"_qs;
    }
    void accuracy()
    {
        QFETCH(QString, transcript);
        QFETCH(double, accuracy);
        QFETCH(QString, text);
        QVERIFY(qAbs(ComparisonGame::calculateAccuracy(fox, transcript) - accuracy) < 1e-9);
        QCOMPARE(ComparisonGame::accuracyText(fox, transcript), text);
    }

    // Both sides empty is no error; one side empty gives a rate of 1; two swapped words are two
    // substitutions out of two, which is also 1.
    void wordErrorRateEdges()
    {
        QCOMPARE(ComparisonGame::wordErrorRate({}, {}), 0.0);
        QCOMPARE(ComparisonGame::wordErrorRate({ u"a"_qs }, {}), 1.0);
        QCOMPARE(ComparisonGame::wordErrorRate({}, { u"a"_qs }), 1.0);
        QCOMPARE(ComparisonGame::wordErrorRate({ u"a"_qs, u"b"_qs }, { u"b"_qs, u"a"_qs }), 1.0);
    }

    // Scores closer than a margin lying between 0.04 and 0.06 points are a tie.
    void winner_data()
    {
        QTest::addColumn<double>("player1");
        QTest::addColumn<double>("player2");
        QTest::addColumn<QString>("winner");
        QTest::newRow("within the margin is a tie") << 80.0 << 80.04 << u"Tie"_qs;
        QTest::newRow("beyond the margin wins") << 80.0 << 80.06 << u"Player 2"_qs;
        QTest::newRow("player 1 ahead") << 90.0 << 80.0 << u"Player 1"_qs;
        QTest::newRow("both empty") << 0.0 << 0.0 << u"Tie"_qs;
    }
    void winner()
    {
        QFETCH(double, player1);
        QFETCH(double, player2);
        QFETCH(QString, winner);
        QCOMPARE(ComparisonGame::winner(player1, player2), winner);
    }

    // Words are counted by spaces alone, so a line break joins hello and world into one word.
    // Characters are counted as user-visible characters: a joined emoji family, a flag and an e
    // with a combining accent each count once.
    void counts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("words");
        QTest::addColumn<int>("characters");
        QTest::newRow("plain") << u"hello world"_qs << 2 << 11;
        QTest::newRow("a line break is one word for the counter") << u"hello\nworld"_qs << 1 << 11;
        QTest::newRow("runs of spaces") << u"  a   b "_qs << 2 << 8;
        QTest::newRow("spaces only") << u"   "_qs << 0 << 3;
        QTest::newRow("an emoji sequence is one character")
            << u"\U0001F469\u200D\U0001F469\u200D\U0001F467"_qs << 1 << 1;
        QTest::newRow("a flag is one character") << u"\U0001F1E9\U0001F1F0"_qs << 1 << 1;
        QTest::newRow("a decomposed e acute is one character") << u"e\u0301t\u00e9"_qs << 1 << 3;
    }
    void counts()
    {
        QFETCH(QString, text);
        QFETCH(int, words);
        QFETCH(int, characters);
        QCOMPARE(wordCount(text), qint64(words));
        QCOMPARE(ComparisonGame::characterCount(text), characters);
    }

    // A game with no manager, dictation or analytics still has its 35 built-in phrases and
    // starting figures, and cannot record.
    void phrases()
    {
        ComparisonGame game(nullptr, nullptr, nullptr);
        QCOMPARE(game.phrases().size(), 35);
        QCOMPARE(game.testPhrase(), fox);
        QCOMPARE(game.player1Accuracy(), u"0%"_qs);
        QCOMPARE(game.winnerText(), u"Tie"_qs);
        QVERIFY(!game.canRecord());
        // Fifty changes in a row, each to a different phrase from the list.
        for (int i = 0; i < 50; ++i) {
            const QString before = game.testPhrase();
            game.changePhrase();
            QVERIFY(game.testPhrase() != before);
            QVERIFY(game.phrases().contains(game.testPhrase()));
        }
        // Whitespace only is refused and left in the field.
        game.setNewPhrase(u"   \t"_qs);
        game.addCustomPhrase();
        QCOMPARE(game.phrases().size(), 35);
        QCOMPARE(game.newPhrase(), u"   \t"_qs);
        // Surrounding spaces are trimmed; the phrase is appended and selected, and the field is
        // cleared.
        game.setNewPhrase(u"  zebra  "_qs);
        game.addCustomPhrase();
        QCOMPARE(game.phrases().size(), 36);
        QCOMPARE(game.phrases().constLast(), u"zebra"_qs);
        QCOMPARE(game.testPhrase(), u"zebra"_qs);
        QCOMPARE(game.newPhrase(), QString());
        // Adding a phrase already in the list adds nothing but selects it again.
        game.changePhrase();
        game.setNewPhrase(u"zebra"_qs);
        game.addCustomPhrase();
        QCOMPARE(game.phrases().size(), 36);
        QCOMPARE(game.testPhrase(), u"zebra"_qs);
    }

    // Player 2's stop event is sent before the manager's own stop event. It carries the figures
    // for the text at the press: the quick brown is 3 words and 15 characters, and matches 3 of 9
    // reference words, 33.3%.
    void stopIsSentBeforeTheStopWithTheFiguresAtThePress()
    {
        Rig rig;
        rig.press(2);
        QCOMPARE(rig.game->recordingPlayer(), 2);
        QCOMPARE(rig.manager->currentEngine(), DictationEngineType::appleDictation());
        QVERIFY(rig.apple->recording);
        rig.apple->sendPartial(u"the quick brown"_qs);
        QTRY_COMPARE(rig.game->player2Text(), u"the quick brown"_qs);
        rig.press(2);
        QCOMPARE(rig.game->recordingPlayer(), 0);
        QCOMPARE(rig.game->activePlayer(), 0);
        QVERIFY(!rig.manager->isRecording());
        QCOMPARE(rig.gameEvents(),
            QStringList({ u"Gameplay Dictation Started Player 2"_qs, u"Gameplay Dictation Stopped Player 2"_qs }));
        const QVariantMap stopped = rig.lastGameEvent(ComparisonGame::stoppedEvent);
        QCOMPARE(stopped.value(u"engine_type"_qs).toString(), u"apple_dictation"_qs);
        QVERIFY(qAbs(stopped.value(u"accuracy_value"_qs).toDouble() - 100.0 / 3.0) < 1e-9);
        QCOMPARE(stopped.value(u"word_count"_qs).toInt(), 3);
        QCOMPARE(stopped.value(u"character_count"_qs).toInt(), 15);
        // Sent before the manager was asked to stop.
        QVERIFY(rig.indexOf(ComparisonGame::stoppedEvent) < rig.indexOf(DictationManager::dictationStoppedEvent));
    }

    // Pressing Player 2 while Player 1 records stops the engine once and starts it again for
    // Player 2. Player 1's text is kept, and Player 1's stop event is sent before Player 2's
    // start.
    void player2WhilePlayer1RecordsStopsThenStarts()
    {
        Rig rig;
        rig.press(1);
        // The Whisper engine is not ready: the system recogniser records Player 1.
        QCOMPARE(rig.game->recordingPlayer(), 1);
        rig.apple->sendPartial(u"quick brown fox"_qs);
        QTRY_COMPARE(rig.game->player1Text(), u"quick brown fox"_qs);
        rig.press(2);
        QCOMPARE(rig.game->recordingPlayer(), 2);
        QCOMPARE(rig.apple->stopCalls, 1);
        QCOMPARE(rig.apple->startCalls, 2);
        QCOMPARE(rig.game->player1Text(), u"quick brown fox"_qs);
        QCOMPARE(rig.gameEvents(),
            QStringList({ u"Gameplay Dictation Started Player 1"_qs, u"Gameplay Dictation Stopped Player 1"_qs,
                u"Gameplay Dictation Started Player 2"_qs }));
        QCOMPARE(
            rig.lastGameEvent(ComparisonGame::startedEvent).value(u"engine_type"_qs).toString(), u"apple_dictation"_qs);
        QCOMPARE(rig.lastGameEvent(ComparisonGame::stoppedEvent).value(u"engine_type"_qs).toString(),
            DictationEngineType::whisper(WhisperModel::lightweight).analyticsValue());
        QVERIFY(
            qAbs(rig.lastGameEvent(ComparisonGame::stoppedEvent).value(u"accuracy_value"_qs).toDouble() - 100.0 / 3.0)
            < 1e-9);
        // New partials go to Player 2 only.
        rig.apple->sendPartial(u"jumps over"_qs);
        QTRY_COMPARE(rig.game->player2Text(), u"jumps over"_qs);
        QCOMPARE(rig.game->player1Text(), u"quick brown fox"_qs);
    }

    // A final text replaces the partial and stays after the manager empties its partial. It scores
    // 4 of 9 words, 44.4%, which beats Player 2's empty 0%.
    void finalTextSurvivesTheEmptyPartialAndANewRecordingStartsAfresh()
    {
        Rig rig;
        rig.press(1);
        rig.apple->sendPartial(u"the quick"_qs);
        rig.apple->sendFinal(u"the quick brown fox"_qs);
        // The manager empties its partial right after the final.
        QTRY_COMPARE(rig.manager->finalTranscription(), u"the quick brown fox"_qs);
        QCOMPARE(rig.manager->partialTranscription(), QString());
        QCOMPARE(rig.game->player1Text(), u"the quick brown fox"_qs);
        rig.press(1);
        QCOMPARE(rig.game->player1Text(), u"the quick brown fox"_qs);
        QCOMPARE(rig.game->player1Accuracy(), u"44.4%"_qs);
        QCOMPARE(rig.game->winnerText(), u"Player 1"_qs);
        // Recording the same player again starts from nothing.
        rig.press(1);
        QCOMPARE(rig.game->recordingPlayer(), 1);
        QCOMPARE(rig.game->player1Text(), QString());
    }

    // With the start held back 100 ms, the two presses made during it are ignored: the game
    // reports busy, the engine starts once and only one start event goes out.
    void doublePressStartsOnce()
    {
        Rig rig;
        rig.apple->startDelayMs = 100;
        rig.game->toggleRecording(1);
        rig.game->toggleRecording(1);
        rig.game->toggleRecording(2);
        QVERIFY(rig.game->isBusy());
        QTRY_COMPARE(rig.game->recordingPlayer(), 1);
        QTRY_VERIFY(!rig.game->isBusy());
        QCOMPARE(rig.apple->startCalls, 1);
        QCOMPARE(rig.gameEvents(), QStringList { u"Gameplay Dictation Started Player 1"_qs });
    }

    // Runs without and with the model on disk, so shortcut dictation takes the direct path or goes
    // through the manager.
    void shortcutDictationAndGameNeverCutEachOtherOff_data()
    {
        QTest::addColumn<bool>("enginePath");
        QTest::newRow("direct path") << false;
        QTest::newRow("engine path") << true;
    }
    void shortcutDictationAndGameNeverCutEachOtherOff()
    {
        QFETCH(bool, enginePath);
        if (enginePath) {
            // Puts the model on disk before the rig exists; cleanup removes it again.
            QVERIFY(DictationServices::setModelOnDisk(true));
        }
        Rig rig;
        // Checks model status again, so shouldUseWhisper reflects whether the model is on disk.
        rig.downloads.checkModelStatus();
        QCOMPARE(rig.dictation->shouldUseWhisper(), enginePath);
        QTRY_VERIFY(rig.ready());

        // A dictation that starts while the game records takes over; the game lets go first.
        rig.press(2);
        QCOMPARE(rig.game->recordingPlayer(), 2);
        rig.apple->sendPartial(u"quick brown"_qs);
        QTRY_COMPARE(rig.game->player2Text(), u"quick brown"_qs);
        // The shortcut starts dictation while Player 2 records. The game stops and reports its
        // stop, and cannot record while dictation runs.
        rig.tapShortcut();
        QTRY_VERIFY(rig.dictation->isRecording());
        QCOMPARE(rig.game->activePlayer(), 0);
        QVERIFY(!rig.game->canRecord());
        QCOMPARE(rig.gameEvents(),
            QStringList({ u"Gameplay Dictation Started Player 2"_qs, u"Gameplay Dictation Stopped Player 2"_qs }));
        if (enginePath) {
            // The dictation records through the manager: it keeps running, and its text is the
            // dictation's, not the game's.
            QVERIFY(rig.manager->isRecording());
            rig.apple->sendPartial(u"dictated words"_qs);
            QTRY_COMPARE(rig.dictation->transcribedText(), u"dictated words"_qs);
        } else {
            // The game's capture does not stay open behind the dictation.
            QTRY_VERIFY(!rig.manager->isRecording());
            QVERIFY(!rig.apple->recording);
        }
        QCOMPARE(rig.game->player2Text(), u"quick brown"_qs);

        // A press during the dictation does nothing.
        const int starts = rig.apple->startCalls;
        rig.press(1);
        QCOMPARE(rig.game->activePlayer(), 0);
        // No new engine start was made.
        QCOMPARE(rig.apple->startCalls, starts);
        QVERIFY(rig.dictation->isRecording());

        // A second tap ends the dictation and frees the game to record.
        rig.tapShortcut();
        QTRY_VERIFY(!rig.dictation->isRecording());
        QVERIFY(rig.game->canRecord());
        // Waits for the dictation's processing to finish before the game records again.
        QTRY_COMPARE(rig.dictation->processingCount(), 0);
        rig.press(1);
        QCOMPARE(rig.game->recordingPlayer(), 1);
    }

    // The page goes away either while recording or while the start is still in flight.
    void leavingThePageStopsTheGamesRecording_data()
    {
        QTest::addColumn<bool>("duringStart");
        QTest::newRow("recording") << false;
        QTest::newRow("still starting") << true;
    }
    void leavingThePageStopsTheGamesRecording()
    {
        QFETCH(bool, duringStart);
        Rig rig;
        if (duringStart) {
            rig.apple->startDelayMs = 100;
            rig.game->toggleRecording(1);
            QVERIFY(rig.game->isBusy());
        } else {
            rig.press(1);
            QVERIFY(rig.manager->isRecording());
        }
        // Destroying the game must end the manager's recording in both cases.
        rig.game.reset();
        QTRY_VERIFY(!rig.manager->isRecording());
        // Waits longer than the 100 ms start delay, so a start still in flight cannot leave
        // recording on.
        QTest::qWait(200);
        QVERIFY(!rig.manager->isRecording());
        QVERIFY(!rig.apple->recording);
    }
};

int main(int argc, char *argv[])
{
    // A temporary HOME and config folder are set before the application starts, so settings and
    // standard paths resolve inside them.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + u"/.config"_qs));
    QGuiApplication app(argc, argv);
    TestComparisonGame test;
    // Sets the source path used to find test data relative to this file.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_comparisongame.moc"
