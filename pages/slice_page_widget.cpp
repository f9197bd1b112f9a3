/*
 * Runs the slice parameter page: a list of profile cards beside an editor of spin boxes for one
 * profile. Two choices are kept apart: editedIndex is the profile open in the editor, and
 * activeProfileId is the one chosen for slicing with the card's select button. Edits live in the
 * spin boxes until commitEditorToProfile() moves them into the profile, so it has to run before
 * editedIndex changes. Row i of the card list stands for profile i, so a change to the profile
 * list is followed by rebuildProfileCards() and then syncActiveSelection(), because the new
 * buttons start unchecked. The add overlay is built on first use.
 */
#include "pages/slice_page_widget.h"

#include "pages/page_frame.h"
#include "pages/select_icons.h"
#include "pages/stored_documents.h"

#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
// The position in kGroups is the group number that kRows refers to. Titles are stored as
// untranslated source text; retranslateUi() passes them through tr(), so a language change can be
// applied again and again.
struct EditorGroupDef
{
    const char *objectName;
    const char *title;
};

// In editor order (layer, speed, laser, infill, compensation).
const EditorGroupDef kGroups[5] = {
    {"sliceLayerGroup", QT_TRANSLATE_NOOP("SlicePageWidget", "层")},
    {"sliceSpeedGroup", QT_TRANSLATE_NOOP("SlicePageWidget", "速度")},
    {"sliceLaserGroup", QT_TRANSLATE_NOOP("SlicePageWidget", "激光")},
    {"sliceInfillGroup", QT_TRANSLATE_NOOP("SlicePageWidget", "填充")},
    {"sliceCompGroup", QT_TRANSLATE_NOOP("SlicePageWidget", "补偿")},
};

// One spin box of the editor. The order of the table sets the order within a group, while field is
// the key into editorRows, so rows can be moved without renumbering: the second row of the first
// group has field 3.
struct EditorRowDef
{
    int field; // SlicePageWidget::Field
    int group;
    const char *label;
    double minimum;
    double maximum;
    int decimals;
    double step;
    double value;
    const char *unit;
};

// Field numbers follow SlicePageWidget::Field.
const EditorRowDef kRows[] = {
    {0, 0, QT_TRANSLATE_NOOP("SlicePageWidget", "层厚"), 0.02, 1, 3, 0.02, 0.1,
     QT_TRANSLATE_NOOP("SlicePageWidget", "mm")},
    {3, 0, QT_TRANSLATE_NOOP("SlicePageWidget", "轮廓数"), 0, 20, 0, 1, 1,
     QT_TRANSLATE_NOOP("SlicePageWidget", "层")},
    {4, 0, QT_TRANSLATE_NOOP("SlicePageWidget", "轮廓间距"), 0.001, 20, 3, 0.05, 0.1,
     QT_TRANSLATE_NOOP("SlicePageWidget", "mm")},
    {1, 1, QT_TRANSLATE_NOOP("SlicePageWidget", "轮廓速度"), 1, 50000, 1, 50, 4000,
     QT_TRANSLATE_NOOP("SlicePageWidget", "mm/s")},
    {2, 1, QT_TRANSLATE_NOOP("SlicePageWidget", "填充速度"), 1, 50000, 1, 50, 4500,
     QT_TRANSLATE_NOOP("SlicePageWidget", "mm/s")},
    {10, 2, QT_TRANSLATE_NOOP("SlicePageWidget", "轮廓扫描功率"), 0, 100, 1, 1, 95,
     QT_TRANSLATE_NOOP("SlicePageWidget", "%")},
    {11, 2, QT_TRANSLATE_NOOP("SlicePageWidget", "填充扫描功率"), 0, 100, 1, 1, 100,
     QT_TRANSLATE_NOOP("SlicePageWidget", "%")},
    {6, 3, QT_TRANSLATE_NOOP("SlicePageWidget", "填充间距"), 0, 50, 3, 0.1, 0.3,
     QT_TRANSLATE_NOOP("SlicePageWidget", "mm")},
    {7, 3, QT_TRANSLATE_NOOP("SlicePageWidget", "填充角度"), -180, 180, 1, 5, 45,
     QT_TRANSLATE_NOOP("SlicePageWidget", "deg")},
    {8, 3, QT_TRANSLATE_NOOP("SlicePageWidget", "层间交错角"), -180, 180, 1, 5, 90,
     QT_TRANSLATE_NOOP("SlicePageWidget", "deg")},
    {9, 3, QT_TRANSLATE_NOOP("SlicePageWidget", "填充-轮廓间隙"), 0, 20, 3, 0.05, 0.2,
     QT_TRANSLATE_NOOP("SlicePageWidget", "mm")},
    {5, 4, QT_TRANSLATE_NOOP("SlicePageWidget", "光斑"), -5, 5, 3, 0.01, 0.2,
     QT_TRANSLATE_NOOP("SlicePageWidget", "mm")},
};

const char kGapTooltip[] = QT_TRANSLATE_NOOP(
    "SlicePageWidget", "在「最后一圈偏移轮廓」（最靠近填充域的那圈橙色线）内侧再留出本数值；偏移圈数大于 1 "
                       "时，外侧橙色线不是间隙基准。预览全显时绿色画在最上层，便于对齐到该内侧边界。");

// Turns the spin value into a whole layer count from 0 to 20: 2.9 gives 2, 25 gives 20 and -1
// gives 0. The negated comparison also sends NaN to 0, and the limits are applied before the cast,
// so the value always fits an int.
int layersFromSpin(double value)
{
    const double truncated = std::trunc(value);
    if (truncated > 20)
        return 20;
    if (!(truncated > 0))
        return 0;
    return int(truncated);
}
} // namespace

SlicePageWidget::SlicePageWidget(QWidget *parent) : QWidget(parent)
{
    editedIndex = -1;
    buildPageUi();
    applyPageStyleSheet();

    loadState();
    rebuildProfileCards();
    relayoutProfileList();

    if (!profiles.isEmpty()) {
        const int active = activeProfileIndex();
        // If no profile is recognised as active, the first one is opened, matching the fallback
        // that syncActiveSelection() uses for the select buttons.
        editedIndex = active >= 0 ? active : 0;
        loadProfileIntoEditor();
        updateCardSelection();
        frame->deleteButton->show();
        syncActiveSelection();
    } else {
        editedIndex = -1;
        frame->deleteButton->hide();
    }
    updateEmptyState();
    // The widgets are built without most of their texts, which are filled in here, so this has to
    // come after building.
    retranslateUi();
}

SlicePageWidget::~SlicePageWidget() = default;

void SlicePageWidget::buildPageUi()
{
    frame = new PageFrame(this, {PageKind::Slice, false, ListHeightRule::AtLeastMinimumBand});
    QFormLayout *forms[5] = {};
    for (int g = 0; g < 5; ++g) {
        EditorCard card = makeEditorCard(QString::fromLatin1(kGroups[g].objectName),
                                         QStringLiteral("deviceParamsTitleLabel"), QSizePolicy::Expanding,
                                         QSizePolicy::Minimum, 0, 8);
        groups[g] = {card.card, card.title};
        forms[g] = makeNumberForm(card.layout, QMargins(0, 4, 0, 0));
        frame->addEditorCard(card.card);
    }
    for (const EditorRowDef &def : kRows) {
        NumberRow row =
            addNumberRow(forms[def.group], def.minimum, def.maximum, def.decimals, def.step, def.value);
        // The field is copied into the lambda below, so each spin box reports under its own key
        // through one shared handler.
        const Field field = Field(def.field);
        editorRows[field] = {row.label, row.spin, row.unit};
        // Connected after the default is set, so building the editor emits nothing.
        connect(row.spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                [this, field](double value) { onEditorSpinChanged(field, value); });
    }
    connect(frame->saveButton, &QPushButton::clicked, this, &SlicePageWidget::onSaveClicked);
    connect(frame->deleteButton, &QPushButton::clicked, this, &SlicePageWidget::onDeleteSliceProfileClicked);
    connect(frame->addButton, &QPushButton::clicked, this, &SlicePageWidget::onAddSliceProfileClicked);
}

// Runs its body once; a cover that is not null marks the overlay as built, and later calls return
// at once. Until the first click on the add button its pointers are null, which the resize,
// retranslate and event code has to allow for.
void SlicePageWidget::buildAddSliceOverlay()
{
    if (overlay.cover)
        return;
    overlay = buildAddOverlay(this, this, {PageKind::Slice, QStringLiteral("addSliceOverlay"), false, false});
    overlay.panel->setMinimumSize(440, 300);
    overlay.topPane->setMinimumHeight(200);

    nameForm = makeNameForm(overlay.topPane);
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->addStretch(1);
    titleRow->addWidget(nameForm.title, 0, Qt::AlignCenter);
    titleRow->addStretch(1);
    overlay.topLayout->addLayout(titleRow);
    overlay.topLayout->addWidget(nameForm.hint);
    overlay.topLayout->addWidget(nameForm.formCard);
    overlay.topLayout->addStretch(1);
    overlay.topLayout->addLayout(nameForm.buttonRow);

    connect(overlay.closeButton, &QPushButton::clicked, this, &SlicePageWidget::hideAddSliceOverlay);
    connect(nameForm.cancelButton, &QPushButton::clicked, this, &SlicePageWidget::onAddSliceDialogCancel);
    connect(nameForm.okButton, &QPushButton::clicked, this, &SlicePageWidget::onAddSliceDialogConfirm);
    // Enter in the field takes the same path as the OK button, including the checks for an empty
    // or duplicate name.
    connect(nameForm.edit, &QLineEdit::returnPressed, this, &SlicePageWidget::onAddSliceDialogConfirm);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), overlay.panel);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &SlicePageWidget::hideAddSliceOverlay);

    applyAddOverlayStyleSheet();
    retranslateUi();
    // The panel has its own hidden state, so onAddSliceProfileClicked() must show it as well as
    // the cover. Closing hides just the cover, which takes the panel with it.
    overlay.panel->hide();
}

void SlicePageWidget::onEditorSpinChanged(Field field, double value)
{
    switch (field) {
    case ContourLayers:
        emit contourLayersChanged(layersFromSpin(value));
        break;
    case ContourOffset:
        emit contourOffsetChanged(value);
        break;
    case SpotCompensation:
        emit spotCompensationChanged(value);
        break;
    case InfillSpacing:
        emit infillSpacingChanged(value);
        break;
    case InfillAngle:
        emit infillAngleChanged(value);
        break;
    case InfillAlternate:
        emit infillAlternateChanged(value);
        break;
    case InfillGap:
        emit infillGapChanged(value);
        break;
    // Fields without a signal of their own end up here but still go through the check below.
    default:
        break;
    }
    // Only an edit of what the getters read can change the next slice.
    const int a = activeProfileIndex();
    const int edited = editedProfileIndex();
    // With profile 2 active, an edit of profile 2 emits and an edit of profile 0 does not. With no
    // active profile, an edit of whichever profile is open emits.
    if ((a < 0 && edited >= 0) || (a >= 0 && edited == a))
        emit sliceRecalculationSuggested();
}

// Opens a profile in the editor without making it the active one. An index out of range changes
// nothing. The commit must come before the new index is stored, or the old profile's values would
// land in the new profile.
void SlicePageWidget::setEditedIndex(int index)
{
    if (index < 0 || index >= profiles.size())
        return;
    // Committed also when the same profile is opened again: reloading it would otherwise drop the
    // unsaved values in the editor.
    commitEditorToProfile();
    editedIndex = index;
    loadProfileIntoEditor();
    updateCardSelection();
    frame->deleteButton->show();
}

// Opens the profile and also makes it active: checking the button emits toggled, and
// onActiveSliceProfileToggled() does the rest. A button that is already checked would emit
// nothing, so it is skipped. The result tells whether the index was valid, not whether the
// selection changed.
bool SlicePageWidget::selectProfile(int index)
{
    if (index < 0 || index >= profiles.size())
        return false;
    setEditedIndex(index);
    if (index < rows.size() && rows[index].selectButton && !rows[index].selectButton->isChecked())
        rows[index].selectButton->setChecked(true);
    return true;
}

void SlicePageWidget::onActiveSliceProfileToggled(bool checked)
{
    // sender() is valid only while a signal is being delivered, so a direct call of this slot does
    // nothing. The button that loses its check reports too and is dropped here, so a switch is
    // handled once, by the newly checked one.
    auto *button = qobject_cast<QPushButton *>(sender());
    if (!checked || !button)
        return;
    int row = -1;
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].selectButton == button) {
            row = i;
            break;
        }
    }
    if (row < 0 || row >= profiles.size()) {
        refreshSelectIcons();
        emit sliceRecalculationSuggested();
        return;
    }
    // The editor still holds the previous profile's values, so they are committed while
    // editedIndex points to it. The save then runs with those values and the new active id in
    // place, and only afterwards is the editor overwritten.
    commitEditorToProfile();
    activeProfileId = rows[row].profileId;
    editedIndex = row;
    saveState();
    loadProfileIntoEditor();
    updateCardSelection();
    frame->deleteButton->show();
    refreshSelectIcons();
    emit sliceRecalculationSuggested();
}

void SlicePageWidget::onAddSliceProfileClicked()
{
    commitEditorToProfile();
    buildAddSliceOverlay();
    // The layer height shown in the editor at this moment becomes the front part of the new name;
    // 0.1 stands in when there is neither a spin box nor an edited profile.
    double layer = 0.1;
    if (editorRows[LayerHeight].spin)
        layer = editorRows[LayerHeight].spin->value();
    else if (editedProfileIndex() >= 0)
        layer = profiles[editedIndex].layerHeightMm;
    pendingLayerText = formatMm(layer);
    nameForm.edit->clear();
    nameForm.hint->clear();
    // centerAddPanel() reads the cover's size, so the cover gets the page's rectangle first.
    overlay.cover->setGeometry(rect());
    centerAddPanel();
    overlay.cover->show();
    overlay.cover->raise();
    overlay.panel->show();
    overlay.panel->raise();
    nameForm.edit->setFocus();
}

void SlicePageWidget::onAddSliceDialogConfirm()
{
    if (!nameForm.edit)
        return;
    // Blanks around the name are dropped, so a name of blanks counts as empty. After this or the
    // duplicate message the overlay stays open with the text intact for another try.
    const QString input = nameForm.edit->text().trimmed();
    if (input.isEmpty()) {
        emit toastRequested(tr("请输入自定义名称。"));
        return;
    }
    QString base = pendingLayerText.trimmed();
    if (base.isEmpty())
        base = formatMm(0.1);
    // Passing both strings to one arg() call fills them in a single pass, so a "%1" typed by the
    // user stays as typed. A base of 0.1 and the input fast give "0.1-fast".
    const QString name = QStringLiteral("%1-%2").arg(base, input);
    for (const SliceProfile &p : qAsConst(profiles)) {
        if (p.name.trimmed().compare(name.trimmed(), Qt::CaseInsensitive) == 0) {
            emit toastRequested(tr("已存在同名切片配置，请修改自定义名称。"));
            return;
        }
    }
    hideAddSliceOverlay();
    SliceProfile added;
    // The new profile starts as a copy of the edited one, whose editor values were committed when
    // the overlay was opened; id and name are then replaced. With nothing edited it keeps the
    // defaults of SliceProfile.
    if (editedProfileIndex() >= 0)
        added = profiles[editedIndex];
    added.id = newSliceProfileId();
    added.name = name;
    profiles.append(added);
    saveState();
    rebuildProfileCards();
    relayoutProfileList();
    syncActiveSelection();
    // Comes after the cards are rebuilt so that the new row exists to be highlighted. Appending
    // moved no index, so the commit inside still writes to the previously edited profile. The new
    // profile is opened, but the active choice stays where it was unless it had to fall back to
    // the first row.
    setEditedIndex(profiles.size() - 1);
    updateEmptyState();
    emit toastRequested(tr("已添加切片配置：%1").arg(name));
}

void SlicePageWidget::onAddSliceDialogCancel()
{
    hideAddSliceOverlay();
}

void SlicePageWidget::hideAddSliceOverlay()
{
    if (overlay.cover)
        overlay.cover->hide();
}

void SlicePageWidget::onDeleteSliceProfileClicked()
{
    if (editedProfileIndex() < 0)
        return;
    commitEditorToProfile();
    const int i = editedIndex;
    // Copied out because the profile is gone after removeAt(), while the id is still needed to
    // tell whether the active one was deleted.
    const QString removedId = profiles[i].id;
    profiles.removeAt(i);
    // Nothing may commit the removed profile's editor values into the profile that moved up.
    editedIndex = -1;
    const int n = profiles.size();
    const bool removedActive = activeProfileId == removedId;
    // The profile that moved into the gap becomes active, or the new last one if the tail was
    // removed. Of three profiles, deleting index 1 leaves n = 2 and picks 1; deleting index 2 also
    // picks 1. The editor follows the same rule below.
    if (removedActive)
        activeProfileId = n > 0 ? profiles[std::min(i, n - 1)].id : QString();
    saveState();
    rebuildProfileCards();
    relayoutProfileList();
    syncActiveSelection();
    if (n > 0) {
        setEditedIndex(std::min(i, n - 1));
    } else {
        editedIndex = -1;
        frame->deleteButton->hide();
    }
    updateEmptyState();
    // A kept slice result was made with the removed profile's values; the save would otherwise write
    // it with the new active profile's parameters.
    if (removedActive)
        emit sliceRecalculationSuggested();
    emit toastRequested(tr("已删除切片配置。"));
}

void SlicePageWidget::onSaveClicked()
{
    commitEditorToProfile();
    const bool saved = saveState();
    // The titles are refreshed even when the save fails, since the committed values are in the
    // profiles either way.
    refreshCardTitles();
    if (saved)
        emit toastRequested(tr("切片参数已保存。"));
    else
        emit toastRequested(tr("切片参数未能保存：无法写入设置文件 %1。").arg(settingsFilePath()));
}

// Destroys the cards and makes new ones in profile order. The deletion is immediate, so this must
// not be called from a signal or event of a card itself. The new select buttons are unchecked;
// callers restore the choice with syncActiveSelection().
void SlicePageWidget::rebuildProfileCards()
{
    for (QAbstractButton *button : frame->selectGroup->buttons())
        frame->selectGroup->removeButton(button);
    while (QLayoutItem *item = frame->listLayout->takeAt(0)) {
        // takeAt() hands over the layout item but not its widget, so both are deleted. The
        // pointers in rows dangle from here until the clear() below.
        delete item->widget();
        delete item;
    }
    rows.clear();

    ListCardOptions options;
    options.withThumbnail = false;
    options.textSpacing = 6;
    options.eventFilter = this;
    // Card and title pass their events to eventFilter(), which opens the profile. The select
    // button is left out so that its click changes the active profile instead.
    options.filteredParts = CardFrame | CardTitle;
    for (const SliceProfile &p : qAsConst(profiles)) {
        ListCard card = frame->addListCard(options);
        card.title->setText(profileCardTitle(p));
        card.selectButton->setToolTip(tr("切片选用"));
        connect(card.selectButton, &QPushButton::toggled, this,
                &SlicePageWidget::onActiveSliceProfileToggled);
        rows.append({card.card, card.title, card.selectButton, p.id});
    }
    frame->setListContentHeightForCount(rows.size());
    updateCardSelection();
    frame->deleteButton->setVisible(editedProfileIndex() >= 0);
    updateEmptyState();
}

// Brings the select buttons in line with activeProfileId and falls back to the first row if the id
// matches none. Signals are blocked meanwhile, because a toggled signal would run the user's path,
// with its commit, save and recalculation. The icons therefore have to be refreshed by hand at the
// end.
void SlicePageWidget::syncActiveSelection()
{
    for (const SliceCardRow &row : qAsConst(rows))
        row.selectButton->blockSignals(true);
    int target = -1;
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].profileId == activeProfileId) {
            target = i;
            break;
        }
    }
    if (target < 0 && !rows.isEmpty())
        target = 0;
    if (target >= 0)
        rows[target].selectButton->setChecked(true);
    for (const SliceCardRow &row : qAsConst(rows))
        row.selectButton->blockSignals(false);
    // The id is read back from the checked button, so after a fallback it names the first profile,
    // and with no rows it ends up empty.
    activeProfileId.clear();
    for (const SliceCardRow &row : qAsConst(rows)) {
        if (row.selectButton->isChecked()) {
            activeProfileId = row.profileId;
            break;
        }
    }
    refreshSelectIcons();
}

void SlicePageWidget::updateCardSelection()
{
    // The highlight shows the edited profile, not the active one; an editedIndex of -1 clears it
    // from the cards.
    for (int i = 0; i < rows.size(); ++i)
        setCardHighlight(rows[i].card, i == editedIndex);
}

void SlicePageWidget::updateEmptyState()
{
    frame->showEditor(!profiles.isEmpty());
}

void SlicePageWidget::refreshSelectIcons()
{
    for (const SliceCardRow &row : qAsConst(rows))
        refreshSelectIcon(row.selectButton);
}

void SlicePageWidget::refreshCardTitles()
{
    for (int i = 0; i < rows.size() && i < profiles.size(); ++i)
        rows[i].title->setText(profileCardTitle(profiles[i]));
}

void SlicePageWidget::layoutEditorGroups()
{
    frame->fitEditorCards();
}

void SlicePageWidget::relayoutProfileList()
{
    frame->relayoutList();
}

void SlicePageWidget::centerAddPanel()
{
    if (!overlay.cover || !overlay.panel)
        return;
    QWidget *panel = overlay.panel;
    panel->adjustSize();
    // The panel keeps 16 pixels free on each side, but its minimum size wins. With a minimum of
    // 440 and a wanted width of 500, a cover 460 wide allows 428, so the width becomes 440 and x,
    // which would be 10, becomes 16.
    const int w = std::max(panel->minimumWidth(), std::min(overlay.cover->width() - 32, panel->width()));
    const int h = std::max(panel->minimumHeight(), std::min(overlay.cover->height() - 32, panel->height()));
    panel->resize(w, h);
    panel->move(std::max(16, (overlay.cover->width() - w) / 2),
                std::max(16, (overlay.cover->height() - h) / 2));
}

int SlicePageWidget::cardRowOf(QObject *watched) const
{
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].card == watched || rows[i].title == watched)
            return i;
    }
    return -1;
}

bool SlicePageWidget::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true consumes the press, so closing the overlay this way does nothing else on the
    // page.
    if (isLeftPressOutsidePanel(watched, event, overlay)) {
        hideAddSliceOverlay();
        return true;
    }
    // Cards react to the release of the left button. The row number doubles as the profile index,
    // and objects that are neither a card nor a title give -1 and go to the base class.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        const int row = cardRowOf(watched);
        if (row >= 0) {
            setEditedIndex(row);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SlicePageWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutEditorGroups();
    relayoutProfileList();
    // A hidden cover can be left at its old size because onAddSliceProfileClicked() sets the
    // geometry again before showing it.
    if (overlay.cover && overlay.cover->isVisible()) {
        overlay.cover->setGeometry(rect());
        centerAddPanel();
    }
}

void SlicePageWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    frame->handleShow();
}

void SlicePageWidget::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QWidget::changeEvent(event);
}

// Sets the texts anew from their source strings. Besides language changes it runs at the end of
// the constructor and after the overlay is built, hence the test for the cover. The sheets are
// applied again at the end because their font list depends on the language.
void SlicePageWidget::retranslateUi()
{
    frame->titleLabel->setText(tr("切片参数"));
    for (int g = 0; g < 5; ++g)
        groups[g].title->setText(tr(kGroups[g].title));
    for (const EditorRowDef &def : kRows) {
        const EditorRow &row = editorRows[def.field];
        row.label->setText(tr(def.label));
        row.unit->setText(tr(def.unit));
    }
    editorRows[InfillGap].label->setToolTip(tr(kGapTooltip));
    editorRows[InfillGap].spin->setToolTip(tr(kGapTooltip));
    frame->saveButton->setText(tr("保存"));
    frame->addButton->setText(tr("添加切片配置"));
    frame->deleteButton->setText(tr("删除切片配置"));
    frame->emptyHint->setText(tr("请添加切片配置"));
    for (const SliceCardRow &row : qAsConst(rows))
        row.selectButton->setToolTip(tr("切片选用"));
    if (overlay.cover) {
        overlay.title->setText(tr("添加切片配置"));
        overlay.closeButton->setText(tr("×"));
        nameForm.title->setText(tr("设置自定义名称"));
        nameForm.hint->clear();
        nameForm.inputLabel->setText(tr("自定义名称"));
        nameForm.okButton->setText(tr("确定"));
        nameForm.cancelButton->setText(tr("取消"));
    }
    refreshCardTitles();
    applyPageStyleSheet();
    applyAddOverlayStyleSheet();
}

void SlicePageWidget::applyPageStyleSheet()
{
    applyPageSheet(this, PageKind::Slice);
}

void SlicePageWidget::applyAddOverlayStyleSheet()
{
    // There is no panel yet when the constructor gets here through retranslateUi().
    if (overlay.panel)
        applyAddOverlaySheet(overlay.panel, PageKind::Slice);
}
