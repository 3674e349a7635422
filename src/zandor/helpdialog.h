#pragma once

#include <QDialog>
#include <QUrl>

#include <memory>

class QHelpEngineCore;
class QTextBrowser;

// The help window over the compiled help collection "zandor.qhc" (resolved against the current
// directory). Other windows ask for help on a topic by an identifier registered in the
// collection; without one the start page shows. Help pages come only from the collection; other
// links open in the desktop's handler.
class HelpDialog : public QDialog
{
    Q_OBJECT
public:
    explicit HelpDialog(QWidget* parent = nullptr);
    ~HelpDialog() override;

    static QString collectionFile() { return QStringLiteral("zandor.qhc"); }
    // The namespace the collection registers its pages under.
    static QString helpNamespace() { return QStringLiteral("com.nortavex.zandor.6.0"); }
    static QUrl startPage();

public slots:
    void showIdentifier(QString id);

private:
    void load(const QUrl& page);

    std::unique_ptr<QHelpEngineCore> m_engine;
    QTextBrowser* m_browser = nullptr;
    bool m_ready = false;
};
