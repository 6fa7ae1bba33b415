#pragma once

#include <QDBusConnection>
#include <QString>
#include <QTextStream>

// `tavlen --rewrite-selection`, for a desktop keyboard shortcut: hands the text selected in the
// active window to the running Tavlen, which rewrites it and pastes the result over the
// selection in that window (it holds the clipboard while the window fetches the text, so the
// command, which ends at once, must not). The command never starts a Tavlen of its own.
namespace RewriteSelection
{
inline const QString flag = u"--rewrite-selection"_qs;
// The worst case of one request: 2 s context detection, 30 s for a token, 45 s for the rewrite.
constexpr int replyTimeoutMs = 90000;

// The exit code: 0 once the rewrite is in the window; 1 when Tavlen refused or failed (its
// message goes to `errors`); 2 when no Tavlen runs.
int run(QDBusConnection bus, const QString &serviceName, const QString &selection, QTextStream &errors);
}
