#include "manufacturerinputdialog.h"

#include "irdatabase.h"

#include "irremoteslogging.h"
#include <QDebug>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

ManufacturerInputDialog::ManufacturerInputDialog(QWidget* parent)
    : QInputDialog(parent)
{
    setInputMode(QInputDialog::TextInput);
    setComboBoxEditable(true);
    // Asked once the dialog runs its own loop.
    QTimer::singleShot(10, this, &ManufacturerInputDialog::lookup);
}

ManufacturerInputDialog::~ManufacturerInputDialog()
{
    IrDatabase::dropReply(this, m_reply);
}

QString ManufacturerInputDialog::getManufacturer(QWidget* parent, const QString& title, const QString& label)
{
    ManufacturerInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setComboBoxItems({ QStringLiteral("asdf") });
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.textValue();
}

void ManufacturerInputDialog::lookup()
{
    IrDatabase::dropReply(this, m_reply);
    const QUrl address = IrDatabase::url(QStringLiteral("manufacturers"));
    if (!address.isValid()) {
        qCDebug(lcIrRemotes) << "ManufacturerInputDialog::lookup / no code database configured";
        return;
    }
    QNetworkRequest request;
    request.setUrl(address);
    m_reply = m_network.get(request);
    connect(m_reply, &QNetworkReply::finished, this, &ManufacturerInputDialog::onLookupDone);
}

void ManufacturerInputDialog::onLookupDone()
{
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError)
        return;
    QList<QVariantMap> objects;
    if (!IrDatabase::parseList(reply->readAll(), &objects)) {
        qCDebug(lcIrRemotes) << "ManufacturerInputDialog::onLookupDone / Could not parse JSON doc from web";
        return;
    }
    QStringList names;
    for (const QVariantMap& object : objects)
        names << object.value(QStringLiteral("name")).toString();
    // The typed text stays.
    const QString typed = textValue();
    setComboBoxItems(names);
    setTextValue(typed);
}
