// Profiles of the slice page: the settings document, its load repairs, the legacy migration, the
// editor commit and the getters.
#include "pages/slice_page_widget.h"

#include "pages/stored_documents.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSettings>
#include <QSignalBlocker>
#include <QTimer>
#include <QUuid>

#include <cmath>

// Moves slice profiles between three places: a JSON document in the settings, the list in memory
// and the editor's spin boxes. loadState fills profiles and activeProfileId, loadProfileIntoEditor
// shows the profile at editedIndex, commitEditorToProfile copies the spin boxes back, and
// saveState writes the list. saveState does not look at the editor, so an edit reaches the
// document only when the commit runs first. The active profile is tracked by id and the edited one
// by index, so they can be different profiles. The getters go through fieldValue, which picks
// between live editor values and stored ones.
const char *const kBuiltinSliceProfileId = "builtin.slice.default";

namespace {
const char kStateKey[] = "slice/v2/state";

// hi when above hi, then lo when the result is not above lo.
double clampRange(double v, double lo, double hi)
{
    if (v > hi)
        v = hi;
    // The negated comparison also catches NaN, which fails both tests otherwise and would pass
    // through; it becomes lo.
    if (!(v > lo))
        v = lo;
    return v;
}

// Fractions are cut, not rounded: 2.9 gives 2. The range is checked while the value is still a
// double, because converting an oversized double to int is undefined. NaN ends up as 0.
int clampLayers(double spinValue)
{
    const double truncated = std::trunc(spinValue);
    if (truncated > 20)
        return 20;
    if (!(truncated > 0))
        return 0;
    return int(truncated);
}

double numberOr(const QJsonValue &v, double fallback)
{
    return v.isDouble() ? v.toDouble() : fallback;
}

// A whole number of any size, 1 when missing or not whole. Read as a double first: an integer
// conversion would turn a whole number beyond the int range into the default and so escape the
// upper bound of the load fixes.
double wholeLayersOr1(const QJsonValue &v)
{
    if (!v.isDouble())
        return 1;
    const double d = v.toDouble();
    return std::isfinite(d) && d == std::floor(d) ? d : 1;
}
} // namespace

QString newSliceProfileId()
{
    return QStringLiteral("user.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString formatMm(double x)
{
    QString text = QString::number(x, 'f', 3);
    // Zeros are stripped only while a point is present, so 10 goes "10.000", "10.", "10" and keeps
    // its own zero. Anything that rounds to zero at three decimals, such as 0.0004, ends as "0mm".
    while (text.contains(QLatin1Char('.')) && text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text + QStringLiteral("mm");
}

QString profileCardTitle(const SliceProfile &profile)
{
    const QString name = profile.name.trimmed();
    if (!name.isEmpty())
        return name;
    // A free function has no tr(), so the widget's translation context is named explicitly. The
    // two-argument arg() fills both places in one pass, so a "%2" inside an id is left alone.
    return QCoreApplication::translate("SlicePageWidget", "%1 · %2 mm")
        .arg(profile.id, QString::number(profile.layerHeightMm, 'f', 3));
}

void SlicePageWidget::loadState()
{
    profiles.clear();
    activeProfileId.clear();
    // An unreadable document is read as missing and the migration or the next change would
    // overwrite it.
    const QString copyKey = keepUnreadableDocument(QLatin1String(kStateKey), DocumentKind::Object);
    if (!copyKey.isEmpty()) {
        const QString notice = tr("存储的切片配置列表无法读取，其原文已另存为设置项 %1（设置文件 %2）。")
                                   .arg(copyKey, settingsFilePath());
        // Told once the window listens: the page is still being built.
        QTimer::singleShot(0, this, [this, notice] { emit toastRequested(notice); });
    }
    const QString text = QSettings().value(QLatin1String(kStateKey)).toString().trimmed();
    QJsonParseError parseError;
    const QJsonDocument doc =
        text.isEmpty() ? QJsonDocument() : QJsonDocument::fromJson(text.toUtf8(), &parseError);
    // The legacy group is read at every start while no usable document exists; it stays in place.
    if (text.isEmpty() || parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        if (migrateLegacyState())
            saveState();
        return;
    }
    const QJsonObject root = doc.object();
    const QJsonValue activeValue = root.value(QStringLiteral("active_profile_id"));
    activeProfileId = activeValue.isString() ? activeValue.toString().trimmed() : QString();

    bool legacy = false;
    const QJsonArray array = root.value(QStringLiteral("profiles")).toArray();
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            continue;
        const QJsonObject o = element.toObject();
        SliceProfile p;
        p.id = o.value(QStringLiteral("id")).toString().trimmed();
        p.name = o.value(QStringLiteral("name")).toString().trimmed();
        p.layerHeightMm = numberOr(o.value(QStringLiteral("layer_mm")), 0.1);
        p.contourSpeedMmS = numberOr(o.value(QStringLiteral("speed_mm_s")), 4000);
        // Older documents had one speed for everything.
        const QJsonValue infillSpeed = o.value(QStringLiteral("infill_speed_mm_s"));
        p.infillSpeedMmS = (infillSpeed.isUndefined() || infillSpeed.isNull()) ? p.contourSpeedMmS
                                                                               : numberOr(infillSpeed, 4500);
        const double layers = wholeLayersOr1(o.value(QStringLiteral("contour_layers")));
        p.contourOffsetMm = numberOr(o.value(QStringLiteral("contour_offset_mm")), 0.1);
        p.spotCompensationMm = numberOr(o.value(QStringLiteral("spot_compensation_mm")), 0.2);
        p.infillSpacingMm = numberOr(o.value(QStringLiteral("infill_spacing_mm")), 0.3);
        p.infillAngleDeg = numberOr(o.value(QStringLiteral("infill_angle_deg")), 45);
        p.infillAlternateDeg = numberOr(o.value(QStringLiteral("infill_alternate_deg")), 90);
        p.infillGapMm = numberOr(o.value(QStringLiteral("infill_gap_mm")), 0.2);
        if (o.contains(QStringLiteral("contour_scan_power_percent"))) {
            p.contourScanPowerPercent = numberOr(o.value(QStringLiteral("contour_scan_power_percent")), 95);
        } else if (o.contains(QStringLiteral("laser_power_percent"))) {
            p.contourScanPowerPercent = numberOr(o.value(QStringLiteral("laser_power_percent")), 95);
            legacy = true;
        } else {
            p.contourScanPowerPercent = 95;
        }
        p.infillScanPowerPercent =
            o.contains(QStringLiteral("infill_scan_power_percent"))
                ? numberOr(o.value(QStringLiteral("infill_scan_power_percent")), p.contourScanPowerPercent)
                : p.contourScanPowerPercent;
        if (p.id.isEmpty())
            continue;
        if (p.layerHeightMm <= 1e-9)
            p.layerHeightMm = 0.1;
        if (p.contourSpeedMmS <= 1e-9)
            p.contourSpeedMmS = 4000;
        if (p.infillSpeedMmS <= 1e-9)
            p.infillSpeedMmS = p.contourSpeedMmS;
        p.infillSpeedMmS = clampRange(p.infillSpeedMmS, 1, 50000);
        if (layers < 0)
            p.contourLayers = 1;
        else if (layers > 20)
            p.contourLayers = 20;
        else
            p.contourLayers = int(layers);
        if (p.contourOffsetMm <= 1e-12)
            p.contourOffsetMm = 0.1;
        p.spotCompensationMm = clampRange(p.spotCompensationMm, -5, 5);
        p.infillSpacingMm = clampRange(p.infillSpacingMm, 0, 50);
        p.infillAngleDeg = clampRange(p.infillAngleDeg, -180, 180);
        p.infillAlternateDeg = clampRange(p.infillAlternateDeg, -180, 180);
        p.infillGapMm = clampRange(p.infillGapMm, 0, 20);
        p.contourScanPowerPercent = clampRange(p.contourScanPowerPercent, 0, 100);
        p.infillScanPowerPercent = clampRange(p.infillScanPowerPercent, 0, 100);
        profiles.append(p);
    }

    bool removedBuiltin = false;
    for (int i = profiles.size() - 1; i >= 0; --i) {
        if (profiles[i].id == QLatin1String(kBuiltinSliceProfileId)) {
            profiles.removeAt(i);
            removedBuiltin = true;
        }
    }
    if (!profiles.isEmpty()) {
        if (activeProfileId.isEmpty() || profileIndexById(activeProfileId) < 0) {
            activeProfileId = profiles.first().id;
            saveState();
            return;
        }
    } else if (!activeProfileId.isEmpty()) {
        activeProfileId.clear();
        saveState();
        return;
    }
    if (removedBuiltin || legacy)
        saveState();
}

// Builds one profile from the older settings and returns true when there was something to convert.
// It only changes memory; the caller has to save, otherwise the next start would convert again
// under a new id.
bool SlicePageWidget::migrateLegacyState()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("slice/v1"));
    if (!settings.contains(QStringLiteral("layer_height_mm")) &&
        !settings.contains(QStringLiteral("print_speed_mm_s"))) {
        settings.endGroup();
        return false;
    }
    bool ok = false;
    double layer = settings.value(QStringLiteral("layer_height_mm"), 0.1).toDouble(&ok);
    if (!ok)
        layer = 0.1;
    double speed = settings.value(QStringLiteral("print_speed_mm_s"), 4000).toDouble(&ok);
    if (!ok)
        speed = 4000;
    settings.endGroup();

    SliceProfile p;
    p.id = newSliceProfileId();
    // The translated text becomes stored data, so the name does not follow a later language
    // change.
    p.name = tr("配置 1");
    // Zero, negative and NaN values are replaced before clamping, since clampRange would turn them
    // into the minimum of 0.02. A small positive value such as 0.005 is still raised to 0.02.
    if (!(layer > 1e-9))
        layer = 0.1;
    p.layerHeightMm = clampRange(layer, 0.02, 1);
    if (!(speed > 1e-9))
        speed = 4000;
    speed = clampRange(speed, 1, 50000);
    p.contourSpeedMmS = speed;
    p.infillSpeedMmS = speed;
    profiles = {p};
    activeProfileId = p.id;
    return true;
}

bool SlicePageWidget::saveState()
{
    QJsonArray array;
    for (const SliceProfile &p : qAsConst(profiles)) {
        if (p.id == QLatin1String(kBuiltinSliceProfileId))
            continue;
        QJsonObject o;
        o.insert(QStringLiteral("id"), p.id);
        o.insert(QStringLiteral("name"), p.name);
        o.insert(QStringLiteral("layer_mm"), p.layerHeightMm);
        o.insert(QStringLiteral("speed_mm_s"), p.contourSpeedMmS);
        o.insert(QStringLiteral("infill_speed_mm_s"), p.infillSpeedMmS);
        o.insert(QStringLiteral("contour_layers"), p.contourLayers);
        o.insert(QStringLiteral("contour_offset_mm"), p.contourOffsetMm);
        o.insert(QStringLiteral("spot_compensation_mm"), p.spotCompensationMm);
        o.insert(QStringLiteral("infill_spacing_mm"), p.infillSpacingMm);
        o.insert(QStringLiteral("infill_angle_deg"), p.infillAngleDeg);
        o.insert(QStringLiteral("infill_alternate_deg"), p.infillAlternateDeg);
        o.insert(QStringLiteral("infill_gap_mm"), p.infillGapMm);
        o.insert(QStringLiteral("contour_scan_power_percent"), p.contourScanPowerPercent);
        o.insert(QStringLiteral("infill_scan_power_percent"), p.infillScanPowerPercent);
        array.append(o);
    }
    QJsonObject root;
    root.insert(QStringLiteral("active_profile_id"), activeProfileId);
    root.insert(QStringLiteral("profiles"), array);
    QSettings settings;
    settings.setValue(QLatin1String(kStateKey),
                      QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact)));
    return syncSucceeded(settings);
}

// Changes the profile in memory only. A field whose spin box does not exist keeps its stored
// value, and an edited index outside the list makes the call do nothing.
void SlicePageWidget::commitEditorToProfile()
{
    if (editedIndex < 0 || editedIndex >= profiles.size())
        return;
    SliceProfile &p = profiles[editedIndex];
    auto spinValue = [this](Field f, double current) {
        return editorRows[f].spin ? editorRows[f].spin->value() : current;
    };
    p.layerHeightMm = spinValue(LayerHeight, p.layerHeightMm);
    p.contourSpeedMmS = spinValue(ContourSpeed, p.contourSpeedMmS);
    p.infillSpeedMmS = spinValue(InfillSpeed, p.infillSpeedMmS);
    if (editorRows[ContourLayers].spin)
        p.contourLayers = clampLayers(editorRows[ContourLayers].spin->value());
    p.contourOffsetMm = spinValue(ContourOffset, p.contourOffsetMm);
    p.spotCompensationMm = spinValue(SpotCompensation, p.spotCompensationMm);
    p.infillSpacingMm = spinValue(InfillSpacing, p.infillSpacingMm);
    p.infillAngleDeg = spinValue(InfillAngle, p.infillAngleDeg);
    p.infillAlternateDeg = spinValue(InfillAlternate, p.infillAlternateDeg);
    p.infillGapMm = spinValue(InfillGap, p.infillGapMm);
    p.contourScanPowerPercent = spinValue(ContourPower, p.contourScanPowerPercent);
    p.infillScanPowerPercent = spinValue(InfillPower, p.infillScanPowerPercent);
}

// Limits are applied to the displayed copy, not to the profile. A stored layer height of 2 shows
// as 1, and the profile keeps 2 until the next commit overwrites it with the editor's value.
void SlicePageWidget::loadProfileIntoEditor()
{
    if (editedIndex < 0 || editedIndex >= profiles.size())
        return;
    const SliceProfile &p = profiles[editedIndex];
    // Indexed by Field and not initialised, so a new field needs its own assignment below; the
    // loop reads every entry that has a spin box.
    double values[FieldCount];
    values[LayerHeight] = clampRange(p.layerHeightMm, 0.02, 1);
    values[ContourSpeed] = clampRange(p.contourSpeedMmS, 1, 50000);
    values[InfillSpeed] = clampRange(p.infillSpeedMmS, 1, 50000);
    values[ContourLayers] = clampRange(p.contourLayers, 0, 20);
    values[ContourOffset] = p.contourOffsetMm <= 1e-12 ? 0.1 : p.contourOffsetMm;
    values[SpotCompensation] = clampRange(p.spotCompensationMm, -5, 5);
    values[InfillSpacing] = clampRange(p.infillSpacingMm, 0, 50);
    values[InfillAngle] = clampRange(p.infillAngleDeg, -180, 180);
    values[InfillAlternate] = clampRange(p.infillAlternateDeg, -180, 180);
    values[InfillGap] = clampRange(p.infillGapMm, 0, 20);
    values[ContourPower] = clampRange(p.contourScanPowerPercent, 0, 100);
    values[InfillPower] = clampRange(p.infillScanPowerPercent, 0, 100);
    for (int f = 0; f < FieldCount; ++f) {
        QDoubleSpinBox *spin = editorRows[f].spin;
        if (!spin)
            continue;
        // Loading is not an edit: neither a value signal nor a recalculation may follow.
        const QSignalBlocker blocker(spin);
        spin->setValue(values[f]);
    }
}

double SlicePageWidget::storedField(const SliceProfile &p, Field field)
{
    switch (field) {
    case LayerHeight:
        return p.layerHeightMm;
    case ContourSpeed:
        return p.contourSpeedMmS;
    case InfillSpeed:
        return p.infillSpeedMmS;
    case ContourLayers:
        return p.contourLayers;
    case ContourOffset:
        return p.contourOffsetMm;
    case SpotCompensation:
        return p.spotCompensationMm;
    case InfillSpacing:
        return p.infillSpacingMm;
    case InfillAngle:
        return p.infillAngleDeg;
    case InfillAlternate:
        return p.infillAlternateDeg;
    case InfillGap:
        return p.infillGapMm;
    case ContourPower:
        return p.contourScanPowerPercent;
    case InfillPower:
        return p.infillScanPowerPercent;
    // Listed so that the switch names every enumerator without a default, which lets compilers
    // warn when a new field is forgotten. Such a field would read as 0.
    case FieldCount:
        break;
    }
    return 0;
}

// With profile 2 active and edited, a spin box at 0.05 is returned even if 0.1 is stored. With
// profile 1 in the editor instead, the stored 0.1 is returned.
double SlicePageWidget::fieldValue(Field field) const
{
    const int a = activeProfileIndex();
    QDoubleSpinBox *spin = editorRows[field].spin;
    // Also taken when the active id matches no profile, which keeps the list access at the end in
    // range.
    if (a < 0)
        return spin ? spin->value() : storedField(SliceProfile(), field);
    if (a == editedIndex && spin)
        return spin->value();
    return storedField(profiles[a], field);
}

double SlicePageWidget::layerHeightMm() const
{
    return fieldValue(LayerHeight);
}

double SlicePageWidget::contourSpeedMmS() const
{
    return fieldValue(ContourSpeed);
}

double SlicePageWidget::infillSpeedMmS() const
{
    return fieldValue(InfillSpeed);
}

int SlicePageWidget::contourLayers() const
{
    // The shared path carries doubles, so the count is cut back to a whole number from 0 to 20
    // here, by the same rule as in the commit.
    return clampLayers(fieldValue(ContourLayers));
}

double SlicePageWidget::contourOffsetMm() const
{
    const double v = fieldValue(ContourOffset);
    // The commit stores the spin value unchanged, so a zero or negative offset can come from the
    // editor or the list. Callers get 0.1 for it, the same replacement used when loading.
    return v <= 1e-12 ? 0.1 : v;
}

double SlicePageWidget::spotCompensationMm() const
{
    return fieldValue(SpotCompensation);
}

double SlicePageWidget::infillSpacingMm() const
{
    return fieldValue(InfillSpacing);
}

double SlicePageWidget::infillAngleDeg() const
{
    return fieldValue(InfillAngle);
}

double SlicePageWidget::infillAlternateDeg() const
{
    return fieldValue(InfillAlternate);
}

double SlicePageWidget::infillGapMm() const
{
    return fieldValue(InfillGap);
}

double SlicePageWidget::contourScanPowerPercent() const
{
    return fieldValue(ContourPower);
}

double SlicePageWidget::infillScanPowerPercent() const
{
    return fieldValue(InfillPower);
}

// Looked up by id on each call, so the result stays right after profiles are added or removed. -1
// stands for no active id or an unknown one.
int SlicePageWidget::activeProfileIndex() const
{
    return activeProfileId.isEmpty() ? -1 : profileIndexById(activeProfileId);
}

int SlicePageWidget::editedProfileIndex() const
{
    // An index left over from a longer list is reported as -1.
    return (editedIndex >= 0 && editedIndex < profiles.size()) ? editedIndex : -1;
}

// Entries line up with the profile list, so the active and edited indexes can be used on the
// result directly. Titles may repeat and do not identify a profile.
QStringList SlicePageWidget::profileDisplayNames() const
{
    QStringList names;
    for (const SliceProfile &p : profiles)
        names << profileCardTitle(p);
    return names;
}

// Compares ids exactly, including case. Loading does not remove duplicate ids, and for those the
// first profile in the list is found.
int SlicePageWidget::profileIndexById(const QString &id) const
{
    for (int i = 0; i < profiles.size(); ++i) {
        if (profiles[i].id == id)
            return i;
    }
    return -1;
}
