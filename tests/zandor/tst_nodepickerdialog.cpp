#include "frontendfixture.h"

#include "commonui/inodepickerdialog.h"
#include "commonui/nodepickerdialog.h"
#include "commonui/nodepickerframe.h"
#include "shared/filenode.h"
#include "shared/zdlcommunications.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using namespace Nortavex;

class tst_NodePickerDialog : public QObject
{
    Q_OBJECT

private:
    FrontEndFixture m_fixture;
    std::unique_ptr<FrontEndFixture::Client> m_client;

    // A file in the back end: "Lights" (a group) holding "Switch" (a command). Gives the tree as
    // the back end stored it, with the ids it handed out.
    BaseNodePtr loadFile(const QString& name)
    {
        auto file = BaseNode::create(BaseNode::FileNodeType).staticCast<FileNode>();
        file->setFileId(QUuid::createUuid().toString());
        file->setName(name);
        BaseNodePtr group = BaseNode::create(BaseNode::GroupNodeType);
        group->setName(QStringLiteral("Lights"));
        BaseNodePtr command = BaseNode::create(BaseNode::CommandNodeType);
        command->setName(QStringLiteral("Switch"));
        BaseNode::addChild(file, group);
        BaseNode::addChild(group, command);

        ZDLCommunications& channel = m_client->core->zdlChannel();
        QSignalSpy list(&channel, &ZDLCommunications::list);
        if (!channel.loadRequest(file) || !list.wait(5000))
            return BaseNodePtr();
        QSignalSpy get(&channel, &ZDLCommunications::get);
        if (!channel.getRequest(file->fileId()))
            return BaseNodePtr();
        for (int i = 0; i < 10 && get.count() == 0; ++i)
            get.wait(1000);
        for (const QList<QVariant>& args : get) {
            if (args.at(0).toString() == file->fileId())
                return args.at(1).value<BaseNodePtr>();
        }
        return BaseNodePtr();
    }

    NodePickerDialog* makePicker(QWidget* parent)
    {
        auto* picker = static_cast<INodePickerDialog*>(
            m_client->core->queryInterface(INodePickerDialog::interfaceId, parent));
        return dynamic_cast<NodePickerDialog*>(picker);
    }

    static QTreeWidgetItem* fileRow(NodePickerDialog* picker, const QString& fileId)
    {
        QTreeWidget* tree = picker->treeWidget();
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            if (tree->topLevelItem(i)->data(0, NodePickerDialog::FileIdRole).toString() == fileId)
                return tree->topLevelItem(i);
        }
        return nullptr;
    }

    static bool okEnabled(NodePickerDialog* picker)
    {
        return picker->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_fixture.start());
        m_client = m_fixture.makeClient();
        QVERIFY(m_fixture.connectClient(*m_client));
    }

    void cleanupTestCase()
    {
        m_client.reset();
        m_fixture.stop();
    }

    void showsTheBackEndTree()
    {
        const BaseNodePtr file = loadFile(QStringLiteral("Picker file"));
        QVERIFY(file);
        const BaseNodePtr group = file->childNodes().value(0);
        const BaseNodePtr command = group ? group->childNodes().value(0) : BaseNodePtr();
        QVERIFY(command && command->id() != 0);

        QWidget parent;
        NodePickerDialog* picker = makePicker(&parent);
        QVERIFY(picker);
        picker->show();
        QTRY_VERIFY_WITH_TIMEOUT(fileRow(picker, file->fileId()), 5000);
        QTreeWidgetItem* fileItem = fileRow(picker, file->fileId());
        QCOMPARE(fileItem->text(0), QStringLiteral("Picker file"));
        QCOMPARE(fileItem->childCount(), 1);
        QTreeWidgetItem* groupItem = fileItem->child(0);
        QCOMPARE(groupItem->text(0), QStringLiteral("Lights"));
        QCOMPARE(groupItem->data(0, NodePickerDialog::NodeIdRole).toULongLong(), group->id());
        QTreeWidgetItem* commandItem = groupItem->child(0);
        QVERIFY(commandItem);
        QCOMPARE(commandItem->text(0), QStringLiteral("Switch"));

        // Files are no choice; nodes are.
        QVERIFY(!okEnabled(picker));
        picker->treeWidget()->setCurrentItem(fileItem);
        QVERIFY(!okEnabled(picker));
        picker->treeWidget()->setCurrentItem(commandItem);
        QVERIFY(okEnabled(picker));
        QCOMPARE(picker->fileId(), file->fileId());
        QCOMPARE(picker->nodeId(), command->id());
        delete picker;
    }

    void preselectsTheNodeSet()
    {
        const BaseNodePtr file = loadFile(QStringLiteral("Preselected"));
        QVERIFY(file);
        const BaseNodePtr group = file->childNodes().value(0);
        QVERIFY(group);

        QWidget parent;
        NodePickerDialog* picker = makePicker(&parent);
        QVERIFY(picker);
        picker->setNodeId(file->fileId(), group->id());
        QCOMPARE(picker->nodeId(), group->id());
        picker->show();
        QTRY_VERIFY_WITH_TIMEOUT(picker->treeWidget()->currentItem(), 5000);
        QTreeWidgetItem* current = picker->treeWidget()->currentItem();
        QCOMPARE(current->text(0), QStringLiteral("Lights"));
        QVERIFY(okEnabled(picker));
        QCOMPARE(picker->fileId(), file->fileId());
        QCOMPARE(picker->nodeId(), group->id());

        // A later copy of the tree rebuilds the rows and keeps the choice.
        auto* channel = picker->findChild<ZDLCommunications*>();
        QVERIFY(channel);
        QSignalSpy get(channel, &ZDLCommunications::get);
        picker->refresh();
        // The picker hears the answer before the spy, so its rows are new once the spy counts.
        QTRY_VERIFY_WITH_TIMEOUT(get.count() >= 1, 5000);
        QVERIFY(picker->treeWidget()->currentItem());
        QCOMPARE(picker->treeWidget()->currentItem()->text(0), QStringLiteral("Lights"));
        QCOMPARE(picker->nodeId(), group->id());
        delete picker;
    }

    // Each picker of the host gets a channel of its own, which goes with it.
    void channelGoesWithThePicker()
    {
        QWidget parent;
        QPointer<NodePickerDialog> first = makePicker(&parent);
        QPointer<NodePickerDialog> second = makePicker(&parent);
        QVERIFY(first && second);
        const QList<ZDLCommunications*> channels = parent.findChildren<ZDLCommunications*>();
        QCOMPARE(channels.size(), 2);
        QVERIFY(channels.at(0) != channels.at(1));
        delete first;
        delete second;
        QVERIFY(parent.findChildren<ZDLCommunications*>().isEmpty());
    }

    void refusesWithoutAWidget()
    {
        QObject notAWidget;
        QTest::ignoreMessage(QtDebugMsg,
            "MainWindow::queryInterface / must supply a QWidget as parent for INodePickerDialog.");
        QVERIFY(!m_client->core->queryInterface(INodePickerDialog::interfaceId, &notAWidget));
    }

    // What an editor's node reference does: open the host's picker, let the user choose.
    void pickThroughTheFrame_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("accepted") << true;
        QTest::newRow("cancelled") << false;
    }

    void pickThroughTheFrame()
    {
        QFETCH(bool, accept);
        const BaseNodePtr file = loadFile(QStringLiteral("Framed"));
        QVERIFY(file);
        const BaseNodePtr command = file->childNodes().value(0)->childNodes().value(0);
        QVERIFY(command);

        NodePickerFrame frame;
        frame.setIZandor6(m_client->core.get());
        QSignalSpy changed(&frame, &NodePickerFrame::nodeIdChanged);
        bool chose = false;
        QTimer user;
        user.setInterval(20);
        connect(&user, &QTimer::timeout, this, [&]() {
            auto* picker = qobject_cast<NodePickerDialog*>(QApplication::activeModalWidget());
            if (!picker)
                return;
            QTreeWidgetItem* fileItem = fileRow(picker, file->fileId());
            if (!fileItem || fileItem->childCount() == 0 || fileItem->child(0)->childCount() == 0)
                return;
            user.stop();
            chose = true;
            picker->treeWidget()->setCurrentItem(fileItem->child(0)->child(0));
            QDialogButtonBox* buttons = picker->findChild<QDialogButtonBox*>();
            buttons->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
        user.start();
        // A picker that never fills would block here; the watchdog closes it.
        QTimer::singleShot(10000, this, []() {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        frame.findChild<QPushButton*>(QStringLiteral("pickButton"))->click();
        QVERIFY(chose);
        QCOMPARE(changed.count(), accept ? 1 : 0);
        if (accept) {
            QCOMPARE(changed.first().at(0).toString(), file->fileId());
            QCOMPARE(changed.first().at(1).value<quint64>(), command->id());
            QCOMPARE(frame.nodeId(), command->id());
        }
    }
};

QTEST_MAIN(tst_NodePickerDialog)
#include "tst_nodepickerdialog.moc"
