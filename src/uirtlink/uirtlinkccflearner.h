#pragma once

#include "irbase/iccflearner.h"

class UirtlinkDriver;
namespace Ui
{
class UirtlinkCCFLearner;
}

// The window in which the USB-UIRT learns a remote's code: progress, quality, carrier, the
// code as text and as a pulse plot; OK hands the text back.
class UirtlinkCCFLearner : public Nortavex::ICCFLearner
{
    Q_OBJECT
public:
    explicit UirtlinkCCFLearner(UirtlinkDriver* driver, QWidget* parent = nullptr);
    ~UirtlinkCCFLearner() override;

    void setCCF(const QString& ccf) override;
    QString ccf() const override;
    void startLearn() override;
    bool isLearning() const { return m_learning; }

public slots:
    void onLearn(uint progress, uint quality, ulong carrier);
    void onLearnDone(QString ccf);
    void on_okButton_clicked();
    void on_cancelButton_clicked();
    void on_learnButton_clicked();

private:
    UirtlinkDriver* m_driver;
    bool m_learning = false;
    Ui::UirtlinkCCFLearner* m_ui;
};
