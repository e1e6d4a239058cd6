/*
 * Builds the created-by line from a localized format and keeps it with its bold marks still in.
 * Drawing and reading out both split that same string at the delimiter, so what is spoken matches
 * what is painted.
 */
#include "client/views/KRCommonUserView.h"

#include "client/controls/KRTextField.h"
#include "client/controls/KRTextSpans.h"
#include "client/shell/KRLocalizedFormat.h"

#include <QPainter>
#include <QPalette>

#include <cmath>

namespace {
const QString kDelimiter = QStringLiteral(":^");
}

KRCommonUserView::KRCommonUserView()
    : m_createdByPresentUserFormatter(tr("KRBckCreatedByPresentUserFormat")),
      m_createdByOtherUserFormatter(tr("KRBckCreatedByOtherUserFormat"))
{
    setFontSize(12);
}

void KRCommonUserView::setCreatedByText(const QString& userName, const QString& clientName, bool presentUser)
{
    // The present user's format is filled with the computer name alone; the other takes the user
    // name first, then the computer name.
    m_title = presentUser ? KRLocalizedFormat::fill(m_createdByPresentUserFormatter, {clientName})
                          : KRLocalizedFormat::fill(m_createdByOtherUserFormatter, {userName, clientName});
}

QString KRCommonUserView::displayedText() const
{
    return KRTextSpans::joined(KRTextSpans::split(m_title, kDelimiter));
}

void KRCommonUserView::setFontSize(int size)
{
    m_font = KRTextField::helvetica(size, false);
    m_boldFont = KRTextField::helvetica(size, true);
}

double KRCommonUserView::rowHeight(double) const
{
    // Measured with the bold font and rounded up; the 12 is the 6 that paintRow takes off at the
    // top and again at the bottom. A line height of 14.2 gives 15 + 12 = 27.
    return std::ceil(KRTextField::defaultLineHeight(m_boldFont)) + 12;
}

void KRCommonUserView::paintRow(QPainter& painter, const QRectF& frame, int) const
{
    const QRectF textRect = frame.adjusted(kLeftInset, 6, -kLeftInset, -6);
    KRTextSpans::draw(painter, textRect, KRTextSpans::split(m_title, kDelimiter), m_font, m_boldFont,
                      QPalette().color(QPalette::Text));
}
