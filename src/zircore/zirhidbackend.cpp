#include "zirhidbackend.h"

#include "zirhidapibackend.h"

#include <QMutex>
#include <QMutexLocker>

ZIRHidBackend::~ZIRHidBackend() = default;

QSharedPointer<ZIRHidBackend> ZIRHidBackend::system()
{
    static QMutex mutex;
    static QSharedPointer<ZIRHidBackend> backend;
    QMutexLocker lock(&mutex);
    if (!backend)
        backend.reset(new ZIRHidapiBackend);
    return backend;
}
