#pragma once

#include <QColor>
#include <QTabWidget>

// A tab view over a rounded, translucent grey background.
class KRBackgroundTabView : public QTabWidget {
    Q_OBJECT
public:
    explicit KRBackgroundTabView(QWidget* parent = nullptr);

    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_backgroundColor = QColor::fromRgbF(0.86f, 0.86f, 0.86f, 0.81f);
};
