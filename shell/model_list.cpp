/*
 * Carries the model list's selection, its context menu and the copy, paste and delete shortcuts
 * over to the controller. A selection travels as a 64-bit mask, bit n for row n, together with one
 * primary row. A right click first settles which rows are selected, then opens the menu from the
 * event loop; the chosen entry comes back as an action recognised by its object name. Menu entries
 * and shortcuts end in the same controller calls, but the shortcuts also check that the viewport
 * tab is current and no line edit has focus.
 */
#include "shell/app_window.h"

#include "scene/app_controller.h"
#include "view3d/context_menu_style.h"
#include "view3d/gl_viewport.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSignalBlocker>
#include <QTimer>

#include <cstdint>

namespace {
// Single shots after the popup; the menu's first frames may be drawn over a stale GL surface.
constexpr int menuRepaintDelaysMs[] = {1, 8, 16, 24, 32, 48, 64, 100};

// Object names of the context menu's entries, so the triggered handler tells them apart in any
// language.
const char selectAllEntry[] = "modelMenuSelectAll";
const char moveEntry[] = "modelMenuMove";
const char rotateEntry[] = "modelMenuRotate";
const char copyEntry[] = "modelMenuCopy";
const char pasteEntry[] = "modelMenuPaste";
const char deleteEntry[] = "modelMenuDelete";
const char deleteOutsideEntry[] = "modelMenuDeleteOutside";

std::uint64_t lowestBits(int n)
{
    if (n <= 0)
        return 0;
    // For 3 the result is 7. Shifting a 64-bit value by 64 is undefined in C++, so 64 and above
    // take the full mask here.
    if (n >= 64)
        return ~std::uint64_t(0);
    return (std::uint64_t(1) << n) - 1;
}

bool lineEditHasFocus()
{
    return qobject_cast<QLineEdit *>(QApplication::focusWidget()) != nullptr;
}
} // namespace

void AppWindow::onModelListSelectionChanged()
{
    if (!controller || !modelList || controller->modelCount() <= 0)
        return;
    const int count = controller->modelCount();
    std::uint64_t mask = 0;
    for (const QListWidgetItem *item : modelList->selectedItems()) {
        const int row = modelList->row(item);
        // A row from 64 on has no bit in the mask and is left out; the shift would be undefined
        // for it.
        if (row >= 0 && row < count && row < 64)
            mask |= std::uint64_t(1) << row;
    }
    int primary = modelList->currentRow();
    const bool primaryInMask = primary >= 0 && primary < 64 && (mask & (std::uint64_t(1) << primary));
    // The current row may lie outside the selection, and the primary must then come from the mask:
    // rows 2 and 4 selected with row 0 current give mask 20 and primary 2. With an empty mask a
    // valid current row stays primary.
    if (primary < 0 || (mask != 0 && !primaryInMask)) {
        primary = -1;
        for (int row = 0; row < 64; ++row) {
            if (mask & (std::uint64_t(1) << row)) {
                primary = row;
                break;
            }
        }
    }
    controller->applyMultiSelection(qulonglong(mask), primary);
    viewport->update();
    markSliceDirty();
}

void AppWindow::onModelListContextMenu(QPoint pos)
{
    if (!isViewportTabCurrent() || !controller || !modelList)
        return;
    // A right click first leaves a handle mode; the next one opens the menu.
    if (controller->editMode() >= 0) {
        controller->setEditMode(EditModeNone);
        viewport->setEditMode(EditModeNone);
        refreshUi();
        viewport->update();
        return;
    }
    if (QListWidgetItem *item = modelList->itemAt(pos)) {
        const int row = modelList->row(item);
        // A right click inside a multiple selection keeps it for the menu; otherwise the clicked
        // row goes to selectModel. A click on empty space leaves the selection alone, and the menu
        // still opens.
        const bool keepSelection = controller->selectedCount() > 1 && controller->isModelIndexSelected(row);
        modelList->setCurrentRow(row, QItemSelectionModel::NoUpdate);
        if (!keepSelection)
            controller->selectModel(row);
        refreshUi();
        viewport->update();
        // The refresh makes the primary model current; the clicked row of a kept selection
        // stays current, as the user pointed at it.
        if (keepSelection) {
            // Blocked so that moving the current row does not reach the list's handlers as a new
            // choice by the user.
            const QSignalBlocker block(modelList);
            modelList->setCurrentRow(row, QItemSelectionModel::NoUpdate);
        }
    }
    QTimer::singleShot(0, this, &AppWindow::showModelListContextMenu);
}

void AppWindow::showModelListContextMenu()
{
    if (!controller)
        return;
    auto *menu = new QMenu(this);
    if (QStyle *style = contextMenuStyle())
        menu->setStyle(style);
    // popup returns at once, so the menu has to outlive this function; it deletes itself on
    // closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAttribute(Qt::WA_TranslucentBackground, false);
    menu->setWindowOpacity(1.0);

    auto entry = [menu](const QString &text, const char *name) {
        QAction *action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    QAction *selectAll = entry(tr("选中所有模型"), selectAllEntry);
    QAction *move = entry(tr("移动"), moveEntry);
    QAction *rotate = entry(tr("旋转"), rotateEntry);
    menu->addSeparator();
    QAction *copy = entry(tr("复制"), copyEntry);
    QAction *paste = entry(tr("粘贴"), pasteEntry);
    menu->addSeparator();
    QAction *remove = entry(tr("删除选中"), deleteEntry);
    QAction *removeOutside = entry(tr("删除范围外模型"), deleteOutsideEntry);
    const bool hasModels = controller->modelCount() > 0;
    const bool sel = controller->hasSelection();
    selectAll->setEnabled(hasModels);
    removeOutside->setEnabled(hasModels);
    paste->setEnabled(controller->canPasteModel());
    move->setEnabled(sel);
    rotate->setEnabled(sel);
    copy->setEnabled(sel);
    remove->setEnabled(sel);
    connect(menu, &QMenu::triggered, this, &AppWindow::onModelContextMenuTriggered);

    // The menu can close and be deleted before the last repaint at 100 ms; the pointer then turns
    // null and only the window and viewport are repainted.
    const QPointer<QMenu> guarded(menu);
    auto repaintPass = [this, guarded] {
        if (viewport) {
            viewport->update();
            viewport->repaint();
        }
        update();
        repaint();
        if (guarded) {
            guarded->setAttribute(Qt::WA_TranslucentBackground, false);
            guarded->update();
            guarded->repaint();
        }
    };
    connect(menu, &QMenu::aboutToShow, this, repaintPass);
    menu->popup(QCursor::pos());
    repaintPass();
    for (int delay : menuRepaintDelaysMs)
        QTimer::singleShot(delay, this, repaintPass);
}

void AppWindow::onModelContextMenuTriggered(QAction *action)
{
    // An entry chosen while a slice or save runs is dropped without a change to models, selection
    // or mode.
    if (!controller || !action || sliceOrSaveBusy)
        return;
    const QString name = action->objectName();
    if (name == QLatin1String(selectAllEntry)) {
        // Row 0 becomes primary. Three models give mask 7; beyond 64 models the mask covers the
        // first 64.
        controller->applyMultiSelection(qulonglong(lowestBits(controller->modelCount())), 0);
    } else if (name == QLatin1String(moveEntry) || name == QLatin1String(rotateEntry)) {
        const int mode = name == QLatin1String(moveEntry) ? EditModeMove : EditModeRotate;
        controller->setEditMode(mode);
        viewport->setEditMode(mode);
    } else if (name == QLatin1String(copyEntry)) {
        controller->copySelectedModel();
    } else if (name == QLatin1String(pasteEntry)) {
        controller->pasteModel();
    } else if (name == QLatin1String(deleteEntry)) {
        controller->deleteSelected();
    } else if (name == QLatin1String(deleteOutsideEntry)) {
        controller->deleteOutOfBoundsModels();
    } else {
        return;
    }
    refreshUi();
    viewport->update();
}

void AppWindow::onShortcutCopyModel()
{
    // In a line edit the copy keys belong to its text, not to the models.
    if (!controller || !isViewportTabCurrent() || lineEditHasFocus())
        return;
    controller->copySelectedModel();
}

void AppWindow::onShortcutPasteModel()
{
    // A paste during a handle drag would add a model the drag holds no start values for.
    if (!controller || !isViewportTabCurrent() || lineEditHasFocus() || AppController::isTransformDragActive() ||
        sliceOrSaveBusy)
        return;
    controller->pasteModel();
    viewport->update();
}

void AppWindow::onShortcutDeleteModels()
{
    // The same for a delete: the drag's undo entry would span two model counts.
    if (!controller || !isViewportTabCurrent() || lineEditHasFocus() || AppController::isTransformDragActive() ||
        sliceOrSaveBusy)
        return;
    // Without a selection nothing changes, so the viewport is not redrawn.
    if (!controller->hasSelection())
        return;
    controller->deleteSelected();
    viewport->update();
}
