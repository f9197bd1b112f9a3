/*
 * Shows one update-check message on a card above the host widget and holds the caller until the
 * user dismisses it. The card is built on the first exec and reused; later calls only replace its
 * texts and style. All ways of closing meet in quitLoop, which ends the local event loop, and exec
 * then hides the widget and stops watching the host.
 */
#include "check_update_message_overlay.h"

#include "overlay_card.h"

#include "pages/ui_font.h"
#include "update_available_overlay.h"

#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>

namespace {

QString messageSheet()
{
    const QString fonts = QLatin1String(kWrittenFontList);
    // arg() binds to the middle literal alone and puts the same font list into both %1 marks; the
    // shared and button rules are joined on unchanged.
    return overlaycard::sharedRules() +
           QStringLiteral(
               "QLabel#checkUpdateMessageBody { font-family: %1; color: #4a5568; font-size: 10pt; "
               "font-weight: 500; }\n"
               "QLabel#checkUpdateMessageWarning { font-family: %1; color: #9b2c2c; font-size: 10pt;"
               " font-weight: 500; }\n")
               .arg(fonts) +
           overlaycard::mainButtonRules();
}

} // namespace

CheckUpdateMessageOverlayWidget::CheckUpdateMessageOverlayWidget(QWidget *parent) : QWidget(parent)
{
    overlaycard::setUpVeil(this);
}

CheckUpdateMessageOverlayWidget::~CheckUpdateMessageOverlayWidget() = default;

void CheckUpdateMessageOverlayWidget::ensurePanel()
{
    // A second pass would build another card and connect the buttons again.
    if (panel)
        return;
    overlaycard::Card card = overlaycard::buildCard(this, overlaycard::CloseButtonPlace::CentredRow);
    panel = card.panel;
    titleLabel = card.title;
    closeXButton = card.closeX;
    bodyLabel = overlaycard::addTextPane(card.content);
    closeButton = overlaycard::addMainButton(card, QStringLiteral("aboutCheckUpdateBtn"));

    closeButton->setText(tr("关闭"));
    closeXButton->setText(tr("×"));

    connect(closeXButton, &QPushButton::clicked, this, &CheckUpdateMessageOverlayWidget::quitLoop);
    connect(closeButton, &QPushButton::clicked, this, &CheckUpdateMessageOverlayWidget::quitLoop);
    connect(overlaycard::addEscape(this), &QShortcut::activated, this,
            &CheckUpdateMessageOverlayWidget::quitLoop);

    applyStyleSheetWithUiFont(panel, messageSheet());
}

void CheckUpdateMessageOverlayWidget::quitLoop()
{
    // The pointer is null outside exec, so a late click or Escape does nothing.
    if (loop)
        loop->quit();
}

void CheckUpdateMessageOverlayWidget::exec(const QString &title, const QString &text, bool warning)
{
    ensurePanel();
    titleLabel->setText(title);
    bodyLabel->setText(text);
    // The name picks the text colour: a warning gets #9b2c2c, a normal message #4a5568.
    bodyLabel->setObjectName(warning ? QStringLiteral("checkUpdateMessageWarning")
                                     : QStringLiteral("checkUpdateMessageBody"));
    // Selectors match on object names when a sheet is applied, so the sheet is set again.
    applyStyleSheetWithUiFont(panel, messageSheet());

    QWidget *host = parentWidget();
    if (host)
        host->installEventFilter(this);
    UpdateAvailableOverlayWidget::positionPanel(this, panel);
    show();
    raise();
    closeButton->setFocus(Qt::OtherFocusReason);

    QEventLoop running;
    loop = &running;
    running.exec();
    // running lives on this stack frame, so the pointer must not outlast it.
    loop = nullptr;

    hide();
    if (host)
        host->removeEventFilter(this);
}

bool CheckUpdateMessageOverlayWidget::focusNextPrevChild(bool next)
{
    // The base class moves the focus only when the card's own handling returns false.
    return overlaycard::moveFocusWithin(this, next) || QWidget::focusNextPrevChild(next);
}

bool CheckUpdateMessageOverlayWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        UpdateAvailableOverlayWidget::positionPanel(this, panel);
        overlaycard::raiseAfterHostResize(this);
    } else if (watched == this && overlaycard::outsideClick(panel, event)) {
        quitLoop();
    }
    // Events handled above are still passed on, so the host also processes its own resize.
    return QWidget::eventFilter(watched, event);
}
