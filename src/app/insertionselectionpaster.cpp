/*
 * Passes the Services rewrite result to AccessibilityManager's pasteboard insertion and turns the
 * outcome into a message for the user, with an empty string meaning success.
 */
#include "insertionselectionpaster.h"

#include "dictation/insertion/accessibilitymanager.h"
#include "dictation/session/sessionfinisher.h"

InsertionSelectionPaster::InsertionSelectionPaster(AccessibilityManager *insertion) : m_insertion(insertion)
{ }

QCoro::Task<QString> InsertionSelectionPaster::pasteOver(QString text, RunningApplication target)
{
    // Kept as a local QPointer because the manager may be destroyed while the coroutine is
    // suspended; it is checked again after the await.
    QPointer<AccessibilityManager> insertion = m_insertion;
    if (!insertion) {
        co_return SessionFinisher::notInsertedMessage;
    }
    const auto outcome = co_await insertion->pasteViaPasteboard(text, target.processIdentifier, target);
    switch (outcome) {
    case AccessibilityManager::InsertionOutcome::Pasted:
    case AccessibilityManager::InsertionOutcome::InsertedByAccessibility:
        co_return QString();
    case AccessibilityManager::InsertionOutcome::NotInserted:
    case AccessibilityManager::InsertionOutcome::LeftOnClipboard:
        co_return SessionFinisher::leftOnClipboardMessageFor(
            insertion ? insertion->pasteKeysForLeftText(target, outcome) : PasteKeys::ControlV);
    case AccessibilityManager::InsertionOutcome::NotCopied:
        break;
    }
    co_return SessionFinisher::notInsertedMessage;
}
