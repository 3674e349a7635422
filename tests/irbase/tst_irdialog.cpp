#include "irbase/irdialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class tst_IrDialog : public QObject
{
    Q_OBJECT

private:
    static QPushButton* button(IrDialog& dialog, QDialogButtonBox::StandardButton which)
    {
        return dialog.findChild<QDialogButtonBox*>()->button(which);
    }

private slots:
    void titled()
    {
        IrDialog dialog(nullptr, nullptr);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("IR Bench"));
    }

    // What the learners do: set the code, show the dialog, decode, take the code back on OK.
    void acceptHandsBackTheCode_data()
    {
        QTest::addColumn<QString>("ccf");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<QString>("accepted");
        QTest::newRow("valid") << QStringLiteral("0000 006d 0001 0001 0157 00ac 0015 0689") << true
                               << QStringLiteral("0000 006D 0001 0001 0157 00AC 0015 0689");
        QTest::newRow("counts wrong")
            << QStringLiteral("0000 006D 0002 0000 0157 00AC") << false << QString();
        QTest::newRow("empty") << QString() << false << QString();
    }

    void acceptHandsBackTheCode()
    {
        QFETCH(QString, ccf);
        QFETCH(bool, decodes);
        QFETCH(QString, accepted);

        QWidget owner;
        QPointer<IrDialog> dialog = new IrDialog(nullptr, &owner);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        QSignalSpy spy(dialog.data(), &IrDialog::ccfAccepted);
        dialog->setCCF(ccf);
        dialog->show();
        QCOMPARE(dialog->decodeAttempt(), decodes);
        QCOMPARE(dialog->decodeText().startsWith(QStringLiteral("Carrier: 38029 Hz")), decodes);

        button(*dialog, QDialogButtonBox::Ok)->click();
        if (decodes) {
            QCOMPARE(spy.count(), 1);
            QCOMPARE(spy.first().first().toString(), accepted);
            QTRY_VERIFY(dialog.isNull());
        } else {
            // A code that cannot be sent is not handed back; the user's text stays to be fixed.
            QCOMPARE(spy.count(), 0);
            QVERIFY(dialog->isVisible());
            QCOMPARE(dialog->ccf(), ccf);
            QCOMPARE(dialog->decodeText(), QStringLiteral("Not a valid Pronto code."));
            button(*dialog, QDialogButtonBox::Cancel)->click();
            QTRY_VERIFY(dialog.isNull());
            QCOMPARE(spy.count(), 0);
        }
    }

    void decodeButtonFollowsTheText()
    {
        IrDialog dialog(nullptr, nullptr);
        dialog.setCCF(QStringLiteral("0000 006D 0001 0000 0157 00AC"));
        auto* decode = dialog.findChild<QPushButton*>(QStringLiteral("decodeButton"));
        QVERIFY(decode);
        decode->click();
        QCOMPARE(dialog.decodeText(),
            QStringLiteral("Carrier: 38029 Hz; sent once: 1 burst pairs; repeated: 0 burst pairs."));
        dialog.findChild<QPlainTextEdit*>(QStringLiteral("ccfEdit"))->setPlainText(QStringLiteral("junk"));
        decode->click();
        QCOMPARE(dialog.decodeText(), QStringLiteral("Not a valid Pronto code."));
        // A new code clears the old decoding.
        dialog.setCCF(QStringLiteral("0000 006D 0001 0000 0157 00AC"));
        QCOMPARE(dialog.decodeText(), QString());
    }
};

QTEST_MAIN(tst_IrDialog)
#include "tst_irdialog.moc"
