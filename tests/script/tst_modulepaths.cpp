// Shared libraries a script loads (package.loadlib, require's C searchers) come from the module
// directories only, as their real paths tell: any other library (the C library's exit, say)
// would run its code inside the engine.
#include "script/luafunctions.h"
#include "script/luahost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <dlfcn.h>

using Nortavex::Script::ILuaPtr;
using Nortavex::Script::LuaHost;

namespace
{

// The file the C library's exit comes from.
QString cLibrary()
{
    Dl_info info;
    if (!::dladdr(reinterpret_cast<void*>(&::exit), &info) || !info.dli_fname)
        return QString();
    return QFileInfo(QFile::decodeName(info.dli_fname)).canonicalFilePath();
}

} // namespace

class tst_ModulePaths : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void librariesComeFromTheModuleDirectories_data();
    void librariesComeFromTheModuleDirectories();

private:
    QTemporaryDir m_dir;
    QString m_library;
};

void tst_ModulePaths::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_library = cLibrary();
    QVERIFY(!m_library.isEmpty());
    // In a module directory: a link to the test module, and one to the C library's folder.
    QVERIFY(QFile::link(QStringLiteral(ZANDOR_TEST_CMODULE), m_dir.filePath(QStringLiteral("module.so"))));
    QVERIFY(QFile::link(QFileInfo(m_library).absolutePath(), m_dir.filePath(QStringLiteral("system"))));
}

void tst_ModulePaths::librariesComeFromTheModuleDirectories_data()
{
    // %MOD%: the test module's folder; %DIR%: a folder holding links to it and to the C
    // library's folder;
    // %LIBC%, %LIBCDIR%: the C library and its folder.
    QTest::addColumn<bool>("configured"); // %MOD% and %DIR% are module directories
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QString>("expected"); // the result, or what the error holds
    const QString outside = QStringLiteral("not in the module directories");
    auto row = [](const char* name, bool configured, const char* code, const QString& expected) {
        QTest::newRow(name) << configured << QByteArray(code) << expected;
    };
    row("a C module in a module directory", true,
        "package.cpath = '%MOD%/?.so' return require('zandortestcmodule').answer()", QStringLiteral("42"));
    row("loadlib in a module directory", true,
        "return assert(package.loadlib('%MOD%/zandortestcmodule.so', "
        "'luaopen_zandortestcmodule'))().answer()",
        QStringLiteral("42"));
    row("loadlib of the C library", true,
        "local f, e, where = package.loadlib('%LIBC%', 'exit') return f and 'loaded' or (e .. ' ' .. where)",
        outside + QStringLiteral(" open"));
    // A file or link placed in a module directory is the installer's choice; a path through a
    // link to another folder is not.
    row("loadlib of a link placed in a module directory", true,
        "return assert(package.loadlib('%DIR%/module.so', 'luaopen_zandortestcmodule'))().answer()",
        QStringLiteral("42"));
    row("loadlib through a folder link that leads out", true,
        "local f, e = package.loadlib('%DIR%/system/' .. ('%LIBC%'):match('[^/]+$'), 'exit') "
        "return f and 'loaded' or e",
        outside);
    row("loadlib through a path that leads out", true,
        "local f, e = package.loadlib('%MOD%/../../../../../../../../..%LIBC%', 'exit') "
        "return f and 'loaded' or e",
        outside);
    row("loadlib with no module directories", false,
        "local f, e = package.loadlib('%MOD%/zandortestcmodule.so', 'luaopen_zandortestcmodule') "
        "return f and 'loaded' or e",
        outside);
    row("requiring the C library", true,
        "package.path = '' package.cpath = '%LIBCDIR%/?.so.6' local ok, e = pcall(require, 'libc') "
        "return ok and 'loaded' or e",
        outside);
    row("requiring a submodule of the C library", true,
        "package.path = '' package.cpath = '%LIBCDIR%/?.so.6' local ok, e = pcall(require, 'libc.exit') "
        "return ok and 'loaded' or e",
        outside);
    row("requiring through a folder link that leads out", true,
        "package.path = '' package.cpath = '%DIR%/system/?.so.6' local ok, e = pcall(require, 'libc') "
        "return ok and 'loaded' or e",
        outside);
}

void tst_ModulePaths::librariesComeFromTheModuleDirectories()
{
    QFETCH(bool, configured);
    QFETCH(QByteArray, code);
    QFETCH(QString, expected);
    const QString modules = QFileInfo(QStringLiteral(ZANDOR_TEST_CMODULE)).absolutePath();
    code.replace("%MOD%", QFile::encodeName(modules))
        .replace("%DIR%", QFile::encodeName(m_dir.path()))
        .replace("%LIBCDIR%", QFile::encodeName(QFileInfo(m_library).absolutePath()))
        .replace("%LIBC%", QFile::encodeName(m_library));
    LuaHost host;
    if (configured)
        host.setModuleDirectories({ modules, m_dir.path() });
    QVERIFY(host.open());
    ILuaPtr lua = host.holder(QStringLiteral("modules"));
    QString error;
    QVERIFY2(lua->load(code, QStringLiteral("modules"), error), qPrintable(error));
    QVERIFY2(lua->pcall(0, 1, QStringLiteral("modules"), error), qPrintable(error));
    const QString result = luaP_toString(lua->state(), -1);
    QVERIFY2(result == expected || (expected != QLatin1String("42") && result.contains(expected)),
        qPrintable(result));
    lua_settop(lua->state(), 0);
}

QTEST_GUILESS_MAIN(tst_ModulePaths)
#include "tst_modulepaths.moc"
