// Answers the widget-based open or save file dialog with a path, as a user who types it in.
#pragma once

#include <QFileDialog>
#include <QLineEdit>
#include <QtTest>

namespace ZandorTest
{

// selectFile() leaves the name field alone while the field has the focus, and a dialog that has
// just been shown may or may not have it yet, depending on how busy the machine is: the field is
// set as well, so that accept() always sees the path. A dialog that stays open all the same is
// failed and closed, never left waiting for an answer nobody gives.
inline bool acceptFileDialog(QFileDialog* dialog, const QString& path)
{
    dialog->selectFile(path);
    if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        edit->setText(path);
    static_cast<QDialog*>(dialog)->accept(); // protected in QFileDialog, public in QDialog
    if (!dialog->isVisible())
        return true;
    QTest::qFail(qPrintable(QStringLiteral("the file dialog did not take %1").arg(path)), __FILE__, __LINE__);
    dialog->reject();
    return false;
}

} // namespace ZandorTest
