#include "shortcutrecorder.h"

#include "shortcutrecordermodel.h"

#include <QKeyEvent>

ShortcutRecorder::ShortcutRecorder(QQuickItem *parent) : QQuickItem(parent)
{ }

ShortcutRecorder::~ShortcutRecorder()
{
    cancel();
}

ShortcutRecorderModel *ShortcutRecorder::model() const
{
    return m_model;
}

void ShortcutRecorder::setModel(ShortcutRecorderModel *model)
{
    if (m_model == model) {
        return;
    }
    // The old model's recording would keep every grab suspended with no recorder on it.
    cancel();
    disconnect(m_recordingConnection);
    m_model = model;
    if (m_model) {
        m_recordingConnection
            = connect(m_model, &ShortcutRecorderModel::recordingChanged, this, &ShortcutRecorder::recordingChanged);
        if (isComponentComplete()) {
            m_model->captureCurrentShortcut();
        }
    }
    Q_EMIT modelChanged();
    Q_EMIT recordingChanged();
}

bool ShortcutRecorder::recording() const
{
    return m_model && m_model->recording();
}

void ShortcutRecorder::start()
{
    if (!m_model) {
        return;
    }
    m_model->startRecording();
    forceActiveFocus(Qt::OtherFocusReason);
}

void ShortcutRecorder::cancel()
{
    if (m_model) {
        m_model->cancelRecording();
    }
}

bool ShortcutRecorder::event(QEvent *event)
{
    // While recording, every combination is the user's answer: no application shortcut
    // (Ctrl+Q quits) may take it first.
    if (event->type() == QEvent::ShortcutOverride && recording()) {
        event->accept();
        return true;
    }
    return QQuickItem::event(event);
}

void ShortcutRecorder::keyPressEvent(QKeyEvent *event)
{
    if (!recording()) {
        QQuickItem::keyPressEvent(event);
        return;
    }
    // On X these are the key's keycode and the modifier state before it.
    m_model->recordKeyPress(event->nativeScanCode(), event->nativeModifiers());
    event->accept();
}

void ShortcutRecorder::focusOutEvent(QFocusEvent *event)
{
    cancel();
    QQuickItem::focusOutEvent(event);
}

void ShortcutRecorder::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemVisibleHasChanged && !value.boolValue) {
        cancel();
    }
    QQuickItem::itemChange(change, value);
}

void ShortcutRecorder::componentComplete()
{
    QQuickItem::componentComplete();
    if (m_model) {
        m_model->captureCurrentShortcut();
    }
}
