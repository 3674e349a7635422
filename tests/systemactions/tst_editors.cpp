// The editors of the OS device, offscreen: the rows each simple OS action shows and what they
// write, and the set-volume editor's choices.

#include "pulsefixture.h"
#include "testhost.h"

#include "commonui/nodepickerframe.h"
#include "enginefixture.h"
#include "shared/action.h"
#include "shared/commandnode.h"
#include "shared/streamhelpers.h"
#include "shared/target.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeView>
#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;

class TstEditors : public QObject
{
    Q_OBJECT

    ZandorTest::PulseFixture m_pulse;
    std::unique_ptr<ZandorTest::TestHost> m_host;

    QWidget* editor(int type, int subType, CommandNodePtr node, QWidget* parent)
    {
        return m_host->frontEnd()->action(type, subType)->createUI(parent, node);
    }

    static CommandNodePtr volumeNode(const QString& code, const QString& device, const QString& control,
        const QString& amount = QStringLiteral("10"), const QString& name = QString())
    {
        auto node = addCommand(makeFile(), 2, 30, 1);
        node->action()->setiValue1(code);
        node->action()->setiValue2(amount);
        node->action()->setsValue1(device);
        node->action()->setsValue2(control);
        node->action()->setsValue3(name);
        return node;
    }

    static QString checked(QWidget* editor)
    {
        for (auto* button : editor->findChildren<QRadioButton*>())
            if (button->isChecked())
                return button->objectName();
        return QString();
    }

    static QString enabledButtons(QWidget* editor)
    {
        QStringList names;
        for (auto* button : editor->findChildren<QRadioButton*>())
            if (button->isEnabled())
                names << button->objectName();
        return names.join(QLatin1Char(' '));
    }

    static QModelIndex current(QWidget* editor)
    {
        return editor->findChild<QTreeView*>(QStringLiteral("devices"))->currentIndex();
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_pulse.start(&error), qPrintable(error));
        m_host.reset(new ZandorTest::TestHost);
        m_host->frontEnd()->setSessions({ QStringLiteral("pc|ann") });
        QSignalSpy relayed(m_host.get(), &ZandorTest::TestHost::relayed);
        QVERIFY(m_host->loadPlugin(QStringLiteral(ZANDOR_PLUGIN_DIR "/libsystemactions.so")));
        // The list the editors show: a stereo speaker and a microphone without channels.
        QByteArray list;
        auto out = makeStream(list, QIODevice::WriteOnly);
        *out << qint32(2) << QStringLiteral("spk") << QStringLiteral("Speaker") << qint32(2) << true
             << QStringLiteral("mic") << QStringLiteral("Microphone") << qint32(0) << false;
        out.reset();
        // The back end's lists (one per sink, then the answer to the request) came first.
        QTRY_COMPARE(relayed.count(), 4);
        // A relay is seen when it is sent; deliver what is still queued before the test's list.
        QCoreApplication::sendPostedEvents();
        m_host->frontEnd()->device(2)->inbound(2, 1, list);
    }

    void cleanupTestCase() { m_host.reset(); }

    void simpleRows_data()
    {
        QTest::addColumn<int>("subType");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("label");
        const QString session = "label_3 comboBox";
        for (int subType : { 6, 7, 8, 10, 11, 12, 13 })
            QTest::addRow("sub-type %d", subType) << subType << session << "Command";
        QTest::newRow("play wav") << 9 << "label_1 lineEdit_1 pushButton " + session << "Wav File";
        QTest::newRow("execute") << 14
                                 << "label_1 lineEdit_1 pushButton label_2 lineEdit_2 " + session
                + " exitValueLabel exitValue link1Label link1 link2Label link2 link3Label link3"
                                 << "File to execute";
        QTest::newRow("eject") << 20 << "label_1 lineEdit_1 pushButton " + session << "Drive Name";
        QTest::newRow("load") << 21 << "label_1 lineEdit_1 pushButton " + session << "Drive Name";
    }

    void simpleRows()
    {
        QFETCH(int, subType);
        QFETCH(QString, shown);
        QFETCH(QString, label);
        auto node = addCommand(makeFile(), 2, 2, subType);
        QWidget parent;
        QWidget* dlg = editor(2, subType, node, &parent);
        QVERIFY(dlg);
        QStringList names;
        for (const char* name : { "label_1", "lineEdit_1", "pushButton", "label_2", "lineEdit_2", "label_3",
                 "comboBox", "exitValueLabel", "exitValue", "link1Label", "link1", "link2Label", "link2",
                 "link3Label", "link3" }) {
            auto* w = dlg->findChild<QWidget*>(QString::fromLatin1(name));
            QVERIFY2(w, name);
            if (!w->isHidden())
                names << QString::fromLatin1(name);
        }
        QCOMPARE(names.join(QLatin1Char(' ')), shown);
        QCOMPARE(dlg->findChild<QLabel*>(QStringLiteral("label_1"))->text(), label);
    }

    // Every edit lands in the node at once; a typed session is kept though the list lacks it.
    void simpleWrites()
    {
        auto file = makeFile();
        auto node = addCommand(file, 2, 2, 14);
        node->action()->setsValue1(QStringLiteral("/bin/true"));
        node->action()->setiValue1(QStringLiteral("no number"));
        node->target()->setSession(QStringLiteral("pc|ann"));
        QWidget parent;
        QWidget* dlg = editor(2, 14, node, &parent);
        auto* program = dlg->findChild<QLineEdit*>(QStringLiteral("lineEdit_1"));
        auto* sessions = dlg->findChild<QComboBox*>(QStringLiteral("comboBox"));
        auto* exitValue = dlg->findChild<QSpinBox*>(QStringLiteral("exitValue"));
        QCOMPARE(program->text(), QStringLiteral("/bin/true"));
        QCOMPARE(exitValue->value(), 0);
        QCOMPARE(sessions->currentText(), QStringLiteral("pc|ann"));
        const int items = sessions->count();

        dlg->findChild<QLineEdit*>(QStringLiteral("lineEdit_2"))->setText(QStringLiteral("-v"));
        QCOMPARE(node->action()->sValue2(), QStringLiteral("-v"));
        exitValue->setValue(-3);
        QCOMPARE(node->action()->iValue1(), QStringLiteral("-3"));
        sessions->setEditText(QStringLiteral("other|bob"));
        QCOMPARE(node->target()->session(), QStringLiteral("other|bob"));
        QCOMPARE(sessions->count(), items);

        dlg->findChild<NodePickerFrame*>(QStringLiteral("link2"))->pick(QStringLiteral("{f}"), 42);
        QCOMPARE(node->action()->lValue2(), quint64(42));
        QCOMPARE(node->action()->fileGUID2(), QStringLiteral("{f}"));
        QCOMPARE(node->action()->lValue1(), quint64(0));
        QCOMPARE(node->action()->lValue3(), quint64(0));
        QCOMPARE(node->action()->sValue1(), QStringLiteral("/bin/true"));
    }

    // Opening on a stored channel control chooses it and shows the stored choice.
    void openOnChannel()
    {
        auto node = volumeNode(
            QStringLiteral("6"), QStringLiteral("spk"), QStringLiteral("CHANNEL_0"), QStringLiteral("33"));
        QWidget parent;
        QWidget* dlg = editor(30, 1, node, &parent);
        QCOMPARE(current(dlg).data().toString(), QStringLiteral("Channel 1"));
        QCOMPARE(current(dlg).parent().data().toString(), QStringLiteral("Speaker"));
        QCOMPARE(checked(dlg), QStringLiteral("setVolume"));
        QCOMPARE(enabledButtons(dlg), QStringLiteral("setVolume increaseVolume decreaseVolume"));
        QVERIFY(dlg->findChild<QGroupBox*>(QStringLiteral("groupBox"))->isEnabled());
        QVERIFY(dlg->findChild<QSpinBox*>(QStringLiteral("parameter"))->isEnabled());
        QCOMPARE(dlg->findChild<QSpinBox*>(QStringLiteral("parameter"))->value(), 33);
        QCOMPARE(node->action()->iValue1(), QStringLiteral("6"));
        QCOMPARE(node->action()->sValue3(), QStringLiteral("Channel 1"));
    }

    void choices_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("control"); // what is stored
        QTest::addColumn<QString>("choose"); // "device", "mute" or "" (keep)
        QTest::addColumn<QString>("currentText");
        QTest::addColumn<QString>("checkedButton");
        QTest::addColumn<QString>("iValue1");
        QTest::addColumn<QString>("sValue2");
        QTest::newRow("default opens on the device") << "7"
                                                     << ""
                                                     << ""
                                                     << "Speaker"
                                                     << "setDefault"
                                                     << "7"
                                                     << "";
        QTest::newRow("choosing the device forces a default code") << "1"
                                                                   << "MASTER"
                                                                   << "device"
                                                                   << "Speaker"
                                                                   << "setDefault"
                                                                   << "7"
                                                                   << "";
        QTest::newRow("choosing mute forces a mute code") << "6"
                                                          << "MASTER"
                                                          << "mute"
                                                          << "Mute"
                                                          << "mute"
                                                          << "3"
                                                          << "MUTE";
    }

    void choices()
    {
        QFETCH(QString, code);
        QFETCH(QString, control);
        QFETCH(QString, choose);
        QFETCH(QString, currentText);
        QFETCH(QString, checkedButton);
        QFETCH(QString, iValue1);
        QFETCH(QString, sValue2);
        auto node = volumeNode(code, QStringLiteral("spk"), control);
        QWidget parent;
        QWidget* dlg = editor(30, 1, node, &parent);
        auto* tree = dlg->findChild<QTreeView*>(QStringLiteral("devices"));
        const QModelIndex speaker = tree->model()->index(0, 0);
        if (choose == QLatin1String("device"))
            tree->setCurrentIndex(speaker);
        else if (choose == QLatin1String("mute"))
            tree->setCurrentIndex(tree->model()->index(1, 0, speaker));
        QCOMPARE(current(dlg).data().toString(), currentText);
        QCOMPARE(checked(dlg), checkedButton);
        QCOMPARE(node->action()->iValue1(), iValue1);
        QCOMPARE(node->action()->sValue2(), sValue2);
        QCOMPARE(node->action()->sValue1(), QStringLiteral("spk"));
    }

    // A button of any group writes its code and the amount.
    void radioWritesCodeAndAmount()
    {
        auto node = volumeNode(
            QStringLiteral("6"), QStringLiteral("spk"), QStringLiteral("MASTER"), QStringLiteral("20"));
        QWidget parent;
        QWidget* dlg = editor(30, 1, node, &parent);
        dlg->findChild<QSpinBox*>(QStringLiteral("parameter"))->setValue(45);
        QCOMPARE(node->action()->iValue2(), QStringLiteral("45"));
        dlg->findChild<QRadioButton*>(QStringLiteral("decreaseVolume"))->setChecked(true);
        QCOMPARE(node->action()->iValue1(), QStringLiteral("2"));
        QCOMPARE(node->action()->iValue2(), QStringLiteral("45"));
    }

    void deviceWithoutChannels()
    {
        auto node = volumeNode(QString(), QString(), QString());
        QWidget parent;
        QWidget* dlg = editor(30, 1, node, &parent);
        auto* model = dlg->findChild<QTreeView*>(QStringLiteral("devices"))->model();
        const QModelIndex mic = model->index(1, 0);
        QCOMPARE(mic.data().toString(), QStringLiteral("Microphone"));
        QCOMPARE(model->rowCount(mic), 2);
        QCOMPARE(model->index(0, 0, mic).data().toString(), QStringLiteral("Master"));
        QCOMPARE(model->index(1, 0, mic).data().toString(), QStringLiteral("Mute"));
        QCOMPARE(model->rowCount(model->index(0, 0)), 4);
        // Nothing stored: nothing chosen, nothing to do.
        QVERIFY(!current(dlg).isValid());
        QVERIFY(!dlg->findChild<QGroupBox*>(QStringLiteral("groupBox"))->isEnabled());
        QCOMPARE(node->action()->iValue1(), QString());
    }

    // A stored device that is not in the list survives editing under a placeholder.
    void placeholder_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("currentText");
        QTest::addColumn<QString>("sValue3");
        QTest::newRow("control") << "6"
                                 << "Unknown"
                                 << "Unknown";
        QTest::newRow("mute control") << "4"
                                      << "Unknown"
                                      << "Unknown";
        QTest::newRow("default device") << "8"
                                        << "Gone speaker"
                                        << "Gone speaker";
    }

    void placeholder()
    {
        QFETCH(QString, code);
        QFETCH(QString, currentText);
        QFETCH(QString, sValue3);
        auto node = volumeNode(code, QStringLiteral("gone"),
            code == QLatin1String("8") ? QString() : QStringLiteral("CHANNEL_3"), QStringLiteral("10"),
            QStringLiteral("Gone speaker"));
        QTest::ignoreMessage(QtDebugMsg, "SetVolumeDlg::SetVolumeDlg / could not find item.");
        QWidget parent;
        QWidget* dlg = editor(30, 1, node, &parent);
        auto* model = dlg->findChild<QTreeView*>(QStringLiteral("devices"))->model();
        QCOMPARE(model->rowCount(), 3);
        const QModelIndex added = model->index(2, 0);
        QCOMPARE(added.data().toString(), QStringLiteral("Gone speaker"));
        QCOMPARE(model->rowCount(added), 1);
        QCOMPARE(model->index(0, 0, added).data().toString(), QStringLiteral("Unknown"));
        QCOMPARE(current(dlg).data().toString(), currentText);
        QCOMPARE(node->action()->sValue1(), QStringLiteral("gone"));
        QCOMPARE(node->action()->iValue1(), code);
        QCOMPARE(node->action()->sValue3(), sValue3);
    }

    // The plug-in brings the tree's pictures: a speaker, a microphone, a placeholder and a control
    // each show one, and they differ.
    void treeIcons()
    {
        auto node = volumeNode(QStringLiteral("6"), QStringLiteral("gone"), QStringLiteral("MASTER"));
        QTest::ignoreMessage(QtDebugMsg, "SetVolumeDlg::SetVolumeDlg / could not find item.");
        QWidget parent;
        QWidget* dlg = editor(30, 1, node, &parent);
        auto* model = dlg->findChild<QTreeView*>(QStringLiteral("devices"))->model();
        QList<QImage> images;
        for (const QModelIndex& index : { model->index(0, 0), model->index(1, 0), model->index(2, 0),
                 model->index(0, 0, model->index(0, 0)) }) {
            const QPixmap pixmap = index.data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16);
            QVERIFY2(!pixmap.isNull(), qPrintable(index.data().toString()));
            QVERIFY(!images.contains(pixmap.toImage()));
            images << pixmap.toImage();
        }
    }
};

QTEST_MAIN(TstEditors)
#include "tst_editors.moc"
