#pragma once

#include "platform/clipboardservice.h"

#include <QCoro/QCoroFuture>
#include <QList>
#include <QPromise>
#include <QTimer>
#include <memory>

// A clipboard in memory: `content` is its text, `otherFormats` the rest. After a paste keystroke
// the target asks for the text at once unless the test says otherwise (`target`).
class FakeClipboardService : public ClipboardService
{
    Q_OBJECT
public:
    using ClipboardService::ClipboardService;

    enum class Target {
        ReadsAtOnce,
        NeverReads, // a terminal, say: Control+V does nothing there
        ReadsWhenTold, // the test calls readByTarget()
    };

    QCoro::Task<std::optional<ClipboardContent>> read() override
    {
        ++reads;
        if (!readable) {
            co_return std::nullopt;
        }
        if (unansweredReads > 0) {
            --unansweredReads;
            co_return std::nullopt;
        }
        ClipboardContent saved;
        if (content) {
            saved = ClipboardContent::fromText(*content);
        }
        saved.formats += otherFormats;
        co_return saved;
    }
    QCoro::Task<bool> setText(QString text) override
    {
        if (!setTextSucceeds) {
            co_return false;
        }
        content = text;
        otherFormats.clear();
        ownedByUs = true;
        co_return true;
    }
    QCoro::Task<bool> restore(ClipboardContent saved) override
    {
        ++restores;
        content = saved.text();
        otherFormats.clear();
        for (const auto &format : std::as_const(saved.formats)) {
            if (format.first != u"text/plain") {
                otherFormats << format;
            }
        }
        ownedByUs = !saved.isEmpty();
        co_return true;
    }
    void clear() override
    {
        content.reset();
        otherFormats.clear();
    }
    bool holdsOwnText(const QString &text) const override
    {
        return ownedByUs && content == text;
    }
    bool ownsSelection() const override
    {
        return ownedByUs;
    }
    void beginPaste(quint64 window) override
    {
        pasteWindows << window;
        pasteOpen = true;
        takenOver = false;
        readByManager = false;
    }
    void endPaste() override
    {
        pasteOpen = false;
    }
    bool holdsPastedText(const QString &text) const override
    {
        // As the real clipboard tells it: a program that read the text and took the clipboard
        // over, whatever it holds now.
        return holdsOwnText(text) || (pasteOpen && takenOver);
    }
    bool isPastedTextReadByOthers() const override
    {
        return pasteOpen && readByManager;
    }
    QCoro::Task<bool> waitForTextRequest(quint64 window, std::chrono::milliseconds timeout) override
    {
        watchedWindows << window;
        switch (target) {
        case Target::ReadsAtOnce:
            co_return true;
        case Target::NeverReads:
            co_return false; // as when the time-out has passed
        case Target::ReadsWhenTold:
            break;
        }
        m_request = std::make_shared<Request>();
        auto request = m_request;
        QTimer::singleShot(timeout, this, [request] {
            request->settle(false);
        });
        QFuture<void> settled = request->settled.future();
        co_await settled;
        co_return request->requested;
    }
    bool isTextRequested(quint64 window) const override
    {
        return isWaitingForTarget() && m_request->askedSoFar && watchedWindows.last() == window;
    }

    // Another application copies something.
    void copyFromElsewhere(const QString &text)
    {
        content = text;
        otherFormats.clear();
        ownedByUs = false;
        takenOver = false;
    }
    // A clipboard manager reads what we own during the paste, to take it over later.
    void readByAManager()
    {
        readByManager = true;
    }
    // A clipboard manager takes over what we own, with the same content or with the copy it
    // keeps of it (trimmed, say).
    void takeOverByManager(std::optional<QString> kept = std::nullopt)
    {
        readByManager = true;
        ownedByUs = false;
        takenOver = true;
        if (kept) {
            content = kept;
        }
    }
    // A program that read the text during the paste copies something of its own: to the
    // clipboard it looks as a manager's takeover.
    void copyAfterReading(const QString &text)
    {
        content = text;
        otherFormats.clear();
        ownedByUs = false;
        takenOver = true;
    }
    // The target asks for the text (Target::ReadsWhenTold).
    void readByTarget()
    {
        if (m_request) {
            m_request->settle(true);
        }
    }
    // The target has asked for the text, and its wait goes on as long as it may ask again.
    void askedByTarget()
    {
        if (isWaitingForTarget()) {
            m_request->askedSoFar = true;
        }
    }
    bool isWaitingForTarget() const
    {
        return m_request && !m_request->settled.future().isFinished();
    }
    std::optional<QString> text() const
    {
        return content;
    }

    std::optional<QString> content;
    QList<std::pair<QString, QByteArray>> otherFormats;
    bool ownedByUs = false;
    bool setTextSucceeds = true;
    bool readable = true; // false: the owner does not answer in time
    int unansweredReads = 0; // so many reads go unanswered first (a busy owner)
    Target target = Target::ReadsAtOnce;
    QList<quint64> watchedWindows;
    QList<quint64> pasteWindows;
    bool pasteOpen = false;
    bool takenOver = false;
    bool readByManager = false; // a manager read the pasted text, not yet taking it over
    int reads = 0;
    int restores = 0;

private:
    struct Request {
        bool askedSoFar = false;
        bool requested = false;
        QPromise<void> settled;
        Request()
        {
            settled.start();
        }
        void settle(bool value)
        {
            if (!settled.future().isFinished()) {
                requested = value;
                settled.finish();
            }
        }
    };
    std::shared_ptr<Request> m_request;
};
