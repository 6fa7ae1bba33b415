#pragma once

#include "core/sharedinstance.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

class FrontmostApplicationService;

// Decides from the application in front what kind of text the user writes: a
// CustomizableAppContext raw value. For browsers the address of the current tab decides
// first; it is read by a helper program of ours through the accessibility bus.
class AppContextDetector : public QObject, public SharedInstance<AppContextDetector>
{
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::milliseconds cacheLifetime { 5000 };
    static constexpr std::chrono::milliseconds readerTimeout { 2000 };
    static inline const QString readerProgramName = u"tavlen-browser-address"_qs;

    // `frontmost` must outlive the detector. An empty `readerProgram` means the helper
    // installed next to the running executable.
    explicit AppContextDetector(
        FrontmostApplicationService *frontmost, QString readerProgram = {}, QObject *parent = nullptr);

    // Any thread; blocks for up to about 2 s while a browser is asked.
    QString detectContext();
    // Any thread; blocks for up to about 2 s.
    std::optional<QString> currentBrowserURL(const QString &bundleIdentifier);

    static bool isBrowser(const QString &bundleIdentifier);
    static std::optional<QString> contextForURL(const QString &address);
    static QString contextForBundleID(const QString &bundleIdentifier);
    // The helper's arguments for a browser whose address can be read; none for the others.
    static std::optional<QStringList> readerArguments(const QString &bundleIdentifier);
    static QString defaultReaderProgram();

    void setClock(Clock clock);

private:
    struct Cache {
        std::optional<QString> url;
        std::optional<QString> bundleId;
        std::optional<std::chrono::steady_clock::time_point> timestamp;
    };

    std::optional<QString> runReader(const QStringList &arguments) const;

    FrontmostApplicationService *m_frontmost;
    QString m_readerProgram;
    Clock m_clock;
    // Detections run on the dictation's thread and the rewrite's; the lock keeps the three
    // cache fields together. It is not held while the helper runs.
    mutable QMutex m_lock;
    Cache m_cache;
};
