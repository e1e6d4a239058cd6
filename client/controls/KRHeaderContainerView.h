#pragma once

#include "client/controls/KRColorPair.h"

#include <QPointer>
#include <QWidget>

// A frame that takes the place of an existing view and adds a titled gradient header
// band of 16 points above it; the view keeps a one-point border inside.
class KRHeaderContainerView : public QWidget {
    Q_OBJECT
public:
    explicit KRHeaderContainerView(QWidget* parent = nullptr);
    static KRHeaderContainerView* headerContainerView();

    void setContainedView(QWidget* view);
    QWidget* getContainedView() const { return m_containedView; }
    void setTitle(const QString& title);
    QString getTitle() const { return m_headerString; }
    float getHeaderHeight() const { return m_headerHeight; }

    // The shared header image (built once per process).
    static QImage headerImage(const KRColorPair& pair);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> m_containedView;
    float m_headerHeight = 16;
    QString m_headerString;
    QFont m_usedFont;
    KRColorPair m_gradientPair;
    QColor m_borderColor;
};
