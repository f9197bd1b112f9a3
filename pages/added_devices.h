#pragma once

#include "scene/device_settings.h"

#include <QString>
#include <QVector>

class QFrame;
class QLabel;
class QPushButton;
class QSettings;
struct MachineCatalog;

// One device in the device page's list: its card widgets and what identifies it. The widgets are
// children of the card; deleting the card deletes them.
struct AddedDeviceEntry
{
    QFrame *card = nullptr;
    QFrame *thumbFrame = nullptr;
    QLabel *thumbImage = nullptr;
    QLabel *titleLabel = nullptr;
    QLabel *subtitleLabel = nullptr;
    QPushButton *selectButton = nullptr;
    QString suffix;     // custom name, trimmed, never empty
    int pickId = 0;     // built-in number; for a user template the number the entry was made with
    QString templateId; // trimmed, never empty once the entry exists
    QString deviceId;   // UUID without braces
};

// A list entry as the start-up load found it in "devices/added_list_json", already checked:
// suffix and template id are never empty and the template has a picture. idMade is set when the
// stored id was missing or unusable and deviceId is a new one, whose settings group the caller
// still has to write from the template.
struct StoredDeviceEntry
{
    int pickId = 0; // as stored, -999 when missing
    QString suffix;
    QString templateId;
    QString deviceId;
    bool idMade = false;
};

// Settings keys of the device list, shared by the page and its tests.
QString addedListKey();
QString addedSelectionKey();

// A new device id: a UUID without braces.
QString newDeviceId();

// An id is used to build settings keys, where "/" and "\" separate groups: such an id would
// reach into other groups ("/" alone names every device's group at once).
bool isUsableDeviceId(const QString &deviceId);

// The stored list in order, without the elements the load skips. An id that is missing, that
// holds a group separator or that repeats an earlier entry's id is replaced by a new one, so that
// no two devices share a settings group.
QVector<StoredDeviceEntry> readStoredDeviceList(const QString &text);
QVector<StoredDeviceEntry> readStoredDeviceList(const QString &text, const MachineCatalog &catalog);

// Compact JSON of the list, and of the selection (the entry at checkedIndex). The list skips
// entries that have neither a template id nor a built-in pick id.
QString addedListJson(const QVector<AddedDeviceEntry> &entries);
QString selectionJson(const AddedDeviceEntry &entry);

// Writes both documents (the selection is removed when checkedIndex is out of range) and syncs.
void saveAddedDeviceDocuments(const QVector<AddedDeviceEntry> &entries, int checkedIndex);
// Writes the list alone, without syncing: the start-up repair, which must leave the stored
// selection for the lookup that follows it.
void writeAddedDeviceList(QSettings &settings, const QVector<AddedDeviceEntry> &entries);

// Index of the entry the stored selection names, -1 when none matches. False, with -1, when the
// text is empty, no valid JSON or no object.
bool findSelectedEntry(const QVector<AddedDeviceEntry> &entries, const QString &selectionText, int *index);

// A new device's settings group from its template (catalog first, then the built-in row).
void initInstanceFromTemplate(const QString &deviceId, const QString &templateId);
void setActiveInstanceId(const QString &id);

// The start-up load's forms of the writes above: one catalog and one settings object serve the
// whole list, and the caller syncs once at the end. A device list of n entries would otherwise
// rewrite the settings file about 2n times and rebuild the catalog 3n times.
void initInstanceFromTemplate(QSettings &settings, const MachineCatalog &catalog, const QString &deviceId,
                              const QString &templateId);
void writeInstanceIds(QSettings &settings, const QString &deviceId, int pickId, const QString &templateId);
void removeInstanceSettings(const QString &deviceId);

// Display names. Vendor and template names are shown as the catalog holds them; only the
// fallback vendor text is translated (context "DevicePageWidget").
QString deviceDisplayName(const QString &templateId, int pickId, const QString &suffix);
QString deviceDisplayName(const MachineCatalog &catalog, const QString &templateId, const QString &suffix);
QString templateDisplayName(const QString &templateId);
QString templateDisplayName(const MachineCatalog &catalog, const QString &templateId);

// What a card or a combo shows of a name: the name itself, or its first 256 characters and "…".
// A name of megabytes would be shaped and measured in full at every layout pass (seconds each);
// the entry keeps the whole name.
QString shownNameHead(const QString &name);
QString displayNameOverride(int n, const QString &fallback);
QString templateVendorName(const QString &templateId, int pickId);
QString templateVendorName(const MachineCatalog &catalog, const QString &templateId, int pickId);
QString templateImage(const QString &templateId);
QString templateImage(const MachineCatalog &catalog, const QString &templateId);
QString builtinTemplateImage(int pickId);
