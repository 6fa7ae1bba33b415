#pragma once

#include <QString>

// Why a permission is still missing after "Allow" or "Grant Permission", and what the user can do.
// The one place for these texts: the permission screen and the settings page both show them.
enum class PermissionProblem {
    noMicrophone,
    speechModelMissing,
    noAccessibilityBus,
    noXTest,
};

// `button` names the control that asks again on the screen showing the text.
QString permissionReasonText(PermissionProblem problem, const QString &button = u"Allow"_qs);
