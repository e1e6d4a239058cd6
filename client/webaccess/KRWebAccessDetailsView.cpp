/*
 * Adds a one-line status text to the common share details view. The constructor creates the field
 * at a starting size and calls resizeControls() last; setAccessText() later fills the field,
 * reveals it if hidden and repaints it.
 */
#include "client/webaccess/KRWebAccessDetailsView.h"

#include "client/controls/KRTextField.h"

KRWebAccessDetailsView::KRWebAccessDetailsView(QWidget* parent)
    : KRCommonShareDetailsView(parent), m_webAccessEnabledTextField(new KRTextField(this))
{
    m_webAccessEnabledTextField->resize(300, int(KRTextField::defaultLineHeight(m_webAccessEnabledTextField->boldFont())) + 2);
    m_webAccessEnabledTextField->setAccessibleName(QStringLiteral("web access state"));
    setTag(m_webAccessEnabledTextField, 0);
    resizeControls();
}

void KRWebAccessDetailsView::setAccessText(const QString& text)
{
    // Plain text: no part of the sentence is bold.
    m_webAccessEnabledTextField->setStringValue(text, QString());
    unhideControlIfHidden(m_webAccessEnabledTextField);
    m_webAccessEnabledTextField->update();
}
