/*
 * Fills, shows and measures the status lines of a share row. The setters turn a value into text
 * and hand it to fill, which puts it into the line's translated format and unhides the line. The
 * recipient line has two states, cut to one line or wrapped in full, kept in m_isShowAllNames and
 * flipped by the button. resizeShareUsersListTextField applies that state: it sets the line
 * breaking, the height and the button's visibility, then has the controls laid out and tells the
 * delegate.
 */
#include "client/sharing/KRShareDetailsView.h"

#include "client/controls/KRTextField.h"
#include "client/sharing/KRShareRecipientLine.h"
#include "client/shell/KRLocalizedFormat.h"
#include "client/views/KRCommonShareController.h"
#include "core/util/KRConversionUtilities.h"
#include "core/util/NSCatFileManager.h"

#include <QPainter>
#include <QTextDocument>

#include <memory>
#include <QPushButton>

namespace {
const QString kDelimiter = QStringLiteral(":^");

// The recipient line, which the full list wraps at words (the common text field draws one line).
class KRShareUsersTextField : public KRTextField {
public:
    using KRTextField::KRTextField;

    // The line's text laid out at a width, its bold spans kept; names are never read as markup.
    std::unique_ptr<QTextDocument> wrapped(double width) const
    {
        QString html;
        for (const KRTextSpans::Span& span : spans())
            html += span.bold ? QStringLiteral("<b>%1</b>").arg(span.text.toHtmlEscaped()) : span.text.toHtmlEscaped();
        auto document = std::make_unique<QTextDocument>();
        document->setDefaultFont(regularFont());
        document->setDocumentMargin(0);
        document->setHtml(html);
        // The width is kept positive because QTextDocument takes -1 as no wrapping at all: a field
        // 10 wide with an indent of 11 would otherwise come out as one long line.
        document->setTextWidth(std::max(1.0, width - headIndent()));
        return document;
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The line breaking mode set by resizeShareUsersListTextField decides who draws: the
        // common field for the cut line, the wrapped document for the full list.
        if (lineBreakMode() == KRTextField::kLineBreakByTruncatingTail) {
            KRTextField::paintEvent(event);
            return;
        }
        QPainter painter(this);
        // The shift matches the indent that wrapped takes off the width, so the text ends at the
        // field's right edge.
        painter.translate(headIndent(), 0);
        wrapped(width())->drawContents(&painter);
    }
};
constexpr int kFolderStatusTag = 0;
constexpr int kEnclosingFolderTag = 1;
constexpr int kLastChangedTag = 2;
constexpr int kShareUsersTag = 3;
constexpr int kAllNamesButtonTag = 4;
constexpr int kSynchronizedTag = 5;
}

KRShareDetailsView::KRShareDetailsView(QWidget* parent)
    : KRCommonShareDetailsView(parent),
      m_allNamesButton(new QPushButton(this)),
      m_folderStatusText(makeLine(kFolderStatusTag, QStringLiteral("share size"))),
      m_enclosingFolderText(makeLine(kEnclosingFolderTag, QStringLiteral("enclosing folder"))),
      m_lastChangedText(makeLine(kLastChangedTag, QStringLiteral("last changed"))),
      m_shareUsersText(makeLine(kShareUsersTag, QStringLiteral("recipients"))),
      m_synchronizedStatusText(makeLine(kSynchronizedTag, QStringLiteral("synchronised into"))),
      m_folderStatusFormatter(tr("KRSVCFolderStatusFormat")),
      m_enclosingFolderFormatter(tr("KRSVCEnclosingFolderFormat")),
      m_lastChangedFormatter(tr("KRSVCLastChangedFormat")),
      m_shareUsersFormatter(tr("KRSVCShareUsersFormat")),
      m_showAllNamesFormatter(tr("KRSVCShowAllNamesFormat")),
      m_hideAllNamesFormatter(tr("KRSVCHideAllNamesFormat")),
      m_synchronizedFormatter(tr("KRSVCSynchronizedStatusFormat"))
{
    // The button offers the opposite of what is shown, so its first text goes with
    // m_isShowAllNames being true, the state in which the list is cut.
    m_allNamesButton->setText(m_showAllNamesFormatter);
    m_allNamesButton->setAccessibleName(QStringLiteral("all names"));
    m_allNamesButton->setFlat(true);
    m_allNamesButton->resize(m_allNamesButton->sizeHint().width(), 18);
    setTag(m_allNamesButton, kAllNamesButtonTag);
    m_allNamesButton->hide();
    connect(m_allNamesButton, &QPushButton::clicked, this, &KRShareDetailsView::onAllNamesButton);
    resizeControls();
}

KRShareDetailsView::~KRShareDetailsView() = default;

KRTextField* KRShareDetailsView::makeLine(int tag, const QString& accessibleName)
{
    // Only the recipient line gets the wrapping class; resizeShareUsersListTextField casts
    // m_shareUsersText to it unchecked, so this choice by tag must hold.
    auto* line = tag == kShareUsersTag ? new KRShareUsersTextField(this) : new KRTextField(this);
    // The height is taken from the bold font because a line can hold bold spans.
    line->resize(300, int(KRTextField::defaultLineHeight(line->boldFont())) + 2);
    line->setAccessibleName(accessibleName);
    setTag(line, tag);
    line->hide();
    return line;
}

void KRShareDetailsView::fill(KRTextField* line, const QString& format, const QString& argument)
{
    line->setStringValue(KRLocalizedFormat::fill(format, {argument}), kDelimiter);
    unhideControlIfHidden(line);
    line->update();
}

void KRShareDetailsView::setFolderStatus(int sizeKB)
{
    fill(m_folderStatusText, m_folderStatusFormatter,
         KRConversionUtilities::convertKBytesToAproperlyWithMeasureUnit(QVariant(sizeKB)).trimmed());
}

void KRShareDetailsView::setEnclosingFolderOn(const QString& path)
{
    // Only a null path is skipped; an empty one that is not null still fills the line.
    if (path.isNull())
        return;
    const QString local = NSCatFileManager::convertFromWindowsLegalPath(path);
    // When the conversion gives null, the path is shown as it came.
    fill(m_enclosingFolderText, m_enclosingFolderFormatter, local.isNull() ? path : local);
}

void KRShareDetailsView::setShareUserList(const QStringList& names)
{
    if (names.isEmpty())
        return;
    // This sets the text only; resizeShareUsersListTextField is what fits the height and the
    // button to the new names.
    fill(m_shareUsersText, m_shareUsersFormatter, KRShareRecipientLine::joinedNames(names));
}

void KRShareDetailsView::setLastChanged(const QDateTime& date)
{
    if (date.isNull())
        return;
    fill(m_lastChangedText, m_lastChangedFormatter, KRConversionUtilities::convertDateToCompactedString(date));
}

void KRShareDetailsView::setSynchronizedStatus(const QString& path)
{
    if (path.isNull()) {
        // The controls are laid out again only if the line was showing, so repeated null paths
        // cost nothing.
        if (!m_synchronizedStatusText->isHidden()) {
            m_synchronizedStatusText->hide();
            resizeControls();
        }
        return;
    }
    fill(m_synchronizedStatusText, m_synchronizedFormatter, path);
}

void KRShareDetailsView::showSizeAlone()
{
    // The size line is left as it is, so it stays hidden if no size was set. A later call of
    // another setter brings its line back through fill.
    for (QWidget* line : std::initializer_list<QWidget*>{m_enclosingFolderText, m_lastChangedText, m_shareUsersText,
                                                         m_allNamesButton, m_synchronizedStatusText})
        line->hide();
    resizeControls();
}

void KRShareDetailsView::onAllNamesButton()
{
    // True means the list is cut and the button offers to show all names; a click then wraps the
    // list and turns the button into the one that hides them.
    if (m_isShowAllNames) {
        m_allNamesButton->setText(m_hideAllNamesFormatter);
        m_isShowAllNames = false;
    } else {
        m_allNamesButton->setText(m_showAllNamesFormatter);
        m_isShowAllNames = true;
    }
    // The two texts differ in length, so the width follows the new one while the height stays.
    m_allNamesButton->resize(m_allNamesButton->sizeHint().width(), m_allNamesButton->height());
    resizeShareUsersListTextField();
    // The outline measures its rows again at its next layout.
    if (QWidget* row = parentWidget())
        if (QWidget* outline = row->parentWidget())
            outline->update();
}

bool KRShareDetailsView::resizeShareUsersListTextField()
{
    const QRect frame = m_shareUsersText->geometry();
    const double w = frame.width();
    const QSizeF text = m_shareUsersText->sizeOfText();
    if (m_isShowAllNames) {
        m_shareUsersText->refreshUsingLineBreaking(KRTextField::kLineBreakByTruncatingTail);
        // The button shows when the names are wider than the field with a small tolerance: at a
        // width of 300 the limit is 296 * 1.05 - 0.5 = 310.3, so a text 310 wide needs no button
        // and one 311 wide does. It also stays hidden with its line, which keeps it away after
        // showSizeAlone.
        m_allNamesButton->setVisible(!m_shareUsersText->isHidden() && !((w - 4.0) * 1.05 - 0.5 >= text.width()));
    } else {
        m_shareUsersText->refreshUsingLineBreaking(0);
    }
    const double cellHeight = static_cast<KRShareUsersTextField*>(m_shareUsersText)->wrapped(w)->size().height();
    double height = text.height();
    if (!m_isShowAllNames) {
        height = cellHeight;
        // With the full list open the button stays only if wrapping adds at least 6 to the text's
        // own height: 17 against a wrapped 34 keeps it, 17 against 17 hides it.
        m_allNamesButton->setVisible(!m_shareUsersText->isHidden() && !(text.height() > cellHeight - 6.0));
    }
    // Rounded up so that the last line is not clipped: 33.2 becomes 34. Position and width are
    // kept.
    m_shareUsersText->setGeometry(frame.x(), frame.y(), frame.width(), int(std::ceil(height)));
    resizeControls();
    // The result tells whether a delegate was there to be told of the new height.
    if (m_delegate) {
        m_delegate->resizeShareView();
        return true;
    }
    return false;
}
