#include "aiprocessingerror.h"

#include <QMetaEnum>

AIProcessingError::AIProcessingError(Code code, QString message) : m_code(code), m_message(std::move(message))
{ }

const char *AIProcessingError::what() const noexcept
{
    // Never the message: it may echo what the user dictated.
    const char *key = QMetaEnum::fromType<Code>().valueToKey(int(m_code));
    return key ? key : "AIProcessingError";
}
