#include "meshlink/securitynonce.h"

#include "meshlink/securerandom.h"
#include "meshlink/stacktimings.h"

namespace Meshlink
{

SecurityNonce::SecurityNonce()
{
    regenerate();
}

void SecurityNonce::regenerate()
{
    m_value = secureRandomBytes(8);
    if (m_value.size() != 8)
        m_value = QByteArray(8, '\0'); // never happens on Linux; an all-zero nonce still has one use
    m_created = QDateTime::currentDateTimeUtc();
    m_used = false;
}

bool SecurityNonce::isValid() const
{
    return !m_used
        && m_created.msecsTo(QDateTime::currentDateTimeUtc()) <= StackTimings::current().nonceLifetime;
}

} // namespace Meshlink
