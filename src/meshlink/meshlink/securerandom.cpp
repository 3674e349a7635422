#include "meshlink/securerandom.h"

#include <cerrno>
#include <sys/random.h>

namespace Meshlink
{

QByteArray secureRandomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    int filled = 0;
    while (filled < count) {
        const ssize_t n = ::getrandom(bytes.data() + filled, size_t(count - filled), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return QByteArray();
        }
        filled += int(n);
    }
    return bytes;
}

} // namespace Meshlink
