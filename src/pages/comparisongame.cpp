/*
 * Runs a two-player dictation contest in which each player records the same test phrase through
 * the shared DictationManager. Player 1 uses the lightweight whisper engine and player 2 the other
 * engine, and the transcripts are scored by word error rate. The manager's partial and final
 * transcription signals feed the active player's transcript, and its recording signal empties that
 * transcript when a new recording starts. While the separate AudioManager shortcut dictation
 * records, the game refuses to start and drops its own active player. pressRecord is a coroutine
 * guarded by m_busy so that presses are serialised, and any change to the transcripts or the
 * phrase re-announces the scores.
 */
#include "comparisongame.h"

#include "core/analyticsmanager.h"
#include "core/replacepeer.h"
#include "core/wordcount.h"
#include "dictation/engines/dictationmanager.h"
#include "dictation/session/audiomanager.h"

#include <QRandomGenerator>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <vector>

using WhisperModel = ModelDownloadManager::WhisperModel;

// The first entry is the starting test phrase. The list is copied into m_phrases, so custom
// phrases never change it.
const QStringList ComparisonGame::defaultPhrases = {
    u"The quick brown fox jumps over the lazy dog"_qs,
    u"Pack my box with five dozen liquor jugs"_qs,
    u"How vexingly quick daft zebras jump"_qs,
    u"Sphinx of black quartz judge my vow"_qs,
    u"Hello world this is a test of speech recognition"_qs,
    u"The sixth sick sheik's sixth sheep's sick."_qs,
    u"Peter Piper picked a peck of pickled peppers; a peck of pickled peppers Peter Piper picked."_qs,
    u"She sells seashells by the seashore; the shells she sells are surely seashells."_qs,
    u"Fuzzy Wuzzy was a bear. Fuzzy Wuzzy had no hair. Fuzzy Wuzzy wasn't fuzzy, was he?"_qs,
    u"How much wood would a woodchuck chuck if a woodchuck could chuck wood?"_qs,
    u"I saw Susie sitting in a shoeshine shop."_qs,
    u"Unique New York, you know you need unique New York."_qs,
    u"Red lorry, yellow lorry, red lorry, yellow lorry."_qs,
    u"Irish wristwatch, Swiss wristwatch, Irish wristwatch, Swiss wristwatch."_qs,
    u"Neil Armstrong was the 1st person to walk on the Moon, in July 1969."_qs,
    u"Supercalifragilisticexpialidocious is quite atrocious."_qs,
    u"On the 15th of January 2026 at 14:37 IST I finally finished debugging."_qs,
    u"The onomatopoeia 'splat' perfectly describes my coffee hitting the floor."_qs,
    u"Antidisestablishmentarianism is my favourite unnecessarily long word."_qs,
    u"The ophthalmologist said my xanthopsia was psychosomatic."_qs,
    u"He bought 99 bottles of beer on the wall, then dropped them all."_qs,
    u"Pneumonoultramicroscopicsilicovolcanoconiosis is a real lung disease."_qs,
    u"The chef's knife skills were exquisite; the chicken was less fortunate."_qs,
    u"Why do we park on driveways and drive on parkways?"_qs,
    u"Time flies like an arrow; fruit flies like a banana."_qs,
    u"Buffalo buffalo Buffalo buffalo buffalo buffalo Buffalo buffalo."_qs,
    u"James, while John had had 'had', had had 'had had'; 'had had' had had his teacher's approval."_qs,
    u"All generalizations are false, including this one."_qs,
    u"This sentence contains exactly threee erors."_qs,
    u"I before E except after C, or when sounding like A as in neighbor and weigh... or weird exceptions."_qs,
    u"The comically clumsy kangaroo kicked the questionable quinoa quietly."_qs,
    u"My friend from Llanfairpwllgwyngyllgogerychwyrndrobwllllantysiliogogogoch says hi."_qs,
    u"Xenophobic zookeepers quietly quizzed the zebra about xylophones."_qs,
    u"The dyslexic insomniac agnostic stayed up all night wondering if there really is a dog."_qs,
    u"Colorless green ideas sleep furiously while dreaming of purple prose."_qs,
};

ComparisonGame::ComparisonGame(QObject *parent) : ComparisonGame(nullptr, nullptr, nullptr, parent)
{ }

ComparisonGame::ComparisonGame(
    DictationManager *manager, AudioManager *shortcutDictation, AnalyticsManager *analytics, QObject *parent)
    : QObject(parent), m_analytics(analytics), m_testPhrase(defaultPhrases.first()), m_phrases(defaultPhrases)
{
    setDictationManager(manager);
    setShortcutDictation(shortcutDictation);
    // Scores are computed on read rather than stored, so they are announced whenever one of their
    // inputs changes.
    connect(this, &ComparisonGame::transcriptsChanged, this, &ComparisonGame::scoresChanged);
    connect(this, &ComparisonGame::testPhraseChanged, this, &ComparisonGame::scoresChanged);
}

DictationManager *ComparisonGame::dictationManager() const
{
    return m_manager;
}

void ComparisonGame::setDictationManager(DictationManager *manager)
{
    // Nothing is connected or announced when replacePeer returns false.
    if (!replacePeer(m_manager, manager, this)) {
        return;
    }
    if (m_manager) {
        // The lambdas read m_manager when the signal fires. Using this as the context object means
        // the connections end when the game is destroyed.
        connect(m_manager, &DictationManager::partialTranscriptionChanged, this, [this] {
            routeTranscription(m_manager->partialTranscription());
        });
        connect(m_manager, &DictationManager::finalTranscriptionChanged, this, [this] {
            routeTranscription(m_manager->finalTranscription());
        });
        connect(m_manager, &DictationManager::isRecordingChanged, this, &ComparisonGame::handleManagerRecordingChanged);
    }
    Q_EMIT dictationManagerChanged();
    Q_EMIT stateChanged();
}

AudioManager *ComparisonGame::shortcutDictation() const
{
    return m_shortcutDictation;
}

void ComparisonGame::setShortcutDictation(AudioManager *shortcutDictation)
{
    if (!replacePeer(m_shortcutDictation, shortcutDictation, this)) {
        return;
    }
    if (m_shortcutDictation) {
        connect(m_shortcutDictation, &AudioManager::isRecordingChanged, this,
            &ComparisonGame::handleShortcutDictationChanged);
    }
    Q_EMIT shortcutDictationChanged();
    Q_EMIT stateChanged();
}

AnalyticsManager *ComparisonGame::analytics() const
{
    return m_analytics;
}

void ComparisonGame::setAnalytics(AnalyticsManager *analytics)
{
    // Analytics has no connections to move, so only equality is checked before notifying.
    if (analytics == m_analytics) {
        return;
    }
    m_analytics = analytics;
    Q_EMIT analyticsChanged();
}

ComparisonGame::~ComparisonGame()
{
    // Leaving the page must not leave the microphone open with nothing on screen showing it.
    if (m_activePlayer != 0 && m_manager) {
        if (m_manager->isRecording()) {
            trackStopped(m_activePlayer);
        }
        // Also ends a start still under way, once it has started.
        m_manager->stopDictation();
    }
}

QString ComparisonGame::testPhrase() const
{
    return m_testPhrase;
}

QStringList ComparisonGame::phrases() const
{
    return m_phrases;
}

QString ComparisonGame::newPhrase() const
{
    return m_newPhrase;
}

void ComparisonGame::setNewPhrase(const QString &text)
{
    if (text != m_newPhrase) {
        m_newPhrase = text;
        Q_EMIT newPhraseChanged();
    }
}

QString ComparisonGame::player1Text() const
{
    return m_player1Text;
}

QString ComparisonGame::player2Text() const
{
    return m_player2Text;
}

QString ComparisonGame::transcript(int player) const
{
    // Any number other than 1 or 2 gives an empty string.
    return player == 1 ? m_player1Text : (player == 2 ? m_player2Text : QString());
}

int ComparisonGame::activePlayer() const
{
    return m_activePlayer;
}

int ComparisonGame::recordingPlayer() const
{
    // Gives zero while the manager is idle, even if a player is already marked active; for
    // example, during a start that is still under way.
    return managerRecording() ? m_activePlayer : 0;
}

bool ComparisonGame::canRecord() const
{
    // Checks only the manager and the shortcut dictation, not m_busy.
    return m_manager && !shortcutDictationRunning();
}

QString ComparisonGame::player1Accuracy() const
{
    return accuracyText(m_testPhrase, m_player1Text);
}

QString ComparisonGame::player2Accuracy() const
{
    return accuracyText(m_testPhrase, m_player2Text);
}

QString ComparisonGame::winnerText() const
{
    return winner(calculateAccuracy(m_testPhrase, m_player1Text), calculateAccuracy(m_testPhrase, m_player2Text));
}

int ComparisonGame::player1Words() const
{
    return int(wordCount(m_player1Text));
}

int ComparisonGame::player2Words() const
{
    return int(wordCount(m_player2Text));
}

int ComparisonGame::player1Characters() const
{
    return characterCount(m_player1Text);
}

int ComparisonGame::player2Characters() const
{
    return characterCount(m_player2Text);
}

bool ComparisonGame::isBusy() const
{
    return m_busy;
}

bool ComparisonGame::managerRecording() const
{
    return m_manager && m_manager->isRecording();
}

bool ComparisonGame::shortcutDictationRunning() const
{
    return m_shortcutDictation && m_shortcutDictation->isRecording();
}

void ComparisonGame::setTestPhrase(const QString &phrase)
{
    if (phrase != m_testPhrase) {
        m_testPhrase = phrase;
        Q_EMIT testPhraseChanged();
    }
}

void ComparisonGame::changePhrase()
{
    // With one phrase, that phrase is selected again; with none, nothing changes.
    if (m_phrases.size() < 2) {
        if (!m_phrases.isEmpty()) {
            setTestPhrase(m_phrases.first());
        }
        return;
    }
    QStringList others;
    // Picks uniformly among the phrases other than the current one, so a change shows a different
    // phrase whenever at least two distinct phrases exist.
    for (const QString &phrase : std::as_const(m_phrases)) {
        if (phrase != m_testPhrase) {
            others.append(phrase);
        }
    }
    if (!others.isEmpty()) {
        setTestPhrase(others.at(int(QRandomGenerator::system()->bounded(quint32(others.size())))));
    }
}

void ComparisonGame::addCustomPhrase()
{
    // The text is trimmed before the duplicate check, so " Hi " matches an existing "Hi". A
    // duplicate is simply selected again, and the input field is cleared either way.
    const QString phrase = m_newPhrase.trimmed();
    if (phrase.isEmpty()) {
        return;
    }
    if (!m_phrases.contains(phrase)) {
        m_phrases.append(phrase);
        Q_EMIT phrasesChanged();
    }
    setTestPhrase(phrase);
    setNewPhrase(QString());
}

void ComparisonGame::toggleRecording(int player)
{
    // The returned task is discarded; the coroutine carries on by itself, and m_busy drops any
    // press made before it finishes.
    pressRecord(player);
}

QCoro::Task<> ComparisonGame::pressRecord(int player)
{
    // A second press while the first still starts or stops would start twice.
    if (m_busy || !m_manager || (player != 1 && player != 2) || shortcutDictationRunning()) {
        co_return;
    }
    // m_busy is set before the first await and cleared on every path that returns while the game
    // still exists.
    m_busy = true;
    // Both pointers guard the awaits: self detects that the game was destroyed, and manager
    // detects that the manager was destroyed meanwhile.
    QPointer<ComparisonGame> self(this);
    QPointer<DictationManager> manager = m_manager;
    // Pressing the recording player's own button stops that player. Any other press switches to
    // the pressed player, stopping the current recording first.
    if (recordingPlayer() == player) {
        trackStopped(player);
        co_await manager->stopDictation();
        if (!self) {
            co_return;
        }
        setActivePlayer(0);
    } else {
        // A stop is tracked only when a player was active; a recording with no active player is
        // stopped without an event.
        if (manager->isRecording()) {
            if (m_activePlayer != 0) {
                trackStopped(m_activePlayer);
            }
            co_await manager->stopDictation();
            if (!self) {
                co_return;
            }
            // A shortcut dictation that began meanwhile keeps the recogniser.
            if (!manager || shortcutDictationRunning()) {
                setActivePlayer(0);
                m_busy = false;
                Q_EMIT stateChanged();
                co_return;
            }
        }
        setActivePlayer(player);
        // The engine is switched only while the manager is idle; if it is recording again at this
        // point, that recording keeps its engine.
        if (!manager->isRecording()) {
            manager->setCurrentEngine(engineOf(player));
        }
        trackStarted(player);
        // m_startingPlayer marks the player whose transcript handleManagerRecordingChanged empties
        // once the manager reports recording.
        m_startingPlayer = player;
        co_await manager->startDictation();
        // The destructor has asked the manager to stop this start already.
        if (!self) {
            co_return;
        }
        m_startingPlayer = 0;
        // m_busy is cleared before the check, because handleShortcutDictationChanged returns early
        // while busy.
        m_busy = false;
        // A shortcut dictation that began meanwhile has taken the recogniser.
        handleShortcutDictationChanged();
    }
    m_busy = false;
    Q_EMIT stateChanged();
}

void ComparisonGame::handleManagerRecordingChanged()
{
    // The manager empties its transcriptions when an engine starts: a new recording begins afresh.
    if (m_manager->isRecording() && m_startingPlayer != 0) {
        setTranscript(m_startingPlayer, QString());
    }
    // Announced in every case, since recordingPlayer and canRecord derive from the manager's
    // state.
    Q_EMIT stateChanged();
}

void ComparisonGame::handleShortcutDictationChanged()
{
    Q_EMIT stateChanged();
    // While a press is under way, pressRecord deals with the shortcut dictation itself after its
    // await.
    if (!shortcutDictationRunning() || m_activePlayer == 0 || m_busy) {
        return;
    }
    // The dictation's start ended the game's recognition task. On the direct path the game's
    // capture still runs: stop it. On the engine path the dictation records through the manager
    // itself: leave it running and only stop listening to it.
    const int player = m_activePlayer;
    setActivePlayer(0);
    // If the manager has already stopped, nothing is tracked or stopped.
    if (!m_manager || !m_manager->isRecording()) {
        return;
    }
    trackStopped(player);
    if (!m_shortcutDictation->shouldUseWhisper()) {
        m_manager->stopDictation();
    }
}

void ComparisonGame::routeTranscription(const QString &text)
{
    // The manager empties its partial text right after every final one; only a new recording
    // clears a transcript (see handleManagerRecordingChanged).
    if (text.isEmpty() || m_activePlayer == 0) {
        return;
    }
    setTranscript(m_activePlayer, text);
}

void ComparisonGame::setTranscript(int player, const QString &text)
{
    // Any player other than 1 writes player 2's transcript; callers pass only 1 or 2.
    QString &target = player == 1 ? m_player1Text : m_player2Text;
    if (target != text) {
        target = text;
        Q_EMIT transcriptsChanged();
    }
}

void ComparisonGame::setActivePlayer(int player)
{
    if (player != m_activePlayer) {
        m_activePlayer = player;
        Q_EMIT stateChanged();
    }
}

void ComparisonGame::trackStarted(int player)
{
    if (m_analytics) {
        m_analytics->track(startedEvent,
            { { u"player"_qs, playerName(player) }, { u"engine_type"_qs, engineOf(player).analyticsValue() } });
    }
}

void ComparisonGame::trackStopped(int player)
{
    if (!m_analytics) {
        return;
    }
    // Scores come from the transcript as it stands before the stop is awaited, so they come before
    // any final text the stop produces.
    const QString text = transcript(player);
    m_analytics->track(stoppedEvent,
        {
            { u"player"_qs, playerName(player) },
            { u"engine_type"_qs, engineOf(player).analyticsValue() },
            { u"accuracy_value"_qs, calculateAccuracy(m_testPhrase, text) },
            { u"word_count"_qs, int(wordCount(text)) },
            { u"character_count"_qs, characterCount(text) },
        });
}

DictationEngineType ComparisonGame::engineOf(int player)
{
    // Player 2 gets the non-whisper engine; any other number, including 0, gets the lightweight
    // whisper model.
    return player == 2 ? DictationEngineType::appleDictation()
                       : DictationEngineType::whisper(WhisperModel::lightweight);
}

QString ComparisonGame::playerName(int player)
{
    return player == 2 ? u"Player 2"_qs : u"Player 1"_qs;
}

namespace
{
// Lowercases the text and splits on runs of whitespace. Punctuation stays attached, so "dog." and
// "dog" count as different words.
QStringList scoringWords(const QString &text)
{
    QStringList words;
    QString word;
    for (const QChar c : text.toLower()) {
        if (c.isSpace()) {
            if (!word.isEmpty()) {
                words.append(word);
                word.clear();
            }
        } else {
            word.append(c);
        }
    }
    if (!word.isEmpty()) {
        words.append(word);
    }
    return words;
}
} // namespace

double ComparisonGame::wordErrorRate(const QStringList &reference, const QStringList &transcript)
{
    // Two empty inputs score a perfect match, while one empty side counts as entirely wrong.
    if (reference.isEmpty() && transcript.isEmpty()) {
        return 0;
    }
    if (reference.isEmpty() || transcript.isEmpty()) {
        return 1;
    }
    // Levenshtein distance over words, one row at a time.
    std::vector<qsizetype> previous(transcript.size() + 1);
    std::vector<qsizetype> current(transcript.size() + 1);
    for (qsizetype j = 0; j <= transcript.size(); ++j) {
        previous[j] = j;
    }
    for (qsizetype i = 1; i <= reference.size(); ++i) {
        // current[0] is the cost of deleting the first i reference words to match an empty
        // transcript.
        current[0] = i;
        for (qsizetype j = 1; j <= transcript.size(); ++j) {
            const qsizetype substitution = previous[j - 1] + (reference[i - 1] == transcript[j - 1] ? 0 : 1);
            // Takes the cheapest of deletion, insertion or substitution. For example, reference "a
            // b c" against "a x c" gives a distance of 1.
            current[j] = std::min({ previous[j] + 1, current[j - 1] + 1, substitution });
        }
        std::swap(previous, current);
    }
    // The distance is divided by the reference length, so the rate can exceed 1 when the
    // transcript has extra words. For example, 2 reference words against 5 different ones gives
    // 5/2 = 2.5.
    return double(previous[transcript.size()]) / double(reference.size());
}

double ComparisonGame::calculateAccuracy(const QString &reference, const QString &transcript)
{
    const double rate = wordErrorRate(scoringWords(reference), scoringWords(transcript));
    // The clamp makes a rate above 1 show 0 rather than a negative score. For example, one wrong
    // word in four gives 75.
    return std::clamp((1.0 - rate) * 100.0, 0.0, 100.0);
}

QString ComparisonGame::accuracyText(const QString &reference, const QString &transcript)
{
    // An empty transcript shows "0%" without scoring. A whitespace-only transcript is scored: it
    // gives 0 unless the reference has no words either, in which case it gives 100.
    if (transcript.isEmpty()) {
        return u"0%"_qs;
    }
    // Prints one decimal place; for example, 2 of 3 words right prints "66.7%".
    return QString::asprintf("%.1f%%", calculateAccuracy(reference, transcript));
}

QString ComparisonGame::winner(double player1Accuracy, double player2Accuracy)
{
    // A difference of up to winnerMargin counts as a tie.
    if (player1Accuracy > player2Accuracy + winnerMargin) {
        return playerName(1);
    }
    if (player2Accuracy > player1Accuracy + winnerMargin) {
        return playerName(2);
    }
    return u"Tie"_qs;
}

int ComparisonGame::characterCount(const QString &text)
{
    // Counts user-perceived characters, so an accented letter built from two code points, or an
    // emoji, counts once.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}
