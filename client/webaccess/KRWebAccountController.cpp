/*
 * Runs a dialog that asks for an e-mail address and returns a code. The caller sets the current
 * address and the known users first; beginSheetModalForWindow() and runModal() both call prepare()
 * to turn them into a sorted choice, then start the dialog. onOk() closes it only after check()
 * has accepted the text and stored it in m_email, so getEmail() holds the new address once the
 * code is 1.
 */
#include "client/webaccess/KRWebAccountController.h"

#include "client/controls/ImageFactory.h"
#include "client/controls/KRAlertPanel.h"
#include "client/controls/KRChainFormatter.h"
#include "client/controls/KRInvalidCharactersFormatter.h"
#include "client/controls/KRTextLengthFormatter.h"
#include "client/controls/KRDialogRun.h"
#include "client/shell/KRShellHooks.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

std::unique_ptr<KRWebAccountController> KRWebAccountController::controller()
{
    return std::unique_ptr<KRWebAccountController>(new KRWebAccountController);
}

KRWebAccountController::KRWebAccountController() : m_emailAddress(new QComboBox(this))
{
    setObjectName(QStringLiteral("KRWebAccountPanel"));
    setWindowTitle(tr("KRWebAccess"));
    setAccessibleName(QStringLiteral("Web account"));
    setWindowOpacity(0.96);
    auto* layout = new QVBoxLayout(this);
    auto* explanation = new QLabel(tr("KRWACCExplanation"), this);
    explanation->setWordWrap(true);
    explanation->setAccessibleName(QStringLiteral("Explanation"));
    layout->addWidget(explanation);

    m_emailAddress->setEditable(true);
    // Typed text is not added to the list, which stays as prepare() filled it.
    m_emailAddress->setInsertPolicy(QComboBox::NoInsert);
    m_emailAddress->setAccessibleName(QStringLiteral("E-mail address"));
    m_emailAddress->setMinimumWidth(320);
    // Restricts editing to 255 characters and refuses line breaks. Whether the text is a valid
    // address is decided later, in check().
    auto* chain = KRChainFormatter::chainFormatter(m_emailAddress);
    auto* length = KRTextLengthFormatter::textLengthFormatter();
    length->setMaxLength(kMaxEmailLength);
    chain->addFormatter(length);
    auto* characters = KRInvalidCharactersFormatter::invalidCharactersFormatter();
    characters->addInvalidChar(u'\n');
    chain->addFormatter(characters);
    m_emailAddress->lineEdit()->setValidator(chain);
    layout->addWidget(m_emailAddress);

    auto* privacy = new QPushButton(tr("KRWACCPrivacyPolicy"), this);
    privacy->setFlat(true);
    privacy->setAccessibleName(QStringLiteral("Privacy policy"));
    connect(privacy, &QPushButton::clicked, this, &KRWebAccountController::onViewPrivacyPolicy);
    layout->addWidget(privacy, 0, Qt::AlignLeft);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(tr("KROk"), QDialogButtonBox::AcceptRole);
    ok->setAccessibleName(QStringLiteral("OK"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(tr("KRCancel"), QDialogButtonBox::RejectRole);
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    connect(ok, &QPushButton::clicked, this, &KRWebAccountController::onOk);
    connect(cancel, &QPushButton::clicked, this, &KRWebAccountController::onCancel);
    layout->addWidget(buttons);
}

int KRWebAccountController::beginSheetModalForWindow(QWidget* window)
{
    prepare();
    return KRDialogRun::runSheet(this, window);
}

int KRWebAccountController::runModal()
{
    prepare();
    return KRDialogRun::runModal(this);
}

void KRWebAccountController::onOk()
{
    if (check())
        done(1);
}

void KRWebAccountController::onCancel()
{
    // check() is not run, so m_email keeps its earlier value.
    done(0);
}

void KRWebAccountController::onViewPrivacyPolicy()
{
    // Without a registered hook the click does nothing.
    if (const auto& open = KRShellHooks::getInstance()->openHelpTopic)
        open(QStringLiteral("privacy"));
}

void KRWebAccountController::prepare()
{
    m_emails.clear();
    m_emailAddress->clear();
    for (const UserInfo& user : m_remoteUsers)
        m_emails.append(user.getEmail());
    // A current address that no web user has is added, so that it can be selected. With users b
    // and A and the current address c, the sorted list is A, b, c and index 2 is chosen.
    const bool selectCurrent = !m_email.isEmpty();
    if (selectCurrent && !m_emails.contains(m_email))
        m_emails.append(m_email);
    // Plain code-unit order: capitalised addresses come first.
    std::sort(m_emails.begin(), m_emails.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    m_emailAddress->addItems(m_emails);
    // The popup shows the whole list without scrolling; an empty list still asks for one row.
    m_emailAddress->setMaxVisibleItems(std::max<int>(1, int(m_emails.size())));
    // The index is looked up after the sort, which moves entries. Without a current address the
    // text is cleared, since adding items to an empty combo box selects the first one.
    if (selectCurrent)
        m_emailAddress->setCurrentIndex(int(m_emails.indexOf(m_email)));
    else
        m_emailAddress->setEditText(QString());
}

bool KRWebAccountController::check()
{
    const QString typed = m_emailAddress->currentText();
    // Only accepted text replaces m_email, exactly as typed; a refused one leaves it unchanged and
    // keeps the sheet open.
    if (m_emailValidator.isValid(typed)) {
        m_email = typed;
        return true;
    }
    RunAlertPanelWithParentWindow(tr("KRWebAccess"), tr("KRWACCInvalidEmail"), tr("KROk"), QString(), QString(),
                                  ImageFactory::getInstance()->globeImage(), this);
    return false;
}
