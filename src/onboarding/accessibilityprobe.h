#pragma once

#include "core/permissionreason.h"

#include <QCoro/QCoroTask>
#include <optional>

// Why this desktop does not let Tavlen type into other applications: the accessibility bus is
// missing or switched off, or the X server has no XTest. None when both are in place.
QCoro::Task<std::optional<PermissionProblem>> probeAccessibilityProblem();
