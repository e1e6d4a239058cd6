#include "client/controls/KRTextField.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

KRTextField::KRTextField(QWidget* parent) : QWidget(parent)
{
    m_font = helvetica(12, false);
    m_boldFont = helvetica(12, true);
    m_headIndent = defaultLineHeight(m_font);
    setFont(m_font);
}

QFont KRTextField::helvetica(int size, bool bold)
{
    QFont font(QStringLiteral("Helvetica"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(std::max(1, size));
    font.setBold(bold);
    return font;
}

qreal KRTextField::defaultLineHeight(const QFont& font)
{
    return QFontMetricsF(font).lineSpacing();
}

void KRTextField::setStringValue(const QString& string, const QString& delimiter)
{
    _str = string;
    _delimiter = delimiter;
    update();
}

void KRTextField::setFontSize(int size)
{
    m_font = helvetica(size, false);
    m_boldFont = helvetica(size, true);
    setFont(m_font);
    const qreal lineHeight = defaultLineHeight(m_font);
    const qreal whole = std::trunc(lineHeight);
    const int lines = whole > 0 ? int(height() / whole) : 0;
    resize(width(), int(std::trunc(lines * lineHeight)));
    update();
}

float KRTextField::computeHeightUsingFontSize(int size) const
{
    const qreal lineHeight = defaultLineHeight(helvetica(size, true));
    // A label's height is its lines' height cut to whole points, up to a point short of
    // them: counted without that point, a line of a font whose line height is not whole
    // was lost at every new font size, down to nothing.
    return float(std::trunc((height() + 1) / lineHeight) * lineHeight);
}

void KRTextField::refreshUsingLineBreaking(int lineBreakMode)
{
    m_lineBreakMode = lineBreakMode;
    update();
}

QSizeF KRTextField::sizeOfText() const
{
    // As drawn: bold pieces in the bold font, without the delimiter marks.
    return QSizeF(KRTextSpans::width(spans(), m_font, m_boldFont), QFontMetricsF(m_font).height());
}

void KRTextField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRectF area(rect());
    area.setLeft(m_headIndent);
    KRTextSpans::draw(painter, area, spans(), m_font, m_boldFont, Qt::black,
                      m_lineBreakMode == kLineBreakByTruncatingTail);
}
