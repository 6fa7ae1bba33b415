/*
 * Carries a stopped session's text to its target: dictionary replacements first, then either
 * straight insertion (offline mode, no rewrite service, or rewrites abandoned) or a rewrite whose
 * outcome picks the finishing path. Each rewrite runs as its own coroutine and writes into a
 * shared Rewrite record. processTranscription waits on the rewriteSettled signal until its own
 * record is settled, and abandonRewrites settles every pending record at once, so waiting sessions
 * fall back to the dictated text. Every finishing path ends in insertAndRecord, which inserts,
 * publishes, picks the overlay message from the insertion outcome and records statistics.
 */
#include "sessionfinisher.h"

#include "core/analyticsmanager.h"
#include "core/enumname.h"
#include "core/settingsmanager.h"
#include "core/wordcount.h"
#include "dictation/insertion/accessibilitymanager.h"
#include "sessionoverlay.h"
#include "stats/statsmanager.h"
#include "text/dictionarymanager.h"
#include "text/textprocessor.h"

#include <QLoggingCategory>
#include <QTimer>
#include <qcoro/qcorosignal.h>

namespace
{
Q_LOGGING_CATEGORY(lcFinishing, "tavlen.dictation")
} // namespace

SessionFinisher::SessionFinisher(SessionOverlay *overlay, const Peers &peers, QObject *parent)
    : QObject(parent)
    , m_overlay(overlay)
    , m_textProcessor(peers.textProcessor)
    , m_dictionary(peers.dictionary)
    , m_settings(peers.settings)
    , m_accessibility(peers.accessibility)
    , m_stats(peers.stats)
    , m_analytics(peers.analytics)
{ }

void SessionFinisher::setEnhancer(Enhancer enhancer)
{
    m_enhancer = std::move(enhancer);
}

QCoro::Task<> SessionFinisher::processTranscription(SessionPtr session)
{
    // Checked after each await: the finisher may be destroyed while the rewrite runs, and the loop
    // must not touch its members then.
    QPointer<SessionFinisher> self(this);
    if (session->text.isEmpty()) {
        // Nothing came because the recognition failed: the failure takes the overlay's place
        // (the controller tells it next), rather than the overlay going away without a word.
        if (session->failure.isEmpty()) {
            m_overlay->hide(session->id);
        }
        co_return;
    }
    if (m_dictionary) {
        // Replacements apply before any branch, so the raw-text paths and the rewrite both see the
        // corrected text.
        session->text = m_dictionary->applyReplacements(session->text);
    }
    // Without a rewrite service the text goes in as dictated rather than nowhere.
    if ((m_settings && m_settings->isOfflineModeEnabled()) || (!m_textProcessor && !m_enhancer)
        || m_rewritesAbandoned) {
        co_await finishWithRawText(session);
        co_return;
    }
    // Counted before the rewrite, so the statistics of an enhanced text count the dictated words,
    // not the rewritten ones.
    const qint64 words = wordCount(session->text);
    auto rewrite = std::make_shared<Rewrite>();
    // Drops records whose coroutine and session are both done, so the list does not grow across
    // dictations; abandonRewrites only needs the live ones.
    std::erase_if(m_rewrites, [](const std::weak_ptr<Rewrite> &run) {
        return run.expired();
    });
    m_rewrites.push_back(rewrite);
    // Not awaited: the task reports through the shared record and rewriteSettled, so
    // abandonRewrites can settle this session without waiting for the service to answer.
    runRewrite(rewrite, session->text, session->context);
    // rewriteSettled is shared by every concurrent rewrite, so a signal may belong to another
    // session; the loop re-checks its own record each time. If the task already settled
    // synchronously, no wait happens at all.
    while (!rewrite->settled) {
        co_await qCoro(this, &SessionFinisher::rewriteSettled);
        if (!self) {
            co_return;
        }
    }
    // Set only by abandonRewrites; the text goes in as dictated, as offline mode would.
    if (rewrite->abandoned) {
        co_await finishWithRawText(session);
        co_return;
    }
    const std::optional<QString> &rewritten = rewrite->text;
    const std::optional<AIProcessingError> &aiError = rewrite->error;
    // A thrown AIProcessingError wins. No text and no error means runRewrite swallowed an
    // unexpected exception, which gets the generic message.
    if (aiError) {
        co_await handleAIProcessingError(session, *aiError);
    } else if (!rewritten) {
        co_await finishWithFallback(session, true, somethingWentWrongMessage);
    } else if (rewritten->trimmed().isEmpty()) {
        // An empty rewrite would insert only a space and lose what was dictated.
        co_await handleAIProcessingError(session, AIProcessingError(AIProcessingError::Code::invalidResponse));
    } else {
        co_await finishWithEnhancedText(session, *rewritten, words);
    }
}

// Takes its inputs by value: a coroutine keeps its parameters across suspension, so copies stay
// valid whatever happens to the caller's strings.
QCoro::Task<> SessionFinisher::runRewrite(std::shared_ptr<Rewrite> rewrite, QString text, QString context)
{
    QPointer<SessionFinisher> self(this);
    try {
        // Not a conditional expression: GCC 12 evaluates both co_await operands.
        if (m_enhancer) {
            rewrite->text = co_await m_enhancer(text, context);
        } else {
            rewrite->text = co_await m_textProcessor->enhance(text, context);
        }
    } catch (const AIProcessingError &error) {
        rewrite->error = error;
    } catch (...) {
        qCWarning(lcFinishing) << "enhancement failed with an unexpected error";
    }
    // Given up at quit: the session has gone on without this answer.
    if (rewrite->settled) {
        co_return;
    }
    rewrite->settled = true;
    // The record outlives the finisher through the shared_ptr; only the signal needs the finisher.
    if (self) {
        Q_EMIT self->rewriteSettled();
    }
}

void SessionFinisher::abandonRewrites()
{
    // Also sends sessions that reach processTranscription after this call down the raw-text path.
    m_rewritesAbandoned = true;
    // Empties the list while walking it; weak pointers whose record is already gone are skipped.
    for (const auto &run : std::exchange(m_rewrites, {})) {
        if (const auto rewrite = run.lock(); rewrite && !rewrite->settled) {
            rewrite->settled = true;
            rewrite->abandoned = true;
        }
    }
    // One emission wakes every waiting session, and each finds its record settled and abandoned. A
    // rewrite that answers later sees settled and returns without emitting.
    Q_EMIT rewriteSettled();
}

QCoro::Task<bool> SessionFinisher::insertAndRecord(
    SessionPtr session, QString inserted, QString published, qint64 words)
{
    using Outcome = AccessibilityManager::InsertionOutcome;
    QPointer<SessionFinisher> self(this);
    // Stays NotCopied without an accessibility service, which counts as nothing inserted and skips
    // the statistics.
    Outcome outcome = Outcome::NotCopied;
    if (QPointer<AccessibilityManager> accessibility = m_accessibility) {
        // One space is appended so the next dictation does not run into this text; the published
        // text leaves it out.
        outcome = co_await accessibility->insertText(inserted + u' ', session->target);
        if (!self) {
            co_return false;
        }
    }
    // Emitted whatever the outcome, NotCopied included.
    Q_EMIT textPublished(published);
    bool kept = true;
    switch (outcome) {
    case Outcome::InsertedByAccessibility:
    case Outcome::Pasted:
        m_overlay->hide(session->id);
        break;
    case Outcome::LeftOnClipboard:
    case Outcome::NotInserted: // no field to type into: the text waits on the clipboard
        // The paste keys depend on the target, so the message names the keys (Ctrl+V, Ctrl+Shift+V
        // or Shift+Insert) that will work there.
        m_overlay->notify(session->id,
            leftOnClipboardMessageFor(m_accessibility ? m_accessibility->pasteKeysForLeftText(session->target, outcome)
                                                      : PasteKeys::ControlV));
        break;
    case Outcome::NotCopied:
        qCWarning(lcFinishing) << "a dictation reached neither its field nor the clipboard";
        m_overlay->notify(session->id, notInsertedMessage);
        kept = false;
        break;
    }
    // Counted only where the words are: in the field or on the clipboard.
    if (kept && m_stats) {
        m_stats->recordEnhancement(words, estimatedTimeSaved(words));
    }
    // Clipboard outcomes return false, so finishWithFallback adds no warning after the paste
    // notice.
    co_return outcome == Outcome::InsertedByAccessibility || outcome == Outcome::Pasted;
}

QString SessionFinisher::leftOnClipboardMessageFor(PasteKeys keys)
{
    // ControlV falls through to the plain Ctrl+V message.
    switch (keys) {
    case PasteKeys::ControlShiftV:
        return leftOnClipboardForTerminalMessage;
    case PasteKeys::ShiftInsert:
        return leftOnSelectionMessage;
    case PasteKeys::ControlV:
        break;
    }
    return leftOnClipboardMessage;
}

QCoro::Task<> SessionFinisher::finishWithRawText(SessionPtr session)
{
    co_await insertAndRecord(session, session->text, session->text, wordCount(session->text));
}

QCoro::Task<> SessionFinisher::finishWithEnhancedText(SessionPtr session, QString text, qint64 words)
{
    // words is the dictated count passed from processTranscription, not a count of the rewrite.
    co_await insertAndRecord(session, text, text, words);
}

QCoro::Task<> SessionFinisher::finishWithFallback(SessionPtr session, bool showMessage, std::optional<QString> message)
{
    QPointer<SessionFinisher> self(this);
    const bool inField = co_await insertAndRecord(session, session->text, session->text, wordCount(session->text));
    // Where the text went matters more than why it was not rewritten: that warning stays.
    if (self && inField && showMessage && message) {
        // Delayed by fallbackWarningDelayMs so it follows the insertion's hide. The timer's
        // context is the finisher, so it does not fire after the finisher is destroyed; only the
        // id and text are captured.
        QTimer::singleShot(fallbackWarningDelayMs, this, [this, id = session->id, text = *message] {
            m_overlay->notify(id, text);
        });
    }
}

QCoro::Task<> SessionFinisher::handleAIProcessingError(SessionPtr session, AIProcessingError error)
{
    if (m_analytics) {
        // error_type is the code's snake-case name from errorType.
        m_analytics->track(aiProcessingErrorEvent, { { u"error_type"_qs, errorType(error.code()) } });
    }
    switch (error.code()) {
    case AIProcessingError::Code::noValidTarget:
    case AIProcessingError::Code::forceUpdateRequired: {
        // The words are still the user's: they go in as dictated, and the notice says what to do.
        QPointer<SessionFinisher> self(this);
        const QString notice
            = error.code() == AIProcessingError::Code::noValidTarget ? noTextFieldMessage : updateRequiredMessage;
        co_await insertAndRecord(session, session->text, session->text, wordCount(session->text));
        if (self) {
            m_overlay->notify(session->id, notice);
        }
        break;
    }
    default:
        // Other codes insert the dictated text quietly: showMessage false means no warning
        // follows.
        co_await finishWithFallback(session, false, std::nullopt);
        break;
    }
}

QString SessionFinisher::errorType(AIProcessingError::Code code)
{
    return snakeCaseName(code);
}

// The factor per word falls with length: 8 words give 16.0, 20 give 30.0, 80 give 104.0, and 200
// give 240.0. Zero falls to the last line and gives 0.
double SessionFinisher::estimatedTimeSaved(qint64 words)
{
    const double count = static_cast<double>(words);
    if (words >= 1 && words <= 10) {
        return count * 2.0;
    }
    if (words >= 11 && words <= 50) {
        return count * 1.5;
    }
    if (words >= 51 && words <= 100) {
        return count * 1.3;
    }
    return count * 1.2;
}
