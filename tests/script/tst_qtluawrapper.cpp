#include "script/luafunctions.h"
#include "script/luahost.h"
#include "script/qtluawrapper.h"

#include <QPointer>
#include <QtTest>

using Nortavex::QtLuaWrapper;
using Nortavex::Script::ILuaPtr;
using Nortavex::Script::LuaHost;

// An object with one slot or property per marshalled type.
class Gadget : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label WRITE setLabel)
    Q_PROPERTY(int count MEMBER m_count)
    Q_PROPERTY(qint64 big MEMBER m_big)
    Q_PROPERTY(bool on MEMBER m_on)
    Q_PROPERTY(double ratio MEMBER m_ratio)
    Q_PROPERTY(Mode mode MEMBER m_mode)
    Q_PROPERTY(QString fixed READ fixed)

public:
    enum Mode { Off = 0, Low = 1, High = 2 };
    Q_ENUM(Mode)

    explicit Gadget(const QString& name = QString(), QObject* parent = nullptr)
        : QObject(parent)
    {
        setObjectName(name);
    }
    QString label() const { return m_label; }
    void setLabel(const QString& label) { m_label = label; }
    QString fixed() const { return QStringLiteral("fixed"); }

    Q_INVOKABLE int invokable() const { return 7; }

    QString m_label;
    int m_count = 0;
    qint64 m_big = 0;
    bool m_on = false;
    double m_ratio = 0;
    Mode m_mode = Off;
    int m_voidCalls = 0;
    QObject m_plain;

public slots:
    QString echoString(const QString& text) { return text; }
    int addInts(int a, int b) { return a + b; }
    qint64 echoI64(qint64 value) { return value; }
    quint64 echoU64(quint64 value) { return value; }
    uint echoUInt(uint value) { return value; }
    bool negate(bool value) { return !value; }
    double half(double value) { return value / 2; }
    QByteArray echoBytes(const QByteArray& bytes) { return bytes; }
    QStringList reverse(const QStringList& list)
    {
        QStringList result;
        for (const QString& item : list)
            result.prepend(item);
        return result;
    }
    QVariant echoVariant(const QVariant& value) { return value; }
    QObject* self() { return this; }
    Gadget* firstChild() { return findChild<Gadget*>(); }
    bool takesGadget(Gadget* gadget) { return gadget == this; }
    QObjectList kids() { return children(); }
    QObject* plainObject() { return &m_plain; }
    Mode echoMode(Mode mode) { return mode; }
    QString overloaded(int) { return QStringLiteral("int"); }
    QString overloaded(const QString&) { return QStringLiteral("string"); }
    QString overloaded(int, int) { return QStringLiteral("two"); }
    void nothing() { ++m_voidCalls; }
};

class tst_QtLuaWrapper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void slotCall_data();
    void slotCall();
    void callErrors_data();
    void callErrors();
    void voidSlotReturnsNothing();
    void propertyRead();
    void propertyWrite();
    void deadObjectRaises_data();
    void deadObjectRaises();
    void luaOwnedObjectIsDeleted();
    void keptObjectSurvivesCollection();

private:
    // Runs code that returns one value; gives its text, or the error.
    QString run(const QByteArray& code, bool* ok = nullptr);

    LuaHost m_host;
    Gadget* m_gadget = nullptr;
};

void tst_QtLuaWrapper::initTestCase()
{
    qRegisterMetaType<Gadget*>("Gadget*");
    QtLuaWrapper::registerQObjects("Gadget*");
    QVERIFY(m_host.open());
}

void tst_QtLuaWrapper::init()
{
    m_gadget = new Gadget(QStringLiteral("main"));
    new Gadget(QStringLiteral("first"), m_gadget);
    new Gadget(QStringLiteral("second"), m_gadget);
    ILuaPtr lua = m_host.holder(QStringLiteral("init"));
    QtLuaWrapper::pushQObject(lua->state(), m_gadget);
    lua_setglobal(lua->state(), "g");
}

void tst_QtLuaWrapper::cleanup()
{
    delete m_gadget;
    m_gadget = nullptr;
    ILuaPtr lua = m_host.holder(QStringLiteral("cleanup"));
    lua_pushnil(lua->state());
    lua_setglobal(lua->state(), "g");
    lua_gc(lua->state(), LUA_GCCOLLECT, 0);
}

QString tst_QtLuaWrapper::run(const QByteArray& code, bool* ok)
{
    ILuaPtr lua = m_host.holder(QStringLiteral("run"));
    lua_State* L = lua->state();
    QString error;
    bool success
        = lua->load(code, QStringLiteral("test"), error) && lua->pcall(0, 1, QStringLiteral("test"), error);
    QString result = error;
    if (success) {
        lua_getglobal(L, "tostring");
        lua_insert(L, -2);
        lua_call(L, 1, 1);
        result = luaP_toString(L, -1);
    }
    lua_settop(L, 0);
    if (ok)
        *ok = success;
    return result;
}

void tst_QtLuaWrapper::slotCall_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QString>("expected");

    QTest::newRow("QString") << QByteArray("return g:echoString('gr\\195\\188n')")
                             << QStringLiteral("gr\u00fcn");
    QTest::newRow("QString from number") << QByteArray("return g:echoString(12)") << "12";
    QTest::newRow("int") << QByteArray("return g:addInts(2, 3)") << "5";
    QTest::newRow("int from numeric text") << QByteArray("return g:addInts('2', 3)") << "5";
    QTest::newRow("qint64 negative") << QByteArray("return g:echoI64(-7)") << "-7";
    QTest::newRow("qint64 2^52") << QByteArray("return g:echoI64(2^52) == 2^52") << "true";
    QTest::newRow("quint64 2^53-1") << QByteArray("return g:echoU64(2^53 - 1) == 2^53 - 1") << "true";
    QTest::newRow("uint") << QByteArray("return g:echoUInt(4000000000)") << "4000000000";
    QTest::newRow("bool") << QByteArray("return g:negate(true)") << "false";
    QTest::newRow("double") << QByteArray("return g:half(3)") << "1.5";
    QTest::newRow("QByteArray zero bytes")
        << QByteArray("return g:echoBytes('a\\0b\\255') == 'a\\0b\\255'") << "true";
    QTest::newRow("QStringList") << QByteArray("return table.concat(g:reverse({'a', 'b', 'c'}), ',')")
                                 << "c,b,a";
    QTest::newRow("QStringList empty") << QByteArray("return #g:reverse({})") << "0";
    QTest::newRow("QVariant text") << QByteArray("return g:echoVariant('x')") << "x";
    QTest::newRow("QVariant number") << QByteArray("return g:echoVariant(5)") << "5";
    QTest::newRow("QVariant table") << QByteArray("local t = g:echoVariant({1, {a = 'b'}}) return t[2].a")
                                    << "b";
    QTest::newRow("QVariant nil") << QByteArray("return g:echoVariant(nil)") << "nil";
    QTest::newRow("QObject* result") << QByteArray("return g:self() == g") << "true";
    QTest::newRow("registered pointer result") << QByteArray("return g:firstChild().objectName") << "first";
    QTest::newRow("registered pointer argument") << QByteArray("return g:takesGadget(g)") << "true";
    QTest::newRow("registered pointer nil") << QByteArray("return g:takesGadget(nil)") << "false";
    QTest::newRow("QObjectList") << QByteArray(
        "local k = g:kids() return #k .. k[1].objectName .. k[2].objectName")
                                 << "2firstsecond";
    QTest::newRow("enum") << QByteArray("return g:echoMode(2)") << "2";
    QTest::newRow("Q_INVOKABLE") << QByteArray("return g:invokable()") << "7";
    QTest::newRow("overload int") << QByteArray("return g:overloaded(1)") << "int";
    QTest::newRow("overload string") << QByteArray("return g:overloaded('s')") << "string";
    QTest::newRow("overload by count") << QByteArray("return g:overloaded(1, 2)") << "two";
    QTest::newRow("tostring") << QByteArray("return tostring(g)") << "Gadget(main)";
}

void tst_QtLuaWrapper::slotCall()
{
    QFETCH(QByteArray, code);
    QFETCH(QString, expected);
    bool ok = false;
    const QString result = run(code, &ok);
    QVERIFY2(ok, qPrintable(result));
    QCOMPARE(result, expected);
}

void tst_QtLuaWrapper::callErrors_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QString>("errorPart");

    QTest::newRow("wrong argument type")
        << QByteArray("return g:addInts('x', 1)") << "has no method 'addInts'";
    QTest::newRow("wrong argument count") << QByteArray("return g:addInts(1)") << "has no method 'addInts'";
    QTest::newRow("negative unsigned") << QByteArray("return g:echoUInt(-1)") << "has no method 'echoUInt'";
    QTest::newRow("int out of range") << QByteArray("return g:addInts(2^40, 1)") << "has no method 'addInts'";
    QTest::newRow("other class for an object")
        << QByteArray("return g:takesGadget(g:plainObject())") << "has no method 'takesGadget'";
    QTest::newRow("text for an object") << QByteArray("return g:takesGadget('x')") << "has no method";
    QTest::newRow("table for an object") << QByteArray("return g:takesGadget({})") << "has no method";
    QTest::newRow("dot call") << QByteArray("return g.addInts(1, 2)") << "must be called on an object";
    QTest::newRow("unknown method") << QByteArray("return g:noSuchSlot()") << "noSuchSlot";
    QTest::newRow("lifetime stays with the owner") << QByteArray("return g:deleteLater()") << "deleteLater";
    QTest::newRow("read-only property") << QByteArray("g.fixed = 'x'") << "cannot write";
    QTest::newRow("unknown property") << QByteArray("g.unknown = 1") << "has no property 'unknown'";
    QTest::newRow("property of wrong type") << QByteArray("g.count = {}") << "cannot write";
}

void tst_QtLuaWrapper::callErrors()
{
    QFETCH(QByteArray, code);
    QFETCH(QString, errorPart);
    bool ok = true;
    const QString error = run(code, &ok);
    QVERIFY(!ok);
    QVERIFY2(error.contains(errorPart), qPrintable(error));
}

void tst_QtLuaWrapper::voidSlotReturnsNothing()
{
    QCOMPARE(run("return select('#', g:nothing())"), QStringLiteral("0"));
    QCOMPARE(m_gadget->m_voidCalls, 1);
}

void tst_QtLuaWrapper::propertyRead()
{
    m_gadget->setLabel(QStringLiteral("Hall"));
    m_gadget->m_count = 3;
    m_gadget->m_big = qint64(1) << 40;
    m_gadget->m_on = true;
    m_gadget->m_ratio = 0.25;
    m_gadget->m_mode = Gadget::High;
    QCOMPARE(run("return g.label"), QStringLiteral("Hall"));
    QCOMPARE(run("return g.count + 1"), QStringLiteral("4"));
    QCOMPARE(run("return g.big == 2^40"), QStringLiteral("true"));
    QCOMPARE(run("return g.on"), QStringLiteral("true"));
    QCOMPARE(run("return g.ratio"), QStringLiteral("0.25"));
    QCOMPARE(run("return g.mode"), QStringLiteral("2"));
    QCOMPARE(run("return g.fixed"), QStringLiteral("fixed"));
    QCOMPARE(run("return g.objectName"), QStringLiteral("main"));
    QCOMPARE(run("return g.noSuchThing"), QStringLiteral("nil"));
}

void tst_QtLuaWrapper::propertyWrite()
{
    bool ok = false;
    const QString error
        = run("g.label = 'Attic' g.count = 9 g.big = 2^50 g.on = true g.ratio = 1.5 g.mode = 1 "
              "return g.label",
            &ok);
    QVERIFY2(ok, qPrintable(error));
    QCOMPARE(m_gadget->label(), QStringLiteral("Attic"));
    QCOMPARE(m_gadget->m_count, 9);
    QCOMPARE(m_gadget->m_big, qint64(1) << 50);
    QCOMPARE(m_gadget->m_on, true);
    QCOMPARE(m_gadget->m_ratio, 1.5);
    QCOMPARE(m_gadget->m_mode, Gadget::Low);
}

void tst_QtLuaWrapper::deadObjectRaises_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::newRow("slot") << QByteArray("return g:echoString('x')");
    QTest::newRow("saved method") << QByteArray("return saved(g, 'x')");
    QTest::newRow("property read") << QByteArray("return g.label");
    QTest::newRow("property write") << QByteArray("g.label = 'x'");
}

void tst_QtLuaWrapper::deadObjectRaises()
{
    QFETCH(QByteArray, code);
    QCOMPARE(run("saved = g.echoString return 1"), QStringLiteral("1"));
    delete m_gadget;
    m_gadget = nullptr;
    bool ok = true;
    const QString error = run(code, &ok);
    QVERIFY(!ok);
    QVERIFY2(error.contains(QStringLiteral("deleted")), qPrintable(error));
}

void tst_QtLuaWrapper::luaOwnedObjectIsDeleted()
{
    QPointer<Gadget> owned = new Gadget(QStringLiteral("owned"));
    {
        ILuaPtr lua = m_host.holder(QStringLiteral("owned"));
        QtLuaWrapper::pushQObject(lua->state(), owned, true);
        lua_pop(lua->state(), 1);
        lua_gc(lua->state(), LUA_GCCOLLECT, 0);
    }
    QTRY_VERIFY(owned.isNull());
}

void tst_QtLuaWrapper::keptObjectSurvivesCollection()
{
    {
        ILuaPtr lua = m_host.holder(QStringLiteral("kept"));
        QtLuaWrapper::pushQObject(lua->state(), m_gadget);
        QtLuaWrapper::pushQObject(lua->state(), nullptr);
        QVERIFY(lua_isnil(lua->state(), -1));
        lua_pushnil(lua->state());
        lua_setglobal(lua->state(), "g");
        lua_settop(lua->state(), 0);
        lua_gc(lua->state(), LUA_GCCOLLECT, 0);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(m_gadget->label(), QString());
    QCOMPARE(m_gadget->children().size(), 2);
}

QTEST_GUILESS_MAIN(tst_QtLuaWrapper)
#include "tst_qtluawrapper.moc"
