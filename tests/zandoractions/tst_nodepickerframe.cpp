// The node picker of the editors: it shows a reference without announcing it, opens the host's
// picker dialog with the current reference, and announces only what the user accepted.

#include "frontendhost.h"

#include "commonui/inodepickerdialog.h"
#include "commonui/nodepickerframe.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace
{

// Stands in for the front end's tree browser: answers with a preset choice.
struct ScriptedDialog : INodePickerDialog {
    static inline int opened = 0;
    static inline int destroyed = 0;
    static inline QString shownFile;
    static inline quint64 shownNode = 0;
    static inline bool accept = true;

    QString file;
    quint64 node = 0;
    ScriptedDialog() { ++opened; }
    ~ScriptedDialog() override { ++destroyed; }
    int exec() override { return accept ? QDialog::Accepted : QDialog::Rejected; }
    QString fileId() const override { return accept ? QStringLiteral("{picked}") : file; }
    quint64 nodeId() const override { return accept ? 42 : node; }
    void setNodeId(const QString& fileId, quint64 nodeId) override
    {
        file = shownFile = fileId;
        node = shownNode = nodeId;
    }
};

class PickerHost : public ZandorTest::FrontEndHost
{
public:
    PickerHost()
        : ZandorTest::FrontEndHost(QStringLiteral("testhost|tester"))
    {
    }
    bool offersPicker = true;
    void* queryInterface(const QString& iid, QObject* parent) override
    {
        if (iid == INodePickerDialog::interfaceId)
            return offersPicker && parent ? static_cast<INodePickerDialog*>(new ScriptedDialog) : nullptr;
        return FrontEndHost::queryInterface(iid, parent);
    }
    QString nodePath(const QString& fileId, quint64 nodeId) override
    {
        return QStringLiteral("path of %1:%2").arg(fileId).arg(nodeId);
    }
};

} // namespace

class TstNodePickerFrame : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        ScriptedDialog::opened = ScriptedDialog::destroyed = 0;
        ScriptedDialog::shownFile.clear();
        ScriptedDialog::shownNode = 0;
    }

    void setNodeIdDoesNotEmit()
    {
        PickerHost host;
        NodePickerFrame frame;
        frame.setIZandor6(&host);
        QSignalSpy changed(&frame, &NodePickerFrame::nodeIdChanged);
        frame.setNodeId(QStringLiteral("{f}"), 7);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(frame.pathText(), QStringLiteral("path of {f}:7"));
        frame.setNodeId(QString(), 0);
        QVERIFY(frame.pathText().isEmpty());
    }

    void pick_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("accepted") << true;
        QTest::newRow("cancelled") << false;
    }

    void pick()
    {
        QFETCH(bool, accept);
        ScriptedDialog::accept = accept;
        PickerHost host;
        NodePickerFrame frame;
        frame.setIZandor6(&host);
        frame.setNodeId(QStringLiteral("{f}"), 7);
        frame.setButtonText(QStringLiteral("True Node"));
        QSignalSpy changed(&frame, &NodePickerFrame::nodeIdChanged);
        auto* button = frame.findChild<QPushButton*>();
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("True Node"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(ScriptedDialog::opened, 1);
        QCOMPARE(ScriptedDialog::destroyed, 1);
        QCOMPARE(ScriptedDialog::shownFile, QStringLiteral("{f}"));
        QCOMPARE(ScriptedDialog::shownNode, quint64(7));
        if (!accept) {
            QCOMPARE(changed.count(), 0);
            QCOMPARE(frame.nodeId(), quint64(7));
            return;
        }
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toString(), QStringLiteral("{picked}"));
        QCOMPARE(changed.first().at(1).toULongLong(), quint64(42));
        QCOMPARE(frame.fileId(), QStringLiteral("{picked}"));
        QCOMPARE(frame.pathText(), QStringLiteral("path of {picked}:42"));
    }

    void noPickerNoChange()
    {
        PickerHost host;
        host.offersPicker = false;
        NodePickerFrame frame;
        frame.setIZandor6(&host);
        QSignalSpy changed(&frame, &NodePickerFrame::nodeIdChanged);
        QTest::mouseClick(frame.findChild<QPushButton*>(), Qt::LeftButton);
        NodePickerFrame orphan;
        QTest::mouseClick(orphan.findChild<QPushButton*>(), Qt::LeftButton);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(ScriptedDialog::opened, 0);
    }
};

QTEST_MAIN(TstNodePickerFrame)
#include "tst_nodepickerframe.moc"
