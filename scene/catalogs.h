#pragma once

#include <QString>
#include <QVector>

#include <array>

struct DeviceProfile;

// Printer models and powder materials the application knows by itself, extended by the
// user catalog documents in the settings. Catalogs are rebuilt at every use, never cached,
// so a changed document is seen at the next call. Nothing here writes the documents.

struct MachineVendor
{
    QString id;
    QString name;
};

struct MachineTemplate
{
    QString id;
    QString vendorId;
    QString name;
    QString image;
    double formingX = 192.0;
    double formingY = 120.0;
    double formingZ = 200.0;
    int platformOrigin = 0;
    QString deviceIp = QStringLiteral("192.168.1.100");
    QString outputFormat = QStringLiteral("SLC");
};

struct MachineCatalog
{
    QVector<MachineVendor> vendors;
    QVector<MachineTemplate> templates;

    // First template whose id equals the trimmed id; null for an empty id or no match.
    MachineTemplate *findTemplate(const QString &id);
    const MachineTemplate *findTemplate(const QString &id) const;
};

struct MaterialVendor
{
    QString id;
    QString name;
};

struct MaterialTemplate
{
    QString id;
    QString vendorId;
    QString name;
    QString image;
    double printTempC = 195.0;
};

struct MaterialCatalog
{
    QVector<MaterialVendor> vendors;
    QVector<MaterialTemplate> templates;

    MaterialTemplate *findTemplate(const QString &id);
    const MaterialTemplate *findTemplate(const QString &id) const;
};

// Default profile of a built-in device template, selected by pick id.
struct BuiltinDeviceDefaults
{
    int pickId;
    double formingX;
    double formingY;
    double formingZ;
    int platformOrigin;
    const char *deviceIp;
    const char *outputFormat;
};

inline constexpr std::array<BuiltinDeviceDefaults, 5> kBuiltinDeviceDefaults{{
    {0, 120.0, 120.0, 120.0, 4, "0.0.0.0", "CLP"},
    {1, 120.0, 120.0, 120.0, 4, "0.0.0.0", "CLP"},
    {2, 120.0, 120.0, 120.0, 4, "0.0.0.0", "CLP"},
    {3, 150.0, 150.0, 200.0, 4, "0.0.0.0", "CLP"},
    {20, 200.0, 200.0, 200.0, 4, "0.0.0.0", "SLC"},
}};

// Row of the pick id; any pick id without a row of its own gets the row of pick id 0.
const BuiltinDeviceDefaults &builtinDeviceDefaults(int pickId);

// Process values of a built-in material, in the order of the material process record.
struct BuiltinProcess
{
    const char *processId;
    const char *name;
    double printTempC;
    double preheatTempC;
    double chamberTempC;
    int overhangPreheatLayers;
    int overhangFrontLayers;
    int overhangBackLayers;
    int overhangWaitS;
};

inline constexpr std::array<BuiltinProcess, 4> kBuiltinProcesses{{
    {"builtin.pa12", "PA12", 155.0, 160.0, 0.0, 30, 50, 10, 10},
    {"builtin.pa12_l", "PA12-L", 110.0, 115.0, 0.0, 30, 50, 10, 30},
    {"builtin.pa11", "PA11", 160.0, 170.0, 0.0, 30, 50, 10, 10},
    {"builtin.tpu", "TPU", 125.0, 120.0, 0.0, 10, 20, 10, 10},
}};

// Built-ins first, then the valid entries of "devices/machine_catalog/v1". False only for null.
bool loadMachineCatalog(MachineCatalog *catalog);

// "builtin.tpl.0".."builtin.tpl.3" for 0..3, "builtin.tpl.custom" for 20, else empty.
QString machineTemplateIdForPickId(int pickId);

// Inverse of machineTemplateIdForPickId on the trimmed id (case-sensitive); -1 for anything else.
int pickIdForMachineTemplateId(const QString &templateId);

// Copies size, origin, address and format (trimmed, "SLC" when empty) of the template from a
// freshly loaded catalog. False for null out, an empty id or an id the catalog does not hold.
// Applies no per-template overrides.
bool lookupMachineTemplate(const QString &templateId, DeviceProfile *out);
// The same from a catalog the caller has loaded already.
bool lookupMachineTemplate(const MachineCatalog &catalog, const QString &templateId, DeviceProfile *out);

// Built-ins first, then the valid entries of "materials/machine_catalog/v1". False only for null.
bool loadMaterialCatalog(MaterialCatalog *catalog);

// Row of a built-in material template id (trimmed); null for anything else.
const BuiltinProcess *builtinProcessForTemplate(const QString &materialTemplateId);

// Material template id of a built-in process id (trimmed); empty for anything else.
QString materialTemplateIdForProcess(const QString &processId);

// Preheat temperature of a built-in material template; -1 otherwise.
double builtinPreheatTempForTemplate(const QString &materialTemplateId);

// Print temperature of a built-in material template, 155 for the custom entry; -1 otherwise.
double builtinPrintTempForTemplate(const QString &materialTemplateId);
