#pragma once

#include <QByteArray>

namespace Meshlink
{

// Bytes from the operating system's cryptographically secure generator (getrandom).
// Empty when the generator fails, which callers treat as a failure.
QByteArray secureRandomBytes(int count);

} // namespace Meshlink
