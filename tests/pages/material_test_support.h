#pragma once

#include "pages/material_state.h"

#include <QDoubleSpinBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QVector>
#include <QWidget>

// What the material tests read and write of the stored material document, and the seven values
// of a record in record order: print, preheat, chamber, overhang preheat, front, back, wait.
namespace materialtest {

using Seven = QVector<double>;

inline Seven seven(const MaterialProcessValues &v)
{
    return {v.printTempC,
            v.preheatTempC,
            v.chamberTempC,
            double(v.overhangPreheatLayers),
            double(v.overhangFrontLayers),
            double(v.overhangBackLayers),
            double(v.overhangWaitS)};
}

// The material editor's seven spins in record order (the form shows preheat before print).
inline Seven editorValues(const QWidget &page)
{
    const QList<QDoubleSpinBox *> s =
        page.findChildren<QDoubleSpinBox *>(QStringLiteral("deviceFormingSizeSpin"));
    return {s[1]->value(), s[0]->value(), s[2]->value(), s[3]->value(),
            s[4]->value(), s[5]->value(), s[6]->value()};
}

inline QString storedText()
{
    return QSettings().value(QLatin1String(kMaterialStateKey)).toString();
}

inline void storeText(const QString &text)
{
    QSettings settings;
    settings.setValue(QLatin1String(kMaterialStateKey), text);
    settings.sync();
}

inline QJsonObject storedDocument()
{
    return QJsonDocument::fromJson(storedText().toUtf8()).object();
}

// The stored "values" entry of `id` in record order; -1 for each member it lacks.
inline Seven storedValues(const QString &id)
{
    const QJsonObject entry = storedDocument().value(QLatin1String("values")).toObject().value(id).toObject();
    Seven out;
    for (const char *key : {"t", "ph", "ch", "oh_pre", "oh_front", "oh_back", "oh_wait"})
        out.append(entry.value(QLatin1String(key)).toDouble(-1));
    return out;
}

} // namespace materialtest
