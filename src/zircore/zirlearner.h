#pragma once

#include "ccflearner.h"
#include "irbase/iccflearner.h"

#include <QString>
#include <QVector>

namespace Nortavex
{
class IZIRManager;
}
namespace Ui
{
class ZIRLearner;
}

// The window in which a user learns a code with a ZIR1 and takes it as CCF text. Works on
// any manager: the hardware one in the back end or a proxy in a front end.
class ZIRLearner : public Nortavex::ICCFLearner
{
    Q_OBJECT
public:
    // The manager is not owned and must not be null.
    ZIRLearner(Nortavex::IZIRManager* manager, QWidget* parent = nullptr);
    ~ZIRLearner() override;

    void setCCF(const QString& ccf) override;
    QString ccf() const override;
    void startLearn() override;

public slots:
    void zirArrived(QString serial, uchar rev);
    void zirRemoved(QString serial);
    void learnRaw(QString serial, QVector<quint16> pulses, uchar modulation);
    void frequencyChanged(double frequency);
    void ccfLearned(QString ccf);
    void ccfChanged(QString ccf);
    void on_learnButton_clicked();
    void on_okButton_clicked();
    void on_cancelButton_clicked();
    void on_zirPicker_currentIndexChanged(int index);
    void on_learnButton_toggled(bool checked);

private:
    void beginLearning();
    void zirList(const QStringList& serials);
    void requestZIR1List();
    void replotRaw();

    bool m_pendingStart = false;
    QString m_ccf;
    Nortavex::IZIRManager* m_manager;
    CCFLearner m_learner;
    QString m_serial;
    double m_rawTime = 0.0;
    QVector<double> m_rawX;
    QVector<double> m_rawY;
    Ui::ZIRLearner* m_ui;
};
