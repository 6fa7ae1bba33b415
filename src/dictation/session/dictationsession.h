#pragma once

#include "platform/frontmostapplication.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

// One dictation from its start to its insertion. Processing holds its own session, so a
// session started meanwhile never sees or clears this one's text, target or context.
struct DictationSession {
    quint64 id = 0; // in start order
    bool onEnginePath = false; // the path it started on is the path it stops on
    bool starting = true;
    bool stopRequested = false; // a stop asked for while starting runs once the start is done
    bool waitsForModel = false; // the press waits on the speech model, and the overlay says so
    bool ended = false; // results arriving after the stop are ignored
    std::optional<RunningApplication> target;
    QString text;
    QString context;
    // Why the capture or the recognition ended by itself while recording; told to the user once
    // the text is in.
    QString failure;
    // Receives the engine's reports from the start until the engine has stopped; its
    // connections end with it.
    std::unique_ptr<QObject> listener;
};
