#pragma once

#include <QStringList>

// The web browsers, by bundle identifier (exact matches): text reaches them by pasting, and the
// address of their current tab decides the context.
inline const QStringList browserBundleIdentifiers = {
    u"com.google.Chrome"_qs,
    u"com.apple.Safari"_qs,
    u"org.mozilla.firefox"_qs,
    u"com.microsoft.edgemac"_qs,
    u"com.brave.Browser"_qs,
    u"com.operasoftware.Opera"_qs,
    u"com.vivaldi.Vivaldi"_qs,
    u"org.chromium.Chromium"_qs,
    u"com.brave.Browser.dev"_qs,
};
