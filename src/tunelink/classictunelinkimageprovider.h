#pragma once

#include "tunelinkglobal.h"

#include <QQuickImageProvider>
#include <QSharedPointer>

class ClassicTunelinkFactory;

// What a provider and its copies know of the factory; the factory clears it when it goes, so a
// provider kept by a QML engine never reaches a destroyed factory.
struct ClassicTunelinkFactoryLink {
    ClassicTunelinkFactory* factory = nullptr;
};

// Resolves "image://classictunelink/<id>" through the factory. Qt Quick may call it from its
// image-loading thread, so the lookup runs under the library's picture lock.
class TUNELINK_EXPORT ClassicTunelinkImageProvider : public QQuickImageProvider
{
public:
    explicit ClassicTunelinkImageProvider(ClassicTunelinkFactory* factory);
    // Copies share the factory but get a base of their own.
    ClassicTunelinkImageProvider(const ClassicTunelinkImageProvider& other);
    ClassicTunelinkImageProvider& operator=(const ClassicTunelinkImageProvider& other);
    ~ClassicTunelinkImageProvider() override;

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    QSharedPointer<ClassicTunelinkFactoryLink> m_factory;
};
