#pragma once

#include <QObject>
#include <QString>
#include <QVector>

// Turns the pulse chunks a transceiver reports while learning into CCF text:
// measures the carrier, cuts the train into frames at its long gaps, finds the once and
// repeat parts, and rewrites the whole text after every chunk.
class CCFLearner : public QObject
{
    Q_OBJECT
public:
    explicit CCFLearner(QObject* parent = nullptr);
    ~CCFLearner() override;

    double frequency() const;
    double frequencyAccuracy() const { return m_accuracy; }
    int overrideFrequency() const { return m_overrideFrequency; }
    void setOverrideFrequency(int frequency) { m_overrideFrequency = frequency; }
    QString ccf() const { return m_ccf; }

    // The words of the text. The frequency word stands for the carrier f in units of 2^-22 s;
    // carrierOfWord() is the carrier that word really means; a burst word is a duration in
    // carrier periods, never 0 and never above 0xFFFF while there is a carrier.
    static quint16 frequencyWord(double frequency);
    static int carrierOfWord(quint16 word);
    static quint16 burstWord(qint64 microseconds, int carrier, bool rounding);

public slots:
    void receive(QString serial, const QVector<quint16>& pulses, uchar modulation);
    void reset();

signals:
    void frequencyChanged(double frequency);
    void ccfChanged(QString ccf);

private:
    void updateFrequency();
    void analyse();

    QVector<int> m_durations;
    QVector<double> m_samples;
    QString m_ccf;
    double m_measuredFrequency = 0.0;
    double m_accuracy = 0.0;
    int m_overrideFrequency = 0;
};
