#pragma once

#include <QObject>
#include <QPointer>

// Points `member` at `peer` for `receiver`, dropping every connection from the peer it replaces;
// false when `peer` is the one it has already. Page models whose views hand them their services
// set them through this.
template<typename T> bool replacePeer(QPointer<T> &member, T *peer, QObject *receiver)
{
    if (member == peer) {
        return false;
    }
    if (member) {
        QObject::disconnect(member, nullptr, receiver, nullptr);
    }
    member = peer;
    return true;
}
