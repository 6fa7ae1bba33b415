#pragma once

#include "badge.h"
#include "statsmanager.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The statistics a badge's metric is measured against.
struct BadgeMetricValues {
    qint64 totalWords = 0;
    double totalSeconds = 0;
    qint64 currentStreak = 0;
};

// One row of the achievements card.
struct BadgeRow {
    Badge badge;
    double progress = 0; // 0 to 1
    qint64 currentValue = 0; // in the metric's unit
    bool isCompleted = false;
    QString label;
};

// What the achievements card shows for a badge list and the unlocked identifiers.
struct BadgeProgress {
    int unlockedCount = 0; // only identifiers that name a badge of the list
    int badgeCount = 0;
    QString title;
    std::optional<BadgeRow> completed; // none only for an empty list
    std::optional<BadgeRow> nextGoal; // none once every badge is unlocked
};

// The metric's current value; never negative (a hand-edited settings file may hold one).
qint64 metricValue(const Badge &badge, const BadgeMetricValues &values);
// Whole per cent of `requirement` reached, in integers: 29 of 100 is 29.
int progressPercent(qint64 value, qint64 requirement);
QString progressText(const Badge &badge, qint64 currentValue);
BadgeProgress badgeProgress(const QList<Badge> &badges, const QSet<QString> &unlocked, const BadgeMetricValues &values);

// The achievements card's figures for QML, kept current with the statistics it is given.
class BadgeProgressModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(StatsManager *statsManager READ statsManager WRITE setStatsManager NOTIFY statsManagerChanged FINAL)
    Q_PROPERTY(QString title READ title NOTIFY progressChanged FINAL)
    Q_PROPERTY(int unlockedCount READ unlockedCount NOTIFY progressChanged FINAL)
    Q_PROPERTY(int badgeCount READ badgeCount NOTIFY progressChanged FINAL)
    // Rows as maps: {id, name, description, icon, progress, currentValue, isCompleted, label,
    // progressText}; nextGoal is null once every badge is unlocked.
    Q_PROPERTY(QVariantMap completed READ completed NOTIFY progressChanged FINAL)
    Q_PROPERTY(QVariant nextGoal READ nextGoal NOTIFY progressChanged FINAL)
    Q_PROPERTY(bool allUnlocked READ allUnlocked NOTIFY progressChanged FINAL)

public:
    explicit BadgeProgressModel(QObject *parent = nullptr);

    StatsManager *statsManager() const;
    void setStatsManager(StatsManager *stats);

    QString title() const;
    int unlockedCount() const;
    int badgeCount() const;
    QVariantMap completed() const;
    QVariant nextGoal() const;
    bool allUnlocked() const;

    static QVariantMap rowMap(const BadgeRow &row);

Q_SIGNALS:
    void statsManagerChanged();
    void progressChanged();

private:
    void refresh();

    QPointer<StatsManager> m_stats;
    BadgeProgress m_progress;
};
