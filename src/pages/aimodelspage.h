#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// What the AI and models page derives from the download's state, where tests reach it.
class AIModelsPage : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString engineName READ engineName CONSTANT FINAL)

public:
    using QObject::QObject;

    QString engineName() const;
    // The download's progress in whole percent, never rounded up: 0.947 shows "94%". The small
    // epsilon keeps 0.29, which a double holds as 0.28999..., from showing "28%".
    Q_INVOKABLE static QString percentText(double progress);
};
