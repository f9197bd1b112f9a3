/*
 * Carries the user's edits and button presses in the transform controls to the controller and then
 * redraws. A field handler reads text the user has changed, passes a finite number on and calls
 * refreshUi, which writes the controller's values back into the fields. Import and delete do
 * nothing while sliceOrSaveBusy is set, so the models stay as they are during that work.
 */
#include "shell/app_window.h"

#include "scene/app_controller.h"
#include "shell/file_dialog.h"
#include "view3d/gl_viewport.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QSignalBlocker>

#include <cmath>

namespace {
// autoArrangeFromPanel writes this number into the field as the text "5", so both must change
// together.
constexpr double defaultSpacingMm = 5.0;

// The fields hold C-form numbers; a text that gives no finite number changes nothing.
bool finiteFloat(const QString &text, float *value)
{
    bool ok = false;
    const float v = text.trimmed().toFloat(&ok);
    // toFloat accepts "inf" and "nan" with ok set, so the finite test is needed as well.
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}
} // namespace

void AppWindow::onEditModeButtonClicked(int mode)
{
    if (!controller)
        return;
    // The controller and the viewport are each told the mode, and refreshUi then reads it from the
    // controller to set the buttons and the page.
    controller->setEditMode(mode);
    viewport->setEditMode(mode);
    refreshUi();
}

// Qt emits editingFinished also when a field only loses the focus. A field whose text was not
// edited since the refresh wrote it sets nothing: passing its value back would still count as a
// change of the models and throw away the stored slice.
void AppWindow::onPositionFieldEdited(int axis)
{
    QLineEdit *fields[3] = {posXEdit, posYEdit, posZEdit};
    // The range test stands before the indexing, so fields[axis] is read for 0 to 2 only.
    if (!controller || axis < 0 || axis > 2 || !fields[axis] || !fields[axis]->isModified())
        return;
    float value = 0.0f;
    if (finiteFloat(fields[axis]->text(), &value)) {
        if (axis == 0)
            controller->setPosX(value);
        else if (axis == 1)
            controller->setPosY(value);
        else
            controller->setPosZ(value);
    }
    viewport->update();
    // Runs for a rejected text too: setText puts the controller's value back and clears the
    // modified flag tested above.
    refreshUi();
}

void AppWindow::onRotationFieldEdited(int axis)
{
    QLineEdit *fields[3] = {rotXEdit, rotYEdit, rotZEdit};
    if (!controller || axis < 0 || axis > 2 || !fields[axis] || !fields[axis]->isModified())
        return;
    float value = 0.0f;
    if (finiteFloat(fields[axis]->text(), &value)) {
        if (axis == 0)
            controller->setRotX(value);
        else if (axis == 1)
            controller->setRotY(value);
        else
            controller->setRotZ(value);
    }
    viewport->update();
    refreshUi();
}

void AppWindow::onScaleFieldEdited()
{
    if (!controller || !scaleEdit || !scaleEdit->isModified())
        return;
    bool ok = false;
    const double percent = scaleEdit->text().trimmed().toDouble(&ok);
    // The field holds percent and the controller a factor: "250" becomes 2.5, which refreshUi
    // shows as "250.00".
    if (ok && std::isfinite(percent))
        controller->setScale(static_cast<float>(percent / 100.0));
    viewport->update();
    refreshUi();
}

void AppWindow::onUndoRedoStateChanged()
{
    if (undoAction)
        undoAction->setEnabled(controller && controller->canUndo());
    if (redoAction)
        redoAction->setEnabled(controller && controller->canRedo());
}

void AppWindow::onImportStl()
{
    if (!controller || sliceOrSaveBusy)
        return;
    const QString startDir = QSettings().value(QStringLiteral("ui/lastImportDir")).toString();
    const QString path = askForFileName(
        {FileDialogRequest::Open, this, tr("选择模型文件"), startDir,
         tr("3D 模型 (*.stl *.step *.stp);;STL 文件 (*.stl);;STEP 文件 (*.step *.stp);;所有文件 (*.*)"),
         QString()});
    if (path.isEmpty())
        return;
    // A failed import keeps the edit mode and the remembered folder, but the window is still
    // refreshed.
    if (controller->importStl(path)) {
        controller->setEditMode(EditModeNone);
        viewport->setEditMode(EditModeNone);
        QSettings().setValue(QStringLiteral("ui/lastImportDir"),
                             QFileInfo(path).absoluteDir().absolutePath());
    }
    refreshUi();
    viewport->update();
}

void AppWindow::onDeleteSelected()
{
    if (!controller || sliceOrSaveBusy)
        return;
    controller->deleteSelected();
    viewport->update();
}

void AppWindow::autoArrangeFromPanel()
{
    if (!controller)
        return;
    bool ok = false;
    double spacing = spacingEdit ? spacingEdit->text().trimmed().toDouble(&ok) : 0.0;
    // A missing field leaves ok false and so takes the default as well; "-1" and "abc" become 5,
    // while "0" is kept as a valid spacing.
    if (!ok || !std::isfinite(spacing) || spacing < 0.0) {
        spacing = defaultSpacingMm;
        if (spacingEdit) {
            const QSignalBlocker block(spacingEdit);
            spacingEdit->setText(QStringLiteral("5"));
        }
    }
    controller->autoArrangeModels(spacing);
    viewport->update();
}

void AppWindow::onAutoAngleClicked()
{
    if (!controller)
        return;
    controller->rotateAllModelsWorldXAndYDeg(45.0f, 45.0f);
    // Arranging comes second, so that it works on the models as already turned.
    autoArrangeFromPanel();
}
