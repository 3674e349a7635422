#pragma once

#include <QJsonObject>
#include <QString>

class IZandorPlugin6;

namespace ZandorTest
{

// Loads a plug-in library as the plug-in manager does: the metadata's interface id must begin
// with "com.Nortavex.Plugins." and the instance must cast to IZandorPlugin6. Libraries are never
// unloaded, and every load of the same file gives the same instance.
class PluginLibrary
{
public:
    static constexpr const char* iidPrefix = "com.Nortavex.Plugins.";

    // The plug-in, or null with the reason in *error.
    static IZandorPlugin6* load(const QString& fileName, QString* error = nullptr);
    // The Qt metadata of the library (keys "IID", "className", "MetaData"), empty when unreadable.
    static QJsonObject metaData(const QString& fileName);
    // The test plug-in built beside the tests.
    static QString testPluginPath();
};

} // namespace ZandorTest
