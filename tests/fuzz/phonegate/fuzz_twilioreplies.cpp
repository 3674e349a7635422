// Arbitrary bytes as a Twilio reply body: judged as an SMS or call reply (success and error) and
// read as a phone-number reply. Nothing may crash, and a success never carries a reason.
#include "phonegate.h"

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
void quiet(QtMsgType, const QMessageLogContext&, const QString&) { }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), int(size));
    QString reason;
    if (Phonegate::judgeReply(false, QStringLiteral("x"), body, &reason) && !reason.isEmpty())
        abort();
    if (Phonegate::judgeReply(true, QStringLiteral("x"), body, &reason) || reason.isEmpty())
        abort();
    QStringList numbers;
    QString warning;
    if (!Phonegate::readPhoneNumbers(body, &numbers, &warning) && warning.isEmpty())
        abort();
    return 0;
}
