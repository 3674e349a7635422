#pragma once

#include <QComboBox>
#include <QStringList>
#include <QVariant>

// The combo box of forms built for scripts: its entries are handled by text, data and index
// through the meta-object.
class QScriptComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit QScriptComboBox(QWidget* parent = nullptr);
    ~QScriptComboBox() override;

public slots:
    void addItem(const QString& text, const QVariant& data = QVariant()) { QComboBox::addItem(text, data); }
    void addItems(const QStringList& texts) { QComboBox::addItems(texts); }
    void insertItem(int index, const QString& text) { QComboBox::insertItem(index, text); }
    void removeItem(int index) { QComboBox::removeItem(index); }
    int count() const { return QComboBox::count(); }
    QString itemText(int index) const { return QComboBox::itemText(index); }
    QVariant itemData(int index) const { return QComboBox::itemData(index); }
    int findText(const QString& text) const { return QComboBox::findText(text); }
    int findData(const QVariant& data) const { return QComboBox::findData(data); }
    int currentIndex() const { return QComboBox::currentIndex(); }
    QString currentText() const { return QComboBox::currentText(); }
    QVariant currentData() const { return QComboBox::currentData(); }
    QStringList items() const;
};
