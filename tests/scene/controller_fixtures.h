#pragma once

#include "scene/app_controller.h"
#include "scene/model_table.h"
#include "scene/transform_snapshot.h"
#include "scene_fixtures.h"

#include <QObject>
#include <QSettings>
#include <QStringList>

#include <cstdint>

namespace ctlfix {

// Makes a device of the given build volume and origin code the active one.
inline void setActiveDevice(double w, double d, double h, int origin = 0)
{
    QSettings settings;
    settings.clear();
    const QString id = QStringLiteral("test-device");
    const QString group = QStringLiteral("devices/instance/") + id;
    settings.setValue(QStringLiteral("devices/active_instance_id"), id);
    settings.setValue(QStringLiteral("devices/added_list_json"),
                      QStringLiteral("[{\"id\":\"test-device\"}]"));
    settings.setValue(group + QStringLiteral("/forming_size_x"), w);
    settings.setValue(group + QStringLiteral("/forming_size_y"), d);
    settings.setValue(group + QStringLiteral("/forming_size_z"), h);
    settings.setValue(group + QStringLiteral("/platform_origin"), origin);
    settings.sync();
}

// The controller's four signals in the order they came, toasts with their text.
class SignalLog : public QObject
{
public:
    explicit SignalLog(AppController *controller)
    {
        connect(controller, &AppController::toastRequested, this,
                [this](const QString &text) { events << QStringLiteral("toast:") + text; });
        connect(controller, &AppController::modelChanged, this,
                [this] { events << QStringLiteral("model"); });
        connect(controller, &AppController::sliceDirtyRequested, this,
                [this] { events << QStringLiteral("dirty"); });
        connect(controller, &AppController::undoRedoStateChanged, this,
                [this] { events << QStringLiteral("undo"); });
    }
    // The log without the undo-state notices, which come and go with the stack's own state.
    QStringList modelEvents() const
    {
        QStringList out;
        for (const QString &e : events) {
            if (e != QLatin1String("undo"))
                out << e;
        }
        return out;
    }
    void clear() { events.clear(); }

    QStringList events;
};

// Everything about the table that an undo must bring back.
struct TableState
{
    TransformSnapshot transforms;
    QStringList names;
    QList<int> triangleCounts;
    QList<float> firstVertexX;
    std::uint64_t mask = 0;
    int primary = -1;

    bool operator==(const TableState &o) const
    {
        return snapshotsEqual(transforms, o.transforms) && names == o.names &&
               triangleCounts == o.triangleCounts && firstVertexX == o.firstVertexX && mask == o.mask &&
               primary == o.primary;
    }
};

inline TableState tableState()
{
    TableState s;
    s.transforms = captureTransformSnapshot();
    for (int i = 0; i < modelCount; ++i) {
        s.names << models[i].name;
        s.triangleCounts << models[i].triangleCount;
        s.firstVertexX << (models[i].triangles ? models[i].triangles[0].vertex0[0] : 0.0f);
    }
    s.mask = selectionMask;
    s.primary = primaryIndex;
    return s;
}

// Found by QCOMPARE through argument-dependent lookup.
inline char *toString(const TableState &s)
{
    QStringList parts;
    for (int i = 0; i < s.names.size(); ++i) {
        parts << QStringLiteral("%1@(%2,%3,%4 r%5,%6,%7 s%8)")
                     .arg(s.names.at(i))
                     .arg(s.transforms.posX[i])
                     .arg(s.transforms.posY[i])
                     .arg(s.transforms.posZ[i])
                     .arg(s.transforms.rotX[i])
                     .arg(s.transforms.rotY[i])
                     .arg(s.transforms.rotZ[i])
                     .arg(s.transforms.scale[i]);
    }
    parts << QStringLiteral("mask %1 primary %2").arg(s.mask, 0, 16).arg(s.primary);
    return qstrdup(parts.join(QLatin1Char(' ')).toUtf8().constData());
}

// Appends n boxes named m0, m1, ... of size sx x sy x sz, side by side along X.
inline void appendBoxes(int n, float sx = 10, float sy = 10, float sz = 10)
{
    for (int i = 0; i < n; ++i) {
        ModelSlot &slot = scenefix::appendBox(sx, sy, sz, QStringLiteral("m%1").arg(modelCount));
        slot.posX = -40.0f + 15.0f * float(i);
    }
}

} // namespace ctlfix
