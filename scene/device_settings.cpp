/*
 * Answers how large the active device's build volume is and where its origin lies, working from
 * values kept in QSettings. With an active id, the device's own group is first filled by
 * ensureInstanceSettings and then read. Without one, the answer comes from the custom-machine
 * template while no device is listed, else from the legacy keys, else from row 0. Raw values may
 * pass through the middle steps; the two active... getters clean them just before returning.
 * QSettings is default-constructed throughout, so the application's organization and application
 * names must be set before the first call.
 */
#include "device_settings.h"

#include "catalogs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSettings>
#include <QVariant>

#include <algorithm>
#include <cmath>

// A const at namespace scope is private to its source file by default; these are visible elsewhere
// because the included header declares them extern first.
const char *const kLegacyFormingX = "devices/forming_size_x";
const char *const kLegacyFormingY = "devices/forming_size_y";
const char *const kLegacyFormingZ = "devices/forming_size_z";
const char *const kLegacyPlatformOrigin = "devices/platform_origin";
const char *const kLegacyDeviceIp = "devices/device_ip";
const char *const kLegacyOutputFormat = "devices/output_format";

// The range test relies on the enum codes being contiguous from 0 to 4: 4 stays 4, while 5 and -1
// both become 0.
int sanitizedPlatformOrigin(int code)
{
    return (code >= PlatformOriginBottomLeft && code <= PlatformOriginCenter) ? code
                                                                              : PlatformOriginBottomLeft;
}

// Only the ends are trimmed and the case is kept, so " slc " gives "slc" and a text of blanks
// gives "SLC".
QString trimmedOrSlc(const QString &format)
{
    const QString trimmed = format.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("SLC") : trimmed;
}

namespace {

const char kActiveInstanceKey[] = "devices/active_instance_id";
const char kAddedListKey[] = "devices/added_list_json";

constexpr double kDefaultFormingSize = 100.0;
constexpr double kMinFormingSize = 0.01;
constexpr int kCustomMachinePickId = 20;

// The leaf brings its own leading slash here, so id "a1" with "/pick_id" gives
// "devices/instance/a1/pick_id". In overrideKey the slash belongs to the prefix and the leaf must
// come without one.
QString instanceKey(const QString &id, const char *leaf)
{
    return QStringLiteral("devices/instance/") + id + QLatin1String(leaf);
}

QString overrideKey(int pickId, const char *leaf)
{
    return QStringLiteral("devices/profile_override/%1/").arg(pickId) + QLatin1String(leaf);
}

// The template a device was made from: its stored template id, else the built-in template of its
// pick id; when the catalog no longer holds that template, the built-in row of the pick id.
DeviceProfile instanceTemplateProfile(const QSettings &settings, const QString &id)
{
    QString templateId = settings.value(instanceKeyTemplateId(id)).toString().trimmed();
    const int pickId = instancePickId(id);
    if (templateId.isEmpty())
        templateId = machineTemplateIdForPickId(pickId);
    DeviceProfile profile;
    // templateDefaults assigns all six fields, so nothing a failed lookup may have left in profile
    // survives.
    if (!lookupMachineTemplate(templateId, &profile))
        templateDefaults(pickId, &profile);
    return profile;
}

// The custom-machine template applies while the user has no device list at all.
DeviceProfile customMachineProfile()
{
    DeviceProfile profile;
    if (!lookupMachineTemplate(machineTemplateIdForPickId(kCustomMachinePickId), &profile))
        templateDefaults(kCustomMachinePickId, &profile);
    return profile;
}

} // namespace

// A stored size must be usable as a plate dimension by placement, view and slicer: anything
// that is not a finite number of at least 0.01 (text, zero, negative, "nan", "inf") reads as 100.
double sanitizedFormingSize(double value)
{
    // The finite test is needed besides the comparison: NaN < 0.01 is false, so NaN would
    // otherwise be returned as a size.
    if (!std::isfinite(value) || value < kMinFormingSize)
        return kDefaultFormingSize;
    return value;
}

double templateFormingSize(double value)
{
    // The reading rule has to come first. Infinity becomes 100 this way, whereas taking the
    // minimum first would turn it into 100000; a finite 250000 becomes 100000.
    return std::min(sanitizedFormingSize(value), kMaxEditorFormingSize);
}

QString activeInstanceId()
{
    return QSettings().value(QLatin1String(kActiveInstanceKey)).toString().trimmed();
}

QString instanceKeyFormingSizeX(const QString &id)
{
    return instanceKey(id, "/forming_size_x");
}

QString instanceKeyFormingSizeY(const QString &id)
{
    return instanceKey(id, "/forming_size_y");
}

QString instanceKeyFormingSizeZ(const QString &id)
{
    return instanceKey(id, "/forming_size_z");
}

QString instanceKeyPlatformOrigin(const QString &id)
{
    return instanceKey(id, "/platform_origin");
}

QString instanceKeyDeviceIp(const QString &id)
{
    return instanceKey(id, "/device_ip");
}

QString instanceKeyOutputFormat(const QString &id)
{
    return instanceKey(id, "/output_format");
}

QString instanceKeyPickId(const QString &id)
{
    return instanceKey(id, "/pick_id");
}

QString instanceKeyTemplateId(const QString &id)
{
    return instanceKey(id, "/template_id");
}

// The fallback 0 is also the id of the default row, so a device without a usable pick id takes its
// template from there.
int instancePickId(const QString &id)
{
    if (id.isEmpty())
        return 0;
    bool ok = false;
    const int pickId = QSettings().value(instanceKeyPickId(id)).toInt(&ok);
    return ok ? pickId : 0;
}

bool hasAddedDevices()
{
    const QString text = QSettings().value(QLatin1String(kAddedListKey)).toString().trimmed();
    if (text.isEmpty())
        return false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Text that does not parse, a JSON object and "[]" all count as no devices. The entries
    // themselves are not looked at.
    return error.error == QJsonParseError::NoError && doc.isArray() && !doc.array().isEmpty();
}

void templateDefaults(int pickId, DeviceProfile *out)
{
    if (!out)
        return;
    const BuiltinDeviceDefaults &row = builtinDeviceDefaults(pickId);
    out->formingX = row.formingX;
    out->formingY = row.formingY;
    out->formingZ = row.formingZ;
    out->platformOrigin = row.platformOrigin;
    out->deviceIp = QString::fromUtf8(row.deviceIp);
    out->outputFormat = QString::fromUtf8(row.outputFormat);

    // Overrides are keyed by the pick id as given, even when it fell back to row 0.
    const QSettings settings;
    const QString keyX = overrideKey(pickId, "forming_x");
    const QString keyY = overrideKey(pickId, "forming_y");
    const QString keyZ = overrideKey(pickId, "forming_z");
    const QString keyOrigin = overrideKey(pickId, "platform_origin");
    const QString keyIp = overrideKey(pickId, "device_ip");
    const QString keyFormat = overrideKey(pickId, "output_format");
    // Each override is tested by presence, not by value, so a stored empty address replaces the
    // built-in one, and the fields can be overridden independently. Numbers are taken unchecked:
    // text that is no number gives 0 here, which the forming size rule later turns into 100, not
    // into the row's own size.
    if (settings.contains(keyX))
        out->formingX = settings.value(keyX).toDouble();
    if (settings.contains(keyY))
        out->formingY = settings.value(keyY).toDouble();
    if (settings.contains(keyZ))
        out->formingZ = settings.value(keyZ).toDouble();
    if (settings.contains(keyOrigin))
        out->platformOrigin = settings.value(keyOrigin).toInt();
    if (settings.contains(keyIp))
        out->deviceIp = settings.value(keyIp).toString().trimmed();
    if (settings.contains(keyFormat))
        out->outputFormat = settings.value(keyFormat).toString().trimmed();
}

void ensureInstanceSettings(const QString &id)
{
    if (id.isEmpty())
        return;
    QSettings settings;
    // The X size stands for the whole group, because both full fills below write it together with
    // the other five keys.
    const bool hasSize = settings.contains(instanceKeyFormingSizeX(id));
    const bool hasFormat = settings.contains(instanceKeyOutputFormat(id));
    if (hasSize && hasFormat)
        return;

    // Only the format is missing, so that one key is added and the device's sizes, origin and
    // address stay untouched.
    if (hasSize) {
        const DeviceProfile profile = instanceTemplateProfile(settings, id);
        settings.setValue(instanceKeyOutputFormat(id), trimmedOrSlc(profile.outputFormat));
        settings.sync();
        return;
    }

    const QString legacyX = QLatin1String(kLegacyFormingX);
    const QString legacyY = QLatin1String(kLegacyFormingY);
    const QString legacyZ = QLatin1String(kLegacyFormingZ);
    // One legacy size is enough to choose this source, and missing axes become 100: with only X
    // stored as 200, the device gets 200 x 100 x 100. A legacy origin, address or format alone
    // does not lead here.
    if (settings.contains(legacyX) || settings.contains(legacyY) || settings.contains(legacyZ)) {
        // The values move over as stored, so a device keeps exactly what the single-device
        // setup held.
        settings.setValue(instanceKeyFormingSizeX(id), settings.value(legacyX, kDefaultFormingSize));
        settings.setValue(instanceKeyFormingSizeY(id), settings.value(legacyY, kDefaultFormingSize));
        settings.setValue(instanceKeyFormingSizeZ(id), settings.value(legacyZ, kDefaultFormingSize));
        settings.setValue(instanceKeyPlatformOrigin(id), settings.value(QLatin1String(kLegacyPlatformOrigin),
                                                                        int(PlatformOriginBottomLeft)));
        settings.setValue(instanceKeyDeviceIp(id), settings.value(QLatin1String(kLegacyDeviceIp), QString()));
        settings.setValue(instanceKeyOutputFormat(id),
                          settings.value(QLatin1String(kLegacyOutputFormat), QStringLiteral("SLC")));
        settings.sync();
        return;
    }

    // Without legacy sizes the template supplies everything. Unlike the legacy copy, its sizes are
    // limited before they are stored, so a template size of 250000 is written as 100000.
    const DeviceProfile profile = instanceTemplateProfile(settings, id);
    settings.setValue(instanceKeyFormingSizeX(id), templateFormingSize(profile.formingX));
    settings.setValue(instanceKeyFormingSizeY(id), templateFormingSize(profile.formingY));
    settings.setValue(instanceKeyFormingSizeZ(id), templateFormingSize(profile.formingZ));
    // The origin is stored as the template gives it; activePlatformOrigin maps an unknown code to
    // bottom-left on reading.
    settings.setValue(instanceKeyPlatformOrigin(id), profile.platformOrigin);
    settings.setValue(instanceKeyDeviceIp(id), profile.deviceIp);
    settings.setValue(instanceKeyOutputFormat(id), trimmedOrSlc(profile.outputFormat));
    settings.sync();
}

void activeFormingSize(double *x, double *y, double *z)
{
    double sx = kDefaultFormingSize;
    double sy = kDefaultFormingSize;
    double sz = kDefaultFormingSize;

    const QString id = activeInstanceId();
    if (!id.isEmpty()) {
        // This must precede the reads, or a device with no sizes yet would report 100 on each axis
        // instead of its legacy or template size. It also means that asking for the size can write
        // to the settings.
        ensureInstanceSettings(id);
        const QSettings settings;
        sx = settings.value(instanceKeyFormingSizeX(id), kDefaultFormingSize).toDouble();
        sy = settings.value(instanceKeyFormingSizeY(id), kDefaultFormingSize).toDouble();
        sz = settings.value(instanceKeyFormingSizeZ(id), kDefaultFormingSize).toDouble();
    } else if (!hasAddedDevices()) {
        // The legacy keys are not consulted in this case, even when they exist.
        const DeviceProfile profile = customMachineProfile();
        sx = profile.formingX;
        sy = profile.formingY;
        sz = profile.formingZ;
    } else {
        const QSettings settings;
        const QString legacyX = QLatin1String(kLegacyFormingX);
        const QString legacyY = QLatin1String(kLegacyFormingY);
        const QString legacyZ = QLatin1String(kLegacyFormingZ);
        // Devices are listed but none is active. As in the migration, one stored axis selects the
        // legacy sizes and the others read as 100.
        if (settings.contains(legacyX) || settings.contains(legacyY) || settings.contains(legacyZ)) {
            sx = settings.value(legacyX, kDefaultFormingSize).toDouble();
            sy = settings.value(legacyY, kDefaultFormingSize).toDouble();
            sz = settings.value(legacyZ, kDefaultFormingSize).toDouble();
        } else {
            DeviceProfile profile;
            // Pick id 0 gives the default row, including any overrides stored for id 0.
            templateDefaults(0, &profile);
            sx = profile.formingX;
            sy = profile.formingY;
            sz = profile.formingZ;
        }
    }

    // Cleaning at the single exit covers every source above: a stored "abc" converts to 0 and
    // leaves as 100. There is no upper limit here, so a stored 250000 is returned unchanged.
    if (x)
        *x = sanitizedFormingSize(sx);
    if (y)
        *y = sanitizedFormingSize(sy);
    if (z)
        *z = sanitizedFormingSize(sz);
}

// Chooses among the same sources in the same order as activeFormingSize, so size and origin
// normally describe the same machine.
int activePlatformOrigin()
{
    int code = PlatformOriginBottomLeft;
    const QString id = activeInstanceId();
    if (!id.isEmpty()) {
        ensureInstanceSettings(id);
        code = QSettings().value(instanceKeyPlatformOrigin(id), int(PlatformOriginBottomLeft)).toInt();
    } else if (!hasAddedDevices()) {
        code = customMachineProfile().platformOrigin;
    } else {
        const QSettings settings;
        const QString legacyOrigin = QLatin1String(kLegacyPlatformOrigin);
        // The legacy origin is tested on its own, apart from the legacy sizes, so either can come
        // from the legacy keys while the other comes from row 0.
        if (settings.contains(legacyOrigin)) {
            code = settings.value(legacyOrigin).toInt();
        } else {
            DeviceProfile profile;
            templateDefaults(0, &profile);
            code = profile.platformOrigin;
        }
    }
    // Stored codes arrive here unchecked from every branch; a 7 leaves as 0, and so does text that
    // is no number.
    return sanitizedPlatformOrigin(code);
}
