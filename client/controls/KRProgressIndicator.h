#pragma once

#include <QColor>
#include <QWidget>

// A progress bar drawn by the client: a salmon rounded track, the filled part in the
// fill colour, and the percentage centred at the bottom. The value runs from 0 to 100.
class KRProgressIndicator : public QWidget {
    Q_OBJECT
public:
    explicit KRProgressIndicator(QWidget* parent = nullptr);

    void setDoubleValue(double value);
    double doubleValue() const { return m_value; }
    void setProgressLabelColor(const QColor& color);
    void setProgressFillColor(const QColor& color);
    QColor progressLabelColor() const { return m_labelColor; }
    QColor progressFillColor() const { return m_progressFillColor; }

    // Width of the filled part for a drawing width; near the end 2 points stay free.
    static double barWidth(double width, double value);
    // "50.00 %".
    static QString labelText(double value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_labelColor = Qt::black;
    QColor m_progressFillColor = Qt::blue;
    double m_value = 0;
};
