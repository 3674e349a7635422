#include "commonui/qscriptcombobox.h"
#include "commonui/qscriptdialog.h"
#include "commonui/qscriptlistwidget.h"
#include "commonui/qscriptstackedwidget.h"
#include "commonui/qscriptwidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

// Scripts reach these widgets only through the meta-object, so every call here goes by name.
namespace
{
template <typename R, typename... Args> R call(QObject* object, const char* method, Args... args)
{
    R result {};
    // The return type travels by name; a macro would name the template parameter instead.
    const QGenericReturnArgument ret(QMetaType::typeName(qMetaTypeId<R>()), &result);
    const bool ok = QMetaObject::invokeMethod(object, method, Qt::DirectConnection, ret, args...);
    if (!ok)
        qWarning() << "no slot" << method;
    return result;
}

template <typename... Args> bool callVoid(QObject* object, const char* method, Args... args)
{
    return QMetaObject::invokeMethod(object, method, Qt::DirectConnection, args...);
}
} // namespace

class tst_ScriptWidgets : public QObject
{
    Q_OBJECT

private slots:
    void baseClasses()
    {
        QWidget parent;
        QScriptWidget widget(&parent);
        QScriptListWidget list(&parent);
        QScriptComboBox combo(&parent);
        QScriptDialog dialog(&parent);
        QScriptStackedWidget stack(&parent);
        // Forms apply the Qt class's properties to them, so each must be what it replaces.
        QVERIFY(qobject_cast<QListWidget*>(&list));
        QVERIFY(qobject_cast<QComboBox*>(&combo));
        QVERIFY(qobject_cast<QDialog*>(&dialog));
        QVERIFY(qobject_cast<QStackedWidget*>(&stack));
        for (QWidget* child :
            { static_cast<QWidget*>(&widget), static_cast<QWidget*>(&list), static_cast<QWidget*>(&combo),
                static_cast<QWidget*>(&dialog), static_cast<QWidget*>(&stack) })
            QCOMPARE(child->parentWidget(), &parent);
    }

    void listByName_data()
    {
        QTest::addColumn<int>("removeRow");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("first") << 0 << true << QStringList { QStringLiteral("b"), QStringLiteral("c") };
        QTest::newRow("last") << 2 << true << QStringList { QStringLiteral("a"), QStringLiteral("b") };
        QTest::newRow("past the end")
            << 3 << false << QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") };
        QTest::newRow("negative") << -1 << false
                                  << QStringList { QStringLiteral("a"), QStringLiteral("b"),
                                         QStringLiteral("c") };
    }

    void listByName()
    {
        QFETCH(int, removeRow);
        QFETCH(bool, removed);
        QFETCH(QStringList, left);

        QScriptListWidget list;
        QVERIFY(callVoid(&list, "addItem", Q_ARG(QString, QStringLiteral("a"))));
        QVERIFY(callVoid(&list, "addItems", Q_ARG(QStringList, QStringList { QStringLiteral("c") })));
        QVERIFY(callVoid(&list, "insertItem", Q_ARG(int, 1), Q_ARG(QString, QStringLiteral("b"))));
        QCOMPARE(call<int>(&list, "count"), 3);
        QCOMPARE(call<QString>(&list, "itemText", Q_ARG(int, 1)), QStringLiteral("b"));
        QCOMPARE(call<QString>(&list, "itemText", Q_ARG(int, 7)), QString());

        QCOMPARE(call<bool>(&list, "removeItem", Q_ARG(int, removeRow)), removed);
        QCOMPARE(call<QStringList>(&list, "items"), left);

        QVERIFY(callVoid(&list, "setCurrentRow", Q_ARG(int, 1)));
        QCOMPARE(call<int>(&list, "currentRow"), 1);
        QCOMPARE(call<QString>(&list, "currentText"), left.at(1));
        QVERIFY(call<bool>(&list, "setItemText", Q_ARG(int, 0), Q_ARG(QString, QStringLiteral("z"))));
        QVERIFY(!call<bool>(&list, "setItemText", Q_ARG(int, 9), Q_ARG(QString, QStringLiteral("z"))));
        QCOMPARE(list.item(0)->text(), QStringLiteral("z"));
        QVERIFY(callVoid(&list, "clear"));
        QCOMPARE(call<QString>(&list, "currentText"), QString());
    }

    void comboByName()
    {
        QScriptComboBox combo;
        QVERIFY(
            callVoid(&combo, "addItem", Q_ARG(QString, QStringLiteral("one")), Q_ARG(QVariant, QVariant(1))));
        QVERIFY(callVoid(&combo, "addItems", Q_ARG(QStringList, QStringList { QStringLiteral("three") })));
        QVERIFY(callVoid(&combo, "insertItem", Q_ARG(int, 1), Q_ARG(QString, QStringLiteral("two"))));
        QCOMPARE(call<QStringList>(&combo, "items"),
            (QStringList { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") }));
        QCOMPARE(call<int>(&combo, "findText", Q_ARG(QString, QStringLiteral("three"))), 2);
        QCOMPARE(call<int>(&combo, "findData", Q_ARG(QVariant, QVariant(1))), 0);
        QCOMPARE(call<QVariant>(&combo, "itemData", Q_ARG(int, 0)).toInt(), 1);
        QVERIFY(callVoid(&combo, "setCurrentIndex", Q_ARG(int, 2)));
        QCOMPARE(call<QString>(&combo, "currentText"), QStringLiteral("three"));
        QCOMPARE(call<int>(&combo, "currentIndex"), 2);
        QVERIFY(callVoid(&combo, "removeItem", Q_ARG(int, 0)));
        QCOMPARE(call<int>(&combo, "count"), 2);
        QCOMPARE(call<QString>(&combo, "itemText", Q_ARG(int, 0)), QStringLiteral("two"));
        QCOMPARE(call<QVariant>(&combo, "currentData").isValid(), false);
    }

    void stackByName_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("current");
        QTest::newRow("second page") << QStringLiteral("second") << true << 1;
        QTest::newRow("unknown page") << QStringLiteral("third") << false << 0;
        QTest::newRow("empty name") << QString() << false << 0;
    }

    void stackByName()
    {
        QFETCH(QString, page);
        QFETCH(bool, found);
        QFETCH(int, current);

        QScriptStackedWidget stack;
        for (const QString& name : { QStringLiteral("first"), QStringLiteral("second") }) {
            auto* widget = new QWidget;
            widget->setObjectName(name);
            stack.addWidget(widget);
        }
        QCOMPARE(call<int>(&stack, "count"), 2);
        QCOMPARE(call<bool>(&stack, "setCurrentPage", Q_ARG(QString, page)), found);
        QCOMPARE(call<int>(&stack, "currentIndex"), current);
        QCOMPARE(call<QWidget*>(&stack, "page", Q_ARG(int, 1))->objectName(), QStringLiteral("second"));
        QCOMPARE(call<QWidget*>(&stack, "page", Q_ARG(int, 5)), static_cast<QWidget*>(nullptr));
    }

    void widgetFindsChildren()
    {
        QScriptWidget widget;
        auto* label = new QLabel(&widget);
        label->setObjectName(QStringLiteral("status"));
        widget.setWindowTitle(QStringLiteral("Form"));
        QCOMPARE(call<QWidget*>(&widget, "child", Q_ARG(QString, QStringLiteral("status"))),
            static_cast<QWidget*>(label));
        QCOMPARE(call<QWidget*>(&widget, "child", Q_ARG(QString, QStringLiteral("none"))),
            static_cast<QWidget*>(nullptr));
        QCOMPARE(call<QString>(&widget, "windowTitle"), QStringLiteral("Form"));
    }

    // The device manager hosts a plug-in's editor in a self-deleting dialog that closes when
    // the editor goes.
    void dialogHostsAnEditor()
    {
        QWidget owner;
        QPointer<QScriptDialog> dialog = new QScriptDialog(&owner);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        auto* editor = new QPushButton(QStringLiteral("editor"), dialog);
        connect(editor, &QObject::destroyed, dialog, &QWidget::close);
        dialog->resize(300, 200);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // The editor fills the dialog, which had no layout of its own.
        QVERIFY(dialog->layout());
        QTRY_COMPARE(editor->width(), dialog->width());

        delete editor;
        QTRY_VERIFY(dialog.isNull());
    }

    void dialogKeepsAFormLayout()
    {
        QScriptDialog dialog;
        // Form loaders make the children first and may ask their sizes before the layout exists.
        auto* a = new QLabel(QStringLiteral("a"), &dialog);
        auto* b = new QLabel(QStringLiteral("b"), &dialog);
        a->sizeHint();
        b->ensurePolished();
        auto* layout = new QHBoxLayout(&dialog);
        layout->addWidget(a);
        layout->addWidget(b);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.layout(), layout);
        QCOMPARE(layout->count(), 2);
    }
};

QTEST_MAIN(tst_ScriptWidgets)
#include "tst_scriptwidgets.moc"
