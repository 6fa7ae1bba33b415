#pragma once

#include "sharedinstance.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <optional>

// Our own updater: reads the appcast feed, compares versions numerically, tells the user
// and opens the download page. It installs nothing.
class SoftwareUpdater : public QObject, public SharedInstance<SoftwareUpdater>
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(State state READ state NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT FINAL)
    Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY latestVersionChanged FINAL)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged FINAL)

public:
    enum class State {
        Idle,
        Checking,
        UpToDate,
        UpdateAvailable,
        Failed,
    };
    Q_ENUM(State)

    struct AppcastItem {
        QString version;
        QUrl downloadPage;
    };

    // `currentVersion`: the running version ("CFBundleShortVersionString").
    explicit SoftwareUpdater(const QString &currentVersion, QObject *parent = nullptr);
    ~SoftwareUpdater() override;

    // The product's feed; TAVLEN_UPDATE_FEED_URL overrides it.
    static QUrl defaultFeedURL();
    void setFeedUrl(const QUrl &url);

    // Asked once at launch. Checks run only when asked for.
    void startUpdater();

    // One check at a time: a request while one runs is ignored.
    Q_INVOKABLE void checkForUpdates();
    // Opens the newest release's page in the user's browser (web addresses only).
    Q_INVOKABLE void openDownloadPage();
    // The user closed the result.
    Q_INVOKABLE void dismiss();

    State state() const;
    QString currentVersion() const;
    QString latestVersion() const;
    QString message() const;
    QUrl downloadPage() const;
    int checksStarted() const;

    // Negative, zero or positive as `a` is older than, equal to or newer than `b`;
    // dot-separated numbers, compared as numbers ("1.10" is newer than "1.9").
    static int compareVersions(const QString &a, const QString &b);
    // The newest release of an appcast (RSS with the sparkle namespace); none if it has none.
    static std::optional<AppcastItem> newestItem(const QByteArray &feed);

Q_SIGNALS:
    void stateChanged();
    void latestVersionChanged();

private:
    void setState(State state);
    void finishCheck(const QByteArray &feed, bool ok);

    QNetworkAccessManager m_network;
    QUrl m_feedUrl;
    QString m_currentVersion;
    QString m_latestVersion;
    QUrl m_downloadPage;
    State m_state = State::Idle;
    int m_checksStarted = 0;
};
