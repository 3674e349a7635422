/*
 * Tests the learning dialog from its widgets down to the reports or messages it causes. Most tests
 * use Rig, a real manager whose transceivers are loopback peers, and so see the bytes that arrive
 * at the device. The tests about the list of transceivers use a ProxyZIRManager instead: its
 * requests are caught as JSON from outbound, and the answers are handed to inbound at a chosen
 * moment. Results that cross a thread or wait for deletion are polled, while direct calls into the
 * dialog are checked at once.
 */
#include "ccflearner.h"
#include "loopbackhid.h"
#include "proxyzirmanager.h"
#include "zirlearner.h"
#include "zirmanager.h"

#include "commonui/qcustomplot.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace
{

// Takes ints so that counts and bytes above 0x7F need no cast; only the low 8 bits of each are
// kept.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

// Output reports arrive with their full 65 bytes, the leading 0x00 included.
QByteArray padded(const QByteArray& report)
{
    return report + QByteArray(65 - report.size(), '\0');
}

// One learned chunk as the transceiver reports it.
QByteArray learnedReport(uchar modulation, const QVector<quint16>& pulses)
{
    // The header takes 4 bytes, so at most 30 pulses fit into the 64. Each goes with the high byte
    // first: 2244 is sent as 0x08, 0xC4.
    QByteArray report = bytes({ 0x0C, modulation, pulses.size(), 0 });
    for (quint16 p : pulses)
        report.append(char(p >> 8)).append(char(p & 0xFF));
    return report + QByteArray(64 - report.size(), '\0');
}

// Reads a message caught by a spy. Bytes that are not a JSON object give an empty object, so a
// wrong message fails the comparison that follows.
QJsonObject json(const QVariant& bytes)
{
    return QJsonDocument::fromJson(bytes.toByteArray()).object();
}

// Looks a widget up by its object name, which makes those names part of what the tests rely on.
// The assertion is gone in builds without debug checks, and a wrong name would then return null.
template <typename T> T* child(QWidget* dialog, const char* name)
{
    T* widget = dialog->findChild<T*>(QLatin1String(name));
    Q_ASSERT(widget);
    return widget;
}

// A hardware manager with ZIR1 transceivers played over the loopback.
struct Rig {
    // The devices are plugged in before refresh, which is when the manager looks for them. An
    // empty list gives a manager without transceivers.
    explicit Rig(const QStringList& serials)
        : backend(new LoopbackHidBackend)
        , manager(new ZIRManager(true, true, nullptr, backend))
    {
        for (const QString& serial : serials)
            backend->plug(LoopbackHidBackend::zir1(serial));
        manager->refresh();
    }
    // Ends the manager while the backend is still held by this struct.
    ~Rig() { manager.reset(); }
    // The path is worked out again from the serial, so the device info need not be kept. The
    // serial must be one that was plugged in.
    LoopbackHidPeer* peer(const QString& serial) const
    {
        return backend->peer(LoopbackHidBackend::zir1(serial).path);
    }

    QSharedPointer<LoopbackHidBackend> backend;
    QScopedPointer<ZIRManager> manager;
};

} // namespace

// Every test creates its own manager and dialog, so captures, stored codes and request ids do not
// carry over.
class TestZIRLearner : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void form();
    void learnAndAccept();
    void pendingStartWaitsForList();
    void pendingStartWithEmptyList();
    void setCCFStoresAndDraws();
    void drawing_data();
    void drawing();
    void okWithEmptyText();
    void cancelRejects();
    void removedTransceiverWhileLearning();
    void rawPlotCap();
    void lateListAnswerAfterDialogIsGone();
};

// Lets Qt find the pulse list by the name used in signal signatures when it has to copy the list
// between threads.
void TestZIRLearner::initTestCase()
{
    qRegisterMetaType<QVector<quint16>>("QVector<quint16>");
}

void TestZIRLearner::form()
{
    // Plugged in as B, A to show that the picker sorts the serials and selects the first.
    Rig rig({ "B", "A" });
    ZIRLearner dialog(rig.manager.data());
    QCOMPARE(dialog.objectName(), QStringLiteral("ZIRLearner"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("ZIR-1 Learner"));
    auto picker = child<QComboBox>(&dialog, "zirPicker");
    QCOMPARE(picker->count(), 2);
    QCOMPARE(picker->itemText(0), QStringLiteral("A"));
    QCOMPARE(picker->currentText(), QStringLiteral("A"));
    auto learn = child<QPushButton>(&dialog, "learnButton");
    QVERIFY(learn->isCheckable());
    QVERIFY(!learn->isChecked());
    QCOMPARE(learn->text(), QStringLiteral("Learn"));
    // Graph 0 takes the raw capture and graph 1 the drawing of the CCF text. The other tests rely
    // on this order.
    auto plot = child<QCustomPlot>(&dialog, "plot");
    QCOMPARE(plot->graphCount(), 2);
    QCOMPARE(plot->graph(0)->pen().color(), QColor(Qt::red));
    QCOMPARE(plot->graph(1)->pen().color(), QColor(Qt::blue));
    QCOMPARE(plot->yAxis->range().lower, -0.1);
    QCOMPARE(plot->yAxis->range().upper, 2.2);
    QCOMPARE(child<QLabel>(&dialog, "frequencyLabel")->text(), QStringLiteral("Frequency:"));
    QVERIFY(child<QLineEdit>(&dialog, "ccfEdit")->text().isEmpty());
}

// Follows one whole run: start, capture in two chunks, OK. The dialog must show the text, the
// frequency and both graphs, hand the text over and end the learning on the device.
void TestZIRLearner::learnAndAccept()
{
    Rig rig({ "L" });
    // Created on the heap because the dialog deletes itself after OK. The QPointer becomes null
    // when that has happened.
    QPointer<ZIRLearner> dialog(new ZIRLearner(rig.manager.data()));
    dialog->show();
    QSignalSpy accepted(dialog.data(), &ZIRLearner::accepted);
    dialog->startLearn();
    auto learn = child<QPushButton>(dialog, "learnButton");
    QVERIFY(learn->isChecked());
    QCOMPARE(learn->text(), QStringLiteral("Cancel"));
    QVERIFY(rig.peer("L")->waitForReports(1));
    // Taking the reports empties the peer's list, so the check after OK sees only what was sent
    // later.
    QCOMPARE(rig.peer("L")->takeReports(), QList<QByteArray> { padded(bytes({ 0x00, 0x21 })) });

    // Two chunks of one capture: a frame, a long gap, the frame again.
    const QVector<quint16> first { 10, 2244, 1132, 134, 429, 134, 22507 };
    const QVector<quint16> second { 2244, 1132, 134, 429, 134, 22507 };
    QVERIFY(rig.peer("L")->sendReport(learnedReport(53, first)));
    QVERIFY(rig.peer("L")->sendReport(learnedReport(53, second)));

    // A separate learner is fed the same chunks, so the expected text follows the learner's own
    // rules and not a fixed string.
    CCFLearner reference;
    reference.receive(QString(), first, 53);
    reference.receive(QString(), second, 53);
    auto edit = child<QLineEdit>(dialog, "ccfEdit");
    // The chunks come through the worker, so the text is polled until it covers both of them.
    QTRY_COMPARE(edit->text(), reference.ccf());
    QVERIFY(reference.ccf().startsWith(QStringLiteral("0000 ")));
    // The modulation byte divides 2000000, so 53 gives about 37736 Hz.
    QCOMPARE(child<QLabel>(dialog, "frequencyLabel")->text(),
        QStringLiteral("Frequency: %1 Hz").arg(2000000.0 / 53));
    // The leading 10 of the first chunk is not drawn, which leaves 6 + 6 pulses and 1 + 2 * 12 =
    // 25 points.
    auto plot = child<QCustomPlot>(dialog, "plot");
    // 1 start point, then two points for every pulse after the first.
    QCOMPARE(plot->graph(0)->dataCount(), 1 + 2 * (first.size() - 1 + second.size()));
    QVERIFY(plot->graph(1)->dataCount() > 0);

    // OK passes on the text and also cancels the learning, which the peer sees as 0x22.
    QTest::mouseClick(child<QPushButton>(dialog, "okButton"), Qt::LeftButton);
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(accepted.at(0).at(0).toString(), reference.ccf());
    QVERIFY(rig.peer("L")->waitForReports(1));
    QCOMPARE(rig.peer("L")->takeReports(), QList<QByteArray> { padded(bytes({ 0x00, 0x22 })) });
    QTRY_VERIFY(dialog.isNull());
}

// With a proxy the list of transceivers comes later than the dialog. A start made before that is
// remembered and carried out when the list arrives.
void TestZIRLearner::pendingStartWaitsForList()
{
    ProxyZIRManager proxy(true, true);
    QSignalSpy outbound(&proxy, &ProxyZIRManager::outbound);
    ZIRLearner dialog(&proxy);
    dialog.startLearn();
    // The answer has to carry the id of this request and the proxy's uuid to be matched with it.
    QCOMPARE(json(outbound.last().at(0)).value("id").toString(), QStringLiteral("11"));
    outbound.clear();
    proxy.inbound(QJsonDocument(QJsonObject { { "uuid", proxy.uuid() }, { "id", "11" }, { "command", 1 },
                                    { "zirs",
                                        QJsonArray { QJsonObject { { "type", 1 }, { "serial", "P1" } },
                                            QJsonObject { { "type", 1 }, { "serial", "P2" } } } } })
                      .toJson());
    // The remembered start goes to the first entry of the list, P1, as command 5.
    QVERIFY(child<QPushButton>(&dialog, "learnButton")->isChecked());
    QJsonObject learnRequest = json(outbound.last().at(0));
    QCOMPARE(learnRequest.value("command").toInt(), 5);
    QCOMPARE(learnRequest.value("serial").toString(), QStringLiteral("P1"));

    // An arrival asks for the list again.
    outbound.clear();
    proxy.inbound(
        QJsonDocument(QJsonObject { { "command", 11 }, { "serial", "P3" }, { "revision", 1 } }).toJson());
    // The new id shows a fresh request and not the answered one again.
    QCOMPARE(json(outbound.last().at(0)).value("id").toString(), QStringLiteral("12"));
}

// When the list comes back empty, the remembered start is given up: a message is logged and the
// button goes back to unchecked.
void TestZIRLearner::pendingStartWithEmptyList()
{
    ProxyZIRManager proxy(true, true);
    ZIRLearner dialog(&proxy);
    dialog.startLearn();
    QTest::ignoreMessage(QtDebugMsg, "ZIRLearner::beginLearning / no ZIR-1 found yet.");
    proxy.inbound(QJsonDocument(
        QJsonObject { { "uuid", proxy.uuid() }, { "id", "11" }, { "command", 1 }, { "zirs", QJsonArray() } })
                      .toJson());
    QVERIFY(!child<QPushButton>(&dialog, "learnButton")->isChecked());
}

// The stored code and the editor text are separate. setCCF changes the first and draws it, while
// typing changes only the second, yet draws as well.
void TestZIRLearner::setCCFStoresAndDraws()
{
    Rig rig({ "C" });
    ZIRLearner dialog(rig.manager.data());
    auto plot = child<QCustomPlot>(&dialog, "plot");
    // The third and fourth words count the pairs sent once and the pairs repeated, here 0 and 1.
    const QString text = QStringLiteral("0000 006d 0000 0001 0010 0020");
    dialog.setCCF(text);
    QCOMPARE(dialog.ccf(), text);
    QCOMPARE(plot->graph(1)->dataCount(), 16);
    // The same text again draws nothing.
    plot->graph(1)->data()->clear();
    // The graph was emptied by hand, so a second drawing would show up as 16 points.
    dialog.setCCF(text);
    QCOMPARE(plot->graph(1)->dataCount(), 0);
    // The editor is not changed, and what is typed there is not the stored text.
    QVERIFY(child<QLineEdit>(&dialog, "ccfEdit")->text().isEmpty());
    // With the two counts swapped, the same pair is in the once part and takes 4 points: two for
    // the mark and two for the space.
    child<QLineEdit>(&dialog, "ccfEdit")->setText(QStringLiteral("0000 006d 0001 0000 0010 0020"));
    QCOMPARE(dialog.ccf(), text);
    QCOMPARE(plot->graph(1)->dataCount(), 4);
}

// A points value of -1 means that the text is refused and the plot stays. The parse error column
// tells whether a message is logged too; the last two rows are refused silently.
void TestZIRLearner::drawing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("parseError");
    QTest::newRow("once 0, repeat 1") << "0000 006d 0000 0001 0010 0020" << 16 << false;
    // The once pair gives 4 points and the repeated pair 16, as four passes would, 20 together.
    QTest::newRow("once 1, repeat 1") << "0000 006d 0001 0001 0010 0020 0030 0040" << 20 << false;
    // The counts 0 and 1 call for 4 + 2 * 1 = 6 words, so a seventh does not match them.
    QTest::newRow("seventh word") << "0000 006d 0000 0001 0010 0020 0030" << -1 << true;
    QTest::newRow("too short") << "0000 006d 0000" << -1 << true;
    QTest::newRow("not hex") << "0000 006d 0000 0001 0010 zz" << -1 << false;
    QTest::newRow("double blank") << "0000 006d 0000 0001 0010  0020" << -1 << false;
}

void TestZIRLearner::drawing()
{
    QFETCH(QString, text);
    QFETCH(int, points);
    QFETCH(bool, parseError);
    // Drawing needs no transceiver, so none is plugged in.
    Rig rig({});
    ZIRLearner dialog(rig.manager.data());
    auto plot = child<QCustomPlot>(&dialog, "plot");
    // A valid code is drawn first. A refused text that cleared the plot would then leave 0 points
    // instead of 16.
    dialog.setCCF(QStringLiteral("0000 006d 0000 0001 0001 0001"));
    QCOMPARE(plot->graph(1)->dataCount(), 16);
    // Announced only for rows that log it, because an announced message that stays away fails the
    // test.
    if (parseError)
        QTest::ignoreMessage(QtDebugMsg, "CCF Parse Error");
    child<QLineEdit>(&dialog, "ccfEdit")->setText(text);
    // Unreadable texts leave the plot as it was.
    QCOMPARE(plot->graph(1)->dataCount(), points < 0 ? 16 : points);
    // 16 points could also be left over from the first drawing, so the times are checked too. The
    // mark of 0x10 periods ends at about 0.416 ms, while the earlier code had marks of a single
    // period.
    if (points == 16) {
        // 0x10 periods of 0x6d / 2^22 s: mark at 0.9, then the space at 0.
        auto it = plot->graph(1)->data()->constBegin();
        QCOMPARE(it->value, 0.9);
        QCOMPARE(it->key, 0.05);
        ++it;
        QVERIFY(qAbs(it->key - 16 * 0x6d / 4194304.0 * 1000.0) < 1e-9);
        ++it;
        QCOMPARE(it->value, 0.0);
    }
}

// OK is not blocked by an empty editor: accepted is raised with an empty string, and the dialog
// deletes itself as usual.
void TestZIRLearner::okWithEmptyText()
{
    Rig rig({ "E" });
    QPointer<ZIRLearner> dialog(new ZIRLearner(rig.manager.data()));
    QSignalSpy accepted(dialog.data(), &ZIRLearner::accepted);
    QTest::mouseClick(child<QPushButton>(dialog, "okButton"), Qt::LeftButton);
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(accepted.at(0).at(0).toString(), QString());
    QTRY_VERIFY(dialog.isNull());
}

// Cancel raises only rejected. The 0x22 is sent to the selected transceiver even though no
// learning was started here.
void TestZIRLearner::cancelRejects()
{
    Rig rig({ "N" });
    QPointer<ZIRLearner> dialog(new ZIRLearner(rig.manager.data()));
    QSignalSpy rejected(dialog.data(), &ZIRLearner::rejected);
    QSignalSpy accepted(dialog.data(), &ZIRLearner::accepted);
    QTest::mouseClick(child<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
    QCOMPARE(rejected.count(), 1);
    QCOMPARE(accepted.count(), 0);
    QVERIFY(rig.peer("N")->waitForReports(1));
    QCOMPARE(rig.peer("N")->takeReports(), QList<QByteArray> { padded(bytes({ 0x00, 0x22 })) });
    QTRY_VERIFY(dialog.isNull());
}

// When the transceiver in use disappears, the learning ends and the picker falls back to the next
// one. Learning does not move over to it by itself.
void TestZIRLearner::removedTransceiverWhileLearning()
{
    Rig rig({ "R1", "R2" });
    ZIRLearner dialog(rig.manager.data());
    dialog.startLearn();
    auto learn = child<QPushButton>(&dialog, "learnButton");
    auto picker = child<QComboBox>(&dialog, "zirPicker");
    QCOMPARE(picker->currentText(), QStringLiteral("R1"));
    QVERIFY(learn->isChecked());
    QSignalSpy removed(rig.manager.data(), &ZIRManager::zir1Removed);
    rig.backend->unplug(LoopbackHidBackend::zir1(QStringLiteral("R1")).path);
    QTRY_COMPARE(removed.count(), 1);
    QVERIFY(!learn->isChecked());
    QCOMPARE(learn->text(), QStringLiteral("Learn"));
    QCOMPARE(picker->count(), 1);
    QCOMPARE(picker->currentText(), QStringLiteral("R2"));

    // Learning by hand on the one left, then unchecking cancels it there.
    QTest::mouseClick(learn, Qt::LeftButton);
    QTest::mouseClick(learn, Qt::LeftButton);
    // The list is compared in full, so it also shows that nothing was written to R2 while R1 was
    // being removed.
    QVERIFY(rig.peer("R2")->waitForReports(2));
    QCOMPARE(rig.peer("R2")->takeReports(),
        (QList<QByteArray> { padded(bytes({ 0x00, 0x21 })), padded(bytes({ 0x00, 0x22 })) }));
}

// The raw graph stops growing once it holds more than 600 points. The limit is looked at before a
// chunk is added, so the graph can end above it.
void TestZIRLearner::rawPlotCap()
{
    Rig rig({ "M" });
    ZIRLearner dialog(rig.manager.data());
    dialog.startLearn();
    auto learn = child<QPushButton>(&dialog, "learnButton");
    auto plot = child<QCustomPlot>(&dialog, "plot");
    auto edit = child<QLineEdit>(&dialog, "ccfEdit");
    // The chunks are passed straight to the dialog's learnRaw, so their effect can be checked
    // without waiting. After ten of them the graph holds 59 + 9 * 60 = 599 points, which still
    // lets the eleventh in.
    const QVector<quint16> chunk(30, 200);
    // 1 + 58 points, then 60 a chunk: the eleventh chunk passes 600.
    for (int i = 0; i < 11; ++i)
        dialog.learnRaw(QStringLiteral("M"), chunk, 53);
    QCOMPARE(plot->graph(0)->dataCount(), 1 + 58 + 10 * 60);
    QVERIFY(learn->isChecked());
    const QString text = edit->text();
    // With 659 points the twelfth chunk is refused: learning is switched off, and neither the
    // graph nor the text changes.
    dialog.learnRaw(QStringLiteral("M"), chunk, 53);
    QVERIFY(!learn->isChecked());
    QCOMPARE(plot->graph(0)->dataCount(), 1 + 58 + 10 * 60);
    QCOMPARE(edit->text(), text);
}

// The inner block destroys the dialog while its list request is still unanswered.
void TestZIRLearner::lateListAnswerAfterDialogIsGone()
{
    ProxyZIRManager proxy(true, true);
    {
        ZIRLearner dialog(&proxy);
    }
    // The answer to the gone dialog's list request must not reach it.
    proxy.inbound(
        QJsonDocument(QJsonObject { { "uuid", proxy.uuid() }, { "id", "11" }, { "command", 1 },
                          { "zirs", QJsonArray { QJsonObject { { "type", 1 }, { "serial", "G" } } } } })
            .toJson());
    // The proxy itself still takes the answer and keeps the list, although the one who asked is
    // gone.
    QCOMPARE(proxy.getZIR1List(), QStringList { "G" });
}

// Widgets need a full QApplication, so this test cannot use the main function without a GUI.
QTEST_MAIN(TestZIRLearner)
#include "tst_zirlearner.moc"
