#pragma once

#include "platform/synthetickeyboard.h"

#include <QHash>
#include <QString>

// The terminals, by application identity in lower case (the WM_CLASS class, or the GTK
// application id where one is set): text reaches them by pasting, with keys of their own.
// xterm and urxvt paste only the PRIMARY selection from the keyboard.
inline const QHash<QString, PasteKeys> terminalBundleIdentifiers = {
    { u"xterm"_qs, PasteKeys::ShiftInsert },
    { u"uxterm"_qs, PasteKeys::ShiftInsert },
    { u"urxvt"_qs, PasteKeys::ShiftInsert },
    { u"lxterminal"_qs, PasteKeys::ControlShiftV },
    { u"gnome-terminal"_qs, PasteKeys::ControlShiftV },
    { u"gnome-terminal-server"_qs, PasteKeys::ControlShiftV },
    { u"org.gnome.terminal"_qs, PasteKeys::ControlShiftV },
    { u"org.gnome.console"_qs, PasteKeys::ControlShiftV },
    { u"kgx"_qs, PasteKeys::ControlShiftV },
    { u"org.gnome.ptyxis"_qs, PasteKeys::ControlShiftV },
    { u"tilix"_qs, PasteKeys::ControlShiftV },
    { u"com.gexperts.tilix"_qs, PasteKeys::ControlShiftV },
    { u"terminator"_qs, PasteKeys::ControlShiftV },
    { u"xfce4-terminal"_qs, PasteKeys::ControlShiftV },
    { u"mate-terminal"_qs, PasteKeys::ControlShiftV },
    { u"sakura"_qs, PasteKeys::ControlShiftV },
    { u"guake"_qs, PasteKeys::ControlShiftV },
    { u"tilda"_qs, PasteKeys::ControlShiftV },
    { u"roxterm"_qs, PasteKeys::ControlShiftV },
    { u"io.elementary.terminal"_qs, PasteKeys::ControlShiftV },
    { u"konsole"_qs, PasteKeys::ControlShiftV },
    { u"org.kde.konsole"_qs, PasteKeys::ControlShiftV },
    { u"yakuake"_qs, PasteKeys::ControlShiftV },
    { u"qterminal"_qs, PasteKeys::ControlShiftV },
    { u"kitty"_qs, PasteKeys::ControlShiftV },
    { u"alacritty"_qs, PasteKeys::ControlShiftV },
    { u"org.wezfurlong.wezterm"_qs, PasteKeys::ControlShiftV },
    { u"st"_qs, PasteKeys::ControlShiftV },
    { u"st-256color"_qs, PasteKeys::ControlShiftV },
    { u"terminology"_qs, PasteKeys::ControlShiftV },
    { u"cool-retro-term"_qs, PasteKeys::ControlShiftV },
    { u"deepin-terminal"_qs, PasteKeys::ControlShiftV },
    { u"foot"_qs, PasteKeys::ControlShiftV },
};
