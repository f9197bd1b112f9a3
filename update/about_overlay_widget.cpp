/*
 * Builds the about card on first use and shows it over the parent widget. Opening it runs in one
 * order: build the widgets, fill in the texts, load the stored switch, size and centre the card,
 * then show it. The widget pointers stay null until that first build, so a language change or
 * resize before it does nothing. The start-up choice lives in QSettings, written when the user
 * toggles the box and read again at each opening. The update check itself is only requested from
 * here, through a signal.
 */
#include "about_overlay_widget.h"

#include "overlay_card.h"

#include "pages/ui_font.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>

namespace {

// Both the toggle handler and loadStartupCheck use this key. Renaming it would lose the stored
// choice and bring the switch back to its default, on.
const char kCheckOnStartupKey[] = "updates/checkOnStartup";

QString aboutSheet()
{
    return overlaycard::sharedRules() +
           QStringLiteral(
               "QLabel#aboutBodyLabel { font-family: \"Segoe UI\", \"Microsoft YaHei UI\", \"Microsoft "
               "YaHei\", sans-serif;"
               " color: #4a5568; font-size: 10pt; font-weight: 500; }\n") +
           overlaycard::mainButtonRules() +
           QStringLiteral(
               "QCheckBox#aboutStartupUpdateCheck { font-family: \"Segoe UI\", \"Microsoft YaHei UI\", "
               "\"Microsoft YaHei\","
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
    // Widgets and connections are made once; a second pass would stack another card on the veil
    // and connect Escape twice.
    if (panel)
        return;
    overlaycard::Card card = overlaycard::buildCard(this, overlaycard::CloseButtonPlace::Top);
    panel = card.panel;
    titleLabel = card.title;
    closeButton = card.closeX;
    bodyLabel = overlaycard::addTextPane(card.content);
    bodyLabel->setObjectName(QStringLiteral("aboutBodyLabel"));

    auto *checkRow = new QHBoxLayout;
    checkRow->setContentsMargins(0, 0, 0, 0);
    startupCheck = new QCheckBox(panel);
    startupCheck->setObjectName(QStringLiteral("aboutStartupUpdateCheck"));
    startupCheck->setCursor(Qt::PointingHandCursor);
    checkRow->addStretch();
    checkRow->addWidget(startupCheck, 0, Qt::AlignVCenter);
    checkRow->addStretch();
    card.layout->addLayout(checkRow);

    checkButton = overlaycard::addMainButton(card, QStringLiteral("aboutCheckUpdateBtn"));

    connect(closeButton, &QPushButton::clicked, this, &QWidget::hide);
    connect(startupCheck, &QCheckBox::toggled, this, [](bool on) {
        QSettings settings;
        settings.setValue(QLatin1String(kCheckOnStartupKey), on);
    });
    connect(checkButton, &QPushButton::clicked, this, &AboutOverlayWidget::checkUpdateRequested);

    // The sheet's rules select by object name, so it is applied after the names above are set.
    applyStyleSheetWithUiFont(panel, aboutSheet());

    connect(overlaycard::addEscape(this), &QShortcut::activated, this, &QWidget::hide);
}

void AboutOverlayWidget::retranslateUi()
{
    if (!titleLabel || !bodyLabel || !closeButton || !startupCheck || !checkButton)
        return;
    const QString nameVersion = QStringLiteral("%1 %2").arg(QCoreApplication::applicationName(),
                                                            QCoreApplication::applicationVersion());
    titleLabel->setText(tr("关于 %1").arg(nameVersion));
    bodyLabel->setText(QStringLiteral("%1\n\n%2")
                           .arg(tr("由 SINTERDESK 开发团队开发，用于粉末床激光烧结打印的切片与作业准备。"),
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
    // A new box is unchecked, so loading the default "on" would emit toggled and store a choice
    // the user never made. Signals are therefore blocked during the load, and the previous block
    // state is put back afterwards.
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
    // The width is fitted before the move because centring reads the panel's resulting width and
    // height.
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
    // Needs no null test, since ensurePanel has run above.
    checkButton->setFocus(Qt::OtherFocusReason);
}

void AboutOverlayWidget::relayout()
{
    applyCardGeometry();
}

int AboutOverlayWidget::preferredPanelHeight()
{
    // The texts are filled in before measuring because they decide the height. Without a parent
    // there is no width to fit, and the answer is 0.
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
    if (watched == this && overlaycard::outsideClick(panel, event))
        hide();
    return QWidget::eventFilter(watched, event);
}
