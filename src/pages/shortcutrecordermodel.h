#pragma once

#include "core/sharedinstance.h"
#include "platform/keyboardshortcut.h"
#include "shortcutrules.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <optional>

class AnalyticsManager;
class GlobalShortcutService;

// What the shortcut card shows and does, kept for the whole process: the recording (with the
// suspension of every global grab it needs), the last shortcut that was accepted, and the alert
// of a refused one. A refused shortcut is never stored; the rollback runs here, so it happens
// even when the page that started it is gone. Lives on the GUI thread.
class ShortcutRecorderModel : public QObject, public SharedInstance<ShortcutRecorderModel>
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged FINAL)
    // What the card shows while no shortcut is set: the text of Alt with the slash key.
    Q_PROPERTY(QString noShortcutText READ noShortcutText CONSTANT FINAL)
    Q_PROPERTY(bool showingShortcutError READ showingShortcutError NOTIFY shortcutErrorChanged FINAL)
    Q_PROPERTY(QString shortcutErrorMessage READ shortcutErrorMessage NOTIFY shortcutErrorChanged FINAL)
    Q_PROPERTY(QString shortcutSuggestion READ shortcutSuggestion NOTIFY shortcutErrorChanged FINAL)
    // The alert's title and buttons.
    Q_PROPERTY(QString alertTitle READ alertTitle CONSTANT FINAL)
    Q_PROPERTY(QString tryFnF5Title READ tryFnF5Title CONSTANT FINAL)
    Q_PROPERTY(QString tryControlSpaceTitle READ tryControlSpaceTitle CONSTANT FINAL)
    Q_PROPERTY(QString cancelTitle READ cancelTitle CONSTANT FINAL)

public:
    static inline const QString alertTitleText = u"Keyboard Shortcut Issue"_qs;
    static inline const QString tryFnF5Text = u"Try Super+F5"_qs;
    static inline const QString tryControlSpaceText = u"Try Ctrl+Space"_qs;
    static inline const QString cancelText = u"Cancel"_qs;
    static inline const QString tryFnF5Event = u"Shortcut Try fn+F5"_qs;
    static inline const QString tryControlSpaceEvent = u"Shortcut Try Control+Space"_qs;
    static inline const QString cancelEvent = u"Shortcut Cancel"_qs;
    static inline const QString alreadyTakenWarning = u"Another program already uses this shortcut"_qs;
    static inline const QString alreadyTakenSuggestion
        = u"Choose a different combination or close the program that uses it"_qs;

    // `shortcuts` may be null (nothing to record then); it must outlive the model otherwise.
    // `analytics` may be null (no events then).
    ShortcutRecorderModel(GlobalShortcutService *shortcuts, AnalyticsManager *analytics, QObject *parent = nullptr);
    // Lifts a suspension it still holds.
    ~ShortcutRecorderModel() override;

    bool recording() const;
    QString noShortcutText() const;
    bool showingShortcutError() const;
    QString shortcutErrorMessage() const;
    QString shortcutSuggestion() const;
    std::optional<KeyboardShortcut> lastValidShortcut() const;
    QString alertTitle() const
    {
        return alertTitleText;
    }
    QString tryFnF5Title() const
    {
        return tryFnF5Text;
    }
    QString tryControlSpaceTitle() const
    {
        return tryControlSpaceText;
    }
    QString cancelTitle() const
    {
        return cancelText;
    }

    // The recorder came on screen: the shortcut in force becomes the last valid one.
    Q_INVOKABLE void captureCurrentShortcut();
    // Suspends every global grab, so the current keys reach the recorder too.
    Q_INVOKABLE void startRecording();
    // Ends a recording without a change and lifts the suspension.
    Q_INVOKABLE void cancelRecording();
    // The recorder's clear control: no shortcut.
    Q_INVOKABLE void clearShortcut();
    // A key press in the recorder's window while it records (native key code and modifier
    // state). Escape cancels; a modifier key alone keeps it listening. True when consumed.
    bool recordKeyPress(quint32 nativeKeyCode, quint32 nativeModifiers);
    // A new shortcut (none: cleared): checked first, stored only when accepted; a refused one,
    // or one another program holds, shows the alert and puts the last valid shortcut back.
    void handleShortcutChange(const std::optional<KeyboardShortcut> &shortcut);

    // The alert's buttons; they set the shortcut directly and leave the last valid one.
    Q_INVOKABLE void applyFnF5();
    Q_INVOKABLE void applyControlSpace();
    Q_INVOKABLE void dismissShortcutError();
    // Closes the alert without a button (its card left the screen); sends nothing.
    Q_INVOKABLE void closeShortcutError();

Q_SIGNALS:
    void recordingChanged();
    void shortcutErrorChanged();

private:
    void endRecording();
    void presentShortcutError(const ShortcutIssue &issue);
    void restoreLastValidShortcut();
    void applySuggestion(const KeyboardShortcut &shortcut);
    void trackButtonClick(const QString &name);

    QPointer<GlobalShortcutService> m_shortcuts;
    QPointer<AnalyticsManager> m_analytics;
    bool m_recording = false;
    std::optional<KeyboardShortcut> m_lastValidShortcut;
    bool m_showingShortcutError = false;
    QString m_shortcutErrorMessage;
    QString m_shortcutSuggestion;
};
