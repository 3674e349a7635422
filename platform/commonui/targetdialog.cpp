#include "commonui/targetdialog.h"

#include "shared/target.h"
#include "targetinglabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

TargetDialog::TargetDialog(QWidget* parent, Nortavex::Target* target)
    : QDialog(parent)
    , m_target(target)
{
    setWindowTitle(tr("Target"));
    auto* layout = new QVBoxLayout(this);
    m_pickerRow = new QHBoxLayout;
    layout->addLayout(m_pickerRow);
    // Drag from the label onto a window to take its names into the target.
    auto* picker = new TargetingLabel(this);
    picker->setObjectName(QStringLiteral("picker"));
    picker->setText(tr("Drag from here onto a window to pick it"));
    picker->setFrameShape(QFrame::Box);
    m_pickerRow->addWidget(picker);
    connect(picker, &TargetingLabel::targetUpdated, this, [this, picker] {
        if (picker->wnd())
            fill(picker->name(), picker->classname(), picker->childname(), picker->childClassname(),
                picker->executable());
    });
    auto* form = new QFormLayout;
    layout->addLayout(form);
    auto row = [this, form](const char* object, const QString& label, QLineEdit** edit, QCheckBox** by) {
        auto* line = new QHBoxLayout;
        *edit = new QLineEdit(this);
        (*edit)->setObjectName(QLatin1String(object));
        *by = new QCheckBox(tr("Match"), this);
        (*by)->setObjectName(QLatin1String(object) + QStringLiteral("Match"));
        line->addWidget(*edit);
        line->addWidget(*by);
        form->addRow(label, line);
    };
    row("name", tr("Window title"), &m_name, &m_byName);
    row("className", tr("Window class"), &m_className, &m_byClass);
    row("executable", tr("Executable"), &m_executable, &m_byExecutable);
    row("childName", tr("Child title"), &m_childName, &m_byChildName);
    row("childClassName", tr("Child class"), &m_childClassName, &m_byChildClass);
    m_session = new QComboBox(this);
    m_session->setObjectName(QStringLiteral("session"));
    m_session->setEditable(true);
    m_inSession = new QCheckBox(tr("Run in this session's front end"), this);
    m_inSession->setObjectName(QStringLiteral("inSession"));
    form->addRow(tr("Session"), m_session);
    form->addRow(QString(), m_inSession);
    m_matchNum = new QSpinBox(this);
    m_matchNum->setObjectName(QStringLiteral("matchNum"));
    m_matchNum->setRange(0, 1000);
    m_oneMatch = new QCheckBox(tr("Only this match"), this);
    m_oneMatch->setObjectName(QStringLiteral("oneMatch"));
    auto* numberRow = new QHBoxLayout;
    numberRow->addWidget(m_matchNum);
    numberRow->addWidget(m_oneMatch);
    form->addRow(tr("Match number"), numberRow);
    auto flag = [this, form](const char* object, const QString& text) {
        auto* box = new QCheckBox(text, this);
        box->setObjectName(QLatin1String(object));
        form->addRow(QString(), box);
        return box;
    };
    m_subMatch = flag("subMatch", tr("Match parts of names, ignoring case"));
    m_matchHidden = flag("matchHidden", tr("Match hidden windows"));
    m_topmost = flag("topmost", tr("Topmost"));
    m_useVar = flag("useVar", tr("Use variables"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    load();
    for (QLineEdit* edit : { m_name, m_className, m_executable, m_childName, m_childClassName })
        connect(edit, &QLineEdit::textChanged, this, &TargetDialog::store);
    for (QCheckBox* box : { m_byName, m_byClass, m_byExecutable, m_byChildName, m_byChildClass, m_inSession,
             m_oneMatch, m_subMatch, m_matchHidden, m_topmost, m_useVar })
        connect(box, &QCheckBox::toggled, this, &TargetDialog::store);
    connect(m_session, &QComboBox::currentTextChanged, this, &TargetDialog::store);
    connect(m_matchNum, QOverload<int>::of(&QSpinBox::valueChanged), this, &TargetDialog::store);
}

TargetDialog::~TargetDialog() = default;

void TargetDialog::fill(const QString& name, const QString& className, const QString& childName,
    const QString& childClassName, const QString& executable)
{
    m_name->setText(name);
    m_className->setText(className);
    m_childName->setText(childName);
    m_childClassName->setText(childClassName);
    m_executable->setText(executable);
}

void TargetDialog::showEvent(QShowEvent* event)
{
    // Shown again later, the dialog starts from the target as it now stands.
    load();
    QDialog::showEvent(event);
}

void TargetDialog::done(int result)
{
    QDialog::done(result);
    emit dialogDone(result == QDialog::Accepted);
}

void TargetDialog::load()
{
    if (!m_target)
        return;
    m_loading = true;
    const int by = m_target->matchBy();
    m_name->setText(m_target->name());
    m_className->setText(m_target->className());
    m_executable->setText(m_target->executable());
    m_childName->setText(m_target->childName());
    m_childClassName->setText(m_target->childClassName());
    m_session->setEditText(m_target->session());
    m_byName->setChecked(by & Nortavex::Target::MatchTitle);
    m_byClass->setChecked(by & Nortavex::Target::MatchClass);
    m_byExecutable->setChecked(by & Nortavex::Target::MatchExecutable);
    m_byChildName->setChecked(by & Nortavex::Target::MatchChildTitle);
    m_byChildClass->setChecked(by & Nortavex::Target::MatchChildClass);
    m_inSession->setChecked(by & Nortavex::Target::RunInSessionFrontEnd);
    m_matchNum->setValue(m_target->matchNum());
    m_oneMatch->setChecked(m_target->oneMatch());
    m_subMatch->setChecked(m_target->subMatch());
    m_matchHidden->setChecked(m_target->matchHidden());
    m_topmost->setChecked(m_target->topmost());
    m_useVar->setChecked(m_target->useVar());
    m_loading = false;
}

void TargetDialog::store()
{
    if (m_loading || !m_target)
        return;
    // Bits this dialog does not show are kept.
    int by = m_target->matchBy()
        & ~int(Nortavex::Target::MatchTitle | Nortavex::Target::MatchClass | Nortavex::Target::MatchExecutable
            | Nortavex::Target::MatchChildTitle | Nortavex::Target::MatchChildClass
            | Nortavex::Target::RunInSessionFrontEnd);
    if (m_byName->isChecked())
        by |= Nortavex::Target::MatchTitle;
    if (m_byClass->isChecked())
        by |= Nortavex::Target::MatchClass;
    if (m_byExecutable->isChecked())
        by |= Nortavex::Target::MatchExecutable;
    if (m_byChildName->isChecked())
        by |= Nortavex::Target::MatchChildTitle;
    if (m_byChildClass->isChecked())
        by |= Nortavex::Target::MatchChildClass;
    if (m_inSession->isChecked())
        by |= Nortavex::Target::RunInSessionFrontEnd;
    m_target->setName(m_name->text());
    m_target->setClassName(m_className->text());
    m_target->setExecutable(m_executable->text());
    m_target->setChildName(m_childName->text());
    m_target->setChildClassName(m_childClassName->text());
    m_target->setSession(m_session->currentText());
    m_target->setMatchBy(by);
    m_target->setMatchNum(m_matchNum->value());
    m_target->setOneMatch(m_oneMatch->isChecked());
    m_target->setSubMatch(m_subMatch->isChecked());
    m_target->setMatchHidden(m_matchHidden->isChecked());
    m_target->setTopmost(m_topmost->isChecked());
    m_target->setUseVar(m_useVar->isChecked());
}
