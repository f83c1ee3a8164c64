/*
 * Shows the licence text of one component in a read-only, fixed-width view. The constructor builds
 * the view, hands it to the page's loader and starts the load, whose result fills the view later.
 * Focus enters the text only once it is visible, and keys it cannot use for scrolling are passed
 * on to the page.
 */
#include "features/settings/licence_text_screen.h"

#include "core/settings/licence_texts.h"
#include "features/shared/page_load.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>

namespace vyl {

namespace {

// The text scrolls with Up and Down; at its ends the key goes on to the page,
// so Up at the top reaches the page's bar.
class LicenceTextView : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // A text that fits the view has equal minimum and maximum, so it is at both ends at once
        // and Up and Down both leave it.
        const QScrollBar *bar = verticalScrollBar();
        const bool atTop = bar->value() <= bar->minimum();
        const bool atEnd = bar->value() >= bar->maximum();
        if (event->modifiers() == Qt::NoModifier
            && ((event->key() == Qt::Key_Up && atTop) || (event->key() == Qt::Key_Down && atEnd)
                || event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
            // An ignored key event travels on to the parent widget; the base class would otherwise
            // take the arrows for its own cursor or scrolling.
            event->ignore();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
};

} // namespace

LicenceTextScreen::LicenceTextScreen(int component, QWidget *parent)
    : SectionPage(QStringLiteral("lizenz-text"), licences::components().value(component).name, TitleBar::Label, parent)
{
    setObjectName(QStringLiteral("LicenceTextScreen"));
    m_text = new LicenceTextView;
    m_text->setObjectName(QStringLiteral("licenceText"));
    m_text->setReadOnly(true);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_text->setFocusPolicy(Qt::StrongFocus);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; padding: 8px 16px; }"));
    m_loader = setLoadedContent(m_text);
    // The load keeps its own copy of the entry. QList::value gives an empty component for an index
    // outside the list instead of failing.
    m_loader->setLoad<QString>(
        [entry = licences::components().value(component)](QObject *) { return licences::loadText(entry); },
        [this](QString text) {
            m_text->setPlainText(text);
            m_text->moveCursor(QTextCursor::Start);
        });
    m_loader->start();
}

bool LicenceTextScreen::enterContent()
{
    // A hidden view cannot show the focus, so until the text is visible the base class decides
    // where it goes.
    if (!m_text->isVisible())
        return SectionPage::enterContent();
    m_text->setFocus(Qt::OtherFocusReason);
    return true;
}

} // namespace vyl
