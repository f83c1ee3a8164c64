/*
 * Checks that markup given to plainLabel or setPlainText stays on screen as typed instead of being
 * rendered.
 */
#include "features/shared/plain_text.h"

#include <QLabel>
#include <QTest>

using namespace vyl;

class TestPlainText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void markupIsShownAsTyped()
    {
        std::unique_ptr<QLabel> label(plainLabel(QStringLiteral("<b>News</b> & <i>more")));
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), QStringLiteral("<b>News</b> & <i>more"));
        // Under AutoText Qt could take the next string for rich text, so setPlainText has to set
        // the format again.
        label->setTextFormat(Qt::AutoText);
        setPlainText(label.get(), QStringLiteral("<br>"));
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }
};

QTEST_MAIN(TestPlainText)
#include "tst_plain_text.moc"
