#include "check_update_message_overlay.h"

#include "overlay_card.h"

#include "pages/ui_font.h"
#include "update_available_overlay.h"

#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

QString messageSheet()
{
    const QString fonts = QLatin1String(kWrittenFontList);
    return overlaycard::sharedRules() +
           QStringLiteral(
               "QLabel#checkUpdateMessageBody { font-family: %1; color: #4a5568; font-size: 10pt; font-weight: 500; }\n"
               "QLabel#checkUpdateMessageWarning { font-family: %1; color: #9b2c2c; font-size: 10pt;"
               " font-weight: 500; }\n"
               "QPushButton#aboutCheckUpdateBtn { border: none; border-radius: 10px; padding: 10px 36px;"
               " min-height: 42px; min-width: 240px; background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
               " stop:0 #4f93f0, stop:1 #3d7fd8); color: #ffffff; font-size: 11pt; font-weight: 600;"
               " font-family: %1; }\n"
               "QPushButton#aboutCheckUpdateBtn:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
               " stop:0 #5c9ef8, stop:1 #4a8be8); }\n"
               "QPushButton#aboutCheckUpdateBtn:pressed { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
               " stop:0 #3d7fd8, stop:1 #2f6ab8); }\n")
               .arg(fonts);
}

} // namespace

CheckUpdateMessageOverlayWidget::CheckUpdateMessageOverlayWidget(QWidget *parent) : QWidget(parent)
{
    overlaycard::setUpVeil(this);
}

CheckUpdateMessageOverlayWidget::~CheckUpdateMessageOverlayWidget() = default;

void CheckUpdateMessageOverlayWidget::ensurePanel()
{
    if (panel)
        return;
    installEventFilter(this);

    panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("aboutFloatingPanel"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    auto *cardLayout = new QVBoxLayout(panel);
    cardLayout->setContentsMargins(16, 16, 16, 16);
    cardLayout->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    header->setAlignment(Qt::AlignVCenter);
    titleLabel = new QLabel(panel);
    titleLabel->setObjectName(QStringLiteral("aboutDialogTitle"));
    titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titleLabel->setContentsMargins(0, 0, 0, 0);
    closeXButton = new QPushButton(panel);
    closeXButton->setObjectName(QStringLiteral("aboutDialogCloseBtn"));
    closeXButton->setFixedSize(28, 28);
    closeXButton->setCursor(Qt::PointingHandCursor);
    header->addWidget(titleLabel, 1);
    header->addWidget(closeXButton);
    cardLayout->addLayout(header);

    auto *content = new QFrame(panel);
    content->setObjectName(QStringLiteral("aboutDialogContentPane"));
    content->setFrameShape(QFrame::NoFrame);
    content->setFrameShadow(QFrame::Plain);
    content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(16, 16, 16, 16);
    bodyLabel = new QLabel(content);
    bodyLabel->setWordWrap(true);
    bodyLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    bodyLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    contentLayout->addWidget(bodyLabel);
    contentLayout->addStretch();
    cardLayout->addWidget(content, 1);

    auto *buttonRow = new QHBoxLayout;
    closeButton = new QPushButton(panel);
    closeButton->setObjectName(QStringLiteral("aboutCheckUpdateBtn"));
    closeButton->setCursor(Qt::PointingHandCursor);
    closeButton->setDefault(true);
    closeButton->setAutoDefault(true);
    buttonRow->addStretch();
    buttonRow->addWidget(closeButton);
    buttonRow->addStretch();
    cardLayout->addLayout(buttonRow);

    closeButton->setText(tr("关闭"));
    closeXButton->setText(tr("×"));

    connect(closeXButton, &QPushButton::clicked, this, &CheckUpdateMessageOverlayWidget::quitLoop);
    connect(closeButton, &QPushButton::clicked, this, &CheckUpdateMessageOverlayWidget::quitLoop);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &CheckUpdateMessageOverlayWidget::quitLoop);

    applyStyleSheetWithUiFont(panel, messageSheet());
}

void CheckUpdateMessageOverlayWidget::quitLoop()
{
    if (loop)
        loop->quit();
}

void CheckUpdateMessageOverlayWidget::exec(const QString &title, const QString &text, bool warning)
{
    ensurePanel();
    titleLabel->setText(title);
    bodyLabel->setText(text);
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
    loop = nullptr;

    hide();
    if (host)
        host->removeEventFilter(this);
}

bool CheckUpdateMessageOverlayWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        UpdateAvailableOverlayWidget::positionPanel(this, panel);
    } else if (watched == this && panel && event->type() == QEvent::MouseButtonPress) {
        auto *press = static_cast<QMouseEvent *>(event);
        if (press->button() == Qt::LeftButton && !panel->geometry().contains(press->pos()))
            quitLoop();
    }
    return QWidget::eventFilter(watched, event);
}
