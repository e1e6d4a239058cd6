#pragma once

#include "client/views/KRRowPainter.h"

#include <QCoreApplication>
#include <QFont>
#include <QString>

// The "created by" row above a user's backups or shares: who made them, on which
// computer. A painted row: it holds no control, and shows no selection of its own.
class KRCommonUserView : public KRRowPainter {
    Q_DECLARE_TR_FUNCTIONS(KRCommonUserView)
public:
    KRCommonUserView();

    void setCreatedByText(const QString& userName, const QString& clientName, bool presentUser);
    // The text with its bold marks, and as shown.
    const QString& titleText() const { return m_title; }
    QString displayedText() const;
    void setFontSize(int size);

    double rowHeight(double width) const override;
    void paintRow(QPainter& painter, const QRectF& frame, int highlighted) const override;
    QString accessibleText() const override { return displayedText(); }

    static constexpr double kLeftInset = 12;

private:
    QString m_title;
    QString m_createdByPresentUserFormatter;
    QString m_createdByOtherUserFormatter;
    QFont m_font;
    QFont m_boldFont;
};
