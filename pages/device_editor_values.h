#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

class QLineEdit;

// What the device editor shows or saves, apart from its widgets. Sizes read from the settings
// pass the scene's reading rule, so the editor shows the size the 3D view and the slicer use; a
// size left empty keeps whatever its spin box holds.
struct DeviceEditorValues
{
    std::optional<double> formingX;
    std::optional<double> formingY;
    std::optional<double> formingZ;
    int platformOrigin = 0; // PlatformOrigin code, 0 to 4
    QString deviceIp;
    QString outputFormat = QStringLiteral("SLC");
};

// The device's own group, completed first from the legacy keys or its template.
DeviceEditorValues instanceEditorValues(const QString &deviceId);
// The single-device keys of older versions; missing sizes stay empty.
DeviceEditorValues legacyEditorValues();
// The custom-machine template, shown while no device is listed.
DeviceEditorValues customMachineEditorValues();

// Writes every value into the device's group, or into the legacy keys; an empty format removes
// its key. Sizes must be present. Both sync; false when the settings file could not be written.
bool writeInstanceEditorValues(const QString &deviceId, const DeviceEditorValues &values);
bool writeLegacyEditorValues(const DeviceEditorValues &values);

// "bottom_left", "top_left", "bottom_right", "top_right", "center" for codes 0 to 4, else empty.
QString platformOriginKeyword(int code);

// Items of the output-format combo, in the order of the format codes.
QStringList outputFormatComboItems();
// Combo row of a stored format: its format code, so that any letter case finds its item.
int outputFormatComboIndex(const QString &format);

using IpOctetEdits = std::array<QLineEdit *, 4>;

// The four octet texts, trimmed, joined with "."; empty when all four are empty.
QString ipFromOctetEdits(const IpOctetEdits &fields);
// Splits ip on "." into the four fields; further parts are dropped.
void setIpOctetEdits(const QString &ip, const IpOctetEdits &fields);
