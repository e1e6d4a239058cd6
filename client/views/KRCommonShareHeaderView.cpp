#include "client/views/KRCommonShareHeaderView.h"

#include "client/controls/KRProgressIndicator.h"
#include "client/controls/KRTextField.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cmath>

KRCommonShareHeaderView::KRCommonShareHeaderView(QWidget* parent)
    : KRResizableView(parent),
      m_progress(new KRProgressIndicator(this)),
      m_cancelButton(new QPushButton(this)),
      m_shareNameText(new KRTextField(this))
{
    resize(300, 22);
    m_shareNameText->setGeometry(-9, 2, 100, 18);
    m_shareNameText->setAccessibleName(QStringLiteral("share name"));
    m_progress->setGeometry(100, 3, kProgressWidth, 16);
    m_progress->setAccessibleName(QStringLiteral("progress"));
    m_cancelButton->setGeometry(240, 3, 16, 16);
    m_cancelButton->setFlat(true);
    m_cancelButton->setText(QStringLiteral("×"));
    m_cancelButton->setAccessibleName(QStringLiteral("cancel"));
    // The rows never offer cancelling.
    m_cancelButton->hide();
}

void KRCommonShareHeaderView::setShareName(const QString& name, const QString& delimiter)
{
    m_shareNameText->setStringValue(name, delimiter);
    m_resizeControls = true;
}

void KRCommonShareHeaderView::setShareImage(const QPixmap& image)
{
    if (m_shareImage)
        m_shareImage->setPixmap(image);
    m_resizeControls = true;
}

void KRCommonShareHeaderView::setProgress(double progress)
{
    m_progress->setDoubleValue(progress);
    m_resizeControls = true;
}

double KRCommonShareHeaderView::progress() const
{
    return m_progress->doubleValue();
}

void KRCommonShareHeaderView::setIsProgressHidden(bool hidden)
{
    m_progress->setHidden(hidden);
    m_cancelButton->hide();
    m_resizeControls = true;
}

bool KRCommonShareHeaderView::isProgressHidden() const
{
    return m_progress->isHidden();
}

void KRCommonShareHeaderView::setProgressLabelColor(const QColor& color)
{
    m_progress->setProgressLabelColor(color);
    m_resizeControls = true;
}

void KRCommonShareHeaderView::setProgressFillColor(const QColor& color)
{
    m_progress->setProgressFillColor(color);
    m_resizeControls = true;
}

void KRCommonShareHeaderView::resizeControls()
{
    layOutControls();
    update();
}

void KRCommonShareHeaderView::layOutControls()
{
    if (subviews().isEmpty()) {
        m_resizeControls = false;
        return;
    }
    const bool progressShown = !m_progress->isHidden();
    double a = std::trunc(double(width())) + 9;
    if (progressShown) {
        m_progress->resize(kProgressWidth, m_progress->height());
        a = std::trunc(a - (5 + m_progress->width()));
        a = std::trunc(a - m_cancelButton->width());
    }
    double m = a - 4;
    if (m < kMinimumNameWidth) {
        m_progress->resize(int(m_progress->width() - (kMinimumNameWidth - m)), m_progress->height());
        m = kMinimumNameWidth;
    }
    // The field draws its text after its head indent (a line's height), which the margin
    // does not cover with every font, and its width is cut to whole points: the text's
    // room is measured with both, so that a row with room shows the whole name.
    const double indentBeyondMargin = std::max(0.0, m_shareNameText->headIndent() - kNameMargin);
    const double t = std::ceil(m_shareNameText->sizeOfText().width() + indentBeyondMargin);
    const double nameWidth = m > t + kNameMargin ? t + kNameMargin : m;
    m_shareNameText->setGeometry(-9, m_shareNameText->y(), int(nameWidth), m_shareNameText->height());
    if (progressShown) {
        m_progress->move(int(std::trunc(5 + m_shareNameText->width() - 9)), m_progress->y());
        m_cancelButton->move(int(std::trunc(m_progress->x() + m_progress->width())), m_cancelButton->y());
    }
    m_resizeControls = false;
}

void KRCommonShareHeaderView::paintEvent(QPaintEvent* event)
{
    // The paint under way shows what the layout gives: asking for another paint from here
    // would repaint the row for ever.
    layOutControls();
    KRResizableView::paintEvent(event);
}
