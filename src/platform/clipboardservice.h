#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>
#include <utility>

// What a clipboard owner offered, format by format, as QMimeData names them ("text/plain" as
// UTF-8, "text/html", "image/png", ...). An image is also kept decoded, so that putting it back
// offers it in every image format again.
struct ClipboardContent {
    QList<std::pair<QString, QByteArray>> formats;
    QImage image;

    bool isEmpty() const
    {
        return formats.isEmpty() && image.isNull();
    }
    std::optional<QByteArray> data(const QString &format) const
    {
        for (const auto &[name, bytes] : formats) {
            if (name == format) {
                return bytes;
            }
        }
        return std::nullopt;
    }
    std::optional<QString> text() const
    {
        const auto bytes = data(QStringLiteral("text/plain"));
        return bytes ? std::optional(QString::fromUtf8(*bytes)) : std::nullopt;
    }
    static ClipboardContent fromText(const QString &text)
    {
        return ClipboardContent { { { QStringLiteral("text/plain"), text.toUtf8() } }, {} };
    }
};

// The desktop clipboard (CLIPBOARD selection).
class ClipboardService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Everything the clipboard holds, read without holding the GUI thread. A format its owner did
    // not hand over in time is left out; none when the owner handed over nothing: then nothing of
    // it can be put back.
    virtual QCoro::Task<std::optional<ClipboardContent>> read() = 0;
    // True when this process owns the clipboard with the text afterwards.
    virtual QCoro::Task<bool> setText(QString text) = 0;
    // Puts read content back; empty content leaves the clipboard empty.
    virtual QCoro::Task<bool> restore(ClipboardContent content) = 0;
    virtual void clear() = 0;
    // This process still owns the clipboard and it holds exactly this text.
    virtual bool holdsOwnText(const QString &text) const = 0;
    // This process owns the clipboard, whatever it holds.
    virtual bool ownsSelection() const = 0;
    // Resolves true once the application that owns `window` has asked us for the clipboard's text
    // (over any connection of its process, after this call began; another application reading it,
    // a clipboard manager say, does not count) and has stopped asking for the clipboard, false
    // when `timeout` passed with no request.
    virtual QCoro::Task<bool> waitForTextRequest(quint64 window, std::chrono::milliseconds timeout) = 0;
    // While waitForTextRequest(window) runs: that application has asked for the text already (it
    // has it, though it may still be asking).
    virtual bool isTextRequested(quint64 window) const = 0;

    // A paste of our clipboard into the application that owns `window`, from before the text is
    // set until endPaste(). Meanwhile other applications' requests for it wait (a bounded time)
    // until that application has asked for the text: a clipboard manager that copies each new
    // content and takes the clipboard over would otherwise serve the target itself, unseen.
    virtual void beginPaste(quint64 window) = 0;
    virtual void endPaste() = 0;
    // The clipboard may still hold the pasted text: this process owns it with exactly this text,
    // or an application that read it from us during the paste (not the target) took it over, from
    // any connection of its process, and no one else took the clipboard since. That application is
    // a clipboard manager keeping the text, or one the user copied something else in: only what it
    // holds tells them apart.
    virtual bool holdsPastedText(const QString &text) const = 0;
    // Until endPaste(): an application other than the target (a clipboard manager) read the text
    // during the paste, or waits to. It may still be copying the text's other forms.
    virtual bool isPastedTextReadByOthers() const = 0;
};
