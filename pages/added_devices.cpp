/*
 * Keeps the added devices in QSettings: a JSON list of the entries, a JSON object for the selected
 * one, and a group of profile values for each device id. Reading repairs or drops list entries
 * against the machine catalog, and the stored selection is then matched against the entries to
 * find its index. The device id links an entry to its settings group, so it has to be unique and
 * free of separators. Where a function exists in two forms, the shorter one loads the catalog and
 * passes it to the other, so callers handling several devices can load it once.
 */
#include "added_devices.h"

#include "scene/catalogs.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>
#include <QSettings>
#include <QUuid>

namespace {

const char kActiveInstanceKey[] = "devices/active_instance_id";

// Pick id of list entries and selections that carry none.
constexpr int kMissingPickId = -999;

// These are the pick ids for which builtinTemplateImage has a picture; a new built-in model has to
// be added in both places.
bool hasBuiltinPickId(int pickId)
{
    return (pickId >= 0 && pickId <= 3) || pickId == 20;
}

// The id becomes one segment of the settings path. With an id "a/b" the values would land inside
// the group of device "a", which is why isUsableDeviceId refuses separators.
QString instanceGroup(const QString &deviceId)
{
    return QStringLiteral("devices/instance/") + deviceId;
}

// Read doc only after a true result: empty text leaves it as it was, and a parse error replaces it
// with what fromJson returned.
bool parseDocument(const QString &text, QJsonDocument *doc)
{
    if (text.isEmpty())
        return false;
    QJsonParseError error;
    *doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    return error.error == QJsonParseError::NoError;
}

// The six profile leaves of a device, clamped as a template's values are: sizes by
// templateFormingSize, unknown origins as 0, an empty format as "SLC".
void writeProfile(QSettings &settings, const QString &deviceId, const DeviceProfile &profile)
{
    settings.setValue(instanceKeyFormingSizeX(deviceId), templateFormingSize(profile.formingX));
    settings.setValue(instanceKeyFormingSizeY(deviceId), templateFormingSize(profile.formingY));
    settings.setValue(instanceKeyFormingSizeZ(deviceId), templateFormingSize(profile.formingZ));
    settings.setValue(instanceKeyPlatformOrigin(deviceId), sanitizedPlatformOrigin(profile.platformOrigin));
    settings.setValue(instanceKeyDeviceIp(deviceId), profile.deviceIp);
    settings.setValue(instanceKeyOutputFormat(deviceId), trimmedOrSlc(profile.outputFormat));
}

QString compact(const QJsonDocument &doc)
{
    return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

} // namespace

QString addedListKey()
{
    return QStringLiteral("devices/added_list_json");
}

QString addedSelectionKey()
{
    return QStringLiteral("devices/added_select_btn_json");
}

QString newDeviceId()
{
    // The braces are left out because the id serves as a settings group name; hex digits and
    // hyphens pass isUsableDeviceId.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// An empty id must fail as well: instanceGroup would then name the parent group that holds all
// devices.
bool isUsableDeviceId(const QString &deviceId)
{
    return !deviceId.isEmpty() && !deviceId.contains(QLatin1Char('/')) &&
           !deviceId.contains(QLatin1Char('\\'));
}

QVector<StoredDeviceEntry> readStoredDeviceList(const QString &text)
{
    MachineCatalog catalog;
    loadMachineCatalog(&catalog);
    return readStoredDeviceList(text, catalog);
}

QVector<StoredDeviceEntry> readStoredDeviceList(const QString &text, const MachineCatalog &catalog)
{
    QVector<StoredDeviceEntry> result;
    QJsonDocument doc;
    // Unreadable text and an empty list give the same empty result, so the caller cannot tell them
    // apart here.
    if (!parseDocument(text, &doc) || !doc.isArray())
        return result;

    QSet<QString> seenIds;
    for (const QJsonValue &value : doc.array()) {
        if (!value.isObject())
            continue;
        const QJsonObject object = value.toObject();
        StoredDeviceEntry entry;
        // toInt falls back to kMissingPickId when the value is absent, is not a number or has a
        // fraction, so 2.5 and the string "2" both count as missing.
        entry.pickId = object.value(QLatin1String("pickId")).toInt(kMissingPickId);
        entry.templateId = object.value(QLatin1String("templateId")).toString().trimmed();
        // An entry stored without a template id gets the one that belongs to its pick id; if that
        // is empty too, the entry is dropped below.
        if (entry.templateId.isEmpty())
            entry.templateId = machineTemplateIdForPickId(entry.pickId);
        entry.suffix = object.value(QLatin1String("suffix")).toString().trimmed();
        if (entry.suffix.isEmpty() || entry.templateId.isEmpty())
            continue;

        // A user template the catalog no longer holds survives only on a built-in picture.
        const MachineTemplate *tpl = catalog.findTemplate(entry.templateId);
        // The picture only decides whether the entry stays and is not stored in it. A template
        // that is found but has no image also falls back to the picture of the pick id.
        QString image = tpl ? tpl->image : QString();
        if (image.isEmpty())
            image = builtinTemplateImage(entry.pickId);
        if (image.isEmpty())
            continue;

        entry.deviceId = object.value(QLatin1String("deviceId")).toString().trimmed();
        // The first entry with an id keeps it and a later duplicate gets a new one, since two
        // devices sharing an id would share one settings group. idMade marks an id that is not in
        // the text: until it is saved, each reading makes a different one.
        if (!isUsableDeviceId(entry.deviceId) || seenIds.contains(entry.deviceId)) {
            entry.deviceId = newDeviceId();
            entry.idMade = true;
        }
        seenIds.insert(entry.deviceId);
        result.append(entry);
    }
    return result;
}

QString addedListJson(const QVector<AddedDeviceEntry> &entries)
{
    QJsonArray array;
    for (const AddedDeviceEntry &entry : entries) {
        // Without a template id or a built-in pick id nothing would identify the model on the next
        // read. Skipped entries make the stored array shorter than entries, so positions in the
        // two can differ.
        if (entry.templateId.isEmpty() && !hasBuiltinPickId(entry.pickId))
            continue;
        QJsonObject object;
        object.insert(QStringLiteral("pickId"), entry.pickId);
        object.insert(QStringLiteral("suffix"), entry.suffix);
        if (!entry.templateId.isEmpty())
            object.insert(QStringLiteral("templateId"), entry.templateId);
        object.insert(QStringLiteral("deviceId"), entry.deviceId);
        array.append(object);
    }
    return compact(QJsonDocument(array));
}

QString selectionJson(const AddedDeviceEntry &entry)
{
    QJsonObject object;
    object.insert(QStringLiteral("pickId"), entry.pickId);
    object.insert(QStringLiteral("suffix"), entry.suffix);
    if (!entry.templateId.isEmpty())
        object.insert(QStringLiteral("templateId"), entry.templateId);
    // An empty id is left out, which findSelectedEntry treats the same as an empty string: it
    // moves on to the template id.
    if (!entry.deviceId.isEmpty())
        object.insert(QStringLiteral("deviceId"), entry.deviceId);
    return compact(QJsonDocument(object));
}

// Does not sync, so the list can go out together with other values the caller sets on the same
// object.
void writeAddedDeviceList(QSettings &settings, const QVector<AddedDeviceEntry> &entries)
{
    settings.setValue(addedListKey(), addedListJson(entries));
}

void saveAddedDeviceDocuments(const QVector<AddedDeviceEntry> &entries, int checkedIndex)
{
    QSettings settings;
    writeAddedDeviceList(settings, entries);
    // checkedIndex counts in entries. Any index out of range, such as -1, removes the stored
    // selection, so that no earlier one outlives the new list.
    if (checkedIndex >= 0 && checkedIndex < entries.size())
        settings.setValue(addedSelectionKey(), selectionJson(entries.at(checkedIndex)));
    else
        settings.remove(addedSelectionKey());
    settings.sync();
}

// The two outputs differ: false means there was no readable selection, while true with index -1
// means a selection was read but no entry matches it.
bool findSelectedEntry(const QVector<AddedDeviceEntry> &entries, const QString &selectionText, int *index)
{
    *index = -1;
    QJsonDocument doc;
    if (!parseDocument(selectionText, &doc) || !doc.isObject())
        return false;
    const QJsonObject object = doc.object();
    const int pickId = object.value(QLatin1String("pickId")).toInt(kMissingPickId);
    const QString suffix = object.value(QLatin1String("suffix")).toString();
    const QString templateId = object.value(QLatin1String("templateId")).toString().trimmed();
    const QString deviceId = object.value(QLatin1String("deviceId")).toString().trimmed();

    // Older selections carry no device id, the oldest no template id either: each lookup falls
    // back to the next weaker one.
    if (!deviceId.isEmpty()) {
        // The id alone decides here, so a device whose suffix or template has changed since the
        // selection was stored is still found.
        for (int i = 0; i < entries.size(); ++i) {
            if (entries.at(i).deviceId == deviceId) {
                *index = i;
                return true;
            }
        }
    }
    if (!templateId.isEmpty()) {
        for (int i = 0; i < entries.size(); ++i) {
            if (entries.at(i).templateId == templateId && entries.at(i).suffix == suffix) {
                *index = i;
                return true;
            }
        }
    }
    // The weakest match: several entries may share a pick id and suffix, and the first one wins. A
    // selection without a pick id compares as kMissingPickId, so it can only meet entries that
    // lack one too.
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).pickId == pickId && entries.at(i).suffix == suffix) {
            *index = i;
            return true;
        }
    }
    return true;
}

void initInstanceFromTemplate(const QString &deviceId, const QString &templateId)
{
    // Checked before the catalog is loaded, to spare that work; the overload repeats the test for
    // callers that come to it directly.
    if (deviceId.isEmpty() || templateId.trimmed().isEmpty())
        return;
    MachineCatalog catalog;
    loadMachineCatalog(&catalog);
    QSettings settings;
    initInstanceFromTemplate(settings, catalog, deviceId, templateId);
    settings.sync();
}

void initInstanceFromTemplate(QSettings &settings, const MachineCatalog &catalog, const QString &deviceId,
                              const QString &templateId)
{
    if (deviceId.isEmpty() || templateId.trimmed().isEmpty())
        return;
    DeviceProfile profile;
    // A template the catalog does not hold gets the built-in defaults of its pick id, and those of
    // pick id 0 when it has none. Only the profile values come from there; the template id stored
    // below is still the one passed in.
    if (!lookupMachineTemplate(catalog, templateId, &profile)) {
        const int pickId = pickIdForMachineTemplateId(templateId);
        templateDefaults(pickId < 0 ? 0 : pickId, &profile);
    }
    writeProfile(settings, deviceId, profile);
    const QString trimmed = templateId.trimmed();
    settings.setValue(instanceKeyTemplateId(deviceId), trimmed);
    const int pickId = pickIdForMachineTemplateId(templateId);
    // A negative result means the template has no pick id, and none is written. writeInstanceIds
    // differs: it stores the pick id it is given, whatever its value.
    if (pickId >= 0)
        settings.setValue(instanceKeyPickId(deviceId), pickId);
}

void writeInstanceIds(QSettings &settings, const QString &deviceId, int pickId, const QString &templateId)
{
    if (deviceId.isEmpty())
        return;
    settings.setValue(instanceKeyPickId(deviceId), pickId);
    const QString trimmed = templateId.trimmed();
    // Removing the key, rather than skipping the write, keeps the template id of an earlier
    // assignment from staying beside the new pick id.
    if (trimmed.isEmpty())
        settings.remove(instanceKeyTemplateId(deviceId));
    else
        settings.setValue(instanceKeyTemplateId(deviceId), trimmed);
}

void setActiveInstanceId(const QString &id)
{
    QSettings settings;
    const QString trimmed = id.trimmed();
    // A blank id clears the active device, so the key is either absent or holds a non-blank id.
    if (trimmed.isEmpty())
        settings.remove(QLatin1String(kActiveInstanceKey));
    else
        settings.setValue(QLatin1String(kActiveInstanceKey), trimmed);
    settings.sync();
}

void removeInstanceSettings(const QString &deviceId)
{
    // An id holding a separator would remove a parent or foreign group instead of the device's.
    if (!isUsableDeviceId(deviceId))
        return;
    QSettings settings;
    // Removing a group key takes every value below it, so the profile, the pick id and the
    // template id go in one call.
    settings.remove(instanceGroup(deviceId));
    settings.sync();
}

QString deviceDisplayName(const QString &templateId, int pickId, const QString &suffix)
{
    Q_UNUSED(pickId)
    MachineCatalog catalog;
    loadMachineCatalog(&catalog);
    return deviceDisplayName(catalog, templateId, suffix);
}

QString deviceDisplayName(const MachineCatalog &catalog, const QString &templateId, const QString &suffix)
{
    const QString s = suffix.trimmed();
    const QString model = templateDisplayName(catalog, templateId.trimmed());
    // Model "Demo" with suffix "02" shows as "Demo-02"; a template the catalog does not know
    // leaves just "02".
    return model.isEmpty() ? s : model + QLatin1Char('-') + s;
}

QString templateDisplayName(const QString &templateId)
{
    MachineCatalog catalog;
    loadMachineCatalog(&catalog);
    return templateDisplayName(catalog, templateId);
}

QString templateDisplayName(const MachineCatalog &catalog, const QString &templateId)
{
    const MachineTemplate *tpl = catalog.findTemplate(templateId);
    if (!tpl)
        return QString();
    const int pickId = pickIdForMachineTemplateId(templateId);
    // Only built-in models can be renamed through the settings; a user template shows the name it
    // has in the catalog.
    if (hasBuiltinPickId(pickId))
        return displayNameOverride(pickId, tpl->name);
    return tpl->name;
}

QString displayNameOverride(int n, const QString &fallback)
{
    // Read from the settings at each call, so a changed name shows without a restart. For n = 2
    // the key is "devices/display/model_2", and a blank value counts as not set.
    const QString text =
        QSettings().value(QStringLiteral("devices/display/model_%1").arg(n)).toString().trimmed();
    return text.isEmpty() ? fallback : text;
}

QString templateVendorName(const QString &templateId, int pickId)
{
    MachineCatalog catalog;
    loadMachineCatalog(&catalog);
    return templateVendorName(catalog, templateId, pickId);
}

QString templateVendorName(const MachineCatalog &catalog, const QString &templateId, int pickId)
{
    QString t = templateId.trimmed();
    if (t.isEmpty())
        t = machineTemplateIdForPickId(pickId);
    if (const MachineTemplate *tpl = catalog.findTemplate(t)) {
        for (const MachineVendor &vendor : catalog.vendors) {
            if (vendor.id == tpl->vendorId) {
                if (!vendor.name.isEmpty())
                    return vendor.name;
                // The template's vendor is found but has no name, so the search ends and the
                // general name below is used, as for an unknown template.
                break;
            }
        }
    }
    // The context is spelled out because this is a free function; it must match the one the
    // translation files use for this text.
    return QCoreApplication::translate("DevicePageWidget", "其它");
}

QString templateImage(const QString &templateId)
{
    MachineCatalog catalog;
    loadMachineCatalog(&catalog);
    return templateImage(catalog, templateId);
}

QString templateImage(const MachineCatalog &catalog, const QString &templateId)
{
    const MachineTemplate *tpl = catalog.findTemplate(templateId);
    return tpl ? tpl->image : QString();
}

QString builtinTemplateImage(int pickId)
{
    // The empty default matters to readStoredDeviceList: an entry with neither a catalog image nor
    // a picture here is dropped.
    switch (pickId) {
    case 0:
        return QStringLiteral(":/device/M-240.png");
    case 1:
        return QStringLiteral(":/device/T-300-LX.png");
    case 2:
        return QStringLiteral(":/device/ARCLINE-MINI.png");
    case 3:
        return QStringLiteral(":/device/ARCLINE-KIT.png");
    case 20:
        return QStringLiteral(":/device/custom-machine.png");
    default:
        return QString();
    }
}

QString shownNameHead(const QString &name)
{
    constexpr int kMaxShownChars = 256;
    if (name.size() <= kMaxShownChars)
        return name;
    int n = kMaxShownChars;
    // The limit counts UTF-16 units, and a character outside the basic plane takes two. If unit
    // 256 is the first half of such a pair, the cut moves back to 255, so no lone surrogate stands
    // before the ellipsis.
    if (name.at(n - 1).isHighSurrogate())
        --n;
    return name.left(n) + QChar(0x2026);
}
