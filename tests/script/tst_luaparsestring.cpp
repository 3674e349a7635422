/*
 * Checks that LuaParseString::parse puts the values of Lua expressions in place of {{ }} parts and
 * keeps the other text as it is. One host serves all rows: Qt Test runs initTestCase first, which
 * opens it and sets the globals the expressions use. Each row takes its own holder and empties the
 * stack for the next.
 */
#include "script/luahost.h"
#include "script/luaparsestring.h"

#include <QRegularExpression>
#include <QtTest>

using Nortavex::Script::ILuaPtr;
using Nortavex::Script::LuaHost;
using Nortavex::Script::LuaParseString;

class tst_LuaParseString : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void parse_data();
    void parse();
    void nullHolderKeepsText();

private:
    LuaHost m_host;
};

void tst_LuaParseString::initTestCase()
{
    QVERIFY(m_host.open());
    ILuaPtr lua = m_host.holder(QStringLiteral("setup"));
    QCOMPARE(luaL_dostring(lua->state(), "room = 'Kitchen' level = 42"), 0);
}

void tst_LuaParseString::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("failure"); // a debug line is expected

    QTest::newRow("plain") << "Living room lights"
                           << "Living room lights" << false;
    QTest::newRow("empty") << ""
                           << "" << false;
    QTest::newRow("tabs and numbers") << "256\t1\t\t-7"
                                      << "256\t1\t\t-7" << false;
    // The text ends in "}}" but has no "{{", so nothing is evaluated.
    QTest::newRow("json braces") << "{\"a\": {\"b\": [1, {\"c\": 2}]}}"
                                 << "{\"a\": {\"b\": [1, {\"c\": 2}]}}" << false;
    QTest::newRow("closing braces only") << "a }} b"
                                         << "a }} b" << false;
    QTest::newRow("arithmetic") << "value {{ 1 + 2 }} end"
                                << "value 3 end" << false;
    QTest::newRow("globals") << "{{room}} at {{ level }}%"
                             << "Kitchen at 42%" << false;
    QTest::newRow("adjacent") << "{{ 'a' }}{{ 'b' }}"
                              << "ab" << false;
    QTest::newRow("boolean") << "{{ level > 40 }}"
                             << "true" << false;
    // An unknown global is no error in Lua; its value is written as "nil".
    QTest::newRow("nil") << "[{{ nothing }}]"
                         << "[nil]" << false;
    QTest::newRow("utf8") << QStringLiteral("{{ '\u00e4' .. room }}") << QStringLiteral("\u00e4Kitchen")
                          << false;
    // Without the closing braces nothing is evaluated and no debug line is expected.
    QTest::newRow("unterminated") << "start {{ 1 + 1"
                                  << "start {{ 1 + 1" << false;
    // A failed part stays as written and the ones after it are still replaced, so y becomes 2.
    QTest::newRow("runtime error keeps placeholder") << "x {{ error('boom') }} y {{ 2 }}"
                                                     << "x {{ error('boom') }} y 2" << true;
    QTest::newRow("syntax error keeps placeholder") << "x {{ 1 + }} y"
                                                    << "x {{ 1 + }} y" << true;
}

void tst_LuaParseString::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(bool, failure);
    // Must come before the call. It also demands the message: the test fails if the debug line
    // never appears.
    if (failure)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^LuaParseString::parse / ")));
    ILuaPtr lua = m_host.holder(QStringLiteral("parse"));
    lua_pushliteral(lua->state(), "sentinel");
    QCOMPARE(LuaParseString::parse(lua, text), expected);
    // Only the sentinel may be left, also after a failed expression.
    QCOMPARE(lua_gettop(lua->state()), 1);
    lua_settop(lua->state(), 0);
}

void tst_LuaParseString::nullHolderKeepsText()
{
    const QString text = QStringLiteral("{{ 1 + 2 }}");
    // Without a state nothing can be evaluated, so the text comes back unchanged.
    QCOMPARE(LuaParseString::parse(ILuaPtr(), text), text);
}

QTEST_GUILESS_MAIN(tst_LuaParseString)
#include "tst_luaparsestring.moc"
