#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

// "Grant Permission" on this system: there is no prompt to show, so it checks again (a
// microphone is listed, the speech model loads) and, when that still fails, says why.
class SpeechPermissionCheck : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged FINAL)
    // Why the permission is still missing after the last check; empty before one or once granted.
    Q_PROPERTY(QString reasonText READ reasonText NOTIFY reasonTextChanged FINAL)

public:
    explicit SpeechPermissionCheck(QObject *parent = nullptr);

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

private:
    void setChecking(bool checking);
    void setReasonText(const QString &text);

    bool m_checking = false;
    QString m_reasonText;
};
