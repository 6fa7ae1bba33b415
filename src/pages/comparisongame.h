#pragma once

#include "dictation/engines/dictationenginetype.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcoro/qcorotask.h>

class AnalyticsManager;
class AudioManager;
class DictationManager;
Q_MOC_INCLUDE("core/analyticsmanager.h")
Q_MOC_INCLUDE("dictation/session/audiomanager.h")
Q_MOC_INCLUDE("dictation/engines/dictationmanager.h")

// The speech engine comparison game: a test phrase read aloud once per player, each player's
// transcript from the shared engine manager, scored by word error rate. Player 1 asks for the
// Whisper engine, Player 2 for the system recogniser; the manager decides which one records.
// Lives on the GUI thread. The game's own recording ends with it.
class ComparisonGame : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString testPhrase READ testPhrase NOTIFY testPhraseChanged FINAL)
    Q_PROPERTY(QStringList phrases READ phrases NOTIFY phrasesChanged FINAL)
    Q_PROPERTY(QString newPhrase READ newPhrase WRITE setNewPhrase NOTIFY newPhraseChanged FINAL)
    Q_PROPERTY(QString player1Text READ player1Text NOTIFY transcriptsChanged FINAL)
    Q_PROPERTY(QString player2Text READ player2Text NOTIFY transcriptsChanged FINAL)
    // The player whose recording the game started last (0: none).
    Q_PROPERTY(int activePlayer READ activePlayer NOTIFY stateChanged FINAL)
    // The player recording now (0: none).
    Q_PROPERTY(int recordingPlayer READ recordingPlayer NOTIFY stateChanged FINAL)
    // False while a shortcut dictation runs: both share the one recogniser.
    Q_PROPERTY(bool canRecord READ canRecord NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString player1Accuracy READ player1Accuracy NOTIFY scoresChanged FINAL)
    Q_PROPERTY(QString player2Accuracy READ player2Accuracy NOTIFY scoresChanged FINAL)
    Q_PROPERTY(QString winner READ winnerText NOTIFY scoresChanged FINAL)
    Q_PROPERTY(int player1Words READ player1Words NOTIFY transcriptsChanged FINAL)
    Q_PROPERTY(int player2Words READ player2Words NOTIFY transcriptsChanged FINAL)
    Q_PROPERTY(int player1Characters READ player1Characters NOTIFY transcriptsChanged FINAL)
    Q_PROPERTY(int player2Characters READ player2Characters NOTIFY transcriptsChanged FINAL)
    // The engine manager that records for the players; none records while it is null.
    Q_PROPERTY(DictationManager *dictationManager READ dictationManager WRITE setDictationManager NOTIFY
            dictationManagerChanged FINAL)
    // The shortcut dictation, which holds the recogniser while it runs.
    Q_PROPERTY(AudioManager *shortcutDictation READ shortcutDictation WRITE setShortcutDictation NOTIFY
            shortcutDictationChanged FINAL)
    Q_PROPERTY(AnalyticsManager *analytics READ analytics WRITE setAnalytics NOTIFY analyticsChanged FINAL)

public:
    static inline const QString startedEvent = u"Gameplay Dictation Started"_qs;
    static inline const QString stoppedEvent = u"Gameplay Dictation Stopped"_qs;
    static const QStringList defaultPhrases;
    // Accuracies closer than this (percentage points) are a tie.
    static constexpr double winnerMargin = 0.05;

    // The view sets the engine manager, dictation controller and analytics.
    explicit ComparisonGame(QObject *parent = nullptr);
    // Any of them may be null; each must outlive the game or be deleted through a QPointer's watch.
    ComparisonGame(DictationManager *manager, AudioManager *shortcutDictation, AnalyticsManager *analytics,
        QObject *parent = nullptr);
    ~ComparisonGame() override;

    DictationManager *dictationManager() const;
    void setDictationManager(DictationManager *manager);
    AudioManager *shortcutDictation() const;
    void setShortcutDictation(AudioManager *shortcutDictation);
    AnalyticsManager *analytics() const;
    void setAnalytics(AnalyticsManager *analytics);

    QString testPhrase() const;
    QStringList phrases() const;
    QString newPhrase() const;
    void setNewPhrase(const QString &text);
    QString player1Text() const;
    QString player2Text() const;
    QString transcript(int player) const;
    int activePlayer() const;
    int recordingPlayer() const;
    bool canRecord() const;
    QString player1Accuracy() const;
    QString player2Accuracy() const;
    QString winnerText() const;
    int player1Words() const;
    int player2Words() const;
    int player1Characters() const;
    int player2Characters() const;
    // A start or stop of the game is under way; presses wait for it.
    bool isBusy() const;

    Q_INVOKABLE void changePhrase();
    Q_INVOKABLE void addCustomPhrase();
    // A player's "Record" / "Stop"; ignored while a start or stop is under way.
    Q_INVOKABLE void toggleRecording(int player);
    // The same, awaitable; done when the press has had its effect.
    QCoro::Task<> pressRecord(int player);

    static DictationEngineType engineOf(int player);
    static QString playerName(int player);
    static double wordErrorRate(const QStringList &reference, const QStringList &transcript);
    static double calculateAccuracy(const QString &reference, const QString &transcript);
    static QString accuracyText(const QString &reference, const QString &transcript);
    static QString winner(double player1Accuracy, double player2Accuracy);
    // User-perceived characters.
    static int characterCount(const QString &text);

Q_SIGNALS:
    void testPhraseChanged();
    void phrasesChanged();
    void newPhraseChanged();
    void transcriptsChanged();
    void stateChanged();
    void scoresChanged();
    void dictationManagerChanged();
    void shortcutDictationChanged();
    void analyticsChanged();

private:
    void routeTranscription(const QString &text);
    void handleManagerRecordingChanged();
    void handleShortcutDictationChanged();
    void setTestPhrase(const QString &phrase);
    void setTranscript(int player, const QString &text);
    void setActivePlayer(int player);
    void trackStarted(int player);
    void trackStopped(int player);
    bool shortcutDictationRunning() const;
    bool managerRecording() const;

    QPointer<DictationManager> m_manager;
    QPointer<AudioManager> m_shortcutDictation;
    QPointer<AnalyticsManager> m_analytics;
    QString m_testPhrase;
    QStringList m_phrases;
    QString m_newPhrase;
    QString m_player1Text;
    QString m_player2Text;
    int m_activePlayer = 0;
    // The player whose start is awaited: the manager's recording flag turning on clears its text.
    int m_startingPlayer = 0;
    bool m_busy = false;
};
