#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class GlobalShortcutService;
class QQmlEngine;
class QJSEngine;

// The dictation shortcut as the views show it, kept current when the shortcut changes.
// Lives on the GUI thread.
class DictationShortcut : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // "Super + F5"; empty while no shortcut is set.
    Q_PROPERTY(QString displayText READ displayText NOTIFY displayTextChanged FINAL)
    Q_PROPERTY(bool hasShortcut READ hasShortcut NOTIFY displayTextChanged FINAL)
    // What the views name as the keys to press: the shortcut, or noShortcutText while none is set.
    Q_PROPERTY(QString textOrFallback READ textOrFallback NOTIFY displayTextChanged FINAL)
    // Another program holds the shortcut's keys, so pressing them does nothing for us; the service
    // takes them by itself once they are free.
    Q_PROPERTY(bool taken READ taken NOTIFY takenChanged FINAL)
    // What the shortcut card says meanwhile, and what other pages say; empty while not taken.
    Q_PROPERTY(QString takenNotice READ takenNotice NOTIFY takenChanged FINAL)
    Q_PROPERTY(QString takenNoticeElsewhere READ takenNoticeElsewhere NOTIFY takenChanged FINAL)

public:
    // Shown where the shortcut goes while the user has none.
    static inline const QString noShortcutText = QStringLiteral("Hold Alt, press /");

    // `shortcuts` may be null (no shortcut then); it must outlive this object otherwise.
    explicit DictationShortcut(GlobalShortcutService *shortcuts, QObject *parent = nullptr);

    // The QML singleton follows the process's shortcut service.
    static DictationShortcut *create(QQmlEngine *engine, QJSEngine *);

    QString displayText() const;
    bool hasShortcut() const;
    QString textOrFallback() const;
    bool taken() const;
    QString takenNotice() const;
    QString takenNoticeElsewhere() const;

Q_SIGNALS:
    void displayTextChanged();
    void takenChanged();

private:
    void refresh();

    QPointer<GlobalShortcutService> m_shortcuts;
    QString m_displayText;
    bool m_taken = false;
};
