// The device list: cards, the checked (active) device, start-up load and deletion.
#include "device_page.h"

#include "scene/catalogs.h"
#include "scene/device_settings.h"
#include "pages/label_image.h"
#include "pages/select_icons.h"
#include "pages/stored_documents.h"

#include <QButtonGroup>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>

void DevicePageWidget::addDeviceCard(const QString &templateId, int pickId, const QString &suffix, bool save,
                                     const QString &deviceId, bool activate)
{
    if (!frame->listContent || !frame->listLayout)
        return;
    const int n = entries.size();
    QString t = templateId.trimmed();
    if (t.isEmpty())
        t = machineTemplateIdForPickId(pickId);
    int p = pickIdForMachineTemplateId(t);
    if (p < 0)
        p = pickId;

    MachineCatalog catalog;
    loadMachineCatalog(&catalog);
    AddedDeviceEntry entry = makeDeviceCard(catalog, t, p, suffix);
    entry.suffix = suffix;
    entry.pickId = p;
    entry.templateId = t;
    if (!deviceId.isEmpty()) {
        entry.deviceId = deviceId;
        QSettings settings;
        writeInstanceIds(settings, deviceId, p, t);
        settings.sync();
    } else {
        entry.deviceId = newDeviceId();
        initInstanceFromTemplate(entry.deviceId, t);
    }
    entries.append(entry);

    if (activate) {
        setSelectButtonsChecked(n);
        refreshSelectIcons();
        setActiveInstanceId(entry.deviceId);
        loadDeviceIntoEditor(entry.deviceId);
        emit formingSizeSaved();
    }

    highlightCard(n);
    relayoutDeviceList();
    if (n == 0) {
        scrollListToTop();
        QTimer::singleShot(0, this, [this] {
            relayoutDeviceList();
            scrollListToTop();
        });
    }
    frame->listContent->updateGeometry();
    if (save)
        saveAddedDevices();
    updateParamsStackPage();
}

AddedDeviceEntry DevicePageWidget::makeDeviceCard(const MachineCatalog &catalog, const QString &templateId,
                                                  int pickId, const QString &suffix)
{
    ListCardOptions options;
    options.withThumbnail = true;
    options.textSpacing = 10;
    options.eventFilter = this;
    options.filteredParts = CardFrame | CardThumb | CardThumbImage | CardTitle | CardSubtitle;
    const ListCard card = frame->addListCard(options);

    AddedDeviceEntry entry;
    entry.card = card.card;
    entry.thumbFrame = card.thumbFrame;
    entry.thumbImage = card.thumbImage;
    entry.titleLabel = card.title;
    entry.subtitleLabel = card.subtitle;
    entry.selectButton = card.selectButton;
    entry.titleLabel->setText(shownNameHead(deviceDisplayName(catalog, templateId, suffix)));
    entry.subtitleLabel->setText(shownNameHead(templateVendorName(catalog, templateId, pickId)));
    QString image = templateImage(catalog, templateId);
    if (image.isEmpty())
        image = builtinTemplateImage(pickId);
    if (!image.isEmpty())
        setLabelImage(entry.thumbImage, image);
    entry.selectButton->setToolTip(tr("选择"));
    connect(entry.selectButton, &QPushButton::toggled, this, &DevicePageWidget::onAddedDeviceSelectToggled);
    return entry;
}

void DevicePageWidget::unwatchCard(const AddedDeviceEntry &entry)
{
    for (QObject *part : {static_cast<QObject *>(entry.card), static_cast<QObject *>(entry.thumbFrame),
                          static_cast<QObject *>(entry.thumbImage), static_cast<QObject *>(entry.titleLabel),
                          static_cast<QObject *>(entry.subtitleLabel)}) {
        if (part)
            part->removeEventFilter(this);
    }
}

// Checks the button at index and unchecks the others; -1 unchecks them all. The icons are not
// touched, so callers follow with refreshSelectIcons.
void DevicePageWidget::setSelectButtonsChecked(int index)
{
    // Restoring or moving the check is not a user's choice: the toggled handler would save the
    // editor into a device and rewrite the list while it is being rebuilt.
    for (AddedDeviceEntry &entry : entries) {
        if (entry.selectButton)
            entry.selectButton->blockSignals(true);
    }
    // The group is exclusive: unchecking its checked button needs the exclusivity off a moment.
    frame->selectGroup->setExclusive(false);
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].selectButton)
            entries[i].selectButton->setChecked(i == index);
    }
    frame->selectGroup->setExclusive(true);
    for (AddedDeviceEntry &entry : entries) {
        if (entry.selectButton)
            entry.selectButton->blockSignals(false);
    }
}

void DevicePageWidget::scrollListToTop()
{
    frame->listScroll->verticalScrollBar()->setValue(0);
}

int DevicePageWidget::checkedDeviceIndex() const
{
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].selectButton && entries[i].selectButton->isChecked())
            return i;
    }
    return -1;
}

QStringList DevicePageWidget::deviceDisplayNames() const
{
    MachineCatalog catalog;
    loadMachineCatalog(&catalog);
    QStringList names;
    for (const AddedDeviceEntry &entry : entries)
        names << deviceDisplayName(catalog, entry.templateId, entry.suffix);
    return names;
}

// Checking an unchecked button leaves the rest to the toggled handler. A button that is already
// checked would send no signal, so the highlight and the active id are brought up to date
// directly.
bool DevicePageWidget::selectDevice(int index)
{
    if (index < 0 || index >= entries.size())
        return false;
    QPushButton *button = entries[index].selectButton;
    if (!button || button->isChecked()) {
        highlightCard(index);
        syncActiveFromChecked(true, false);
    } else {
        button->setChecked(true);
    }
    return true;
}

void DevicePageWidget::loadAddedDevices()
{
    // An unreadable list is read as empty, and the next change of the list would overwrite it.
    const QString copyKey = keepUnreadableDocument(addedListKey(), DocumentKind::Array);
    if (!copyKey.isEmpty()) {
        const QString text = tr("存储的设备列表无法读取，其原文已另存为设置项 %1（设置文件 %2）。")
                                 .arg(copyKey, settingsFilePath());
        // Told once the window listens: the page is still being built.
        QTimer::singleShot(0, this, [this, text] { emit toastRequested(text); });
    }
    // The whole list is built with one catalog, written through one settings object synced once,
    // and laid out once: per card, each sync rewrites the whole settings file and each relayout
    // measures every card, which made the start-up grow with the square of the list.
    MachineCatalog catalog;
    loadMachineCatalog(&catalog);
    // Held open for the whole load: while one settings object lives, the ones the card titles'
    // lookups make share its parsed file; with none open, a large file is parsed anew for each.
    QSettings settings;
    const QVector<StoredDeviceEntry> stored =
        readStoredDeviceList(settings.value(addedListKey()).toString(), catalog);
    if (stored.isEmpty() || !frame->listContent || !frame->listLayout)
        return;
    const int first = entries.size();
    entries.reserve(first + stored.size());
    for (const StoredDeviceEntry &s : stored) {
        int p = pickIdForMachineTemplateId(s.templateId);
        if (p < 0)
            p = s.pickId;
        AddedDeviceEntry entry = makeDeviceCard(catalog, s.templateId, p, s.suffix);
        entry.suffix = s.suffix;
        entry.pickId = p;
        entry.templateId = s.templateId;
        entry.deviceId = s.deviceId;
        entries.append(entry);
    }

    // The writes wait until every card is made: a settings object made while another one holds
    // unsynced changes (as the card titles' lookups make them) writes the whole file out.
    bool anyMade = false;
    for (int i = 0; i < stored.size(); ++i) {
        const AddedDeviceEntry &entry = entries.at(first + i);
        writeInstanceIds(settings, entry.deviceId, entry.pickId, entry.templateId);
        if (stored.at(i).idMade) {
            initInstanceFromTemplate(settings, catalog, entry.deviceId, entry.templateId);
            anyMade = true;
        }
    }
    // The repair writes the list alone. Nothing is checked yet: writing the selection too would
    // remove it before restoreCheckedDevice reads it, and the user's device would be lost.
    if (anyMade)
        writeAddedDeviceList(settings, entries);
    settings.sync();

    relayoutDeviceList();
    scrollListToTop();
    QTimer::singleShot(0, this, [this] {
        relayoutDeviceList();
        scrollListToTop();
    });
    frame->listContent->updateGeometry();
    updateParamsStackPage();
}

// Restores the check, the icons and the highlight, but neither sets the active id nor loads the
// editor.
void DevicePageWidget::restoreCheckedDevice()
{
    int index = -1;
    if (!findSelectedEntry(entries, QSettings().value(addedSelectionKey()).toString(), &index)) {
        refreshSelectIcons();
        clearCardSelection();
        return;
    }
    setSelectButtonsChecked(index);
    refreshSelectIcons();
    if (index >= 0)
        highlightCard(index);
    else
        clearCardSelection();
}

// An active id that matches no listed device is replaced by the checked device's id, or cleared if
// none is checked. An empty id is left alone, even when a device is checked.
void DevicePageWidget::validateActiveInstance()
{
    const QString active = activeInstanceId();
    if (active.isEmpty())
        return;
    for (const AddedDeviceEntry &entry : entries) {
        if (entry.deviceId == active)
            return;
    }
    const int checked = checkedDeviceIndex();
    setActiveInstanceId(checked >= 0 ? entries[checked].deviceId : QString());
}

void DevicePageWidget::syncActiveFromChecked(bool saveEditor, bool loadEditor)
{
    if (saveEditor && !editorDeviceId.isEmpty())
        saveEditorToInstance(editorDeviceId, true);
    const int checked = checkedDeviceIndex();
    const QString id = checked >= 0 ? entries[checked].deviceId : QString();
    setActiveInstanceId(id);
    if (loadEditor)
        loadDeviceIntoEditor(id);
    emit formingSizeSaved();
}

void DevicePageWidget::saveAddedDevices()
{
    saveAddedDeviceDocuments(entries, checkedDeviceIndex());
}

void DevicePageWidget::onAddedDeviceSelectToggled(bool checked)
{
    auto *button = qobject_cast<QPushButton *>(sender());
    if (!button)
        return;
    button->setIcon(checked ? checkedSelectIcon() : uncheckedSelectIcon());
    if (checked) {
        for (int i = 0; i < entries.size(); ++i) {
            if (entries[i].selectButton == button)
                highlightCard(i);
        }
        if (!editorDeviceId.isEmpty())
            saveEditorToInstance(editorDeviceId, true);
        const int index = checkedDeviceIndex();
        setActiveInstanceId(index >= 0 ? entries[index].deviceId : QString());
        emit formingSizeSaved();
    }
    saveAddedDevices();
}

void DevicePageWidget::onDeleteAddedDeviceClicked()
{
    if (highlightedIndex < 0 || highlightedIndex >= entries.size())
        return;
    const AddedDeviceEntry &entry = entries[highlightedIndex];
    // Taken before the removal, after which the reference no longer points to this entry.
    const QString name = deviceDisplayName(entry.templateId, entry.pickId, entry.suffix);
    removeAddedDevice(highlightedIndex);
    emit toastRequested(tr("已删除设备：%1").arg(name));
}

void DevicePageWidget::removeAddedDevice(int index)
{
    if (index < 0 || index >= entries.size())
        return;
    // Taken out by value, so the helpers called below see the list without the device while its
    // widgets and id stay at hand.
    const AddedDeviceEntry entry = entries.takeAt(index);
    const bool wasChecked = entry.selectButton && entry.selectButton->isChecked();

    removeInstanceSettings(entry.deviceId);
    if (activeInstanceId() == entry.deviceId)
        setActiveInstanceId(QString());

    if (entry.selectButton)
        frame->selectGroup->removeButton(entry.selectButton);
    frame->listLayout->removeWidget(entry.card);
    // Stops the page from getting events of the card's parts while they are destroyed.
    unwatchCard(entry);
    delete entry.card;

    if (!entries.isEmpty()) {
        // The neighbour that takes over: deleting index 0 of 3 leaves d at 0, the former second
        // device, and deleting index 2 gives min(2, 1) = 1, the new last one.
        const int d = std::min(index, int(entries.size()) - 1);
        // The list is saved once the neighbour carries the check: saved before, the selection
        // document would be removed and the next start would find no checked device.
        if (wasChecked)
            setSelectButtonsChecked(d);
        saveAddedDevices();
        refreshSelectIcons();
        validateActiveInstance();
        // The editor still holds the deleted device if that was the one shown, and saving it would
        // write its settings back. So it is not saved, just loaded with the checked device.
        syncActiveFromChecked(false, true);
        highlightCard(d);
        relayoutDeviceList();
        frame->listContent->updateGeometry();
        return;
    }

    saveAddedDevices();
    highlightedIndex = -1;
    setActiveInstanceId(QString());
    // With the list already empty, an empty id shows the custom machine's values and clears
    // editorDeviceId.
    loadDeviceIntoEditor(QString());
    updateParamsStackPage();
    emit formingSizeSaved();
    frame->deleteButton->hide();
    scrollListToTop();
    relayoutDeviceList();
    frame->listContent->updateGeometry();
    QTimer::singleShot(0, this, [this] {
        relayoutDeviceList();
        scrollListToTop();
    });
}

// Maps a filtered widget back to its device. Indexes shift when a device is removed, so the lookup
// is made afresh instead of keeping an index with the card.
int DevicePageWidget::entryIndexOfWidget(QObject *watched) const
{
    for (int i = 0; i < entries.size(); ++i) {
        const AddedDeviceEntry &e = entries[i];
        if (watched == e.card || watched == e.thumbFrame || watched == e.thumbImage ||
            watched == e.titleLabel || watched == e.subtitleLabel)
            return i;
    }
    return -1;
}
