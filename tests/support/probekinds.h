// The rows of a test run against both toolkits' probe programs (tests/support/a11yprograms).
#pragma once

#include <QtTest>

namespace ZandorTest
{

inline void probeKinds()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("gtk") << "GTK";
    QTest::newRow("qt") << "Qt";
}

} // namespace ZandorTest
