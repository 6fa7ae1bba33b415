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
    }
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

void DictationShortcut::refresh()
{
    QString text;
    if (m_shortcuts) {
        if (const auto shortcut = m_shortcuts->shortcut(startVoiceRecording().name)) {
            text = shortcutDisplayText(*shortcut);
        }
    }
    if (text != m_displayText) {
        m_displayText = text;
        Q_EMIT displayTextChanged();
    }
}
