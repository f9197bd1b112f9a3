#pragma once

#include "slicing/material_process_values.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QVector>

struct BuiltinProcess;
struct MaterialTemplate;

// A material the user made from a catalog template. The id is "user." plus a UUID; the name
// was fixed when the material was added and never follows later template renames.
struct CustomMaterial
{
    QString id;
    QString name;
    QString templateId;
    QString image;
};

using MaterialValueStore = QHash<QString, MaterialProcessValues>;

// Settings key of the whole material document (one compact JSON text).
extern const char kMaterialStateKey[];

// A built-in process id ("builtin." prefix, case-sensitive): such materials cannot be deleted.
bool isBuiltinMaterialId(const QString &id);

// The seven values of a built-in process row as a value record.
MaterialProcessValues materialValuesOfBuiltin(const BuiltinProcess &row);

// JSON form of one record: temperatures as numbers, overhang values as integers.
QJsonObject materialValuesToJson(const MaterialProcessValues &values);

// One stored "values" member. Members that are missing come from the built-in row of the
// material's template when there is one, else from the plain fallbacks; the caller has already
// checked that "t" is present.
MaterialProcessValues materialValuesFromJson(const QJsonObject &object, const BuiltinProcess *templateRow);

// Empties the store and puts the built-in processes into it, in table order.
void seedBuiltinMaterialValues(MaterialValueStore *store);

// Reads the document over a seeded store. The custom list is always emptied; the process id is
// only replaced when the document is a readable JSON object. Ids of "values" that belong to no
// material still land in the store, so that a save writes them back.
void readMaterialState(QString *processMaterialId, QVector<CustomMaterial> *customMaterials,
                       MaterialValueStore *store);

// Rewrites the whole document and syncs it at once; false when the settings file could not be
// written.
bool writeMaterialState(const QString &processMaterialId, const QVector<CustomMaterial> &customMaterials,
                        const MaterialValueStore &store);

// Values of a material newly made from a template: the built-in temperatures of the template
// when it has them, the preheat otherwise 15 below the print temperature (not below 0).
MaterialProcessValues newMaterialValuesForTemplate(const MaterialTemplate &tpl);
