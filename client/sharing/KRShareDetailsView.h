#pragma once

#include "client/views/KRCommonShareDetailsView.h"

#include <QDateTime>
#include <QStringList>

class KRTextField;
class QPushButton;

// The status lines under a share row's header: size, enclosing folder (own shares),
// recipients with a button that shows or hides the whole list, last change, and the
// local folder the share is synchronised into. Each line stays hidden until it is set;
// only the synchronised line is hidden again.
class KRShareDetailsView : public KRCommonShareDetailsView {
    Q_OBJECT
public:
    explicit KRShareDetailsView(QWidget* parent = nullptr);
    ~KRShareDetailsView() override;

    // A size in kilobytes.
    void setFolderStatus(int sizeKB);
    // Nothing for a null path; the path is shown in its local form.
    void setEnclosingFolderOn(const QString& path);
    // An empty list changes nothing.
    void setShareUserList(const QStringList& names);
    // Nothing for a null date.
    void setLastChanged(const QDateTime& date);
    // A null path hides the line.
    void setSynchronizedStatus(const QString& path);
    // Every line hidden but the size's.
    void showSizeAlone();

    // Flips between the cut recipient line and the whole list.
    void onAllNamesButton();
    bool resizeShareUsersListTextField() override;
    bool isShowAllNames() const { return m_isShowAllNames; }

    KRTextField* folderStatusText() const { return m_folderStatusText; }
    KRTextField* enclosingFolderText() const { return m_enclosingFolderText; }
    KRTextField* lastChangedText() const { return m_lastChangedText; }
    KRTextField* shareUsersText() const { return m_shareUsersText; }
    KRTextField* synchronizedStatusText() const { return m_synchronizedStatusText; }
    QPushButton* allNamesButton() const { return m_allNamesButton; }

private:
    KRTextField* makeLine(int tag, const QString& accessibleName);
    void fill(KRTextField* line, const QString& format, const QString& argument);

    QPushButton* m_allNamesButton;
    KRTextField* m_folderStatusText;
    KRTextField* m_enclosingFolderText;
    KRTextField* m_lastChangedText;
    KRTextField* m_shareUsersText;
    KRTextField* m_synchronizedStatusText;
    QString m_folderStatusFormatter;
    QString m_enclosingFolderFormatter;
    QString m_lastChangedFormatter;
    QString m_shareUsersFormatter;
    QString m_showAllNamesFormatter;
    QString m_hideAllNamesFormatter;
    QString m_synchronizedFormatter;
    bool m_isShowAllNames = true;
};
