// The add-device overlay: the catalog of device templates and the name page, on the shared overlay.
#include "device_page.h"

#include "pages/add_device_catalog.h"
#include "pages/label_image.h"
#include "pages/page_sheets.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QShortcut>
#include <QTimer>

namespace {

// Runs the overlay in which a device template is picked and named, from building its widgets to
// handing the choice to addDeviceCard. Opening builds the widgets once, drops any earlier choice,
// refreshes the catalog cells if needed and shows the panel; choosing a template fills the pending
// ids, and confirming validates the name, adds the device and closes. The pending ids are shared
// by the name page's picture, validation and confirmation, and each close or cancel resets them.
// Page resizes pass through a throttle that shares one timestamp with opening and closing.
constexpr int kPanelRelayoutIntervalMs = 28;
const char kCatalogKey[] = "devices/machine_catalog/v1";
const char kTemplateProperty[] = "catalogTemplateId";

// Gives the raw stored text, so a change of the catalog can be noticed by plain comparison without
// parsing it.
QString storedCatalogText()
{
    return QSettings().value(QLatin1String(kCatalogKey)).toString();
}

} // namespace

// Checks the name typed for a new device; on success suffix holds it trimmed. A refusal is told
// through the page's toast.
bool validateNewDeviceName(DevicePageWidget *page, QLineEdit *nameField, const QString &templateId,
                           int pickId, QString *suffix)
{
    // A missing field counts as an empty name and takes the same refusal. On refusal, suffix is
    // left untouched.
    const QString name = nameField ? nameField->text().trimmed() : QString();
    const QString prefix = QCoreApplication::translate("DevicePageWidget", "设备名称 · %1");
    if (name.isEmpty()) {
        emit page->toastRequested(
            prefix.arg(QCoreApplication::translate("DevicePageWidget", "自定义名称不能为空。")));
        return false;
    }
    // The comparison uses the full display name, not the typed part alone, so one suffix can serve
    // two templates whose display names differ. Case matters: "A1" does not clash with "a1".
    const QString candidate = deviceDisplayName(templateId, pickId, name);
    if (page->deviceDisplayNames().contains(candidate, Qt::CaseSensitive)) {
        // The inner arg puts the name in first and the finished sentence goes into the prefix
        // last, so a "%1" typed in a name is not taken for a placeholder.
        emit page->toastRequested(prefix.arg(
            QCoreApplication::translate("DevicePageWidget", "已存在同名设备，请修改自定义名称。（%1）")
                .arg(candidate)));
        return false;
    }
    if (suffix)
        *suffix = name;
    return true;
}

// Replaces the time source of the resize throttle; an empty function brings back the monotonic
// clock. A supplied clock must not return 0, which is kept for the closed state.
void DevicePageWidget::setRelayoutClock(std::function<qint64()> clock)
{
    relayoutClock = std::move(clock);
}

qint64 DevicePageWidget::relayoutNowMs() const
{
    // Monotonic, and never 0, since 0 marks "no layout since the overlay was closed".
    return relayoutClock ? relayoutClock() : monotonicClock.elapsed() + 1;
}

QRect DevicePageWidget::overlayPageRect() const
{
    return addOverlayPageRect(size());
}

void DevicePageWidget::ensureAddOverlay()
{
    // The panel doubles as the "already built" mark, so repeated calls neither build a second
    // overlay nor connect the signals twice.
    if (overlay.panel)
        return;
    AddOverlayOptions options;
    options.kind = PageKind::Device;
    options.coverObjectName = QStringLiteral("addDeviceOverlay");
    options.catalog = true;
    options.bottomPane = true;
    overlay = buildAddOverlay(this, this, options);

    const AddOverlayMetrics m = addOverlayMetrics(overlayPageRect());
    overlay.topPane->setMinimumHeight(m.topPaneHeight);
    overlay.scrollContent->setMinimumWidth(m.contentWidth);
    addPanelWidth = m.panelWidth;
    lastThumbSize = m.thumbSize;

    connect(overlay.closeButton, &QPushButton::clicked, this, &DevicePageWidget::closeAddOverlay);
    connect(overlay.actionButton, &QPushButton::clicked, this, &DevicePageWidget::onAddPanelSearchClicked);

    namePage = buildNamePage(overlay.panel);
    connect(namePage.escape, &QShortcut::activated, this, &DevicePageWidget::onNamePageCancelOrBack);
    connect(namePage.form.cancelButton, &QPushButton::clicked, this,
            &DevicePageWidget::onNamePageCancelOrBack);
    connect(namePage.form.okButton, &QPushButton::clicked, this, &DevicePageWidget::onNamePageConfirm);
    connect(namePage.form.edit, &QLineEdit::returnPressed, this, &DevicePageWidget::onNamePageConfirm);

    trailingRelayoutTimer = new QTimer(this);
    trailingRelayoutTimer->setSingleShot(true);
    connect(trailingRelayoutTimer, &QTimer::timeout, this, [this] {
        // isVisible is also false while a parent is hidden, so a late timeout does no layout work
        // for a panel nobody sees.
        if (!overlay.cover || !overlay.cover->isVisible())
            return;
        // Stamped here as well, so the next resize measures its interval from this delayed layout
        // and not from the one before it.
        lastPanelRelayoutMs = relayoutNowMs();
        relayoutOverlayNow();
    });

    layoutAddOverlay(overlayPageRect());
    applyAddOverlayStyleSheet();
    retranslateAddOverlay();
}

// Recomputes each size from the page rectangle and stores the panel width and thumbnail size;
// rebuildCatalogSections later reads that thumbnail size. It sets limits only: placing the panel
// is left to centerAddPanel.
void DevicePageWidget::layoutAddOverlay(const QRect &pageRect)
{
    if (!overlay.panel)
        return;
    const AddOverlayMetrics m = addOverlayMetrics(pageRect);
    addPanelWidth = m.panelWidth;
    lastThumbSize = m.thumbSize;
    overlay.scrollContent->setMinimumWidth(m.contentWidth);
    overlay.topPane->setMinimumHeight(m.topPaneHeight);
    const int cardWidth = catalogCardWidth(m.thumbSize, m.contentWidth);
    for (const CatalogCard &card : qAsConst(catalogCards))
        resizeCatalogCell(card, m.thumbSize, cardWidth);

    const int w = pageRect.width();
    const int h = pageRect.height();
    // Leaves 32 pixels of the page free in each direction, and the floor of 1 keeps a tiny page
    // from giving a negative size. The minimum stays within the maximum: a page 300 high gives 268
    // for both, one 800 high gives a minimum of 320 and a maximum of 768.
    overlay.panel->setMaximumSize(std::max(w - 32, 1), std::max(h - 32, 1));
    overlay.panel->setMinimumSize(std::max(std::min(w - 32, m.panelWidth), 1),
                                  std::min(std::max(h - 32, 1), 320));
    // A page too narrow for the panel's full width leaves the three catalog columns wider than
    // the panel: the horizontal bar keeps the third column reachable. At full width the content
    // overhangs the viewport only by the pane's border and, while the catalog scrolls, the vertical
    // bar; both cover no more than the sections' blank right margin, which is no reason for a bar.
    overlay.topScroll->setHorizontalScrollBarPolicy(w - 32 < m.panelWidth ? Qt::ScrollBarAsNeeded
                                                                          : Qt::ScrollBarAlwaysOff);
}

void DevicePageWidget::centerAddPanel()
{
    if (!overlay.panel)
        return;
    centerPanelInCover(overlay);
    // The first card stands for them all, as layoutAddOverlay resizes each cell with the same
    // values. Pictures are loaded again only when that width has changed, which spares a catalog
    // load on most calls during a resize.
    if (!catalogCards.isEmpty() && catalogCards.first().thumbImage) {
        const int width = catalogCards.first().thumbImage->width();
        if (width > 0 && width != lastCardImageWidth) {
            lastCardImageWidth = width;
            refreshOverlayCardImages();
        }
    }
    layoutNamePage();
}

void DevicePageWidget::layoutNamePage()
{
    if (!namePage.page || !overlay.panel)
        return;
    layoutNamePageOver(namePage, overlay.panel);
    // While the page is hidden its picture is left alone; openNamePage refreshes it after showing
    // the page.
    if (namePage.page->isVisible() && !pendingTemplateId.isEmpty())
        refreshNamePageImage();
}

// Loads the catalog once for the whole pass instead of once per card.
void DevicePageWidget::refreshOverlayCardImages()
{
    MachineCatalog catalog;
    loadMachineCatalog(&catalog);
    for (const CatalogCard &card : qAsConst(catalogCards)) {
        if (card.thumbImage && !card.templateId.isEmpty())
            setLabelImage(card.thumbImage, templateImage(catalog, card.templateId));
    }
}

void DevicePageWidget::prepareAddOverlay()
{
    if (!overlay.panel)
        return;
    overlay.cover->setGeometry(rect());
    // The first layout sets lastThumbSize, from which the rebuild sizes its cells. The second,
    // after the rebuild, applies the metrics to the cells just made.
    layoutAddOverlay(overlayPageRect());
    // Cells survive between openings and are rebuilt only if marked dirty, if there are none, or
    // if the stored text differs from the one seen at the last rebuild.
    if (catalogDirty || catalogCards.isEmpty() || storedCatalogText() != catalogJsonSeen)
        rebuildCatalogSections();
    layoutAddOverlay(overlayPageRect());
    retranslateAddOverlay();
    centerAddPanel();
}

void DevicePageWidget::rebuildCatalogSections()
{
    if (!overlay.catalogLayout)
        return;
    // The records point into the widgets deleted below, so they go first and no dangling pointer
    // stays in the list.
    catalogCards.clear();
    while (QLayoutItem *item = overlay.catalogLayout->takeAt(0)) {
        // A layout item does not own its widget, so both are deleted. The trailing stretch has no
        // widget, and deleting null does nothing.
        delete item->widget();
        delete item;
    }

    MachineCatalog catalog;
    loadMachineCatalog(&catalog);
    const int thumbSize = lastThumbSize;
    const int cardWidth = catalogCardWidth(thumbSize, catalogContentWidth(thumbSize));
    CatalogCellOptions options;
    options.thumbSize = thumbSize;
    options.cellMinimumWidth = cardWidth;
    options.templateProperty = kTemplateProperty;
    options.eventFilter = this;
    for (const MachineVendor &vendor : qAsConst(catalog.vendors)) {
        // The section is added before the templates are listed, so a vendor with none still gets
        // one.
        const CatalogSection section = addCatalogSection(overlay.catalogLayout, vendor.name, cardWidth);
        const QVector<MachineTemplate> templates = vendorTemplatesSorted(catalog, vendor.id);
        for (int i = 0; i < templates.size(); ++i) {
            const MachineTemplate &tpl = templates[i];
            catalogCards.append(
                addCatalogCell(section, i, tpl.id, templateDisplayName(catalog, tpl.id), tpl.image, options));
        }
    }
    overlay.catalogLayout->addStretch(1);
    catalogJsonSeen = storedCatalogText();
    catalogDirty = false;
}

// Brings back the "nothing chosen" state: pick id -1, empty template id, empty field, hidden page.
// The checks let closeAddOverlay call it before the overlay has been built.
void DevicePageWidget::resetPendingChoice()
{
    pendingPickId = -1;
    pendingTemplateId.clear();
    if (namePage.form.edit)
        namePage.form.edit->clear();
    if (namePage.page)
        namePage.page->hide();
}

void DevicePageWidget::openAddOverlay()
{
    ensureAddOverlay();
    resetPendingChoice();
    prepareAddOverlay();
    overlay.cover->show();
    overlay.cover->raise();
    overlay.panel->show();
    overlay.panel->raise();
    // The panel has just been laid out, so a resize within the next 28 ms is treated as part of a
    // burst.
    lastPanelRelayoutMs = relayoutNowMs();
}

void DevicePageWidget::closeAddOverlay()
{
    resetPendingChoice();
    lastPanelRelayoutMs = 0;
    // Forgetting the width makes the next opening load the card pictures again, even at an
    // unchanged size.
    lastCardImageWidth = -1;
    if (trailingRelayoutTimer)
        trailingRelayoutTimer->stop();
    if (overlay.cover)
        overlay.cover->hide();
}

void DevicePageWidget::relayoutOverlayNow()
{
    layoutAddOverlay(overlayPageRect());
    centerAddPanel();
}

// Lays out at once when the interval has passed, otherwise only moves the panel and leaves the
// layout to the timer. With a layout at 100 ms, a resize at 110 starts the timer for 18 ms and one
// at 120 restarts it for 8, so it fires at about 128 either way. ensureAddOverlay must have run,
// since the cover and timer are used unchecked.
void DevicePageWidget::resizeOverlayWithPage()
{
    overlay.cover->setGeometry(rect());
    const qint64 now = relayoutNowMs();
    const qint64 since = now - lastPanelRelayoutMs;
    if (lastPanelRelayoutMs == 0 || since >= kPanelRelayoutIntervalMs) {
        lastPanelRelayoutMs = now;
        // This layout already uses the newest size, so a waiting one would only repeat it.
        trailingRelayoutTimer->stop();
        relayoutOverlayNow();
        return;
    }
    moveToCoverCentre(overlay);
    // The last resize of a burst gets its layout once the interval has passed, so the panel never
    // stays at the size of an earlier page.
    trailingRelayoutTimer->start(int(kPanelRelayoutIntervalMs - std::max<qint64>(since, 0)));
}

void DevicePageWidget::openNamePage(const QString &templateId)
{
    const QString id = templateId.trimmed();
    if (!namePage.page || id.isEmpty())
        return;
    pendingTemplateId = id;
    const int pickId = pickIdForMachineTemplateId(id);
    // A template without a pick id falls back to 0, because -1 means that nothing is chosen.
    // addDeviceCard looks the id up again and uses this value only if that lookup fails too.
    pendingPickId = pickId < 0 ? 0 : pickId;
    layoutNamePage();
    retranslateAddOverlay();
    namePage.form.edit->clear();
    showNamePage(namePage);
    refreshNamePageImage();
    namePage.form.edit->setFocus(Qt::OtherFocusReason);
}

void DevicePageWidget::refreshNamePageImage()
{
    if (!namePage.image)
        return;
    QString path;
    // The template id wins; the built-in picture is used only when a pick id stands alone.
    if (!pendingTemplateId.isEmpty())
        path = templateImage(pendingTemplateId);
    else if (pendingPickId >= 0)
        path = builtinTemplateImage(pendingPickId);
    // The label keeps its pixmap when a picture does not load; cleared first, it never shows the
    // template chosen before.
    namePage.image->clear();
    if (!path.isEmpty())
        setLabelImage(namePage.image, path);
}

void DevicePageWidget::retranslateAddOverlay()
{
    if (!overlay.panel)
        return;
    overlay.title->setText(tr("添加设备"));
    overlay.closeButton->setText(QStringLiteral("×"));
    overlay.actionButton->setText(tr("搜索设备"));
    if (!namePage.page)
        return;
    namePage.form.title->setText(tr("设置自定义名称"));
    namePage.form.inputLabel->setText(tr("自定义名称"));
    namePage.form.okButton->setText(tr("确定"));
    namePage.form.cancelButton->setText(tr("取消"));
    // With a template pending, the hint is emptied and the picture is drawn again, so openNamePage
    // has to set the pending id before it calls this.
    if (!pendingTemplateId.isEmpty()) {
        namePage.form.hint->clear();
        refreshNamePageImage();
    }
}

void DevicePageWidget::applyAddOverlayStyleSheet()
{
    if (overlay.panel)
        applyAddOverlaySheet(overlay.panel, PageKind::Device);
}

void DevicePageWidget::onAddPanelSearchClicked()
{
    emit toastRequested(tr("搜索设备功能待接入。"));
}

void DevicePageWidget::onNamePageConfirm()
{
    if (!namePage.page || !namePage.form.edit || pendingTemplateId.isEmpty())
        return;
    QString suffix;
    // A refused name leaves the page open with the typed text, ready to be corrected.
    if (!validateNewDeviceName(this, namePage.form.edit, pendingTemplateId, pendingPickId, &suffix))
        return;
    // Copies are passed on because addDeviceCard takes references and emits signals: a reset of
    // the pending members meanwhile would empty the id in use.
    const QString templateId = pendingTemplateId;
    const int pickId = pendingPickId;
    // The empty device id makes addDeviceCard create a new one and fill its settings from the
    // template. The two true flags save the list and make the new device the checked and active
    // one.
    addDeviceCard(templateId, pickId, suffix, true, QString(), true);
    emit toastRequested(tr("已添加设备：%1").arg(deviceDisplayName(templateId, pickId, suffix)));
    closeAddOverlay();
}

void DevicePageWidget::onNamePageCancelOrBack()
{
    // Only the name page goes away; the overlay stays open on the catalog, so another template can
    // be chosen.
    resetPendingChoice();
}
