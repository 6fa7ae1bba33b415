#include "identityservice.h"

#include <QMetaEnum>

const char *IdentityServiceError::what() const noexcept
{
    const char *key = QMetaEnum::fromType<IdentityService::Error>().valueToKey(int(m_code));
    return key ? key : "identity service error";
}
