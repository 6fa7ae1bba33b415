#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

// The desktop clipboard (CLIPBOARD selection), plain text only.
class ClipboardService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // None when the clipboard holds no text.
    virtual std::optional<QString> text() const = 0;
    // True when this process owns the clipboard with the text afterwards.
    virtual QCoro::Task<bool> setText(QString text) = 0;
    virtual void clear() = 0;
    // This process still owns the clipboard and it holds exactly this text.
    virtual bool holdsOwnText(const QString &text) const = 0;
};
