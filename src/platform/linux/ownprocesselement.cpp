/*
 * Reports whether our own focused item accepts text input, by asking Qt directly, with the role
 * and editability derived from that one query.
 */
#include "ownprocesselement.h"

#include <QGuiApplication>
#include <QInputMethodQueryEvent>

bool OwnProcessElement::focusTakesText()
{
    QObject *focus = QGuiApplication::focusObject();
    if (!focus) {
        return false;
    }
    // The input method query returns false for an item that does not handle it.
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(focus, &query);
    return query.value(Qt::ImEnabled).toBool();
}

AttributeRead<QString> OwnProcessElement::readRole() const
{
    if (!focusTakesText()) {
        return {};
    }
    return { u"AXTextField"_qs };
}

std::optional<bool> OwnProcessElement::isEditable() const
{
    return focusTakesText();
}
