#include "device_editor_values.h"

#include "pages/stored_documents.h"
#include "scene/device_settings.h"
#include "slicing/slice_records.h"

#include <QLineEdit>
#include <QSettings>

namespace {

constexpr double kDefaultFormingSize = 100.0;

// A missing key stays distinct from a stored size: it gives no value, whereas stored text that is
// not a number reads as 0 and is then sanitized.
std::optional<double> storedSize(const QSettings &settings, const QString &key)
{
    if (!settings.contains(key))
        return std::nullopt;
    return sanitizedFormingSize(settings.value(key).toDouble());
}

bool writeValues(const DeviceEditorValues &values, const QString &keyX, const QString &keyY,
                 const QString &keyZ, const QString &keyOrigin, const QString &keyIp,
                 const QString &keyFormat)
{
    QSettings settings;
    settings.setValue(keyX, values.formingX.value_or(kDefaultFormingSize));
    settings.setValue(keyY, values.formingY.value_or(kDefaultFormingSize));
    settings.setValue(keyZ, values.formingZ.value_or(kDefaultFormingSize));
    settings.setValue(keyOrigin, values.platformOrigin);
    settings.setValue(keyIp, values.deviceIp);
    const QString format = values.outputFormat.trimmed();
    if (format.isEmpty())
        settings.remove(keyFormat);
    else
        settings.setValue(keyFormat, format);
    return syncSucceeded(settings);
}

} // namespace

DeviceEditorValues instanceEditorValues(const QString &deviceId)
{
    // Has to run before the reads below, because it can add settings that the group still lacks.
    ensureInstanceSettings(deviceId);
    const QSettings settings;
    DeviceEditorValues values;
    values.formingX = sanitizedFormingSize(
        settings.value(instanceKeyFormingSizeX(deviceId), kDefaultFormingSize).toDouble());
    values.formingY = sanitizedFormingSize(
        settings.value(instanceKeyFormingSizeY(deviceId), kDefaultFormingSize).toDouble());
    values.formingZ = sanitizedFormingSize(
        settings.value(instanceKeyFormingSizeZ(deviceId), kDefaultFormingSize).toDouble());
    values.platformOrigin =
        sanitizedPlatformOrigin(settings.value(instanceKeyPlatformOrigin(deviceId), 0).toInt());
    values.deviceIp = settings.value(instanceKeyDeviceIp(deviceId), QString()).toString();
    // No default is given here: a missing key reads as empty text, which trimmedOrSlc takes care
    // of.
    values.outputFormat = trimmedOrSlc(settings.value(instanceKeyOutputFormat(deviceId)).toString());
    return values;
}

DeviceEditorValues legacyEditorValues()
{
    const QSettings settings;
    DeviceEditorValues values;
    // Unlike the instance reader, this one gives no default of 100, so the caller can tell which
    // sizes were never stored.
    values.formingX = storedSize(settings, QLatin1String(kLegacyFormingX));
    values.formingY = storedSize(settings, QLatin1String(kLegacyFormingY));
    values.formingZ = storedSize(settings, QLatin1String(kLegacyFormingZ));
    values.platformOrigin =
        sanitizedPlatformOrigin(settings.value(QLatin1String(kLegacyPlatformOrigin), 0).toInt());
    values.deviceIp = settings.value(QLatin1String(kLegacyDeviceIp), QString()).toString();
    values.outputFormat =
        trimmedOrSlc(settings.value(QLatin1String(kLegacyOutputFormat), QStringLiteral("SLC")).toString());
    return values;
}

DeviceEditorValues customMachineEditorValues()
{
    DeviceProfile profile;
    // 20 is the pick id of the custom machine. Its sizes, origin and address come from the
    // template, but the format is set to "SLC" below whatever the profile holds.
    templateDefaults(20, &profile);
    DeviceEditorValues values;
    values.formingX = sanitizedFormingSize(profile.formingX);
    values.formingY = sanitizedFormingSize(profile.formingY);
    values.formingZ = sanitizedFormingSize(profile.formingZ);
    values.platformOrigin = sanitizedPlatformOrigin(profile.platformOrigin);
    values.deviceIp = profile.deviceIp;
    values.outputFormat = QStringLiteral("SLC");
    return values;
}

bool writeInstanceEditorValues(const QString &deviceId, const DeviceEditorValues &values)
{
    if (deviceId.isEmpty())
        return false;
    return writeValues(values, instanceKeyFormingSizeX(deviceId), instanceKeyFormingSizeY(deviceId),
                       instanceKeyFormingSizeZ(deviceId), instanceKeyPlatformOrigin(deviceId),
                       instanceKeyDeviceIp(deviceId), instanceKeyOutputFormat(deviceId));
}

bool writeLegacyEditorValues(const DeviceEditorValues &values)
{
    return writeValues(values, QLatin1String(kLegacyFormingX), QLatin1String(kLegacyFormingY),
                       QLatin1String(kLegacyFormingZ), QLatin1String(kLegacyPlatformOrigin),
                       QLatin1String(kLegacyDeviceIp), QLatin1String(kLegacyOutputFormat));
}

QString platformOriginKeyword(int code)
{
    switch (code) {
    case PlatformOriginBottomLeft:
        return QStringLiteral("bottom_left");
    case PlatformOriginTopLeft:
        return QStringLiteral("top_left");
    case PlatformOriginBottomRight:
        return QStringLiteral("bottom_right");
    case PlatformOriginTopRight:
        return QStringLiteral("top_right");
    case PlatformOriginCenter:
        return QStringLiteral("center");
    default:
        return QString();
    }
}

QStringList outputFormatComboItems()
{
    // The position in this list is the format code. Reordering the items would make the combo show
    // a different format from the one that is written.
    return {QStringLiteral("gcode"), QStringLiteral("SLC"), QStringLiteral("CLSP"), QStringLiteral("CLP")};
}

int outputFormatComboIndex(const QString &format)
{
    // The window reads a device's format through the same code when it writes the file, so the
    // combo shows the format that would be written.
    return outputFormatCode(format);
}

QString ipFromOctetEdits(const IpOctetEdits &fields)
{
    QStringList parts;
    bool allEmpty = true;
    for (QLineEdit *field : fields) {
        // A null field counts as an empty one and still takes its place, so the later octets do
        // not move forward.
        const QString text = field ? field->text().trimmed() : QString();
        allEmpty = allEmpty && text.isEmpty();
        parts.append(text);
    }
    // A partly filled address keeps its gaps: "10", "", "0" and "5" give "10..0.5", which
    // setIpOctetEdits puts back into the same four fields.
    return allEmpty ? QString() : parts.join(QLatin1Char('.'));
}

void setIpOctetEdits(const QString &ip, const IpOctetEdits &fields)
{
    // All fields are cleared first, so that an empty or short address leaves no octets of the
    // previous device behind. After "10.0" the last two fields are blank.
    for (QLineEdit *field : fields) {
        if (field)
            field->clear();
    }
    const QString trimmed = ip.trimmed();
    if (trimmed.isEmpty())
        return;
    // Empty parts are kept because the position of a part selects its field.
    const QStringList parts = trimmed.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    for (int i = 0; i < int(fields.size()); ++i) {
        if (fields[i] && i < parts.size())
            fields[i]->setText(parts.at(i).trimmed());
    }
}
