#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class ShortcutRecorderModel;
Q_MOC_INCLUDE("pages/shortcutrecordermodel.h")

// The recorder control's key capture: while the model records it holds the keyboard focus and
// hands the next key press of its window to the model. It ends the recording, and with it the
// suspension of every global grab, when it loses the focus, is hidden or is destroyed, so
// leaving the page mid-recording never leaves the dictation shortcut dead.
class ShortcutRecorder : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged FINAL)
    // The recorder model the keys go to; nothing records while it is null.
    Q_PROPERTY(ShortcutRecorderModel *model READ model WRITE setModel NOTIFY modelChanged FINAL)

public:
    explicit ShortcutRecorder(QQuickItem *parent = nullptr);
    ~ShortcutRecorder() override;

    ShortcutRecorderModel *model() const;
    // It must outlive the item. A recording of the model it replaces ends.
    void setModel(ShortcutRecorderModel *model);

    bool recording() const;
    Q_INVOKABLE void start();
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void recordingChanged();
    void modelChanged();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void componentComplete() override;

private:
    QPointer<ShortcutRecorderModel> m_model;
    QMetaObject::Connection m_recordingConnection;
};
