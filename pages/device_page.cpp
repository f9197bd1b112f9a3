// The device page: construction on the shared page frame, start-up, texts, sheets and events.
#include "device_page.h"

#include "pages/page_sheets.h"
#include "pages/select_icons.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>

DevicePageWidget::DevicePageWidget(QWidget *parent) : QWidget(parent)
{
    monotonicClock.start();
    // The frame and the cards come first, since the later steps set texts and switch pages on
    // them.
    buildParamsPanel();
    applyPageStyleSheet();

    loadAddedDevices();
    restoreCheckedDevice();
    validateActiveInstance();
    syncActiveFromChecked(false, true);
    // Runs after the devices are loaded, because it also sets the tooltip on the select button of
    // each entry.
    retranslateUi();
    updateParamsStackPage();

    // Built hidden in advance, so that the first press of the add button finds the catalog ready.
    QTimer::singleShot(200, this, [this] {
        // The user may have opened the overlay within the 200 ms. It is then left alone, as
        // resetting it now would discard a choice already begun.
        if (overlay.panel)
            return;
        ensureAddOverlay();
        resetPendingChoice();
        prepareAddOverlay();
    });
}

DevicePageWidget::~DevicePageWidget() = default;

void DevicePageWidget::buildParamsPanel()
{
    PageFrameOptions options;
    options.kind = PageKind::Device;
    options.watchListViewport = true;
    options.listHeight = ListHeightRule::LayoutHints;
    frame = new PageFrame(this, options);

    // Sets formingCard as a member instead of returning it, so it has to run before the next line
    // uses it.
    buildFormingSizeCard();
    frame->addEditorCard(formingCard);
    frame->addEditorCard(buildOriginCard());
    frame->addEditorCard(buildIpCard());
    frame->addEditorCard(buildOutputCard());

    connect(frame->saveButton, &QPushButton::clicked, this, &DevicePageWidget::onDeviceParamsSaveClicked);
    connect(frame->deleteButton, &QPushButton::clicked, this, &DevicePageWidget::onDeleteAddedDeviceClicked);
    connect(frame->addButton, &QPushButton::clicked, this, &DevicePageWidget::openAddOverlay);
}

void DevicePageWidget::buildFormingSizeCard()
{
    const EditorCard card =
        makeEditorCard(QStringLiteral("deviceFormingSizeCard"), QStringLiteral("deviceFormingSizeTitleLabel"),
                       QSizePolicy::Fixed, QSizePolicy::Minimum, 10, 10);
    formingCard = card.card;
    formingTitle = card.title;
    QFormLayout *form = makeNumberForm(card.layout, QMargins(0, 0, 0, 0));
    for (int axis = 0; axis < 3; ++axis) {
        const NumberRow row = addNumberRow(form, 0.01, kMaxEditorFormingSize, 2, 1.0, 100.0);
        axisLabels[axis] = row.label;
        unitLabels[axis] = row.unit;
        sizeSpins[axis] = row.spin;
        connect(row.spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this, axis](double) {
            if (!loading)
                editedFields |= EditedSizeX << axis;
            emitEditedUnlessLoading();
        });
    }
}

// Runs at the end of construction and on each language change. It uses the labels of all the cards
// without null checks, so the cards must be built before it is called.
void DevicePageWidget::retranslateUi()
{
    frame->titleLabel->setText(tr("设备参数"));
    frame->emptyHint->setText(tr("请添加设备"));
    frame->saveButton->setText(tr("保存"));
    frame->deleteButton->setText(tr("删除设备"));
    frame->addButton->setText(tr("添加设备"));

    formingTitle->setText(tr("成型尺寸"));
    const QString sizeTip = tr("与主界面 3D 视图中的成型工作区尺寸一致（毫米）。");
    formingCard->setToolTip(sizeTip);
    formingTitle->setToolTip(sizeTip);
    const QStringList axes{tr("X"), tr("Y"), tr("Z")};
    for (int axis = 0; axis < 3; ++axis) {
        axisLabels[axis]->setText(axes[axis]);
        unitLabels[axis]->setText(tr("mm"));
        sizeSpins[axis]->setToolTip(sizeTip);
    }

    originTitle->setText(tr("设备原点"));
    const QString originTip = tr("俯视与 3D 台面 XY 一致：上为 Y 较大一侧。所选点作为显示坐标原点，与 "
                                 "3D/切片预览一致（需点「保存」）。");
    originCard->setToolTip(originTip);
    originTitle->setToolTip(originTip);
    originGridHost->setToolTip(originTip);
    // The texts follow the origin codes: 0 bottom left, 1 top left, 2 bottom right, 3 top right, 4
    // centre. A radio button's index is its code, so changing the order here would label buttons
    // with the wrong corner.
    const QStringList originTexts{tr("左下"), tr("左上"), tr("右下"), tr("右上"), tr("中间")};
    for (int code = 0; code < int(originRadios.size()); ++code) {
        originRadios[code]->setText(originTexts[code]);
        originRadios[code]->setAccessibleName(originTexts[code]);
    }

    ipTitle->setText(tr("设备IP"));
    outputTitle->setText(tr("输出"));
    outputFormatLabel->setText(tr("输出格式"));

    // Titles and subtitles are names from the catalog and the user; they stay as they were made.
    for (const AddedDeviceEntry &entry : qAsConst(entries)) {
        if (entry.selectButton)
            entry.selectButton->setToolTip(tr("选择"));
    }

    retranslateAddOverlay();
    applyPageStyleSheet();
    applyAddOverlayStyleSheet();
}

void DevicePageWidget::applyPageStyleSheet()
{
    applyPageSheet(this, PageKind::Device);
}

// An index out of range changes nothing and keeps the previous highlight; clearCardSelection is
// the way to remove it. The delete button is shown and hidden together with the highlight.
void DevicePageWidget::highlightCard(int index)
{
    if (index < 0 || index >= entries.size())
        return;
    highlightedIndex = index;
    // One card is added for each entry, without skipping any, so that index means the same in both
    // lists.
    QVector<QFrame *> cards;
    for (const AddedDeviceEntry &entry : qAsConst(entries))
        cards << entry.card;
    highlightListCard(cards, index);
    frame->deleteButton->show();
}

void DevicePageWidget::clearCardSelection()
{
    highlightedIndex = -1;
    QVector<QFrame *> cards;
    for (const AddedDeviceEntry &entry : qAsConst(entries))
        cards << entry.card;
    // -1 matches no card, so the call leaves none highlighted.
    highlightListCard(cards, -1);
    frame->deleteButton->hide();
}

// The icons follow the checked state of the buttons and not the highlight, so this has to be
// called after a button was checked or unchecked in code.
void DevicePageWidget::refreshSelectIcons()
{
    for (const AddedDeviceEntry &entry : qAsConst(entries)) {
        if (entry.selectButton)
            entry.selectButton->setIcon(entry.selectButton->isChecked() ? checkedSelectIcon()
                                                                        : uncheckedSelectIcon());
    }
}

void DevicePageWidget::relayoutDeviceList()
{
    frame->relayoutList();
}

// Needs a call whenever the list becomes empty or gets its first device, as nothing here watches
// entries.
void DevicePageWidget::updateParamsStackPage()
{
    frame->showEditor(!entries.isEmpty());
}

void DevicePageWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    frame->handleResize();
    // The cover is null until the overlay has been built, and while it is hidden a resize leaves
    // it alone.
    if (overlay.cover && overlay.cover->isVisible())
        resizeOverlayWithPage();
}

void DevicePageWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    frame->handleShow();
}

void DevicePageWidget::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // Set before retranslateUi, so that the flag is already up when that call reaches the
        // overlay.
        catalogDirty = true;
        retranslateUi();
    }
    QWidget::changeEvent(event);
}

bool DevicePageWidget::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    const int octet = int(std::find(ipEdits.begin(), ipEdits.end(), watched) - ipEdits.begin());
    if (octet < int(ipEdits.size())) {
        if (type == QEvent::KeyPress) {
            const auto *keyEvent = static_cast<QKeyEvent *>(event);
            const int key = keyEvent->key();
            const bool separator = (key == Qt::Key_Tab && !(keyEvent->modifiers() & ~Qt::KeypadModifier)) ||
                                   key == Qt::Key_Period;
            // Three digits already moved the focus here; the separator the user types after
            // them belongs to that move, not to a further one.
            const bool afterAutomaticMove = autoMovedOctet == octet;
            autoMovedOctet = -1;
            if (separator && afterAutomaticMove)
                return true;
            if (octet < 3 && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Period)) {
                advanceOctetFocus(octet);
                return true;
            }
        } else if (type == QEvent::FocusOut && autoMovedOctet == octet) {
            autoMovedOctet = -1;
        }
    }
    if (type == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        const int index = entryIndexOfWidget(watched);
        if (index >= 0) {
            // A card shows its device in the editor; only the select button makes it active.
            highlightCard(index);
            loadDeviceIntoEditor(entries[index].deviceId);
            return true;
        }
    }

    if (overlay.panel) {
        if (type == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            for (const CatalogCard &card : qAsConst(catalogCards)) {
                if (watched == card.thumbFrame || watched == card.thumbImage || watched == card.caption) {
                    openNamePage(catalogTemplateIdAt(watched, "catalogTemplateId"));
                    return true;
                }
            }
        }
        if (isLeftPressOutsidePanel(watched, event, overlay)) {
            closeAddOverlay();
            return false;
        }
        if (watched == overlay.panel && type == QEvent::Resize)
            layoutNamePage();
    }
    return QWidget::eventFilter(watched, event);
}
