#include "insteonfrontendcomponentmanager.h"
#include "newinsteoncomponentwidget.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

namespace
{
// Answers the next modal message box with OK and remembers its text.
void answerNextBox(QString* text)
{
    QTimer::singleShot(0, [text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            answerNextBox(text);
            return;
        }
        *text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
}
} // namespace

// The new-modem form: what component it creates from the serial or hub choice.
class TestNewInsteonComponentWidget : public QObject
{
    Q_OBJECT
private slots:
    void createsComponent_data();
    void createsComponent();
    void refusesEmptyInput_data();
    void refusesEmptyInput();
    void cancelCreatesNothing();
    void managerFormTakesPortListOfItsTime();
};

void TestNewInsteonComponentWidget::createsComponent_data()
{
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<bool>("hub");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("internalId");
    QTest::addColumn<QString>("name");
    QTest::newRow("listed port") << QStringList { "ttyUSB0", "ttyS0" } << false << QString() << 0 << "ttyUSB0"
                                 << "Insteon PLM on ttyUSB0";
    QTest::newRow("typed pty, empty list") << QStringList() << false << "/dev/pts/7" << 0 << "/dev/pts/7"
                                           << "Insteon PLM on /dev/pts/7";
    QTest::newRow("hub default port") << QStringList() << true << "host" << -1 << "tcp://host:9761"
                                      << "Insteon at host";
    QTest::newRow("hub port 0") << QStringList() << true << "10.0.0.2" << 0 << "tcp://10.0.0.2:0"
                                << "Insteon at 10.0.0.2";
    QTest::newRow("hub port capped") << QStringList() << true << "hub" << 70000 << "tcp://hub:65000"
                                     << "Insteon at hub";
    QTest::newRow("hub spaces kept") << QStringList() << true << "  " << -1 << "tcp://  :9761"
                                     << "Insteon at   ";
}

void TestNewInsteonComponentWidget::createsComponent()
{
    QFETCH(QStringList, ports);
    QFETCH(bool, hub);
    QFETCH(QString, text);
    QFETCH(int, port);
    QFETCH(QString, internalId);
    QFETCH(QString, name);
    auto* form = new NewInsteonComponentWidget(ports);
    form->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> alive(form);
    form->show();
    QSignalSpy created(form, &NewInsteonComponentWidget::createComponent);
    if (hub) {
        form->findChild<QRadioButton*>("networkRadio")->setChecked(true);
        QVERIFY(form->findChild<QLineEdit*>("hostnameEdit")->isEnabled());
        QVERIFY(!form->findChild<QComboBox*>("portName")->isEnabled());
        form->findChild<QLineEdit*>("hostnameEdit")->setText(text);
        if (port >= 0)
            form->findChild<QSpinBox*>("portSpinBox")->setValue(port);
    } else if (!text.isEmpty()) {
        form->findChild<QComboBox*>("portName")->setEditText(text);
    }
    form->findChild<QPushButton*>("okButton")->click();
    QCOMPARE(created.count(), 1);
    auto component = created.first().first().value<Nortavex::ComponentPtr>();
    QCOMPARE(component->internalId(), internalId);
    QCOMPARE(component->name(), name);
    QCOMPARE(component->pluginId(), quint64(70));
    QVERIFY(component->enabled());
    QTRY_VERIFY(!alive);
}

void TestNewInsteonComponentWidget::refusesEmptyInput_data()
{
    QTest::addColumn<bool>("hub");
    QTest::addColumn<QString>("message");
    QTest::newRow("no port") << false << "You must select a serial port before clicking 'Add'";
    QTest::newRow("no host") << true << "You must enter a hostname before clicking 'Add'";
}

void TestNewInsteonComponentWidget::refusesEmptyInput()
{
    QFETCH(bool, hub);
    QFETCH(QString, message);
    NewInsteonComponentWidget form({});
    form.show();
    form.findChild<QRadioButton*>("networkRadio")->setChecked(hub);
    QSignalSpy created(&form, &NewInsteonComponentWidget::createComponent);
    QString shown;
    answerNextBox(&shown);
    form.findChild<QPushButton*>("okButton")->click();
    QCOMPARE(shown, message);
    QCOMPARE(created.count(), 0);
    QVERIFY(form.isVisible());
}

void TestNewInsteonComponentWidget::cancelCreatesNothing()
{
    NewInsteonComponentWidget form({ QStringLiteral("ttyUSB0") });
    form.show();
    QSignalSpy created(&form, &NewInsteonComponentWidget::createComponent);
    form.findChild<QPushButton*>("cancelButton")->click();
    QCOMPARE(created.count(), 0);
    QVERIFY(!form.isVisible());
}

void TestNewInsteonComponentWidget::managerFormTakesPortListOfItsTime()
{
    InsteonFrontendComponentManager manager(70);
    QScopedPointer<QWidget> before(manager.newComponent(nullptr));
    manager.setPortList({ QStringLiteral("ttyUSB0") });
    QScopedPointer<QWidget> after(manager.newComponent(nullptr));
    manager.setPortList({ QStringLiteral("ttyUSB1"), QStringLiteral("ttyUSB2") });
    QCOMPARE(before->findChild<QComboBox*>("portName")->count(), 0);
    QCOMPARE(after->findChild<QComboBox*>("portName")->count(), 1);
    QCOMPARE(after->findChild<QComboBox*>("portName")->itemText(0), QStringLiteral("ttyUSB0"));
    // The manager relays the form's component.
    QSignalSpy created(&manager, &IZandorComponentManager::createComponent);
    after->findChild<QPushButton*>("okButton")->click();
    after.take(); // deletes itself on close
    QCOMPARE(created.count(), 1);
}

QTEST_MAIN(TestNewInsteonComponentWidget)
#include "tst_newinsteoncomponentwidget.moc"
