#pragma once

#include "shared/ccfvalue.h"
#include "shared/control.h"

#include <QList>
#include <QSharedPointer>
#include <QWidget>

class IZandor6;
class IZandor6Private;
class IZandorDevice;
class QLineEdit;
namespace Ui
{
class ControlEditWidget;
}

// Edits one button of a remote: its even and odd codes (typed, learned or refined in the IR
// Bench), its repeat count and the output control it sends through. Nothing reaches the control
// until Apply.
class ControlEditWidget : public QWidget
{
    Q_OBJECT
public:
    ControlEditWidget(IZandor6* host, Nortavex::Control* control, QWidget* parent = nullptr);
    ~ControlEditWidget() override;

signals:
    void controlChanged(Nortavex::ControlPtr control, QString sender);

public slots:
    void onEvenCCFLearned(QString ccf);
    void onOddCCFLearned(QString ccf);
    void onCurrentChanged(Nortavex::DMObject* item);
    void on_applyButton_clicked();
    void on_learnEvenButton_clicked();
    void on_learnOdd_clicked();
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();

private:
    void learn(const QList<QSharedPointer<IZandorDevice>>& candidates, QLineEdit* edit,
        void (ControlEditWidget::*learned)(QString));
    void noLearner();
    void openBench(QLineEdit* edit, void (ControlEditWidget::*accepted)(QString));

    IZandor6* m_host;
    IZandor6Private* m_privateHost = nullptr;
    Nortavex::Control* m_control;
    Nortavex::CCFValue m_value;
    quint64 m_outputId = 0;
    Ui::ControlEditWidget* m_ui;
};
