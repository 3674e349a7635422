#include "pluginlibrary.h"

#include <QPluginLoader>

#include "zandor/izandorplugin6.h"

namespace ZandorTest
{

namespace
{
    void setError(QString* error, const QString& text)
    {
        if (error)
            *error = text;
    }
}

IZandorPlugin6* PluginLibrary::load(const QString& fileName, QString* error)
{
    QPluginLoader loader(fileName);
    const QString iid = loader.metaData().value(QStringLiteral("IID")).toString();
    if (!iid.startsWith(QLatin1String(iidPrefix))) {
        setError(error,
            QStringLiteral("PluginLibrary::load / not a plug-in of this system: ") + fileName
                + QLatin1Char(' ') + loader.errorString());
        return nullptr;
    }
    QObject* instance = loader.instance();
    if (!instance) {
        setError(error, QStringLiteral("PluginLibrary::load / could not load: ") + loader.errorString());
        return nullptr;
    }
    IZandorPlugin6* plugin = qobject_cast<IZandorPlugin6*>(instance);
    if (!plugin)
        setError(error, QStringLiteral("PluginLibrary::load / no IZandorPlugin6 in ") + fileName);
    return plugin;
}

QJsonObject PluginLibrary::metaData(const QString& fileName)
{
    return QPluginLoader(fileName).metaData();
}

QString PluginLibrary::testPluginPath()
{
    return QStringLiteral(ZANDOR_TEST_PLUGIN_DIR "/libzandortestplugin.so");
}

} // namespace ZandorTest
