#pragma once

#include "client/controls/KRTextSpans.h"

#include <QLabel>

// A plain label whose spans between ":^" marks are bold; the text is cut at the tail.
class KRBoldedTextField : public QLabel {
    Q_OBJECT
public:
    explicit KRBoldedTextField(QWidget* parent = nullptr);
    KRBoldedTextField(const QString& text, QWidget* parent = nullptr);

    // The label's text becomes the pieces joined; the marks only choose the fonts.
    void setStringValue(const QString& string);
    QList<KRTextSpans::Span> spans() const { return m_spans; }

    QFont regularFont() const;
    QFont boldFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void drawSpans(QPainter& painter, const QPointF& offset, const QColor& color);

private:
    QList<KRTextSpans::Span> m_spans;
};
