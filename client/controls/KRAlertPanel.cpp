/*
 * Builds a message box from up to three button titles, runs it inside a modal session and turns
 * the clicked button into a number. A null title leaves its button pointer null, and the later
 * steps test these pointers to choose the default button, the escape button and the result.
 */
#include "client/controls/KRAlertPanel.h"

#include "client/controls/ImageFactory.h"
#include "platform/RunLoop.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

int RunAlertPanelWithParentWindow(const QString& title, const QString& message, const QString& defaultButton,
                                  const QString& alternateButton, const QString& otherButton, const QImage& icon,
                                  QWidget* parentWindow)
{
    QMessageBox alert(parentWindow);
    alert.setTextFormat(Qt::PlainText);
    alert.setText(title);
    alert.setInformativeText(message);
    // The message is the caller's text, shown literally.
    for (QLabel* label : alert.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    // A null icon falls back to the genie image; if that is null too, no pixmap is set. Scaling
    // keeps the proportions, so 128 x 64 becomes 64 x 32.
    const QImage shown = icon.isNull() ? ImageFactory::getInstance()->genieImage() : icon;
    if (!shown.isNull())
        alert.setIconPixmap(QPixmap::fromImage(shown).scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    QPushButton* first = defaultButton.isNull() ? nullptr : alert.addButton(defaultButton, QMessageBox::AcceptRole);
    QPushButton* second =
        alternateButton.isNull() ? nullptr : alert.addButton(alternateButton, QMessageBox::RejectRole);
    QPushButton* third = otherButton.isNull() ? nullptr : alert.addButton(otherButton, QMessageBox::DestructiveRole);
    // A box without titles still needs a way out, so it gets an OK button, which answers 1.
    if (!first && !second && !third)
        first = alert.addButton(QCoreApplication::translate("KRAlertPanel", "OK"), QMessageBox::AcceptRole);
    // Named by their titles, as assistive technologies read them.
    alert.setAccessibleName(title);
    for (QAbstractButton* button : alert.buttons())
        button->setAccessibleName(button->text());
    if (first)
        alert.setDefaultButton(first);
    // Escape takes the alternate button, else the other, else the first. A box with only a default
    // button therefore answers 1 on Escape.
    alert.setEscapeButton(second ? second : third ? third : first);

    {
        // The inner block ends the session before the parent window is raised and activated.
        RunLoop::ModalSession session;
        alert.exec();
    }
    if (parentWindow) {
        parentWindow->update();
        parentWindow->raise();
        parentWindow->activateWindow();
    }
    // The null tests below matter: without them, a null click would equal a missing alternate
    // button and answer 0.
    QAbstractButton* clicked = alert.clickedButton();
    if (clicked && clicked == second)
        return 0;
    if (clicked && clicked == third)
        return -1;
    return 1;
}

int RunAlertPanel(const QString& title, const QString& message, const QString& defaultButton,
                  const QString& alternateButton, const QString& otherButton, const QImage& icon)
{
    return RunAlertPanelWithParentWindow(title, message, defaultButton, alternateButton, otherButton, icon, nullptr);
}
