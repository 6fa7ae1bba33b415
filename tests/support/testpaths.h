#pragma once

#include <QString>

namespace TestPaths
{
// The source tree and the build tree, as CTest passes them.
inline QString sourceDir()
{
    return qEnvironmentVariable("TAVLEN_SOURCE_DIR", QStringLiteral(TAVLEN_TEST_SOURCE_DIR));
}
inline QString binaryDir()
{
    return qEnvironmentVariable("TAVLEN_BINARY_DIR", QStringLiteral(TAVLEN_TEST_BINARY_DIR));
}
inline QString fixture(const QString &name)
{
    return sourceDir() + QStringLiteral("/tests/fixtures/") + name;
}
}
