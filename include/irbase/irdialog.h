#pragma once

#include <QDialog>
#include <QString>

class IZandor6;
class QLabel;
class QPlainTextEdit;

// "IR Bench": shows an infrared code as CCF text, decodes it into its carrier and burst
// sequences, and hands the code back when the user accepts it. Callers make a new one per use.
class IrDialog : public QDialog
{
    Q_OBJECT

public:
    // The host is taken for the learners that may come with a device; decoding needs none.
    IrDialog(IZandor6* host, QWidget* parent);
    ~IrDialog() override;

    void setCCF(const QString& ccf);
    QString ccf() const;
    // The decoding of the code shown, or why it cannot be decoded; false for the latter.
    bool decodeAttempt();
    QString decodeText() const;

public slots:
    // Hands the code back when it decodes; otherwise says why and stays open.
    void accept() override;

signals:
    void ccfAccepted(QString ccf);

private:
    QPlainTextEdit* m_ccfEdit;
    QLabel* m_decodeLabel;
};
