/*
 * Converts the materials state to and from one JSON text in QSettings and supplies starting values
 * from the built-in processes. The text is an object with the process material id, an object of
 * values keyed by material id and an array of custom materials. seedBuiltinMaterialValues clears
 * the store, so it runs before readMaterialState, which lays the stored entries over the seeded
 * ones. The custom materials are read before the values, because the fields an entry lacks are
 * filled from the template of its material.
 */
#include "material_state.h"

#include "pages/stored_documents.h"
#include "scene/catalogs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <QSettings>

#include <algorithm>
#include <cmath>
#include <limits>

const char kMaterialStateKey[] = "materials/v1/state";

namespace {

// A whole number inside int's range; anything else (a fraction, another type, a number too
// large for int) reads as 0. QJsonValue::toInt would convert an out-of-range double, which is
// undefined.
int wholeNumberOrZero(const QJsonValue &value)
{
    // A number written as a string, such as "12", is not converted and reads as 0.
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    // Both int limits are exact as doubles, so a value that passes converts without loss: 12.0
    // gives 12, while 2.5 and 3e9 give 0.
    if (!std::isfinite(d) || d != std::floor(d) || d < double(std::numeric_limits<int>::min()) ||
        d > double(std::numeric_limits<int>::max()))
        return 0;
    return int(d);
}

// A missing key or a value that is not a string gives an empty string, so callers need to test
// only for empty.
QString trimmedString(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString().trimmed();
}

// The template a stored id stands for: a built-in process names its own template; a custom
// material the one it was made from (its first entry, as lookups by id always take the first).
QString templateIdOfMaterial(const QString &id, const QVector<CustomMaterial> &customMaterials)
{
    const QString builtinTemplate = materialTemplateIdForProcess(id);
    if (!builtinTemplate.isEmpty())
        return builtinTemplate;
    for (const CustomMaterial &material : customMaterials) {
        if (material.id == id)
            return material.templateId.trimmed();
    }
    return QString();
}

} // namespace

// The prefix alone decides. readMaterialState accepts only custom ids that start with "user.", so
// a loaded custom material is not taken for a built-in one.
bool isBuiltinMaterialId(const QString &id)
{
    return id.startsWith(QLatin1String("builtin."));
}

MaterialProcessValues materialValuesOfBuiltin(const BuiltinProcess &row)
{
    MaterialProcessValues values;
    values.printTempC = row.printTempC;
    values.preheatTempC = row.preheatTempC;
    values.chamberTempC = row.chamberTempC;
    values.overhangPreheatLayers = row.overhangPreheatLayers;
    values.overhangFrontLayers = row.overhangFrontLayers;
    values.overhangBackLayers = row.overhangBackLayers;
    values.overhangWaitS = row.overhangWaitS;
    return values;
}

// The keys must stay the same as in materialValuesFromJson. All seven are written, so the
// fallbacks there apply only to entries that lack a key.
QJsonObject materialValuesToJson(const MaterialProcessValues &values)
{
    QJsonObject object;
    object.insert(QStringLiteral("t"), values.printTempC);
    object.insert(QStringLiteral("ph"), values.preheatTempC);
    object.insert(QStringLiteral("ch"), values.chamberTempC);
    object.insert(QStringLiteral("oh_pre"), values.overhangPreheatLayers);
    object.insert(QStringLiteral("oh_front"), values.overhangFrontLayers);
    object.insert(QStringLiteral("oh_back"), values.overhangBackLayers);
    object.insert(QStringLiteral("oh_wait"), values.overhangWaitS);
    return object;
}

// For each field but the print temperature, a key that is present wins, then the built-in row,
// then a fixed fallback. row may be null.
MaterialProcessValues materialValuesFromJson(const QJsonObject &object, const BuiltinProcess *row)
{
    MaterialProcessValues values;
    values.printTempC = object.value(QLatin1String("t")).toDouble(0.0);

    // A key that is present but not a number counts as 0 and does not fall back. Without key and
    // row, a print temperature of 215 gives a preheat of 200, and 10 gives 0 rather than -5.
    if (object.contains(QLatin1String("ph")))
        values.preheatTempC = object.value(QLatin1String("ph")).toDouble(0.0);
    else if (row)
        values.preheatTempC = row->preheatTempC;
    else
        values.preheatTempC = std::max(values.printTempC - 15.0, 0.0);

    if (object.contains(QLatin1String("ch")))
        values.chamberTempC = object.value(QLatin1String("ch")).toDouble(0.0);
    else
        values.chamberTempC = row ? row->chamberTempC : 0.0;

    // The member pointer picks the field of the built-in row, so one lambda serves the four
    // whole-number fields.
    const auto whole = [&](const char *key, int BuiltinProcess::*rowField, int fallback) {
        if (object.contains(QLatin1String(key)))
            return wholeNumberOrZero(object.value(QLatin1String(key)));
        return row ? row->*rowField : fallback;
    };
    values.overhangPreheatLayers = whole("oh_pre", &BuiltinProcess::overhangPreheatLayers, 10);
    values.overhangFrontLayers = whole("oh_front", &BuiltinProcess::overhangFrontLayers, 10);
    values.overhangBackLayers = whole("oh_back", &BuiltinProcess::overhangBackLayers, 10);
    values.overhangWaitS = whole("oh_wait", &BuiltinProcess::overhangWaitS, 5);
    return values;
}

void seedBuiltinMaterialValues(MaterialValueStore *store)
{
    if (!store)
        return;
    // This also drops the entries of custom materials, so it belongs before reading, not after.
    store->clear();
    for (const BuiltinProcess &row : kBuiltinProcesses)
        store->insert(QString::fromUtf8(row.processId), materialValuesOfBuiltin(row));
}

void readMaterialState(QString *processMaterialId, QVector<CustomMaterial> *customMaterials,
                       MaterialValueStore *store)
{
    if (!processMaterialId || !customMaterials || !store)
        return;
    const QString text = QSettings().value(QLatin1String(kMaterialStateKey)).toString().trimmed();
    // Cleared ahead of the early returns: a blank or unreadable text leaves no custom materials,
    // while the process id and the store stay as the caller passed them.
    customMaterials->clear();
    if (text.isEmpty())
        return;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return;
    const QJsonObject root = doc.object();

    *processMaterialId = trimmedString(root, "process_material_id");

    // A missing or mistyped list converts to an empty array, and the loop does not run.
    for (const QJsonValue &element : root.value(QLatin1String("custom_materials")).toArray()) {
        if (!element.isObject())
            continue;
        const QJsonObject object = element.toObject();
        CustomMaterial material;
        material.id = trimmedString(object, "id");
        material.name = trimmedString(object, "name");
        // The strings are already trimmed, so a name of spaces counts as blank and its material is
        // skipped.
        if (material.id.isEmpty() || material.name.isEmpty() ||
            !material.id.startsWith(QLatin1String("user.")))
            continue;
        material.templateId = trimmedString(object, "template_id");
        material.image = trimmedString(object, "image");
        customMaterials->append(material);
    }

    const QJsonObject values = root.value(QLatin1String("values")).toObject();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonObject entry = it.value().toObject();
        // Such an entry is ignored: a built-in id keeps its seeded values, and a custom material
        // gets the first built-in ones below.
        if (entry.isEmpty() || !entry.contains(QLatin1String("t")))
            continue;
        const BuiltinProcess *row =
            builtinProcessForTemplate(templateIdOfMaterial(it.key(), *customMaterials));
        store->insert(it.key(), materialValuesFromJson(entry, row));
    }

    // A custom material without stored values starts from the first built-in process.
    const MaterialProcessValues firstBuiltin = materialValuesOfBuiltin(kBuiltinProcesses[0]);
    // Gives each listed material an entry, so the editor does not open one on default-constructed
    // values.
    for (const CustomMaterial &material : *customMaterials) {
        if (!store->contains(material.id))
            store->insert(material.id, firstBuiltin);
    }
}

bool writeMaterialState(const QString &processMaterialId, const QVector<CustomMaterial> &customMaterials,
                        const MaterialValueStore &store)
{
    // The whole store is written, built-in entries included, so their values also come back on the
    // next read.
    QJsonObject values;
    for (auto it = store.constBegin(); it != store.constEnd(); ++it)
        values.insert(it.key(), materialValuesToJson(it.value()));

    // An array keeps the order of the materials, which an object keyed by id would not.
    QJsonArray custom;
    for (const CustomMaterial &material : customMaterials) {
        QJsonObject object;
        object.insert(QStringLiteral("id"), material.id);
        object.insert(QStringLiteral("name"), material.name);
        // An empty template id or image is left out; trimmedString reads the missing key back as
        // empty.
        if (!material.templateId.isEmpty())
            object.insert(QStringLiteral("template_id"), material.templateId);
        if (!material.image.isEmpty())
            object.insert(QStringLiteral("image"), material.image);
        custom.append(object);
    }

    QJsonObject root;
    root.insert(QStringLiteral("process_material_id"), processMaterialId);
    root.insert(QStringLiteral("values"), values);
    root.insert(QStringLiteral("custom_materials"), custom);

    QSettings settings;
    // Stored as a string, which is how readMaterialState fetches it. setValue reports no failure,
    // so the result has to come from syncSucceeded.
    settings.setValue(QLatin1String(kMaterialStateKey),
                      QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact)));
    return syncSucceeded(settings);
}

MaterialProcessValues newMaterialValuesForTemplate(const MaterialTemplate &tpl)
{
    MaterialProcessValues values;
    // A negative result means that the template has no built-in temperature. The template's own
    // print temperature then applies, and the preheat is 15 below it but not under 0: 220 gives
    // 205.
    const double builtinPrint = builtinPrintTempForTemplate(tpl.id);
    values.printTempC = builtinPrint >= 0.0 ? builtinPrint : tpl.printTempC;
    const double builtinPreheat = builtinPreheatTempForTemplate(tpl.id);
    values.preheatTempC = builtinPreheat >= 0.0 ? builtinPreheat : std::max(values.printTempC - 15.0, 0.0);
    // Without a built-in row the chamber and overhang fields keep the defaults of
    // MaterialProcessValues.
    if (const BuiltinProcess *row = builtinProcessForTemplate(tpl.id)) {
        values.chamberTempC = row->chamberTempC;
        values.overhangPreheatLayers = row->overhangPreheatLayers;
        values.overhangFrontLayers = row->overhangFrontLayers;
        values.overhangBackLayers = row->overhangBackLayers;
        values.overhangWaitS = row->overhangWaitS;
    }
    return values;
}
