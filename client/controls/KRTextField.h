#pragma once

#include "client/controls/KRTextSpans.h"

#include <QFont>
#include <QWidget>

// The label of the outline rows: the spans between delimiter marks are bold, the font
// size decides the height (whole lines), and the text is cut at the tail. Both indents
// are one line height, so a field placed 10 points left of its row still shows its text
// inside the row.
class KRTextField : public QWidget {
    Q_OBJECT
public:
    // Line-break mode that cuts the text at its tail.
    static constexpr int kLineBreakByTruncatingTail = 4;

    explicit KRTextField(QWidget* parent = nullptr);

    void setStringValue(const QString& string, const QString& delimiter);
    QString stringValue() const { return _str; }
    QString displayedText() const { return KRTextSpans::joined(spans()); }
    QList<KRTextSpans::Span> spans() const { return KRTextSpans::split(_str, _delimiter); }

    // Keeps as many whole lines of the new size as fit in the current height.
    void setFontSize(int size);
    // The current height cut to whole lines of the bold font at that size.
    float computeHeightUsingFontSize(int size) const;
    void refreshUsingLineBreaking(int lineBreakMode);
    QSizeF sizeOfText() const;

    QFont regularFont() const { return m_font; }
    QFont boldFont() const { return m_boldFont; }
    int lineBreakMode() const { return m_lineBreakMode; }
    qreal headIndent() const { return m_headIndent; }

    static QFont helvetica(int size, bool bold);
    static qreal defaultLineHeight(const QFont& font);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont m_font;
    QFont m_boldFont;
    int m_lineBreakMode = kLineBreakByTruncatingTail;
    qreal m_headIndent = 0;
    QString _str;
    QString _delimiter;
};
