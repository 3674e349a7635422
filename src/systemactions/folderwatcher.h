#pragma once

#include <QFileSystemWatcher>
#include <QObject>

class IZandor6;
struct lua_State;

// The object behind os.newFileSystemWatcher(): watched files and folders with one Lua callback.
class FolderWatcher : public QObject
{
    Q_OBJECT
public:
    FolderWatcher();

    QFileSystemWatcher watcher;
    int callbackRef = -2;

    // Installs or removes os.newFileSystemWatcher in a Lua state (the device's Lua binder).
    static void fileSystemWatcherBinder(lua_State* L, bool open);

public slots:
    void directoryChanged(QString path);
    void fileChanged(QString path);

private:
    void callLua(const QString& kind, const QString& path);
};
