#pragma once

#include <QListWidget>
#include <QStringList>

// The list widget of forms built for scripts: its rows are handled by text and row number
// through the meta-object.
class QScriptListWidget : public QListWidget
{
    Q_OBJECT

public:
    explicit QScriptListWidget(QWidget* parent = nullptr);
    ~QScriptListWidget() override;

public slots:
    void addItem(const QString& text) { QListWidget::addItem(text); }
    void addItems(const QStringList& texts) { QListWidget::addItems(texts); }
    void insertItem(int row, const QString& text) { QListWidget::insertItem(row, text); }
    // False when the row does not exist.
    bool removeItem(int row);
    int count() const { return QListWidget::count(); }
    // The text of a row; empty when the row does not exist.
    QString itemText(int row) const;
    bool setItemText(int row, const QString& text);
    QStringList items() const;
    int currentRow() const { return QListWidget::currentRow(); }
    void setCurrentRow(int row) { QListWidget::setCurrentRow(row); }
    QString currentText() const;
};
