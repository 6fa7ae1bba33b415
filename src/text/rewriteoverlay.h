#pragma once

#include <QString>
#include <optional>

// The part of the dictation overlay the Services rewrite uses: it shows its processing state
// and its failures there, and hides only what it showed itself.
class RewriteOverlay
{
public:
    virtual ~RewriteOverlay() = default;

    virtual bool isListening() const = 0;
    virtual bool isProcessing() const = 0;
    virtual std::optional<QString> warningMessage() const = 0;

    virtual void showProcessing() = 0;
    virtual void showWarning(const QString &message) = 0;
    virtual void hide() = 0;
};
