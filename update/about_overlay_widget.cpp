#include "about_overlay_widget.h"

#include "overlay_card.h"

#include "pages/ui_font.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

const char kCheckOnStartupKey[] = "updates/checkOnStartup";

QString aboutSheet()
{
    return overlaycard::sharedRules() + QStringLiteral(
        "QLabel#aboutBodyLabel { font-family: \"Segoe UI\", \"Microsoft YaHei UI\", \"Microsoft YaHei\", sans-serif;"
        " color: #4a5568; font-size: 10pt; font-weight: 500; }\n"
        "QPushButton#aboutCheckUpdateBtn { border: none; border-radius: 10px; padding: 10px 36px; min-height: 42px;"
        " min-width: 240px; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4f93f0, stop:1 #3d7fd8);"
        " color: #ffffff; font-size: 11pt; font-weight: 600;"
        " font-family: \"Segoe UI\", \"Microsoft YaHei UI\", \"Microsoft YaHei\", sans-serif; }\n"
        "QPushButton#aboutCheckUpdateBtn:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
        " stop:0 #5c9ef8, stop:1 #4a8be8); }\n"
        "QPushButton#aboutCheckUpdateBtn:pressed { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
        " stop:0 #3d7fd8, stop:1 #2f6ab8); }\n"
        "QCheckBox#aboutStartupUpdateCheck { font-family: \"Segoe UI\", \"Microsoft YaHei UI\", \"Microsoft YaHei\","
        " sans-serif; color: #4a5568; font-size: 10pt; font-weight: 500; spacing: 8px; }\n"
        "QCheckBox#aboutStartupUpdateCheck::indicator { width: 18px; height: 18px; }\n");
}

} // namespace

AboutOverlayWidget::AboutOverlayWidget(QWidget *parent) : QWidget(parent)
{
    overlaycard::setUpVeil(this);
}

AboutOverlayWidget::~AboutOverlayWidget() = default;

void AboutOverlayWidget::ensurePanel()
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
    header->setSpacing(8);
    titleLabel = new QLabel(panel);
    titleLabel->setObjectName(QStringLiteral("aboutDialogTitle"));
    closeButton = new QPushButton(panel);
    closeButton->setObjectName(QStringLiteral("aboutDialogCloseBtn"));
    closeButton->setFixedSize(28, 28);
    closeButton->setCursor(Qt::PointingHandCursor);
    header->addWidget(titleLabel, 1);
    header->addWidget(closeButton, 0, Qt::AlignTop);
    cardLayout->addLayout(header);

    auto *content = new QFrame(panel);
    content->setObjectName(QStringLiteral("aboutDialogContentPane"));
    content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(16, 16, 16, 16);
    bodyLabel = new QLabel(content);
    bodyLabel->setObjectName(QStringLiteral("aboutBodyLabel"));
    bodyLabel->setWordWrap(true);
    bodyLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    bodyLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    contentLayout->addWidget(bodyLabel);
    contentLayout->addStretch();
    cardLayout->addWidget(content, 1);

    auto *checkRow = new QHBoxLayout;
    checkRow->setContentsMargins(0, 0, 0, 0);
    startupCheck = new QCheckBox(panel);
    startupCheck->setObjectName(QStringLiteral("aboutStartupUpdateCheck"));
    startupCheck->setCursor(Qt::PointingHandCursor);
    checkRow->addStretch();
    checkRow->addWidget(startupCheck, 0, Qt::AlignVCenter);
    checkRow->addStretch();
    cardLayout->addLayout(checkRow);

    auto *buttonRow = new QHBoxLayout;
    checkButton = new QPushButton(panel);
    checkButton->setObjectName(QStringLiteral("aboutCheckUpdateBtn"));
    checkButton->setCursor(Qt::PointingHandCursor);
    checkButton->setDefault(true);
    checkButton->setAutoDefault(true);
    buttonRow->addStretch();
    buttonRow->addWidget(checkButton);
    buttonRow->addStretch();
    cardLayout->addLayout(buttonRow);

    connect(closeButton, &QPushButton::clicked, this, &QWidget::hide);
    connect(startupCheck, &QCheckBox::toggled, this, [](bool on) {
        QSettings settings;
        settings.setValue(QLatin1String(kCheckOnStartupKey), on);
    });
    connect(checkButton, &QPushButton::clicked, this, &AboutOverlayWidget::checkUpdateRequested);

    applyStyleSheetWithUiFont(panel, aboutSheet());

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::hide);
}

void AboutOverlayWidget::retranslateUi()
{
    if (!titleLabel || !bodyLabel || !closeButton || !startupCheck || !checkButton)
        return;
    const QString nameVersion =
        QStringLiteral("%1 %2").arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion());
    titleLabel->setText(tr("关于 %1").arg(nameVersion));
    bodyLabel->setText(tr("%1\n\n%2").arg(tr("由 SINTERDESK 开发团队开发，用于粉末床激光烧结打印的切片与作业准备。"),
                                          tr("版权所有 © 2026 SINTERDESK 开发团队。保留所有权利。")));
    closeButton->setText(tr("×"));
    startupCheck->setText(tr("启动时检查更新"));
    checkButton->setText(tr("检查更新"));
}

void AboutOverlayWidget::loadStartupCheck()
{
    if (!startupCheck)
        return;
    const bool on = QSettings().value(QLatin1String(kCheckOnStartupKey), true).toBool();
    const bool wasBlocked = startupCheck->blockSignals(true);
    startupCheck->setChecked(on);
    startupCheck->blockSignals(wasBlocked);
}

void AboutOverlayWidget::applyCardGeometry()
{
    QWidget *host = parentWidget();
    if (!host || !panel)
        return;
    setGeometry(host->rect());
    overlaycard::fitCardWidth(panel, host->width());
    panel->move(overlaycard::centredOffset(host->width(), panel->width()),
                overlaycard::centredOffset(host->height(), panel->height()));
    raise();
}

void AboutOverlayWidget::showOverlay()
{
    ensurePanel();
    retranslateUi();
    loadStartupCheck();
    applyCardGeometry();
    show();
    raise();
    checkButton->setFocus(Qt::OtherFocusReason);
}

void AboutOverlayWidget::relayout()
{
    applyCardGeometry();
}

int AboutOverlayWidget::preferredPanelHeight()
{
    ensurePanel();
    retranslateUi();
    loadStartupCheck();
    QWidget *host = parentWidget();
    if (!host || !panel)
        return 0;
    overlaycard::fitCardWidth(panel, host->width());
    return panel->height();
}

bool AboutOverlayWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this && panel && event->type() == QEvent::MouseButtonPress) {
        auto *press = static_cast<QMouseEvent *>(event);
        if (press->button() == Qt::LeftButton && !panel->geometry().contains(press->pos()))
            hide();
    }
    return QWidget::eventFilter(watched, event);
}
