#pragma once

#include "dictationsession.h"
#include "platform/synthetickeyboard.h"
#include "text/aiprocessingerror.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class AccessibilityManager;
class AnalyticsManager;
class DictionaryManager;
class SessionOverlay;
class SettingsManager;
class StatsManager;
class TextProcessor;

// The finishing of one stopped session: the dictionary, the rewrite, the insertion into the
// session's target, what the user is told about where the text went, and the statistics.
// GUI thread; each run works on its own session only.
class SessionFinisher : public QObject
{
    Q_OBJECT
public:
    using SessionPtr = std::shared_ptr<DictationSession>;
    // Rewrites a text for a context; throws AIProcessingError or anything else on failure.
    using Enhancer = std::function<QCoro::Task<QString>(QString text, QString context)>;

    static inline const QString aiProcessingErrorEvent = u"AI Processing Error"_qs;
    static inline const QString noTextFieldMessage = u"Click in a text field to continue."_qs;
    static inline const QString updateRequiredMessage
        = u"Update required. Go to Help \u2192 Check for Updates to continue."_qs;
    static inline const QString somethingWentWrongMessage = u"Something went wrong"_qs;
    static inline const QString leftOnClipboardMessage
        = u"Couldn't type into the app. Your text is on the clipboard: press Ctrl+V to paste it."_qs;
    static inline const QString leftOnClipboardForTerminalMessage
        = u"Couldn't type into the app. Your text is on the clipboard: press Ctrl+Shift+V to paste it."_qs;
    static inline const QString leftOnSelectionMessage
        = u"Couldn't type into the app. Your text is on the clipboard: press Shift+Insert to paste it."_qs;
    static inline const QString notInsertedMessage = u"Couldn't insert or copy your text."_qs;
    static constexpr int fallbackWarningDelayMs = 300;

    // The services a finishing reaches; any may be null (a missing one is skipped, and without
    // a rewrite the text goes in as dictated).
    struct Peers {
        TextProcessor *textProcessor = nullptr;
        DictionaryManager *dictionary = nullptr;
        SettingsManager *settings = nullptr;
        AccessibilityManager *accessibility = nullptr;
        StatsManager *stats = nullptr;
        AnalyticsManager *analytics = nullptr;
    };

    // `overlay` and the peers must outlive the finisher.
    SessionFinisher(SessionOverlay *overlay, const Peers &peers, QObject *parent = nullptr);

    // For tests: replaces the text processor's rewrite.
    void setEnhancer(Enhancer enhancer);

    // Never fails; ends with the text inserted, a warning, or the overlay hidden (left to the
    // session's failure, when it has no text because of it).
    QCoro::Task<> processTranscription(SessionPtr session);
    QCoro::Task<> finishWithRawText(SessionPtr session);
    QCoro::Task<> finishWithEnhancedText(SessionPtr session, QString text, qint64 words);
    QCoro::Task<> handleAIProcessingError(SessionPtr session, AIProcessingError error);
    QCoro::Task<> finishWithFallback(SessionPtr session, bool showMessage, std::optional<QString> message);
    // Quitting: rewrites still running are given up and no new one starts; their sessions
    // insert the text as dictated, as offline.
    void abandonRewrites();

    static double estimatedTimeSaved(qint64 words);
    // What the user is told when the text waits to be pasted with these keys.
    static QString leftOnClipboardMessageFor(PasteKeys keys);
    static QString errorType(AIProcessingError::Code code);

Q_SIGNALS:
    // The text a session put into its target (without the added space).
    void textPublished(const QString &text);
    // A rewrite answered or was given up.
    void rewriteSettled();

private:
    struct Rewrite {
        std::optional<QString> text;
        std::optional<AIProcessingError> error;
        bool settled = false;
        bool abandoned = false;
    };
    QCoro::Task<> runRewrite(std::shared_ptr<Rewrite> rewrite, QString text, QString context);
    // True when the text reached the field.
    QCoro::Task<bool> insertAndRecord(SessionPtr session, QString inserted, QString published, qint64 words);

    SessionOverlay *m_overlay;
    QPointer<TextProcessor> m_textProcessor;
    QPointer<DictionaryManager> m_dictionary;
    QPointer<SettingsManager> m_settings;
    QPointer<AccessibilityManager> m_accessibility;
    QPointer<StatsManager> m_stats;
    QPointer<AnalyticsManager> m_analytics;
    Enhancer m_enhancer;
    std::vector<std::weak_ptr<Rewrite>> m_rewrites;
    bool m_rewritesAbandoned = false;
};
