#pragma once

#include "client/controls/KRResizableView.h"

class KRProgressIndicator;
class KRTextField;
class QLabel;
class QPushButton;

// The header of a backup or share row: the share's name in bold, then its progress bar
// and the cancel button. The name takes what the bar leaves, down to 40 points, and no
// more than its text needs (with its label's head indent). The share's icon is the row's (the image view given here).
class KRCommonShareHeaderView : public KRResizableView {
    Q_OBJECT
public:
    explicit KRCommonShareHeaderView(QWidget* parent = nullptr);

    void setShareImageView(QLabel* imageView) { m_shareImage = imageView; }
    void setShareName(const QString& name, const QString& delimiter);
    void setShareImage(const QPixmap& image);
    void setProgress(double progress);
    double progress() const;
    void setIsProgressHidden(bool hidden);
    bool isProgressHidden() const;
    void setProgressLabelColor(const QColor& color);
    void setProgressFillColor(const QColor& color);

    void resizeControls() override;
    bool isLayoutDue() const { return m_resizeControls; }

    KRProgressIndicator* progressIndicator() const { return m_progress; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    KRTextField* shareNameText() const { return m_shareNameText; }

    static constexpr int kProgressWidth = 135;
    static constexpr int kMinimumNameWidth = 40;
    // Room the name's label has beyond its text.
    static constexpr double kNameMargin = 15;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Places the name, the bar and the button for the row's width, without a repaint.
    void layOutControls();

    KRProgressIndicator* m_progress;
    QPushButton* m_cancelButton;
    QLabel* m_shareImage = nullptr;
    KRTextField* m_shareNameText;
    bool m_resizeControls = true;
};
