#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>

#include "client/controls/KRGradientView.h"

class KRCommonShareDetailsView;
class KRCommonShareHeaderView;
class QLabel;

// One backup or share row: the share's icon, the header (name, progress) above the
// details (status lines), in one row view whose height follows them. The row kinds
// supply their details view and its layout.
class KRCommonShareController : public QObject {
    Q_OBJECT
public:
    ~KRCommonShareController() override;

    // The row view the outline shows.
    KRGradientView* getView() const { return m_shareView; }
    // The owner; it re-measures its outline when it is a KRShareRowOwner. Not owned.
    void setDelegate(QObject* delegate) { m_delegate = delegate; }

    // The name in its local form, bold.
    void setShareName(const QString& name);
    void setShareImage(const QPixmap& image);
    void setProgress(double percent);
    double progress() const;
    void setIsProgressHidden(bool hidden);
    bool isProgressHidden() const;
    void setProgressLabelColor(const QColor& color);
    void setProgressFillColor(const QColor& color);
    // A change of the flag paints the progress as an upload (white label, blue fill).
    void setIsDoingUpload(bool doingUpload);
    bool isDoingUpload() const { return m_isDoingUpload; }

    void refreshHeaderView();
    virtual void refreshDetailsView() = 0;
    void setCalculatedWidth(double width);
    void setFontSize(int size);
    void resizeShareView();
    void onCancel() {}

    KRCommonShareHeaderView* headerView() const { return m_shareHeaderView; }
    KRCommonShareDetailsView* detailsView() const { return m_shareDetailsView; }
    QLabel* imageView() const { return m_shareImage; }

    static QColor uploadFillColor() { return QColor(89, 73, 245); }

protected:
    KRCommonShareController() = default;
    // The outline sets the row's width: header and details follow it.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Builds the row around the row kind's details view.
    void loadViews(KRCommonShareDetailsView* detailsView);

    KRCommonShareHeaderView* m_shareHeaderView = nullptr;
    KRCommonShareDetailsView* m_shareDetailsView = nullptr;
    // Whoever shows the row may end first and take the view with it.
    QPointer<KRGradientView> m_shareView;
    QLabel* m_shareImage = nullptr;
    QPointer<QObject> m_delegate;
    bool m_isDoingUpload = false;
};
