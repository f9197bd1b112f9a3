/*
 * Keeps the cards of the list, the spin boxes of the editor and the value store keyed by material
 * id in step. selectedRow is the row the spins show and processMaterialId the material used for
 * the job; the two can differ. An edit goes from a spin through commitEditorToValues into the
 * store under the id of selectedRow, and loadEditorValues carries the values the other way. A
 * change of row therefore commits first, then moves selectedRow, then loads. saveState writes the
 * process id, the custom materials and the store to the settings.
 */
#include "pages/material_page.h"

#include "pages/label_image.h"
#include "pages/page_sheets.h"
#include "pages/select_icons.h"
#include "pages/stored_documents.h"
#include "scene/catalogs.h"

#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLayoutItem>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

// Shown in the thumbnail of a card whose material has neither an image of its own nor one from its
// template.
const char kPlaceholderPictureStyle[] = "background: rgba(200,204,214,120); border-radius: 6px;";

// The first entry with this id, or null. The pointer goes into the vector itself, so it must not
// be kept across an append or erase on customMaterials.
const CustomMaterial *findCustomMaterial(const QVector<CustomMaterial> &materials, const QString &id)
{
    for (const CustomMaterial &material : materials) {
        if (material.id == id)
            return &material;
    }
    return nullptr;
}

} // namespace

MaterialPageWidget::MaterialPageWidget(QWidget *parent) : QWidget(parent)
{
    PageFrameOptions options;
    options.kind = PageKind::Material;
    // Unlike the device list, the material list is not resized from its viewport: the page's own
    // resize and the deferred show keep it in step.
    options.watchListViewport = false;
    options.listHeight = ListHeightRule::LayoutHints;
    // The frame has to exist before buildEditor, which hands its cards to it, and before the
    // connects below, which use its buttons.
    frame = new PageFrame(this, options);
    buildEditor();
    connect(frame->saveButton, &QPushButton::clicked, this, &MaterialPageWidget::onMaterialParamsSaveClicked);
    connect(frame->deleteButton, &QPushButton::clicked, this, &MaterialPageWidget::onDeleteMaterialClicked);
    connect(frame->addButton, &QPushButton::clicked, this, &MaterialPageWidget::onAddMaterialClicked);
    updateEmptyState();
    applyPageStyleSheet();

    // Seeding clears the store, so it must come before loadState, which lays the stored entries
    // over the built-in ones. The list is built last because its rows come from the loaded custom
    // materials.
    seedBuiltinValues();
    loadState();
    rebuildMaterialList();
    relayoutMaterialList();
    fitEditorCards();
    if (!materialRows.isEmpty()) {
        // The editor opens on the process material, not on the first card.
        int target = indexOfMaterialId(processMaterialId);
        if (target < 0)
            target = 0;
        // rebuildMaterialList has already loaded the row at selectedRow into the spins. Their
        // values are committed under that row's id before selectedRow moves, as with any other
        // change of row.
        if (target != selectedRow)
            commitEditorToValues();
        selectedRow = target;
        loadEditorValues();
    }
    updateCardSelection();
    updateDeleteButton();
    // buildEditor leaves the titles and row labels blank; this call fills them in for the first
    // time.
    retranslateUi();
}

MaterialPageWidget::~MaterialPageWidget() = default;

// ---- state and persistence ----------------------------------------------------------------------

void MaterialPageWidget::seedBuiltinValues()
{
    seedBuiltinMaterialValues(&processValuesById);
}

void MaterialPageWidget::loadState()
{
    // An unreadable document is read as empty, and the next change would overwrite it.
    const QString copyKey = keepUnreadableDocument(QLatin1String(kMaterialStateKey), DocumentKind::Object);
    // An empty key means there was nothing to keep. The copy has to be made before a saveState
    // call writes a new document under the same key.
    if (!copyKey.isEmpty()) {
        // The text is complete before the timer starts and is captured by value. With this as its
        // context object, the pending call is dropped if the page is destroyed before the event
        // loop runs.
        const QString text = tr("存储的工艺列表无法读取，其原文已另存为设置项 %1（设置文件 %2）。")
                                 .arg(copyKey, settingsFilePath());
        // Told once the window listens: the page is still being built.
        QTimer::singleShot(0, this, [this, text] { emit toastRequested(text); });
    }
    // Adds to what seedBuiltinValues put in the store: a stored entry replaces the built-in one of
    // the same id, and a built-in id without an entry keeps its seeded values.
    readMaterialState(&processMaterialId, &customMaterials, &processValuesById);
}

bool MaterialPageWidget::saveState()
{
    return writeMaterialState(processMaterialId, customMaterials, processValuesById);
}

MaterialProcessValues MaterialPageWidget::editorValues() const
{
    MaterialProcessValues values;
    values.printTempC = printRow.spin->value();
    values.preheatTempC = preheatRow.spin->value();
    values.chamberTempC = chamberRow.spin->value();
    // The spins hold doubles while the overhang fields are whole numbers; int() cuts toward zero,
    // so 12.0 becomes 12.
    values.overhangPreheatLayers = int(overhangPreheatRow.spin->value());
    values.overhangFrontLayers = int(overhangFrontRow.spin->value());
    values.overhangBackLayers = int(overhangBackRow.spin->value());
    values.overhangWaitS = int(overhangWaitRow.spin->value());
    return values;
}

// Writes the spins into the store under the id of the row they show. Call it before selectedRow
// changes: afterwards the values of the old row would land under the id of the new one. It changes
// memory only; the settings need saveState.
void MaterialPageWidget::commitEditorToValues()
{
    // selectedRow is -1 while the list is empty, so there is no id to store under.
    if (selectedRow < 0 || selectedRow >= materialRows.size())
        return;
    const QString id = materialRows[selectedRow].materialId;
    if (id.isEmpty())
        return;
    processValuesById.insert(id, editorValues());
}

void MaterialPageWidget::loadEditorValues()
{
    if (selectedRow < 0 || selectedRow >= materialRows.size())
        return;
    // A copy, so later changes to the store do not reach it. An id without an entry gives a
    // default record; readMaterialState avoids that for the materials it loads by giving each one
    // an entry.
    const MaterialProcessValues values = processValuesById.value(materialRows[selectedRow].materialId);
    // Loading is no edit: the spins round and clamp, and a later commit stores what they show.
    const auto set = [](QDoubleSpinBox *spin, double value) {
        // Without the blocker each setValue that changes a spin would run the edit handlers. They
        // would commit a half-loaded editor, the first spin from the new row and the rest from the
        // old one, and emit materialParametersEdited although nobody edited anything.
        const QSignalBlocker blocker(spin);
        spin->setValue(value);
    };
    set(printRow.spin, values.printTempC);
    set(preheatRow.spin, values.preheatTempC);
    set(chamberRow.spin, values.chamberTempC);
    set(overhangPreheatRow.spin, values.overhangPreheatLayers);
    set(overhangFrontRow.spin, values.overhangFrontLayers);
    set(overhangBackRow.spin, values.overhangBackLayers);
    set(overhangWaitRow.spin, values.overhangWaitS);
}

// The first match wins, as in findCustomMaterial, so a row and its material resolve the same way
// should an id occur twice. -1 when no row has the id, which callers use to fall back to another
// row.
int MaterialPageWidget::indexOfMaterialId(const QString &id) const
{
    for (int i = 0; i < materialRows.size(); ++i) {
        if (materialRows[i].materialId == id)
            return i;
    }
    return -1;
}

// In the order of customMaterials, which becomes the order of the cards because
// rebuildMaterialList appends one row for each id.
QStringList MaterialPageWidget::customMaterialIds() const
{
    QStringList ids;
    ids.reserve(customMaterials.size());
    for (const CustomMaterial &material : customMaterials)
        ids.append(material.id);
    return ids;
}

QString MaterialPageWidget::materialDisplayName(const QString &id) const
{
    // An id that has no custom material is shown as it is, so a card title is not left blank for
    // it.
    const CustomMaterial *material = findCustomMaterial(customMaterials, id);
    return material ? material->name : id;
}

int MaterialPageWidget::processMaterialIndex() const
{
    const int index = indexOfMaterialId(processMaterialId);
    return index < 0 || index >= materialRows.size() ? -1 : index;
}

QStringList MaterialPageWidget::materialDisplayNames() const
{
    QStringList names;
    names.reserve(materialRows.size());
    for (const MaterialCardRow &row : materialRows)
        names.append(materialDisplayName(row.materialId));
    return names;
}

bool MaterialPageWidget::editorProcessValues(MaterialProcessValues *out) const
{
    if (!out || materialRows.isEmpty() || selectedRow < 0 || selectedRow >= materialRows.size())
        return false;
    const QString id = materialRows[selectedRow].materialId;
    if (id.isEmpty())
        return false;
    // The editor's seven fields cover the whole record, so nothing of the stored entry shows
    // through: the export carries what the editor shows, unsaved edits included.
    *out = editorValues();
    return true;
}

bool MaterialPageWidget::selectMaterial(int index)
{
    // A bad index is refused before anything changes: the open row and the process material stay
    // as they were.
    if (index < 0 || index >= materialRows.size())
        return false;
    if (index != selectedRow)
        commitEditorToValues();
    // selectedRow moves before the button is checked below. onProcessSelectToggled then finds its
    // row already selected and skips its own commit, which here would only repeat the load just
    // done.
    selectedRow = index;
    loadEditorValues();
    updateCardSelection();
    updateDeleteButton();
    // An already checked button emits no toggled signal, so setChecked is needed only for a button
    // that is not checked. The slot it triggers sets processMaterialId, saves the state and emits
    // materialParametersEdited.
    QPushButton *button = materialRows[index].selectButton;
    if (button && !button->isChecked())
        button->setChecked(true); // runs the process selection
    return true;
}

// ---- editor -------------------------------------------------------------------------------------

void MaterialPageWidget::buildEditor()
{
    // Titles and row labels get their texts from retranslateUi, so a row added here needs its
    // label there too, and its value in both editorValues and loadEditorValues.
    temperatureCard =
        makeEditorCard(QStringLiteral("deviceFormingSizeCard"), QStringLiteral("deviceFormingSizeTitleLabel"),
                       QSizePolicy::Fixed, QSizePolicy::Minimum, 10, 10);
    QFormLayout *temperatureForm = makeNumberForm(temperatureCard.layout, QMargins());
    preheatRow = addNumberRow(temperatureForm, 0.0, 450.0, 1, 1.0, 0.0);
    printRow = addNumberRow(temperatureForm, 0.0, 450.0, 1, 1.0, 0.0);
    chamberRow = addNumberRow(temperatureForm, 0.0, 200.0, 1, 1.0, 0.0);
    frame->addEditorCard(temperatureCard.card);

    overhangCard =
        makeEditorCard(QStringLiteral("deviceFormingSizeCard"), QStringLiteral("deviceFormingSizeTitleLabel"),
                       QSizePolicy::Fixed, QSizePolicy::Minimum, 10, 10);
    QFormLayout *overhangForm = makeNumberForm(overhangCard.layout, QMargins());
    overhangPreheatRow = addNumberRow(overhangForm, 0.0, 999.0, 0, 1.0, 10.0);
    overhangFrontRow = addNumberRow(overhangForm, 0.0, 999.0, 0, 1.0, 10.0);
    overhangBackRow = addNumberRow(overhangForm, 0.0, 999.0, 0, 1.0, 10.0);
    overhangWaitRow = addNumberRow(overhangForm, 0.0, 999.0, 0, 1.0, 5.0);
    frame->addEditorCard(overhangCard.card);

    // These units keep the language the editor was built in; retranslateUi leaves them alone.
    overhangPreheatRow.unit->setText(tr("层"));
    overhangFrontRow.unit->setText(tr("层"));
    overhangBackRow.unit->setText(tr("层"));
    overhangWaitRow.unit->setText(tr("秒"));

    // In Qt 5 valueChanged also has a QString overload, so the double one must be picked
    // explicitly.
    const auto valueChanged = QOverload<double>::of(&QDoubleSpinBox::valueChanged);
    for (QDoubleSpinBox *spin : {preheatRow.spin, printRow.spin, chamberRow.spin})
        connect(spin, valueChanged, this, [this] { onTemperatureValueEdited(); });
    // Overhang edits are committed at once as well: otherwise reopening the row the editor shows
    // (its card, its select button, selectMaterial) reloads the store over them and drops them.
    for (QDoubleSpinBox *spin :
         {overhangPreheatRow.spin, overhangFrontRow.spin, overhangBackRow.spin, overhangWaitRow.spin})
        connect(spin, valueChanged, this, [this] { onOverhangValueEdited(); });
}

void MaterialPageWidget::onTemperatureValueEdited()
{
    // Stored first, so that a listener that reads the values on the signal finds the new number.
    // The edit stays in memory until the next saveState.
    commitEditorToValues();
    emit materialParametersEdited();
}

void MaterialPageWidget::onOverhangValueEdited()
{
    commitEditorToValues();
    emit materialParametersEdited();
}

// ---- list ---------------------------------------------------------------------------------------

void MaterialPageWidget::rebuildMaterialList()
{
    // No card or tile event leads here (only the add, confirm and delete buttons and the
    // construction do), so the old cards can go at once.
    for (QAbstractButton *button : frame->selectGroup->buttons())
        frame->selectGroup->removeButton(button);
    // takeAt hands over the layout item but does not delete its widget, so both are deleted here.
    // Deleting the card also deletes its child widgets, and a null widget() is harmless to delete.
    while (QLayoutItem *item = frame->listLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The rows still hold pointers to the deleted widgets. They are dropped before anything can
    // look them up, such as rowOfCardPart or updateCardSelection.
    materialRows.clear();

    // Loaded once and passed to materialSubtitle for every row.
    MaterialCatalog catalog;
    loadMaterialCatalog(&catalog);

    ListCardOptions cardOptions;
    cardOptions.withThumbnail = true;
    cardOptions.textSpacing = 10;
    cardOptions.eventFilter = this;
    // A mouse event goes to the innermost widget first, so each part of the card is watched, not
    // just its frame. The select button is left out: its click must reach the button and arrive as
    // toggled. The list must match the parts that rowOfCardPart compares.
    cardOptions.filteredParts =
        CardFrame | CardThumb | CardThumbImage | CardTextBox | CardTitle | CardSubtitle;
    for (const QString &id : customMaterialIds()) {
        const ListCard card = frame->addListCard(cardOptions);
        const QString image = materialImagePath(id);
        if (!image.isEmpty())
            setLabelImage(card.thumbImage, image);
        else
            card.thumbImage->setStyleSheet(QLatin1String(kPlaceholderPictureStyle));
        card.title->setText(materialDisplayName(id));
        card.subtitle->setText(materialSubtitle(catalog, id));
        card.selectButton->setToolTip(tr("工艺选用"));
        connect(card.selectButton, &QPushButton::toggled, this, &MaterialPageWidget::onProcessSelectToggled);

        MaterialCardRow row;
        row.card = card.card;
        row.thumb = card.thumbFrame;
        row.thumbImage = card.thumbImage;
        row.textBox = card.textBox;
        row.title = card.title;
        row.subtitle = card.subtitle;
        row.selectButton = card.selectButton;
        row.materialId = id;
        materialRows.append(row);
    }
    const int n = materialRows.size();
    frame->setListContentHeightForCount(n);

    // Keeps the process id valid for the new rows: empty without rows, the first row when the id
    // is blank or its material is gone. With rows A and C left after B, the process material, was
    // deleted, A takes over.
    if (n == 0)
        processMaterialId.clear();
    else if (processMaterialId.isEmpty() || indexOfMaterialId(processMaterialId) < 0)
        processMaterialId = materialRows[0].materialId;

    if (n > 0) {
        const int processRow = std::max(indexOfMaterialId(processMaterialId), 0);
        // Checking a button would run onProcessSelectToggled, which could commit the spins and
        // save the state in the middle of the rebuild. All buttons are blocked, because the
        // exclusive group may uncheck another one in the same step. The blockers end with this
        // scope.
        std::vector<QSignalBlocker> blockers;
        blockers.reserve(n);
        for (const MaterialCardRow &row : qAsConst(materialRows))
            blockers.emplace_back(row.selectButton);
        materialRows[processRow].selectButton->setChecked(true);
    }
    // The blocked toggles did not refresh the icons, so it is done here.
    refreshSelectIcons();

    // The row number is kept where possible, not the material. With three rows and selectedRow 2,
    // deleting one leaves n = 2 and gives 1; from -1, a first new row gives 0. std::clamp needs n
    // of at least 1, so the empty list is handled apart.
    selectedRow = n == 0 ? -1 : std::clamp(selectedRow, 0, n - 1);
    if (n > 0)
        loadEditorValues();
    updateCardSelection();
    updateDeleteButton();
    updateEmptyState();
}

// The material's own image comes first, then the image of the template it was made from. An empty
// result makes rebuildMaterialList draw the placeholder.
QString MaterialPageWidget::materialImagePath(const QString &id) const
{
    const CustomMaterial *material = findCustomMaterial(customMaterials, id);
    if (!material)
        return QString();
    if (!material->image.isEmpty())
        return material->image;
    if (material->templateId.isEmpty())
        return QString();
    MaterialCatalog catalog;
    loadMaterialCatalog(&catalog);
    const MaterialTemplate *tpl = catalog.findTemplate(material->templateId);
    return tpl ? tpl->image : QString();
}

QString MaterialPageWidget::materialSubtitle(const MaterialCatalog &catalog, const QString &id) const
{
    const CustomMaterial *material = findCustomMaterial(customMaterials, id);
    if (!material)
        return QString();
    const MaterialTemplate *tpl =
        material->templateId.isEmpty() ? nullptr : catalog.findTemplate(material->templateId);
    // The subtitle is the name of the template's vendor. A material without a template, a template
    // the catalog does not know, an unlisted vendor and a vendor with a blank name all end in the
    // same generic word.
    if (tpl) {
        for (const MaterialVendor &vendor : catalog.vendors) {
            if (vendor.id == tpl->vendorId)
                return vendor.name.isEmpty() ? tr("其它") : vendor.name;
        }
    }
    return tr("其它");
}

// The row the delete button acts on: the open row if it may be deleted, otherwise the row of the
// process material, otherwise -1. With row 2 open and deletable the answer is 2, whatever the
// process material is. updateDeleteButton and the click handler both ask here, so the button's
// state and its effect agree.
int MaterialPageWidget::deleteTargetRow() const
{
    if (materialRows.isEmpty())
        return -1;
    const auto deletable = [this](int row) {
        return row >= 0 && row < materialRows.size() && !isBuiltinMaterialId(materialRows[row].materialId);
    };
    if (deletable(selectedRow))
        return selectedRow;
    const int processRow = indexOfMaterialId(processMaterialId);
    return deletable(processRow) ? processRow : -1;
}

void MaterialPageWidget::updateCardSelection()
{
    for (int i = 0; i < materialRows.size(); ++i)
        setCardHighlight(materialRows[i].card, i == selectedRow);
}

void MaterialPageWidget::refreshSelectIcons()
{
    for (const MaterialCardRow &row : qAsConst(materialRows))
        refreshSelectIcon(row.selectButton);
}

// The result depends on the rows, selectedRow and processMaterialId, so it has to run after a
// change to any of them. The tooltip is also translated here, which is why retranslateUi calls it.
void MaterialPageWidget::updateDeleteButton()
{
    QPushButton *button = frame->deleteButton;
    if (materialRows.isEmpty()) {
        button->hide();
        button->setToolTip(QString());
        return;
    }
    button->show();
    const bool enabled = deleteTargetRow() >= 0;
    button->setEnabled(enabled);
    button->setToolTip(
        enabled ? tr("删除选中的自定义工艺（左侧选中行或工艺选用为自定义时可用）。")
                : tr("内置工艺不可删除。请在列表中选中自定义工艺，或将「工艺选用」圆钮点到自定义工艺上。"));
}

void MaterialPageWidget::updateEmptyState()
{
    frame->showEditor(!materialRows.isEmpty());
}

void MaterialPageWidget::fitEditorCards()
{
    frame->fitEditorCards();
}

void MaterialPageWidget::relayoutMaterialList()
{
    frame->relayoutList();
}

// Maps a watched widget to its row for eventFilter. The select button is not compared, and any
// widget outside the cards gives -1.
int MaterialPageWidget::rowOfCardPart(QObject *watched) const
{
    for (int i = 0; i < materialRows.size(); ++i) {
        const MaterialCardRow &row = materialRows[i];
        if (watched == row.card || watched == row.thumb || watched == row.thumbImage ||
            watched == row.textBox || watched == row.title || watched == row.subtitle)
            return i;
    }
    return -1;
}

// Opens a row for editing without touching the process material, unlike selectMaterial. Opening
// the row already shown skips the commit and reloads its stored values, which the edit handlers
// keep current.
void MaterialPageWidget::openRow(int row)
{
    if (row != selectedRow)
        commitEditorToValues();
    selectedRow = row;
    loadEditorValues();
    updateCardSelection();
    updateDeleteButton();
}

// ---- handlers -----------------------------------------------------------------------------------

void MaterialPageWidget::onProcessSelectToggled(bool checked)
{
    // All rows share this slot, so the button is taken from sender(). That is null when the slot
    // is called directly, and then nothing is done.
    auto *button = qobject_cast<QPushButton *>(sender());
    if (!button)
        return;
    if (checked) {
        int row = -1;
        for (int i = 0; i < materialRows.size(); ++i) {
            if (materialRows[i].selectButton == button)
                row = i;
        }
        if (row >= 0) {
            // Must come before selectedRow changes below, since the commit stores under the id of
            // the row that is still open.
            if (row != selectedRow)
                commitEditorToValues();
            processMaterialId = materialRows[row].materialId;
            selectedRow = row;
            // The choice of process material is written at once, and with it the whole store,
            // including edits made since the last save.
            saveState();
            loadEditorValues();
            updateCardSelection();
            updateDeleteButton();
            emit materialParametersEdited();
        }
    }
    // Also for the button that the exclusive group has just unchecked.
    refreshSelectIcons();
}

void MaterialPageWidget::onMaterialParamsSaveClicked()
{
    commitEditorToValues();
    const bool saved = saveState();
    emit materialParametersEdited();
    if (saved)
        emit toastRequested(tr("工艺参数已保存。"));
    else
        emit toastRequested(tr("工艺参数未能保存：无法写入设置文件 %1。").arg(settingsFilePath()));
}

void MaterialPageWidget::onDeleteMaterialClicked()
{
    // Asked again at the click, so the current selection decides.
    const int target = deleteTargetRow();
    if (target < 0 || target >= materialRows.size())
        return;
    // A copy, because the rebuild below destroys the row that holds the id.
    const QString id = materialRows[target].materialId;
    if (isBuiltinMaterialId(id))
        return;
    // Keeps what the editor shows for a row that stays when the target is the process row instead.
    // If the open row is the target, the commit writes its entry once more, so the remove from the
    // store has to come later.
    commitEditorToValues();
    // Removes every entry with this id, so a duplicate does not bring the card back.
    customMaterials.erase(std::remove_if(customMaterials.begin(), customMaterials.end(),
                                         [&id](const CustomMaterial &material) { return material.id == id; }),
                          customMaterials.end());
    processValuesById.remove(id);
    // The blank id makes rebuildMaterialList choose the first remaining row.
    if (processMaterialId == id)
        processMaterialId.clear();
    saveState();
    rebuildMaterialList();
    if (!materialRows.isEmpty()) {
        const int processRow = indexOfMaterialId(processMaterialId);
        if (processRow >= 0) {
            const QSignalBlocker blocker(materialRows[processRow].selectButton);
            materialRows[processRow].selectButton->setChecked(true);
        }
        refreshSelectIcons();
        loadEditorValues();
        updateCardSelection();
        updateDeleteButton();
    }
    emit toastRequested(tr("已删除工艺。"));
}

// ---- events -------------------------------------------------------------------------------------

bool MaterialPageWidget::eventFilter(QObject *watched, QEvent *event)
{
    // The name page is laid out again for the new panel size. The event is not consumed and goes
    // on through the checks below.
    if (addOverlay.panel && watched == addOverlay.panel && event->type() == QEvent::Resize)
        layoutNamePage();

    if (addOverlay.cover && addOverlay.cover->isVisible() &&
        isLeftPressOutsidePanel(watched, event, addOverlay)) {
        hideAddOverlay();
        return false; // the press is not consumed
    }

    // The cast is valid only for this event type. Catalog tiles are recognised by a dynamic
    // property that holds their template id; a widget without it yields an empty string and is
    // looked up among the cards instead. Buttons other than the left one fall through to the base
    // class.
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QString templateId = watched->property("materialCatalogTemplateId").toString();
        if (!templateId.isEmpty() && mouse->button() == Qt::LeftButton) {
            onCatalogTemplateClicked(templateId);
            return true;
        }
        const int row = rowOfCardPart(watched);
        if (row >= 0 && mouse->button() == Qt::LeftButton) {
            openRow(row);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MaterialPageWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitEditorCards();
    relayoutMaterialList();
    // A hidden overlay is left alone; its sizes matter only while it is on screen.
    if (addOverlay.cover && addOverlay.cover->isVisible())
        refreshAddOverlay();
}

void MaterialPageWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    frame->handleShow();
}

void MaterialPageWidget::changeEvent(QEvent *event)
{
    // Qt sends this event when a translator is installed or removed.
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QWidget::changeEvent(event);
}

// ---- texts and sheets ---------------------------------------------------------------------------

void MaterialPageWidget::applyPageStyleSheet()
{
    applyPageSheet(this, PageKind::Material);
}

void MaterialPageWidget::retranslateUi()
{
    frame->titleLabel->setText(tr("工艺参数"));
    temperatureCard.title->setText(tr("温度"));
    preheatRow.label->setText(tr("预热温度"));
    printRow.label->setText(tr("打印温度"));
    chamberRow.label->setText(tr("成型仓温度"));
    for (const NumberRow *row : {&preheatRow, &printRow, &chamberRow})
        row->unit->setText(tr("°C"));
    overhangCard.title->setText(tr("悬空"));
    overhangPreheatRow.label->setText(tr("预热悬空层数"));
    overhangFrontRow.label->setText(tr("前悬空层数"));
    overhangBackRow.label->setText(tr("后悬空层数"));
    overhangWaitRow.label->setText(tr("悬空等待时间"));
    frame->saveButton->setText(tr("保存"));
    frame->addButton->setText(tr("添加工艺"));
    frame->deleteButton->setText(tr("删除工艺"));
    frame->emptyHint->setText(tr("请添加工艺"));
    retranslateAddOverlay();

    // One catalog serves all rows. The names are the user's own and do not change with the
    // language, but the generic subtitle and the tooltip do.
    MaterialCatalog catalog;
    loadMaterialCatalog(&catalog);
    for (const MaterialCardRow &row : qAsConst(materialRows)) {
        row.title->setText(materialDisplayName(row.materialId));
        row.subtitle->setText(materialSubtitle(catalog, row.materialId));
        row.selectButton->setToolTip(tr("工艺选用"));
    }
    updateDeleteButton();
    // The font list depends on the language.
    applyPageStyleSheet();
    applyAddOverlayStyleSheet();
}
