#pragma once

#include "core/modeltypes.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// One numbered card of the learn step.
struct TutorialCard {
    QString step;
    QString title;
    QString description;
    QString icon;
};

// The learn step's three cards, teaching the gesture that starts and ends a dictation with the
// shortcut and recording mode in force. `keys` as the shortcut's display text shows them; empty
// while no shortcut is set.
QList<TutorialCard> tutorialSteps(const QString &keys, RecordingMode mode);

// The how-to-use page's second card: how the shortcut starts Tavlen.
QString howToUseShortcutText(const QString &keys);
QString howToUseShortcutDescription(const QString &keys);

// The guidance texts for the views, built from the current shortcut and mode.
class TutorialTexts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // [{step, title, description, icon}] top to bottom; `mode` a RecordingMode value.
    Q_INVOKABLE static QVariantList tutorialSteps(const QString &keys, int mode);
    Q_INVOKABLE static QString howToUseShortcutDescription(const QString &keys);
};
