#include "plugindevices.h"
#include "pluginlistmodel.h"
#include "pluginpicker.h"

#include "shared/metatypes.h"
#include "shared/plugincommunications.h"

#include <QDialogButtonBox>
#include <QListView>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

// The modal chooser of a new component's plug-in.
class tst_PluginPicker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Nortavex::registerMetaTypes(); }

    void pick_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        QTest::addColumn<quint64>("id");
        QTest::addColumn<QString>("name");

        QTest::newRow("double-click")
            << "double-click" << int(QDialog::Accepted) << quint64(9001) << "second";
        QTest::newRow("ok with a row") << "ok" << int(QDialog::Accepted) << quint64(7) << "first";
        QTest::newRow("ok without a row") << "ok-none" << int(QDialog::Accepted) << quint64(0) << QString();
        QTest::newRow("cancel") << "cancel" << int(QDialog::Rejected) << quint64(0) << QString();
        QTest::newRow("negative id widens with sign")
            << "negative" << int(QDialog::Accepted) << quint64(-5) << "negative";
    }

    void pick()
    {
        QFETCH(QString, how);
        QFETCH(int, result);
        QFETCH(quint64, id);
        QFETCH(QString, name);

        Nortavex::PluginCommunications channel;
        PluginListModel model(&channel, false, true, true);
        PluginPicker picker(&model, 0, nullptr);
        QCOMPARE(picker.windowTitle(), QStringLiteral("Plugin Picker"));
        QCOMPARE(picker.buttonBox()->button(QDialogButtonBox::Ok)->text(), QStringLiteral("Ok"));
        // The list is answered after the dialog opened.
        QTimer::singleShot(0, &picker, [&] {
            emit channel.devices({ pluginDevice(7, QStringLiteral("first")),
                pluginDevice(9001, QStringLiteral("second")), pluginDevice(-5, QStringLiteral("negative")) });
            // Sorted by name: first, negative, second.
            QCOMPARE(picker.pluginList()->model()->rowCount(), 3);
            QListView* list = picker.pluginList();
            if (how == QLatin1String("double-click")) {
                QMetaObject::invokeMethod(
                    &picker, "on_pluginList_doubleClicked", Q_ARG(QModelIndex, model.index(2)));
            } else if (how == QLatin1String("ok")) {
                list->setCurrentIndex(model.index(0));
                picker.buttonBox()->button(QDialogButtonBox::Ok)->click();
            } else if (how == QLatin1String("negative")) {
                list->setCurrentIndex(model.index(1));
                picker.buttonBox()->button(QDialogButtonBox::Ok)->click();
            } else if (how == QLatin1String("ok-none")) {
                picker.buttonBox()->button(QDialogButtonBox::Ok)->click();
            } else {
                list->setCurrentIndex(model.index(0));
                picker.buttonBox()->button(QDialogButtonBox::Cancel)->click();
            }
        });
        QCOMPARE(picker.exec(), result);
        QCOMPARE(picker.pluginId(), id);
        QCOMPARE(picker.pluginName(), name);
    }

    void doubleClickOnNothingKeepsOpen()
    {
        Nortavex::PluginCommunications channel;
        PluginListModel model(&channel, false, false, false);
        PluginPicker picker(&model, 3, nullptr);
        picker.show();
        QMetaObject::invokeMethod(&picker, "on_pluginList_doubleClicked", Q_ARG(QModelIndex, QModelIndex()));
        QVERIFY(picker.isVisible());
        QCOMPARE(picker.pluginId(), quint64(3));
    }
};

QTEST_MAIN(tst_PluginPicker)
#include "tst_pluginpicker.moc"
