/*
 * Mirrors the startVoiceRecording shortcut of the global shortcut service into QML properties: its
 * display text and whether another program holds its keys. Both service signals are filtered to
 * that name and lead to refresh, which recomputes both values and emits only for what changed. The
 * notice texts are built on each read from the cached text and flag.
 */
#include "dictationshortcut.h"

#include "platform/globalshortcutservice.h"
#include "shortcutname.h"

#include <QQmlEngine>

DictationShortcut::DictationShortcut(GlobalShortcutService *shortcuts, QObject *parent)
    : QObject(parent), m_shortcuts(shortcuts)
{
    if (m_shortcuts) {
        connect(m_shortcuts, &GlobalShortcutService::shortcutChanged, this, [this](const QString &name) {
            if (name == startVoiceRecording().name) {
                refresh();
            }
        });
        connect(m_shortcuts, &GlobalShortcutService::grabStatusChanged, this, [this](const QString &name) {
            if (name == startVoiceRecording().name) {
                refresh();
            }
        });
    }
    // Fills the cached values at once; without it the properties stay empty until the service next
    // signals.
    refresh();
}

DictationShortcut *DictationShortcut::create(QQmlEngine *engine, QJSEngine *)
{
    // One per engine, owned by it: the shortcut service outlives every engine.
    return new DictationShortcut(GlobalShortcutService::shared(), engine);
}

QString DictationShortcut::displayText() const
{
    return m_displayText;
}

bool DictationShortcut::hasShortcut() const
{
    return !m_displayText.isEmpty();
}

QString DictationShortcut::textOrFallback() const
{
    return hasShortcut() ? m_displayText : noShortcutText;
}

bool DictationShortcut::taken() const
{
    return m_taken;
}

QString DictationShortcut::takenNotice() const
{
    return m_taken ? u"Another program is using %1. Choose another shortcut below."_qs.arg(m_displayText) : QString();
}

QString DictationShortcut::takenNoticeElsewhere() const
{
    return m_taken ? u"Another program is using %1. Choose another shortcut in Settings."_qs.arg(m_displayText)
                   : QString();
}

void DictationShortcut::refresh()
{
    QString text;
    bool taken = false;
    if (m_shortcuts) {
        const QString &name = startVoiceRecording().name;
        // With no shortcut set, the text stays empty and taken stays false whatever the grab
        // status is.
        if (const auto shortcut = m_shortcuts->shortcut(name)) {
            text = shortcutDisplayText(*shortcut);
            taken = m_shortcuts->grabStatus(name) == GlobalShortcutService::GrabStatus::alreadyTaken;
        }
    }
    const bool textChanged = text != m_displayText;
    const bool takenChangedNow = taken != m_taken;
    m_displayText = text;
    m_taken = taken;
    if (textChanged) {
        Q_EMIT displayTextChanged();
    }
    // A text change alone also emits takenChanged because both notices embed the text, e.g. a
    // rebind to other keys while they are taken.
    if (textChanged || takenChangedNow) {
        Q_EMIT takenChanged(); // the notices name the shortcut
    }
}
