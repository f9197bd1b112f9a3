/*
 * Builds the machine and material catalogs from compiled-in tables plus one JSON document each in
 * the settings, and answers lookups by template id, pick id and process id. A load clears the
 * caller's catalog, appends the built-in rows, then appends the stored entries whose ids stay
 * outside the reserved built-in prefixes. A missing or unreadable document leaves the built-ins
 * alone and still counts as success. Built-in values are joined across tables by key: machines to
 * their defaults by pick id, materials to their process values by process id. No state is kept
 * between calls, so each load reads the settings again.
 */
#include "catalogs.h"

#include "device_settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSettings>

#include <cmath>
#include <limits>

namespace {

const char kMachineCatalogKey[] = "devices/machine_catalog/v1";
const char kMaterialCatalogKey[] = "materials/machine_catalog/v1";

struct BuiltinMachineRow
{
    // Joins this row to its size, origin, address and format in kBuiltinDeviceDefaults; a pick id
    // without a row there would silently take the values of pick id 0.
    int pickId;
    const char *id;
    const char *vendorId;
    const char *name;
    const char *image;
};

// Row order is the order of the templates in a loaded catalog. The ids are also spelled out in
// machineTemplateIdForPickId, so a row added or renamed here needs the same change there.
constexpr std::array<BuiltinMachineRow, 5> kBuiltinMachines{{
    {0, "builtin.tpl.0", "builtin.vendor.default", "M-240", ":/device/M-240.png"},
    {1, "builtin.tpl.1", "builtin.vendor.default", "T-300-LX", ":/device/T-300-LX.png"},
    {2, "builtin.tpl.2", "builtin.vendor.default", "ARCLINE-MINI", ":/device/ARCLINE-MINI.png"},
    {3, "builtin.tpl.3", "builtin.vendor.default", "ARCLINE-KIT", ":/device/ARCLINE-KIT.png"},
    {20, "builtin.tpl.custom", "builtin.vendor.custom", "自定义设备", ":/device/custom-machine.png"},
}};

struct BuiltinMaterialRow
{
    const char *id;
    const char *vendorId;
    const char *name;
    const char *image;
    // Must match a processId in kBuiltinProcesses exactly, otherwise the material is treated as
    // having no process values.
    const char *processId; // null: no built-in process values
};

constexpr std::array<BuiltinMaterialRow, 5> kBuiltinMaterials{{
    {"builtin.mtpl.pa12", "builtin.vendor.material.default", "PA12", ":/material/PA12.png", "builtin.pa12"},
    {"builtin.mtpl.pa12_l", "builtin.vendor.material.default", "PA12-L", ":/material/PA12-L.png",
     "builtin.pa12_l"},
    {"builtin.mtpl.pa11", "builtin.vendor.material.default", "PA11", ":/material/PA11.png", "builtin.pa11"},
    {"builtin.mtpl.tpu", "builtin.vendor.material.default", "TPU", ":/material/TPU.png", "builtin.tpu"},
    {"builtin.mtpl.custom_entry", "builtin.vendor.material.custom", "自定义工艺",
     ":/material/custom-material.png", nullptr},
}};

// Must stay equal to the id of the table row without a process, because
// builtinPrintTempForTemplate recognises that material by this constant.
const char kCustomMaterialTemplateId[] = "builtin.mtpl.custom_entry";

// The stored document as a JSON object; false when it is empty, unparsable or not an object,
// in which case the catalog holds the built-ins only.
bool readCatalogDocument(const char *key, QJsonObject *root)
{
    // A value that does not convert to a string, such as a list of several pieces, comes out empty
    // here and counts as no document.
    const QString text = QSettings().value(QLatin1String(key)).toString().trimmed();
    if (text.isEmpty())
        return false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    *root = doc.object();
    // root is written only on success, so a caller's object stays empty after a failure.
    return true;
}

// A number stored as a JSON string, such as "150", is not a double and gives the fallback, as does
// a missing key.
double numberOr(const QJsonValue &value, double fallback)
{
    return value.isDouble() ? value.toDouble() : fallback;
}

// Only an integral number inside int's range counts; QJsonValue::toInt would convert an
// out-of-range double, which is undefined.
int integralOr(const QJsonValue &value, int fallback)
{
    // Examples: 4 and 4.0 give 4, while 4.5, 3000000000 and "4" give the fallback. The range is
    // tested before the cast because converting a double that int cannot hold is undefined.
    if (!value.isDouble())
        return fallback;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < double(std::numeric_limits<int>::min()) ||
        d > double(std::numeric_limits<int>::max()))
        return fallback;
    return int(d);
}

// Serves const and non-const catalogs alike. The result points into the catalog's own vector, so
// it is valid only until that catalog is reloaded, appended to or destroyed.
template <typename Catalog, typename Template> Template *findFirst(Catalog &catalog, const QString &id)
{
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty())
        return nullptr;
    for (auto &tpl : catalog.templates) {
        if (tpl.id == trimmed)
            return &tpl;
    }
    return nullptr;
}

} // namespace

MachineTemplate *MachineCatalog::findTemplate(const QString &id)
{
    // Template occurs only in the return type and cannot be deduced, hence the explicit arguments
    // here and in the three overloads below.
    return findFirst<MachineCatalog, MachineTemplate>(*this, id);
}

const MachineTemplate *MachineCatalog::findTemplate(const QString &id) const
{
    return findFirst<const MachineCatalog, const MachineTemplate>(*this, id);
}

MaterialTemplate *MaterialCatalog::findTemplate(const QString &id)
{
    return findFirst<MaterialCatalog, MaterialTemplate>(*this, id);
}

const MaterialTemplate *MaterialCatalog::findTemplate(const QString &id) const
{
    return findFirst<const MaterialCatalog, const MaterialTemplate>(*this, id);
}

const BuiltinDeviceDefaults &builtinDeviceDefaults(int pickId)
{
    for (const BuiltinDeviceDefaults &row : kBuiltinDeviceDefaults) {
        if (row.pickId == pickId)
            return row;
    }
    // Falling back to the first row means a caller always gets a usable reference, but cannot tell
    // an unknown pick id from pick id 0.
    return kBuiltinDeviceDefaults[0];
}

bool loadMachineCatalog(MachineCatalog *catalog)
{
    if (!catalog)
        return false;
    // Clearing first lets a catalog object be loaded repeatedly without collecting duplicates;
    // template pointers taken from it earlier become invalid.
    catalog->vendors.clear();
    catalog->templates.clear();

    catalog->vendors.append({QStringLiteral("builtin.vendor.default"), QStringLiteral("VANTO")});
    catalog->vendors.append({QStringLiteral("builtin.vendor.custom"), QStringLiteral("自定义")});
    for (const BuiltinMachineRow &row : kBuiltinMachines) {
        // For example, pick id 3 finds the 150 x 150 x 200 row, which replaces the 192 x 120 x 200
        // a new MachineTemplate starts with.
        const BuiltinDeviceDefaults &defaults = builtinDeviceDefaults(row.pickId);
        MachineTemplate tpl;
        tpl.id = QString::fromUtf8(row.id);
        tpl.vendorId = QString::fromUtf8(row.vendorId);
        tpl.name = QString::fromUtf8(row.name);
        tpl.image = QString::fromUtf8(row.image);
        tpl.formingX = defaults.formingX;
        tpl.formingY = defaults.formingY;
        tpl.formingZ = defaults.formingZ;
        tpl.platformOrigin = defaults.platformOrigin;
        tpl.deviceIp = QString::fromUtf8(defaults.deviceIp);
        tpl.outputFormat = trimmedOrSlc(QString::fromUtf8(defaults.outputFormat));
        catalog->templates.append(tpl);
    }

    QJsonObject root;
    if (!readCatalogDocument(kMachineCatalogKey, &root))
        return true;

    // A missing or wrongly typed "vendors" yields an empty array, so the loop does nothing and the
    // templates are still read.
    for (const QJsonValue &value : root.value(QLatin1String("vendors")).toArray()) {
        if (!value.isObject())
            continue;
        const QJsonObject obj = value.toObject();
        MachineVendor vendor{obj.value(QLatin1String("id")).toString(),
                             obj.value(QLatin1String("name")).toString()};
        // The prefix is reserved: a stored vendor with the id "builtin.vendor.custom" is dropped,
        // so it cannot appear beside the built-in one.
        if (!vendor.id.isEmpty() && !vendor.id.startsWith(QLatin1String("builtin.vendor.")))
            catalog->vendors.append(vendor);
    }
    for (const QJsonValue &value : root.value(QLatin1String("templates")).toArray()) {
        if (!value.isObject())
            continue;
        const QJsonObject obj = value.toObject();
        MachineTemplate tpl;
        tpl.id = obj.value(QLatin1String("id")).toString();
        // Without the prefix test a stored copy of a built-in id would be listed twice, while
        // lookups, which take the first match, would go on returning the built-in.
        if (tpl.id.isEmpty() || tpl.id.startsWith(QLatin1String("builtin.tpl.")))
            continue;
        tpl.vendorId = obj.value(QLatin1String("vendorId")).toString();
        tpl.name = obj.value(QLatin1String("name")).toString();
        tpl.image = obj.value(QLatin1String("image")).toString();
        // The fallback is the value tpl already holds from its member initialisers, so an entry
        // that lacks only forming_y gets 120 for it and keeps its other sizes.
        tpl.formingX = numberOr(obj.value(QLatin1String("forming_x")), tpl.formingX);
        tpl.formingY = numberOr(obj.value(QLatin1String("forming_y")), tpl.formingY);
        tpl.formingZ = numberOr(obj.value(QLatin1String("forming_z")), tpl.formingZ);
        tpl.platformOrigin = integralOr(obj.value(QLatin1String("platform_origin")), 0);
        const QString ip = obj.value(QLatin1String("device_ip")).toString();
        // An absent or empty address keeps the default of MachineTemplate instead of blanking it.
        if (!ip.isEmpty())
            tpl.deviceIp = ip;
        tpl.outputFormat = trimmedOrSlc(obj.value(QLatin1String("output_format")).toString());
        catalog->templates.append(tpl);
    }
    return true;
}

QString machineTemplateIdForPickId(int pickId)
{
    if (pickId >= 0 && pickId <= 3)
        return QStringLiteral("builtin.tpl.%1").arg(pickId);
    if (pickId == 20)
        return QStringLiteral("builtin.tpl.custom");
    return QString();
}

int pickIdForMachineTemplateId(const QString &templateId)
{
    const QString id = templateId.trimmed();
    for (const BuiltinMachineRow &row : kBuiltinMachines) {
        if (id == QLatin1String(row.id))
            return row.pickId;
    }
    // 0 is a valid pick id, so "not built-in" needs a negative value. User templates end here too.
    return -1;
}

bool lookupMachineTemplate(const QString &templateId, DeviceProfile *out)
{
    // Tested before loading so that a hopeless request does not read and parse the settings
    // document.
    if (!out || templateId.trimmed().isEmpty())
        return false;
    // The catalog lives only for this call; that is enough because the overload copies the values
    // into out rather than handing back a pointer.
    MachineCatalog catalog;
    loadMachineCatalog(&catalog);
    return lookupMachineTemplate(catalog, templateId, out);
}

bool lookupMachineTemplate(const MachineCatalog &catalog, const QString &templateId, DeviceProfile *out)
{
    if (!out || templateId.trimmed().isEmpty())
        return false;
    // out is first written after the template has been found, so a failed lookup leaves the
    // caller's profile as it was.
    const MachineTemplate *tpl = catalog.findTemplate(templateId);
    if (!tpl)
        return false;
    out->formingX = tpl->formingX;
    out->formingY = tpl->formingY;
    out->formingZ = tpl->formingZ;
    out->platformOrigin = tpl->platformOrigin;
    out->deviceIp = tpl->deviceIp;
    // Normalised again because a caller's catalog can be changed after loading, through the
    // non-const findTemplate.
    out->outputFormat = trimmedOrSlc(tpl->outputFormat);
    return true;
}

bool loadMaterialCatalog(MaterialCatalog *catalog)
{
    if (!catalog)
        return false;
    catalog->vendors.clear();
    catalog->templates.clear();

    catalog->vendors.append({QStringLiteral("builtin.vendor.material.default"), QStringLiteral("VANTO")});
    catalog->vendors.append({QStringLiteral("builtin.vendor.material.custom"), QStringLiteral("自定义")});
    for (const BuiltinMaterialRow &row : kBuiltinMaterials) {
        MaterialTemplate tpl;
        tpl.id = QString::fromUtf8(row.id);
        tpl.vendorId = QString::fromUtf8(row.vendorId);
        tpl.name = QString::fromUtf8(row.name);
        tpl.image = QString::fromUtf8(row.image);
        // Needs tpl.id, so it has to follow the assignment above. PA12-L gets 110 and the custom
        // entry 155; a negative result means no value is known and would leave the 195 default.
        const double printTemp = builtinPrintTempForTemplate(tpl.id);
        if (printTemp >= 0.0)
            tpl.printTempC = printTemp;
        catalog->templates.append(tpl);
    }

    QJsonObject root;
    if (!readCatalogDocument(kMaterialCatalogKey, &root))
        return true;

    for (const QJsonValue &value : root.value(QLatin1String("vendors")).toArray()) {
        if (!value.isObject())
            continue;
        const QJsonObject obj = value.toObject();
        MaterialVendor vendor{obj.value(QLatin1String("id")).toString(),
                              obj.value(QLatin1String("name")).toString()};
        if (!vendor.id.isEmpty() && !vendor.id.startsWith(QLatin1String("builtin.vendor.material.")))
            catalog->vendors.append(vendor);
    }
    for (const QJsonValue &value : root.value(QLatin1String("templates")).toArray()) {
        if (!value.isObject())
            continue;
        const QJsonObject obj = value.toObject();
        MaterialTemplate tpl;
        tpl.id = obj.value(QLatin1String("id")).toString();
        // Same rule as for machines: ids under the built-in prefix cannot be redefined by the
        // document.
        if (tpl.id.isEmpty() || tpl.id.startsWith(QLatin1String("builtin.mtpl.")))
            continue;
        tpl.vendorId = obj.value(QLatin1String("vendorId")).toString();
        tpl.name = obj.value(QLatin1String("name")).toString();
        tpl.image = obj.value(QLatin1String("image")).toString();
        tpl.printTempC = numberOr(obj.value(QLatin1String("print_temp")), tpl.printTempC);
        catalog->templates.append(tpl);
    }
    return true;
}

const BuiltinProcess *builtinProcessForTemplate(const QString &materialTemplateId)
{
    const QString id = materialTemplateId.trimmed();
    for (const BuiltinMaterialRow &row : kBuiltinMaterials) {
        // The null test comes first, so the custom entry, which has no process, is passed over and
        // ends in the null result.
        if (!row.processId || id != QLatin1String(row.id))
            continue;
        for (const BuiltinProcess &process : kBuiltinProcesses) {
            // Compares the text, since equal literals in two tables need not share an address. The
            // returned row has static storage and stays valid for the whole run.
            if (qstrcmp(process.processId, row.processId) == 0)
                return &process;
        }
    }
    return nullptr;
}

QString materialTemplateIdForProcess(const QString &processId)
{
    const QString id = processId.trimmed();
    for (const BuiltinMaterialRow &row : kBuiltinMaterials) {
        // The null test keeps the custom entry from matching, so an empty processId gives an empty
        // result.
        if (row.processId && id == QLatin1String(row.processId))
            return QString::fromUtf8(row.id);
    }
    return QString();
}

double builtinPreheatTempForTemplate(const QString &materialTemplateId)
{
    const BuiltinProcess *process = builtinProcessForTemplate(materialTemplateId);
    // The custom entry gives -1 here although it has a print temperature, so callers have to
    // handle the two temperatures separately.
    return process ? process->preheatTempC : -1.0;
}

double builtinPrintTempForTemplate(const QString &materialTemplateId)
{
    if (const BuiltinProcess *process = builtinProcessForTemplate(materialTemplateId))
        return process->printTempC;
    // Reached for the custom entry because its row names no process; its print temperature
    // therefore comes from here and not from kBuiltinProcesses.
    if (materialTemplateId.trimmed() == QLatin1String(kCustomMaterialTemplateId))
        return 155.0;
    return -1.0;
}
