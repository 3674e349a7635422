#include "luaconsole.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>

#include "consoleobject.h"
#include "ui_luaconsole.h"

LuaConsole::LuaConsole(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::LuaConsole)
{
    ui->setupUi(this);
    ui->luaConsoleView->setModel(&m_model);
    // The combo box's own Return handling was connected when the form made it editable, so the
    // line is already in the history when this slot runs.
    connect(ui->luaCommandLine->lineEdit(), &QLineEdit::returnPressed, this,
        &LuaConsole::commandLineReturnPressed);
    m_menu.addAction(ui->actionCopy);
    m_menu.addAction(ui->actionClear);
    connect(ui->luaConsoleView, &QWidget::customContextMenuRequested, this, &LuaConsole::contextMenu);

    QHeaderView* vertical = ui->luaConsoleView->verticalHeader();
    vertical->setDefaultSectionSize(vertical->fontMetrics().height() + 6);
}

LuaConsole::~LuaConsole()
{
    delete ui;
}

void LuaConsole::consolePrint(QString text)
{
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    for (const QString& line : lines)
        m_model.consolePrint(line);
    ui->luaConsoleView->scrollToBottom();
}

void LuaConsole::commandLineReturnPressed()
{
    const QString code = ui->luaCommandLine->currentText();
    emit triggerLua(code);
    ui->luaCommandLine->clearEditText();
}

void LuaConsole::contextMenu(QPoint pos)
{
    m_menu.exec(ui->luaConsoleView->mapToGlobal(pos));
}

void LuaConsole::on_actionCopy_triggered()
{
    QItemSelectionModel* selection = ui->luaConsoleView->selectionModel();
    if (!selection || !selection->hasSelection())
        return;

    QString text;
    const QModelIndexList rows = selection->selectedRows(0);
    for (const QModelIndex& index : rows) {
        const ConsoleObject* object = m_model.row(index.row());
        if (!object)
            continue;
        text
            += object->time().toString(Qt::TextDate) + QLatin1Char('\t') + object->text() + QLatin1Char('\n');
    }
    QGuiApplication::clipboard()->setText(text);
}

void LuaConsole::on_actionClear_triggered()
{
    m_model.clear();
}
