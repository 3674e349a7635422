#include "commonui/targetdialog.h"
#include "shared/target.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

// The target dialog edits its target in place: each control writes its field at once, loading
// writes nothing, and match bits the dialog does not show survive.
class tst_TargetDialog : public QObject
{
    Q_OBJECT

private:
    static void preset(Nortavex::Target& target)
    {
        target.setName(QStringLiteral("Title"));
        target.setClassName(QStringLiteral("Class"));
        target.setExecutable(QStringLiteral("/usr/bin/prog"));
        target.setSession(QStringLiteral("host|user"));
        target.setMatchBy(0x8 | Nortavex::Target::MatchTitle);
        target.setMatchNum(2);
    }

private slots:
    void controlWritesField_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QVariant>("input");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("expected");
        // The preset target matches by title and by the unshown bit 0x8.
        QTest::newRow("title") << "name" << QVariant("Other") << "name" << QVariant("Other");
        QTest::newRow("class") << "className" << QVariant("Cls") << "className" << QVariant("Cls");
        QTest::newRow("executable") << "executable" << QVariant("/bin/x") << "executable"
                                    << QVariant("/bin/x");
        QTest::newRow("child title") << "childName" << QVariant("OK") << "childName" << QVariant("OK");
        QTest::newRow("child class") << "childClassName" << QVariant("Button") << "childClassName"
                                     << QVariant("Button");
        QTest::newRow("session") << "session" << QVariant("pc|ann") << "session" << QVariant("pc|ann");
        QTest::newRow("match number") << "matchNum" << QVariant(5) << "matchNum" << QVariant(5);
        QTest::newRow("title off") << "nameMatch" << QVariant(false) << "matchBy" << QVariant(0x8);
        QTest::newRow("class on") << "classNameMatch" << QVariant(true) << "matchBy" << QVariant(0xB);
        QTest::newRow("executable on") << "executableMatch" << QVariant(true) << "matchBy" << QVariant(0xD);
        QTest::newRow("child title on") << "childNameMatch" << QVariant(true) << "matchBy" << QVariant(0x49);
        QTest::newRow("child class on")
            << "childClassNameMatch" << QVariant(true) << "matchBy" << QVariant(0x89);
        QTest::newRow("in session") << "inSession" << QVariant(true) << "matchBy" << QVariant(0x109);
        QTest::newRow("one match") << "oneMatch" << QVariant(true) << "oneMatch" << QVariant(true);
        QTest::newRow("parts of names") << "subMatch" << QVariant(true) << "subMatch" << QVariant(true);
        QTest::newRow("hidden") << "matchHidden" << QVariant(true) << "matchHidden" << QVariant(true);
        QTest::newRow("topmost") << "topmost" << QVariant(true) << "topmost" << QVariant(true);
        QTest::newRow("variables") << "useVar" << QVariant(true) << "useVar" << QVariant(true);
    }

    void controlWritesField()
    {
        QFETCH(QString, control);
        QFETCH(QVariant, input);
        QFETCH(QString, property);
        QFETCH(QVariant, expected);

        Nortavex::Target target;
        preset(target);
        Nortavex::Target before;
        before = target;
        TargetDialog dialog(nullptr, &target);
        QSignalSpy changed(&target, &Nortavex::Target::changed);
        dialog.show();
        QCOMPARE(changed.count(), 0);
        QVERIFY(target == before);

        QWidget* widget = dialog.findChild<QWidget*>(control);
        QVERIFY2(widget, qPrintable(control));
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            edit->setText(input.toString());
        else if (auto* box = qobject_cast<QCheckBox*>(widget))
            box->setChecked(input.toBool());
        else if (auto* spin = qobject_cast<QSpinBox*>(widget))
            spin->setValue(input.toInt());
        else if (auto* combo = qobject_cast<QComboBox*>(widget))
            combo->setEditText(input.toString());
        QCOMPARE(target.property(qPrintable(property)), expected);
        QVERIFY(changed.count() > 0);
        // Everything else is as it was.
        before.setProperty(qPrintable(property), expected);
        QVERIFY(target == before);
    }
};

QTEST_MAIN(tst_TargetDialog)
#include "tst_targetdialog.moc"
