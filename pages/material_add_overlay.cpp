/*
 * Runs the add-material overlay from the catalog to the stored material. The add button builds the
 * overlay on first use, refills it and shows it; a click on a tile sets pendingTemplateId and
 * opens the name page, and confirming there turns the template and the typed name into a
 * CustomMaterial. pendingTemplateId links these steps and is empty whenever no template is chosen.
 * Sizes come from materialOverlayMetrics, and a refill applies them before and after the tiles are
 * made, with the pictures drawn last.
 */
#include "pages/material_page.h"

#include "pages/label_image.h"
#include "pages/page_sheets.h"
#include "scene/catalogs.h"

#include <QFrame>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char kTemplateProperty[] = "materialCatalogTemplateId";

// A page too small to measure (not yet laid out) is treated as a usual one.
int effectiveWidth(int width)
{
    return width < 80 ? 480 : width;
}

int effectiveHeight(int height)
{
    return height < 80 ? 360 : height;
}

} // namespace

// Derives all overlay sizes from the page. A page of 800 x 600 gives tiles of 652 / 3 = 217, a
// catalog of 703, a panel minimum of 767 and a top pane of 568 * 58 / 100 = 329.
MaterialOverlayMetrics materialOverlayMetrics(int pageWidth, int pageHeight)
{
    const int w = effectiveWidth(pageWidth);
    const int h = effectiveHeight(pageHeight);
    MaterialOverlayMetrics m;
    // 148 is the 52 and 64 added below plus the 32 that the panel leaves free, so three tiles fit
    // the panel's maximum width. Only at the lower limit of 48, on pages narrower than 292, does
    // the panel minimum of 260 exceed it; applyOverlayMetrics caps it there.
    m.tileSize = std::clamp((w - 148) / 3, 48, 360);
    m.catalogWidth = 3 * m.tileSize + 52;
    m.panelMinimumWidth = m.catalogWidth + 64;
    m.topPaneMinimumHeight = std::clamp(std::max(h - 32, 1) * 58 / 100, 120, 720);
    return m;
}

// Each opening starts on the catalog with no template chosen. The contents are refreshed while the
// cover is still hidden on a first opening, and then the cover and the panel are raised above the
// page.
void MaterialPageWidget::onAddMaterialClicked()
{
    ensureAddOverlay();
    pendingTemplateId.clear();
    namePage.page->hide();
    refreshAddOverlay();
    addOverlay.cover->show();
    addOverlay.cover->raise();
    addOverlay.panel->show();
    addOverlay.panel->raise();
}

// Builds everything once, with addOverlay.panel as the flag. Metrics are applied again after the
// rebuild because the first pass had no tiles to size. The texts come last, when the name page
// they also cover exists.
void MaterialPageWidget::ensureAddOverlay()
{
    if (addOverlay.panel)
        return;
    buildAddOverlayPanel();
    applyOverlayMetrics();
    rebuildCatalog();
    applyOverlayMetrics();
    applyAddOverlayStyleSheet();
    buildNamePage();
    retranslateUi();
}

void MaterialPageWidget::buildAddOverlayPanel()
{
    AddOverlayOptions options;
    options.kind = PageKind::Material;
    options.coverObjectName = QStringLiteral("addMaterialOverlay");
    options.catalog = true;
    options.bottomPane = false;
    addOverlay = buildAddOverlay(this, this, options);
    connect(addOverlay.closeButton, &QPushButton::clicked, this, [this] { hideAddOverlay(); });

    const MaterialOverlayMetrics m = materialOverlayMetrics(width(), height());
    addOverlay.panel->setMinimumWidth(m.panelMinimumWidth);
    addOverlay.topPane->setMinimumHeight(m.topPaneMinimumHeight);
    addOverlay.scrollContent->setMinimumWidth(m.catalogWidth);
}

void MaterialPageWidget::buildNamePage()
{
    // The leading :: is needed: without it the name would find this member function instead of the
    // free one.
    namePage = ::buildNamePage(addOverlay.panel);
    connect(namePage.escape, &QShortcut::activated, this, &MaterialPageWidget::onAddMaterialNamePageCancel);
    connect(namePage.form.edit, &QLineEdit::returnPressed, this,
            &MaterialPageWidget::onAddMaterialNamePageConfirm);
    connect(namePage.form.okButton, &QPushButton::clicked, this,
            &MaterialPageWidget::onAddMaterialNamePageConfirm);
    connect(namePage.form.cancelButton, &QPushButton::clicked, this,
            &MaterialPageWidget::onAddMaterialNamePageCancel);
    layoutNamePageOver(namePage, addOverlay.panel);
}

// A full refill, used on opening and on each page resize while the overlay is visible. The second
// metrics pass sizes the new tiles, and centerAddPanel then draws their pictures at that size.
void MaterialPageWidget::refreshAddOverlay()
{
    applyOverlayMetrics();
    rebuildCatalog();
    applyOverlayMetrics();
    centerAddPanel();
}

void MaterialPageWidget::rebuildCatalog()
{
    if (!addOverlay.catalogLayout)
        return;
    // Tile events never rebuild the catalog (only the add button and page resizes do), so the old
    // tiles can go at once.
    while (QLayoutItem *item = addOverlay.catalogLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    catalogTiles.clear();

    MaterialCatalog catalog;
    loadMaterialCatalog(&catalog);
    // From the same function and page size as applyOverlayMetrics, so new tiles start at the size
    // they will be given there.
    const int tileSize = materialOverlayMetrics(width(), height()).tileSize;
    CatalogCellOptions cellOptions;
    cellOptions.thumbSize = tileSize;
    cellOptions.captionMaximumWidth = tileSize;
    cellOptions.templateProperty = kTemplateProperty;
    cellOptions.eventFilter = this;
    for (const MaterialVendor &vendor : qAsConst(catalog.vendors)) {
        // Vendor names are shown as stored: they are catalog data, not texts of the program.
        const CatalogSection section = addCatalogSection(addOverlay.catalogLayout, vendor.name, 0);
        // Counts only this vendor's templates, so the cells of a section follow each other without
        // gaps. A template whose vendor id matches no vendor gets no tile.
        int k = 0;
        for (const MaterialTemplate &tpl : qAsConst(catalog.templates)) {
            if (tpl.vendorId != vendor.id)
                continue;
            const CatalogCell cell = addCatalogCell(section, k++, tpl.id, tpl.name, tpl.image, cellOptions);
            catalogTiles.append({cell.thumbFrame, cell.thumbImage, tpl.id});
        }
    }
    // Takes up the spare height so that the sections stay at the top.
    addOverlay.catalogLayout->addStretch(1);
}

// Sizes the panes, the tiles and the panel from the current page. It draws no pictures, so
// centerAddPanel has to follow when the tile size changed.
void MaterialPageWidget::applyOverlayMetrics()
{
    if (!addOverlay.panel)
        return;
    const MaterialOverlayMetrics m = materialOverlayMetrics(width(), height());
    addOverlay.scrollContent->setMinimumWidth(m.catalogWidth);
    addOverlay.topPane->setMinimumHeight(m.topPaneMinimumHeight);
    // The picture is 12 pixels smaller than its tile, for example 205 in a tile of 217, and never
    // below 1.
    const int picture = std::max(m.tileSize - 12, 1);
    for (const MaterialCatalogTile &tile : qAsConst(catalogTiles)) {
        tile.thumb->setFixedSize(m.tileSize, m.tileSize);
        tile.image->setFixedSize(picture, picture);
    }
    const int maxW = std::max(effectiveWidth(width()) - 32, 1);
    const int maxH = std::max(effectiveHeight(height()) - 32, 1);
    addOverlay.panel->setMaximumSize(maxW, maxH);
    // Both minimums are capped by the maximums. A page 250 wide asks for a panel of 260 but allows
    // 218, so 218 is used.
    addOverlay.panel->setMinimumSize(std::max(std::min(m.panelMinimumWidth, maxW), 1), std::min(maxH, 320));
}

void MaterialPageWidget::centerAddPanel()
{
    if (!addOverlay.panel || !addOverlay.cover)
        return;
    centerPanelInCover(addOverlay);
    // The pictures were drawn at the sizes of the build; draw them again at the final ones.
    MaterialCatalog catalog;
    loadMaterialCatalog(&catalog);
    for (const MaterialCatalogTile &tile : qAsConst(catalogTiles)) {
        if (!tile.image || tile.templateId.isEmpty())
            continue;
        // Tiles remember only the template id, so the picture path is looked up in a freshly
        // loaded catalog. A template that is no longer there keeps the picture its tile already
        // has.
        const MaterialTemplate *tpl = catalog.findTemplate(tile.templateId);
        if (tpl && !tpl->image.isEmpty())
            setLabelImage(tile.image, tpl->image);
    }
    layoutNamePage();
}

void MaterialPageWidget::layoutNamePage()
{
    if (!namePage.page || !addOverlay.panel)
        return;
    layoutNamePageOver(namePage, addOverlay.panel);
    // A hidden name page needs no picture now; onCatalogTemplateClicked draws it when a template
    // is chosen.
    if (namePage.page->isVisible())
        refreshNamePageTemplateImage();
}

// Shows the picture of the pending template. Without a pending id, a known template or an image
// path, the label is left blank.
void MaterialPageWidget::refreshNamePageTemplateImage()
{
    if (!namePage.image)
        return;
    const QString id = pendingTemplateId.trimmed();
    if (!id.isEmpty()) {
        MaterialCatalog catalog;
        loadMaterialCatalog(&catalog);
        const MaterialTemplate *tpl = catalog.findTemplate(id);
        if (tpl && !tpl->image.isEmpty()) {
            // A picture that does not load leaves the label as it was, which would be the
            // picture of the template chosen before.
            namePage.image->clear();
            setLabelImage(namePage.image, tpl->image);
            return;
        }
    }
    namePage.image->clear();
}

// Returns true when the id names a template in the current catalog, even if there is no name page
// to open. On false nothing has changed, so an earlier choice stays.
bool MaterialPageWidget::onCatalogTemplateClicked(const QString &templateId)
{
    const QString id = templateId.trimmed();
    if (id.isEmpty())
        return false;
    MaterialCatalog catalog;
    loadMaterialCatalog(&catalog);
    if (!catalog.findTemplate(id))
        return false;
    if (namePage.page) {
        // Set before the picture is refreshed, because refreshNamePageTemplateImage reads it.
        pendingTemplateId = id;
        namePage.form.edit->clear();
        namePage.form.edit->setPlaceholderText(QString());
        namePage.form.edit->setFocus();
        refreshNamePageTemplateImage();
        layoutNamePage();
        showNamePage(namePage);
        // A hidden widget does not keep the focus it was given; the Esc shortcut needs it inside.
        namePage.form.edit->setFocus();
    }
    return true;
}

// Drops the choice and uncovers the catalog; the overlay stays open.
void MaterialPageWidget::onAddMaterialNamePageCancel()
{
    pendingTemplateId.clear();
    if (namePage.page)
        namePage.page->hide();
}

// Hides the name page and the cover but keeps the widgets for the next opening. The checks allow a
// call before the overlay is built.
void MaterialPageWidget::hideAddOverlay()
{
    pendingTemplateId.clear();
    if (namePage.page)
        namePage.page->hide();
    if (addOverlay.cover)
        addOverlay.cover->hide();
}

// Checks the template, the typed name and then the uniqueness of the full name. Each refusal shows
// a toast and leaves the page open with its text. Nothing is stored before all checks have passed.
void MaterialPageWidget::onAddMaterialNamePageConfirm()
{
    if (!namePage.form.edit)
        return;
    const QString templateId = pendingTemplateId.trimmed();
    if (templateId.isEmpty()) {
        emit toastRequested(tr("无法读取自定义工艺模板。"));
        return;
    }
    const QString customName = namePage.form.edit->text().trimmed();
    if (customName.isEmpty()) {
        emit toastRequested(tr("请输入自定义名称。"));
        return;
    }
    MaterialCatalog catalog;
    // The catalog is read again because the template may have gone since it was clicked. tpl
    // points into this local object, which therefore has to outlive its last use below.
    loadMaterialCatalog(&catalog);
    const MaterialTemplate *tpl = catalog.findTemplate(templateId);
    if (!tpl) {
        emit toastRequested(tr("无法读取自定义工艺模板。"));
        return;
    }
    QString baseName = tpl->name.trimmed();
    if (baseName.isEmpty())
        baseName = tr("工艺");
    // The two-argument arg fills both places in one pass, so a %2 inside the template name is not
    // replaced. A base of PLA and a name of fast give PLA-fast.
    const QString name = QStringLiteral("%1-%2").arg(baseName, customName);
    for (const CustomMaterial &material : qAsConst(customMaterials)) {
        // The combined names are compared, case included, so the same typed text can be used again
        // with another template.
        if (material.name == name) {
            emit toastRequested(tr("已存在同名工艺，请修改自定义名称。"));
            return;
        }
    }

    // Stores the open material's edits first: the rebuild below reloads the editor from
    // processValuesById and would drop them.
    commitEditorToValues();
    CustomMaterial material;
    // The user. prefix keeps new ids apart from the builtin. ones, which the page refuses to
    // delete.
    material.id = QStringLiteral("user.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    material.name = name;
    material.templateId = templateId;
    // A copy of the path lets materialImagePath answer without looking up the template.
    material.image = tpl->image;
    customMaterials.append(material);
    // The values must be in place before the new row is loaded, otherwise the editor would show a
    // default record.
    processValuesById.insert(material.id, newMaterialValuesForTemplate(*tpl));
    saveState();

    pendingTemplateId.clear();
    namePage.page->hide();
    addOverlay.cover->hide();
    rebuildMaterialList();
    // Rows follow the order of customMaterials, so the material just appended is the last one.
    const int n = materialRows.size();
    if (n > 0) {
        // The new material opens in the editor; the process material stays unless it is the only one.
        if (n - 1 != selectedRow)
            commitEditorToValues();
        selectedRow = n - 1;
        loadEditorValues();
        updateCardSelection();
        updateDeleteButton();
    }
    emit toastRequested(tr("已添加工艺：%1").arg(name));
}

void MaterialPageWidget::applyAddOverlayStyleSheet()
{
    if (addOverlay.panel)
        applyAddOverlaySheet(addOverlay.panel, PageKind::Material);
}

// Also reached through retranslateUi from the constructor, when neither the overlay nor the name
// page exists, hence the two checks.
void MaterialPageWidget::retranslateAddOverlay()
{
    if (addOverlay.panel) {
        addOverlay.title->setText(tr("添加工艺"));
        addOverlay.closeButton->setText(tr("×"));
    }
    if (namePage.page) {
        namePage.form.title->setText(tr("设置自定义名称"));
        namePage.form.hint->setText(tr("最终名称将自动生成为“模板名-自定义名称”。"));
        namePage.form.inputLabel->setText(tr("自定义名称"));
        namePage.form.okButton->setText(tr("确定"));
        namePage.form.cancelButton->setText(tr("取消"));
    }
}
