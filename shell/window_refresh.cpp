/*
 * Brings the window's widgets in line with the controller, the slice result and the pages.
 * refreshUi does the whole pass and needs the labels, lists, fields and panels to have been
 * created; it blocks the signals of the model list and the fields while it writes them, so its own
 * writes are not taken for user input. The quick combos work both ways: refreshQuickCombos fills
 * them from the pages, and their change handlers pass the user's pick back to the page and mark
 * the slice dirty.
 */
#include "shell/app_window.h"

#include "pages/added_devices.h"
#include "pages/device_page.h"
#include "pages/material_page.h"
#include "pages/slice_page_widget.h"
#include "scene/app_controller.h"
#include "shell/slice_path_canvas.h"
#include "view3d/gl_viewport.h"

#include <QAction>
#include <QComboBox>
#include <QFontMetrics>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QTabWidget>

#include <algorithm>

namespace {
QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// Refills a quick combo without reaching its handler; a single disabled entry stands for "none".
void refillCombo(QComboBox *combo, const QStringList &names, const QString &emptyText, int current)
{
    const QSignalBlocker block(combo);
    combo->clear();
    if (names.isEmpty()) {
        combo->addItem(emptyText);
        combo->setEnabled(false);
        return;
    }
    for (const QString &name : names)
        combo->addItem(shownNameHead(name)); // the combos size themselves to their longest entry
    combo->setEnabled(true);
    // Adding the first entry to an empty combo makes it current by itself, so an index out of
    // range has to be set to -1 explicitly: with 3 names, 3 shows no entry.
    combo->setCurrentIndex(current >= 0 && current < names.size() ? current : -1);
}
} // namespace

bool AppWindow::isViewportTabCurrent() const
{
    if (!tabWidget || !viewport)
        return false;
    return tabWidget->currentWidget() == viewport;
}

void AppWindow::refreshUi()
{
    if (!controller)
        return;
    const int count = controller->modelCount();
    const bool hasModels = count > 0;

    // Step 1.
    modelCountLabel->setText(tr("模型数量：%1").arg(count));
    if (controller->hasSelection()) {
        const int selected = controller->selectedCount();
        // Indices count from 0 and the label from 1, so index 0 reads "#1".
        selectionLabel->setText(selected < 2 ? tr("当前选中：#%1").arg(controller->selectedIndex() + 1)
                                             : tr("当前选中 %1 个模型").arg(selected));
    } else {
        selectionLabel->setText(tr("当前未选中模型"));
    }

    // Step 2: an empty scene has nothing left to preview.
    if (!hasModels && sliceResult.ok) {
        // Emptied before the sliders move: their signals are not blocked here, so a slot they
        // reach already finds the new, empty result.
        sliceResult = SliceResult();
        if (layerSlider) {
            layerSlider->setMaximum(0);
            layerSlider->setValue(0);
            layerSlider->setEnabled(false);
        }
        if (pathProgressSlider) {
            pathProgressSlider->setValue(100);
            pathProgressSlider->setEnabled(false);
        }
        if (canvas)
            canvas->setSegments({}, true);
        if (layerValueLabel)
            layerValueLabel->setText(QStringLiteral("—"));
    }

    // Steps 3 and 4.
    modelListTitle->setVisible(hasModels);
    modelList->setVisible(hasModels);
    {
        // The list and its selection model are separate objects with signals of their own, so each
        // needs a blocker.
        const QSignalBlocker blockList(modelList);
        const QSignalBlocker blockSelection(modelList->selectionModel());
        // With an unchanged count the items are kept and only renamed; otherwise the list is
        // rebuilt, and the selection is set anew below in both cases.
        if (modelList->count() == count) {
            for (int i = 0; i < count; ++i)
                modelList->item(i)->setText(controller->modelName(i));
        } else {
            modelList->clear();
            for (int i = 0; i < count; ++i)
                modelList->addItem(controller->modelName(i));
        }
        QItemSelection selection;
        for (int i = 0; i < count; ++i) {
            if (controller->isModelIndexSelected(i)) {
                const QModelIndex index = modelList->model()->index(i, 0);
                selection.select(index, index);
            }
        }
        // One call replaces the old selection with the collected one; an empty collection clears
        // it.
        modelList->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        const int primary = controller->selectedIndex();
        // NoUpdate moves the current row alone. The default command would reduce a selection of
        // several models to this one row.
        if (primary >= 0 && primary < count)
            modelList->setCurrentRow(primary, QItemSelectionModel::NoUpdate);
    }

    // Step 5.
    refreshModelListTexts();
    refreshQuickCombos();

    // Step 6.
    const int mode = controller->editMode();
    const bool modeShown = mode >= EditModeMove && mode <= EditModeScale;
    // The mode number serves as the page index, so the pages must stand in the order of the mode
    // values. Any other mode falls back to page 0, which is hidden below.
    transformPages->setCurrentIndex(modeShown ? mode : 0);
    moveButton->setChecked(mode == EditModeMove);
    rotateButton->setChecked(mode == EditModeRotate);
    scaleButton->setChecked(mode == EditModeScale);

    // Step 7.
    const bool tab3D = isViewportTabCurrent();
    const bool sel = controller->hasSelection();
    // The left panel needs a selection as well as the 3D tab, the right one only the tab.
    leftPanel->setVisible(tab3D && sel);
    rightPanel->setVisible(tab3D);
    if (sliceButton) {
        sliceButton->setVisible(tab3D && hasModels);
        updateSliceButtonText();
    }
    deleteButton->setVisible(hasModels);
    deleteButton->setEnabled(sel);
    for (QPushButton *button : {moveButton, rotateButton, scaleButton})
        button->setVisible(sel);
    leftPanelParamsTitle->setVisible(sel && modeShown);
    transformPages->setVisible(sel && modeShown);
    transformPages->setEnabled(sel && modeShown);
    // Both arrays share one order, with the scale last; the loop below pairs a field with its unit
    // label by index.
    QLineEdit *fields[7] = {posXEdit, posYEdit, posZEdit, rotXEdit, rotYEdit, rotZEdit, scaleEdit};
    QLabel *units[7] = {fieldUnitLabels[0], fieldUnitLabels[1], fieldUnitLabels[2], fieldUnitLabels[3],
                        fieldUnitLabels[4], fieldUnitLabels[5], scaleUnitLabel};
    for (int i = 0; i < 7; ++i) {
        fields[i]->setEnabled(sel);
        units[i]->setEnabled(sel);
    }

    // Step 8.
    {
        // The blockers last to the end of this block, so neither setText nor clear reports a
        // change. setText also resets the modified flag, which is how the field handlers tell a
        // user's edit from a value written here.
        QSignalBlocker blocks[7] = {QSignalBlocker(fields[0]), QSignalBlocker(fields[1]),
                                    QSignalBlocker(fields[2]), QSignalBlocker(fields[3]),
                                    QSignalBlocker(fields[4]), QSignalBlocker(fields[5]),
                                    QSignalBlocker(fields[6])};
        if (sel) {
            posXEdit->setText(fixed(controller->posX(), 3));
            posYEdit->setText(fixed(controller->posY(), 3));
            posZEdit->setText(fixed(controller->posZ(), 3));
            rotXEdit->setText(fixed(controller->rotX(), 3));
            rotYEdit->setText(fixed(controller->rotY(), 3));
            rotZEdit->setText(fixed(controller->rotZ(), 3));
            // The reverse of the division in onScaleFieldEdited: a factor of 1.25 is shown as
            // "125.00".
            scaleEdit->setText(fixed(double(controller->scale()) * 100.0, 2));
        } else {
            for (QLineEdit *field : fields)
                field->clear();
        }
    }

    // Step 9.
    placeSidePanels();
    // A raised widget goes above its siblings, so the order counts: the left panel ends above the
    // right one, and raiseOverlays has to stay last or the panels would cover what it lifts.
    rightPanel->raise();
    leftPanel->raise();
    layoutSliceFloatPanel();
    layoutPlaceFloatPanel();
    raiseOverlays();

    // Step 10.
    viewport->update();
}

void AppWindow::refreshModelListTexts()
{
    if (!modelList || !controller || controller->modelCount() <= 0)
        return;
    const QFontMetrics metrics(modelList->font());
    const int viewportWidth = modelList->viewport()->width();
    // Leaves 12 pixels free but keeps at least 40: a width of 200 gives 188 and 45 gives 40. At 20
    // or less the width is not used and 216 stands in.
    const int available = viewportWidth > 20 ? std::max(viewportWidth - 12, 40) : 216;
    // The list and the controller can differ in length when this runs apart from refreshUi, so
    // only rows present in both are touched.
    const int n = std::min(controller->modelCount(), modelList->count());
    for (int i = 0; i < n; ++i) {
        const QString name = controller->modelName(i);
        QListWidgetItem *item = modelList->item(i);
        // Replaces the full name that refreshUi wrote; the tooltip keeps it readable when it is
        // cut here.
        item->setText(metrics.elidedText(name, Qt::ElideRight, available));
        // One pass over the pattern: a name holding "%2" must not take the count's place.
        item->setToolTip(tr("%1\n三角形：%2").arg(name, QString::number(controller->modelTriangleCount(i))));
    }
}

void AppWindow::refreshQuickCombos()
{
    if (!sliceFloatPanel)
        return;
    if (devicePage && quickDeviceCombo)
        refillCombo(quickDeviceCombo, devicePage->deviceDisplayNames(), tr("设备：无"),
                    devicePage->checkedDeviceIndex());
    if (slicePage && quickSliceCombo) {
        const QStringList names = slicePage->profileDisplayNames();
        // Takes the active profile, else the edited one, else the first: with 3 names, active -1
        // and edited 2 give 2. With no names the result stays 0, which refillCombo ignores.
        int current = slicePage->activeProfileIndex();
        if (current < 0 || current >= names.size())
            current = slicePage->editedProfileIndex();
        if (current < 0 || current >= names.size())
            current = 0;
        refillCombo(quickSliceCombo, names, tr("切片：无"), current);
    }
    if (materialPage && quickMaterialCombo)
        refillCombo(quickMaterialCombo, materialPage->materialDisplayNames(), tr("工艺：无"),
                    materialPage->processMaterialIndex());
}

void AppWindow::onQuickDeviceComboChanged(int index)
{
    // A combo without a current entry reports -1, which must not reach the page as a choice.
    if (!devicePage || index < 0)
        return;
    // refillCombo adds the names in the page's order, so the combo index is passed on unchanged.
    devicePage->selectDevice(index);
    markSliceDirty();
}

void AppWindow::onQuickSliceComboChanged(int index)
{
    if (!slicePage || index < 0)
        return;
    slicePage->selectProfile(index);
    markSliceDirty();
}

void AppWindow::onQuickMaterialComboChanged(int index)
{
    if (!materialPage || index < 0)
        return;
    materialPage->selectMaterial(index);
    markSliceDirty();
}

void AppWindow::syncViewMenu(int tabIndex)
{
    QAction *entries[5] = {view3dAction, viewPreviewAction, viewDeviceAction, viewSliceAction,
                           viewMaterialAction};
    // Any other index, such as -1 for no current tab, leaves the marks as they are. The array
    // above must follow the tab order.
    if (tabIndex < 0 || tabIndex > 4)
        return;
    // Tested for all entries before the first one is changed, so a missing action cannot leave the
    // marks half updated.
    for (QAction *entry : entries) {
        if (!entry)
            return;
    }
    for (int i = 0; i < 5; ++i)
        entries[i]->setChecked(i == tabIndex);
}
