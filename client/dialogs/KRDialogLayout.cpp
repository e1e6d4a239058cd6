/*
 * Creates labels and buttons without a parent and arranges them in a dialog. Once layOut()
 * installs the layout, the dialog owns them all and deletes them with itself.
 */
#include "client/dialogs/KRDialogLayout.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

QLabel* KRDialogLayout::text(const QString& text, const QString& accessibleName)
{
    auto* label = new QLabel(text);
    // Plain text keeps markup characters in a file name or message from being interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAccessibleName(accessibleName);
    return label;
}

QLabel* KRDialogLayout::caption(const QString& text, const QString& accessibleName)
{
    QLabel* label = KRDialogLayout::text(text, accessibleName);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

QPushButton* KRDialogLayout::button(const QString& title)
{
    auto* button = new QPushButton(title);
    button->setAccessibleName(title);
    return button;
}

void KRDialogLayout::layOut(QDialog* window, const QImage& icon, const QList<QWidget*>& texts,
                            const QList<QPushButton*>& buttons, QPushButton* leading)
{
    auto* iconLabel = new QLabel;
    // The icon is fitted into the square without distortion: 128 by 64 becomes 64 by 32.
    iconLabel->setPixmap(QPixmap::fromImage(icon).scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    auto* column = new QVBoxLayout;
    for (QWidget* widget : texts)
        column->addWidget(widget);
    auto* top = new QHBoxLayout;
    top->addWidget(iconLabel, 0, Qt::AlignTop);
    top->addLayout(column, 1);
    auto* row = new QHBoxLayout;
    if (leading)
        row->addWidget(leading);
    // The stretch takes the spare width, pushing the buttons right and leaving the leading one at
    // the left.
    row->addStretch(1);
    for (QPushButton* button : buttons)
        row->addWidget(button);
    // The order of the list matters: its last button answers Enter.
    if (!buttons.isEmpty())
        buttons.last()->setDefault(true);
    auto* layout = new QVBoxLayout(window);
    layout->addLayout(top);
    layout->addLayout(row);
}
