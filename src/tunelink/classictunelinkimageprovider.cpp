#include "classictunelinkimageprovider.h"

#include "classictunelinkfactory.h"
#include "tunelinkimagelock.h"

ClassicTunelinkImageProvider::ClassicTunelinkImageProvider(ClassicTunelinkFactory* factory)
    : QQuickImageProvider(QQuickImageProvider::Image)
    , m_factory(factory ? factory->link() : QSharedPointer<ClassicTunelinkFactoryLink>::create())
{
}

ClassicTunelinkImageProvider::ClassicTunelinkImageProvider(const ClassicTunelinkImageProvider& other)
    : QQuickImageProvider(QQuickImageProvider::Image)
    , m_factory(other.m_factory)
{
}

ClassicTunelinkImageProvider& ClassicTunelinkImageProvider::operator=(
    const ClassicTunelinkImageProvider& other)
{
    m_factory = other.m_factory;
    return *this;
}

ClassicTunelinkImageProvider::~ClassicTunelinkImageProvider() = default;

QImage ClassicTunelinkImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    QMutexLocker locker(&Nortavex::tunelinkImageLock());
    if (!m_factory || !m_factory->factory)
        return QImage();
    return m_factory->factory->findImage(id);
}
