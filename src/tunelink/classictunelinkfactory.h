#pragma once

#include "classictunelink.h"
#include "itlfactory.h"
#include "ndetector.h"
#include "tunelinkglobal.h"

#include <QImage>
#include <QList>
#include <QSharedPointer>
#include <QTimer>

class ClassicTunelinkImageProvider;
struct ClassicTunelinkFactoryLink;

// The object a QML host creates first: finds media servers, keeps them, and answers picture
// requests for the cover URLs they hand out.
class TUNELINK_EXPORT ClassicTunelinkFactory : public ITLFactory
{
    Q_OBJECT
public:
    explicit ClassicTunelinkFactory(QObject* parent = nullptr);
    ~ClassicTunelinkFactory() override;

    QList<QObject*> tunelinks() const override;
    QImage findImage(const QString& id);
    // The host registers it with its QML engine, which then owns it; until it is asked for,
    // the factory owns it.
    ClassicTunelinkImageProvider* imageProvider();
    // Shared with every image provider of this factory; cleared when the factory goes.
    QSharedPointer<ClassicTunelinkFactoryLink> link() const { return m_link; }

public slots:
    bool add(const QString& url) override;

private slots:
    void onTunelinkFound(QString hostname, quint16 port);

private:
    void append(ClassicTunelink* server);

    QList<ClassicTunelink*> m_servers;
    Nortavex::NDetector m_detector;
    QSharedPointer<ClassicTunelinkFactoryLink> m_link;
    ClassicTunelinkImageProvider* m_imageProvider = nullptr;
    bool m_imageProviderTaken = false;
    QTimer m_findTimer;
};
