#pragma once

#include <QString>

// The one place that reads the active device's build volume and origin from the settings.
// Every call opens a fresh default QSettings and keeps nothing: the device page changes the
// values behind these functions at any time, so callers ask again at every use.

// Where the machine's origin lies on the plate [0, W] x [0, D]. Machine coordinates are plate
// coordinates minus the origin offset, axes unchanged. Keywords: "bottom_left", "top_left",
// "bottom_right", "top_right", "center".
enum PlatformOrigin : int
{
    PlatformOriginBottomLeft = 0,  // offset (0, 0)
    PlatformOriginTopLeft = 1,     // offset (0, D)
    PlatformOriginBottomRight = 2, // offset (W, 0)
    PlatformOriginTopRight = 3,    // offset (W, D)
    PlatformOriginCenter = 4,      // offset (W/2, D/2)
};

// Parameters of one device or device template. A default-constructed profile is the fresh
// profile every user starts from before a catalog lookup or templateDefaults fills it.
struct DeviceProfile
{
    double formingX = 100.0; // mm along X
    double formingY = 100.0; // mm along Y
    double formingZ = 100.0; // mm along Z
    int platformOrigin = PlatformOriginBottomLeft;
    QString deviceIp;
    QString outputFormat = QStringLiteral("SLC");
};

// The reading rule of a stored forming size: a value that is not finite or lies below 0.01
// becomes 100. Whatever shows or stores a size read from the settings goes through it, so the
// editor never shows a size other than the one the scene works with.
double sanitizedFormingSize(double value);

// The largest forming size the device editor takes, in mm.
inline constexpr double kMaxEditorFormingSize = 100000.0;

// A size written into a device's group from a template: the reading rule, then at most the
// editor's largest size. A larger template size would be stored and used by the scene while the
// editor shows its own maximum, and the next save of the editor would write that maximum back.
double templateFormingSize(double value);

// The single-device keys of older versions, read when a device's own group lacks a value and
// written while no device is listed.
extern const char *const kLegacyFormingX;       // "devices/forming_size_x"
extern const char *const kLegacyFormingY;       // "devices/forming_size_y"
extern const char *const kLegacyFormingZ;       // "devices/forming_size_z"
extern const char *const kLegacyPlatformOrigin; // "devices/platform_origin"
extern const char *const kLegacyDeviceIp;       // "devices/device_ip"
extern const char *const kLegacyOutputFormat;   // "devices/output_format"

// The reading rule of a stored platform origin: a code outside 0 ... 4 is bottom-left (0).
int sanitizedPlatformOrigin(int code);

// The reading rule of a stored output format: trimmed, "SLC" when nothing is left.
QString trimmedOrSlc(const QString &format);

// Trimmed "devices/active_instance_id"; empty when no device is active.
QString activeInstanceId();

// "devices/instance/" + id + leaf. The id is used exactly as passed; callers pass it trimmed.
QString instanceKeyFormingSizeX(const QString &id);
QString instanceKeyFormingSizeY(const QString &id);
QString instanceKeyFormingSizeZ(const QString &id);
QString instanceKeyPlatformOrigin(const QString &id);
QString instanceKeyDeviceIp(const QString &id);
QString instanceKeyOutputFormat(const QString &id);
QString instanceKeyPickId(const QString &id);
QString instanceKeyTemplateId(const QString &id);

// Stored pick id of the device; 0 for an empty id, a missing key or a value that is no number.
int instancePickId(const QString &id);

// True when "devices/added_list_json" holds a non-empty JSON array.
bool hasAddedDevices();

// Built-in row of the pick id (row 0 for ids without a row) with the overrides stored under
// "devices/profile_override/<pickId>/..." applied. Does nothing for null out.
void templateDefaults(int pickId, DeviceProfile *out);

// Fills in the per-device keys the device lacks, from the legacy single-device keys or from
// its template; never overwrites a stored key. Does nothing for an empty id.
void ensureInstanceSettings(const QString &id);

// Build volume of the active device in mm; each value is finite and at least 0.01.
// Null pointers are skipped.
void activeFormingSize(double *x, double *y, double *z);

// PlatformOrigin code of the active device, 0 to 4.
int activePlatformOrigin();
