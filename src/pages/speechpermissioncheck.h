#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

class AudioManager;
Q_MOC_INCLUDE("dictation/session/audiomanager.h")

// "Grant Permission" on this system: there is no prompt to show, so it checks again (a
// microphone is listed, the speech model loads) and, when that still fails, says why.
class SpeechPermissionCheck : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged FINAL)
    // Why the permission is still missing after the last check; empty before one or once granted.
    Q_PROPERTY(QString reasonText READ reasonText NOTIFY reasonTextChanged FINAL)
    // The dictation controller asked for the permissions; "Grant Permission" does nothing while null.
    Q_PROPERTY(AudioManager *audioManager READ audioManager WRITE setAudioManager NOTIFY audioManagerChanged FINAL)

public:
    // The view sets the dictation controller.
    explicit SpeechPermissionCheck(QObject *parent = nullptr);
    explicit SpeechPermissionCheck(AudioManager *audio, QObject *parent = nullptr);

    AudioManager *audioManager() const;
    void setAudioManager(AudioManager *audio);

    bool checking() const;
    QString reasonText() const;

    // Asks the dictation controller for the permissions again.
    Q_INVOKABLE void grant();
    // Done once the controller has published the new state.
    QCoro::Task<> grantAndWait();

    // The settings page's button; the reason tells the user to press it again.
    static inline const QString grantButtonText = u"Grant Permission"_qs;

    // The reason for the flags as they stand; empty when both are granted.
    static QString reasonFor(bool microphoneAuthorized, bool speechAuthorized);

Q_SIGNALS:
    void checkingChanged();
    void reasonTextChanged();
    void audioManagerChanged();

private:
    void setChecking(bool checking);
    void setReasonText(const QString &text);

    QPointer<AudioManager> m_audio;
    bool m_checking = false;
    QString m_reasonText;
};
