// os.newFileSystemWatcher in the back end's Lua state: callbacks on changes, close, a second
// callback, the file list, callback errors and the state closing and opening again.

#include "pulsefixture.h"
#include "testhost.h"

#include "script/ilua.h"
#include "script/luafunctions.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TstFolderWatcher : public QObject
{
    Q_OBJECT

    ZandorTest::PulseFixture m_pulse;
    std::unique_ptr<ZandorTest::TestHost> m_host;
    QTemporaryDir m_dir;

    // Runs a chunk; its error text, or "".
    QString lua(const QString& code)
    {
        auto holder = m_host->backEnd()->getLua(QStringLiteral("test"));
        lua_State* L = holder->state();
        QString error;
        if (luaL_dostring(L, code.toUtf8().constData()) != 0)
            error = luaP_toString(L, -1);
        lua_settop(L, 0);
        return error;
    }

    QString global(const char* name)
    {
        auto holder = m_host->backEnd()->getLua(QStringLiteral("test"));
        lua_State* L = holder->state();
        lua_getglobal(L, name);
        const QString value = luaP_toString(L, -1, QStringLiteral("nil"));
        lua_settop(L, 0);
        return value;
    }

    static void touch(const QString& path, const QByteArray& content = "x")
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write(content);
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_pulse.start(&error), qPrintable(error));
        m_host.reset(new ZandorTest::TestHost);
        QVERIFY(m_host->loadPlugin(QStringLiteral(ZANDOR_PLUGIN_DIR "/libsystemactions.so")));
    }

    void cleanupTestCase() { m_host.reset(); }

    void folderChange()
    {
        QCOMPARE(lua(QStringLiteral("seen = nil w = os.newFileSystemWatcher() w:add('%1') "
                                    "w:callback(function(kind, path) seen = kind .. ' ' .. path end)")
                         .arg(m_dir.path())),
            QString());
        touch(m_dir.filePath(QStringLiteral("new.txt")));
        QTRY_COMPARE(global("seen"), QStringLiteral("directoryChanged ") + m_dir.path());
        QCOMPARE(lua(QStringLiteral("w:close()")), QString());
    }

    // The second callback replaces the first; after close nothing is called, and files still
    // lists what was added; paths lists the folders too.
    void callbackCloseAndLists()
    {
        const QString a = m_dir.filePath(QStringLiteral("a.txt"));
        const QString b = m_dir.filePath(QStringLiteral("b.txt"));
        touch(a);
        touch(b);
        QCOMPARE(
            lua(QStringLiteral("first, second = 0, 0 w = os.newFileSystemWatcher() w:add('%1') w:add('%2') "
                               "w:add('%3') w:callback(function() first = first + 1 end) "
                               "w:callback(function(kind) second = second + 1 last = kind end) "
                               "f = w:files() n = #f one = f[1] two = f[2] p = #w:paths()")
                    .arg(a, b, m_dir.path())),
            QString());
        QCOMPARE(global("n"), QStringLiteral("2"));
        QCOMPARE(QStringList({ global("one"), global("two") }).toSet(), QSet<QString>({ a, b }));
        QCOMPARE(global("p"), QStringLiteral("3"));
        touch(a);
        QTRY_VERIFY(global("second") != QLatin1String("0"));
        QCOMPARE(global("first"), QStringLiteral("0"));
        QCOMPARE(global("last"), QStringLiteral("fileChanged"));

        QCOMPARE(lua(QStringLiteral("w:close() second = 0 n = #w:files()")), QString());
        QCOMPARE(global("n"), QStringLiteral("2"));
        touch(b);
        touch(m_dir.filePath(QStringLiteral("c.txt")));
        // A later watcher sees the same changes: once it did, the closed one had its chance.
        QCOMPARE(lua(QStringLiteral("seen = nil v = os.newFileSystemWatcher() v:add('%1') "
                                    "v:callback(function(kind) seen = kind end)")
                         .arg(b)),
            QString());
        touch(b);
        QTRY_COMPARE(global("seen"), QStringLiteral("fileChanged"));
        QCOMPARE(global("second"), QStringLiteral("0"));
        QCOMPARE(lua(QStringLiteral("v:close()")), QString());
    }

    // A failing callback leaves a diagnostic per change, no log entry, and keeps watching.
    void callbackError()
    {
        const QString file = m_dir.filePath(QStringLiteral("err.txt"));
        touch(file);
        m_host->backEnd()->clearRecords();
        QCOMPARE(lua(QStringLiteral("calls = 0 e = os.newFileSystemWatcher() e:add('%1') "
                                    "e:callback(function() calls = calls + 1 error('boom') end)")
                         .arg(file)),
            QString());
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression(QStringLiteral("^FileSystemWatcher::fileChanged / error .*boom")));
        touch(file);
        QTRY_COMPARE(global("calls"), QStringLiteral("1"));
        QVERIFY(m_host->backEnd()->logs().isEmpty());
        QCOMPARE(lua(QStringLiteral("e:close()")), QString());
    }

    // The function goes with the state and comes back with the next one.
    void stateReopens()
    {
        m_host->backEnd()->lua().close();
        QVERIFY(m_host->backEnd()->lua().open());
        QCOMPARE(lua(QStringLiteral("seen = nil r = os.newFileSystemWatcher() r:add('%1') "
                                    "r:callback(function(kind) seen = kind end)")
                         .arg(m_dir.path())),
            QString());
        touch(m_dir.filePath(QStringLiteral("again.txt")));
        QTRY_COMPARE(global("seen"), QStringLiteral("directoryChanged"));
    }
};

QTEST_MAIN(TstFolderWatcher)
#include "tst_folderwatcher.moc"
