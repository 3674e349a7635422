#pragma once

#include <QDialog>
#include <QModelIndex>
#include <QUrl>
#include <QtHelp/QHelpEngine>

class HelpNetworkAccessManager;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTextBrowser;
class QTreeView;

// The help window over the compiled help collection "zandor.qhc" (from the current directory,
// else beside the program): contents and keyword index on the left, the page on the right. Other windows ask
// for help on a topic by an identifier registered in the collection; without one the start page
// shows. Pages, images and style sheets come only from the collection, through the help network
// access manager; other links open in the desktop's handler.
class HelpDialog : public QDialog
{
    Q_OBJECT
public:
    explicit HelpDialog(QWidget* parent = nullptr);
    ~HelpDialog() override;

    static QString collectionFile() { return QStringLiteral("zandor.qhc"); }
    // Where the collection is read from: the current directory when it holds one, else the
    // program's folder, where the build and the installation put it.
    static QString collectionPath();
    // The namespace the collection registers its pages under.
    static QString helpNamespace() { return QStringLiteral("com.nortavex.zandor.6.0"); }
    static QUrl startPage();

    HelpNetworkAccessManager* networkAccessManager() const { return m_manager; }
    QHelpEngine& helpEngine() { return m_engine; }
    // Whether the collection was set up.
    bool isReady() const { return m_ready; }

public slots:
    void showIdentifier(QString id);
    void updateBackAndForward();
    void onContentClicked(QModelIndex i);
    void onLinkActivated(QUrl link);
    void onKeywordActivated(QUrl link, QString keyword);
    void on_pushButton_clicked();
    void on_webView_linkClicked(QUrl link);
    void onWebViewLoadFinished(bool ok);
    void on_pushButton_2_clicked();
    void on_pushButton_3_clicked();

private:
    void load(const QUrl& page);

    QHelpEngine m_engine;
    HelpNetworkAccessManager* m_manager = nullptr;
    bool m_ready = false;

    QTextBrowser* m_webView = nullptr;
    QTreeView* m_treeView = nullptr;
    QTabWidget* m_tabWidget = nullptr;
    QLineEdit* m_lineEdit = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_forward = nullptr;
};
