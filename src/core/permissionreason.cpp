/*
 * Turns each permission problem into the sentence the user sees. The microphone and speech-model
 * texts name the retrying control in place of %1; the other two ignore `button`, since pressing it
 * again cannot help.
 */
#include "permissionreason.h"

QString permissionReasonText(PermissionProblem problem, const QString &button)
{
    switch (problem) {
    case PermissionProblem::noMicrophone:
        return u"No microphone found. Connect or switch on a microphone, then press %1 again."_qs.arg(button);
    case PermissionProblem::speechModelMissing:
        return u"The speech model could not be loaded. Install the pocketsphinx-en-us package, then press %1 again."_qs
            .arg(button);
    case PermissionProblem::noAccessibilityBus:
        return u"The desktop's accessibility bus is not running. Install at-spi2-core and log in again."_qs;
    case PermissionProblem::noXTest:
        return u"The X server has no XTest extension, so Tavlen cannot type. Use an X11 session with XTest."_qs;
    }
    // Only a value outside the enumeration reaches this line, and it yields empty text.
    return {};
}
