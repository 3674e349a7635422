#pragma once

#include <QString>
#include <QWidget>

namespace Nortavex
{

// A widget that captures or edits one infrared code as CCF text. The caller turns it into a
// window, listens to accepted()/rejected() and owns it.
class ICCFLearner : public QWidget
{
    Q_OBJECT
public:
    explicit ICCFLearner(QWidget* parent = nullptr);
    ~ICCFLearner() override;

    virtual void setCCF(const QString& ccf) = 0;
    virtual QString ccf() const = 0;
    virtual void startLearn() = 0;

signals:
    void accepted(QString ccf);
    void rejected();
};

} // namespace Nortavex
