#include "qtclipboardservice.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

std::optional<QString> QtClipboardService::text() const
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText()) {
        return std::nullopt;
    }
    return data->text();
}

void QtClipboardService::setText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void QtClipboardService::clear()
{
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}

bool QtClipboardService::holdsOwnText(const QString &text) const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard->ownsClipboard() && clipboard->text(QClipboard::Clipboard) == text;
}
