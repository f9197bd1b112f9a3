#pragma once

#include "update/check_update_message_overlay.h"
#include "update/update_available_overlay.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVector>
#include <QWidget>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

// Helpers for driving the overlays from inside their own event loops: the overlays' `exec` does not
// return until closed, so the test acts from a timer that fires inside that loop.
//
// A test whose overlay never comes, or never goes, would sit in that loop until Qt Test's watchdog
// kills the whole executable minutes later, naming nothing. So a watch runs beside the steps: when an
// overlay is open that no step waits for, or one stays open with nothing left to close it, the running
// test fails within seconds with what is on screen, and every loop of the thread is told to end so the
// test goes on to its own checks and the next test runs.
namespace overlayprobe {

// An overlay no step waits for may be closed by the test's own timer this soon (under the sanitizers
// on a loaded machine such a timer comes a few hundred milliseconds late); the last step that looked
// at an overlay may take this long to see it closed (a cancel travels through the job); a step may
// wait this long for its condition while an overlay holds the test in its loop.
constexpr int kUnexpectedMs = 2000;
constexpr int kLingerMs = 5000;
constexpr int kPatienceMs = 15000;

// The overlays that run a loop of their own, and the modal dialog on top, as the user sees them.
inline QList<QWidget *> openOverlays()
{
    QList<QWidget *> open;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        for (QWidget *w : top->findChildren<CheckUpdateMessageOverlayWidget *>())
            if (w->isVisible())
                open << w;
        for (QWidget *w : top->findChildren<UpdateAvailableOverlayWidget *>())
            if (w->isVisible())
                open << w;
    }
    if (QWidget *modal = QApplication::activeModalWidget())
        if (!open.contains(modal))
            open << modal;
    return open;
}

// One overlay as a failure message names it: its class, visible texts and buttons.
inline QString describe(QWidget *overlay)
{
    QString out = QString::fromLatin1(overlay->metaObject()->className());
    if (auto *box = qobject_cast<QMessageBox *>(overlay))
        out += QStringLiteral(" \"%1\": \"%2\"").arg(box->windowTitle(), box->text());
    else {
        QStringList parts;
        for (QLabel *label : overlay->findChildren<QLabel *>())
            if (label->isVisible() && !label->text().isEmpty())
                parts << QStringLiteral("%1=\"%2\"").arg(label->objectName(), label->text());
        for (QPushButton *button : overlay->findChildren<QPushButton *>())
            if (button->isVisible())
                parts << QStringLiteral("[%1]").arg(button->text());
        out += QStringLiteral(" {%1}").arg(parts.join(QStringLiteral(", ")));
    }
    return out.replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

inline QString describeScreen()
{
    QStringList seen;
    for (QWidget *overlay : openOverlays())
        seen << describe(overlay);
    return seen.isEmpty() ? QStringLiteral("no overlay open") : seen.join(QStringLiteral("; "));
}

namespace detail {

struct Probe
{
    std::function<bool()> ready;
    QList<QPointer<QWidget>> openAtStart; // the overlays the step is meant to act on, when nested
};

struct Watch
{
    QPointer<QTimer> timer;
    QList<std::shared_ptr<Probe>> pending;
    QList<QPointer<QWidget>> handled; // overlays a step has run on
    QList<QWidget *> lastOpen;
    QElapsedTimer sinceChange;   // since the open overlays changed or a step ran
    QVector<int> stepLoopLevels; // the loop level each running step started in
    bool brokeOut = false;
};

inline Watch &watch()
{
    static Watch w;
    return w;
}

inline bool holds(const QList<QPointer<QWidget>> &list, QWidget *w)
{
    return std::any_of(list.begin(), list.end(), [w](const QPointer<QWidget> &p) { return p == w; });
}

// After a break-out, loops return at once until the application's own loop has run once more; that
// is only possible outside every loop, at the level of the test function.
inline void settle()
{
    Watch &w = watch();
    if (!w.brokeOut || QThread::currentThread()->loopLevel() > 0)
        return;
    w.brokeOut = false;
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

inline void breakOut(const QString &reason)
{
    Watch &w = watch();
    w.pending.clear();
    w.handled.clear();
    w.brokeOut = true;
    const QString message = reason + QStringLiteral(". On screen: ") + describeScreen();
    QTest::qFail(message.toUtf8().constData(), __FILE__, __LINE__);
    QCoreApplication::exit(1); // every loop of the thread, the overlays' included
}

inline void check()
{
    Watch &w = watch();
    if (w.brokeOut)
        return;
    // A step that waits in its own way is not stuck in an overlay's loop; a loop entered from it is
    // judged again.
    if (!w.stepLoopLevels.isEmpty() && QThread::currentThread()->loopLevel() <= w.stepLoopLevels.last())
        return;
    const QList<QWidget *> open = openOverlays();
    if (open != w.lastOpen) {
        w.lastOpen = open;
        w.sinceChange.restart();
    }
    if (open.isEmpty())
        return;
    // A step about to run acts on what is open.
    for (const auto &probe : w.pending)
        if (probe->ready())
            return;
    bool unattended = false;
    for (QWidget *overlay : open) {
        const bool awaited = std::any_of(w.pending.begin(), w.pending.end(), [overlay](const auto &probe) {
            return holds(probe->openAtStart, overlay);
        });
        if (awaited)
            continue;
        unattended = true;
        if (!holds(w.handled, overlay) && w.sinceChange.elapsed() > kUnexpectedMs) {
            breakOut(QStringLiteral("An overlay is open that no step of the test waits for"));
            return;
        }
    }
    const qint64 waited = w.sinceChange.elapsed();
    if (unattended && waited > kLingerMs)
        breakOut(
            QStringLiteral("An overlay stayed open %1 ms after the last step that acted on it").arg(waited));
    else if (!unattended && waited > kPatienceMs)
        breakOut(
            QStringLiteral("A step waited %1 ms for its condition while an overlay held the test in its loop")
                .arg(waited));
}

inline void startWatch()
{
    Watch &w = watch();
    if (w.timer)
        return;
    w.timer = new QTimer(qApp);
    w.timer->setInterval(20);
    QObject::connect(w.timer, &QTimer::timeout, &check);
    w.sinceChange.start();
    w.timer->start();
}

} // namespace detail

// Starts the watch, also for a test without steps, and lets loops run again after a test that
// broke out of them; call it where each test begins, outside every loop.
inline void watchOverlays()
{
    detail::settle();
    detail::watch().handled.clear();
    detail::startWatch();
}

// Runs `step` once, from the running event loop, as soon as `ready` answers true (polled every 10 ms).
// The overlays open now are the ones a nested step may wait on; any other overlay that opens and that
// `ready` does not accept fails the test (see above).
inline void whenReady(QObject *context, std::function<bool()> ready, std::function<void()> step)
{
    detail::startWatch();
    detail::Watch &w = detail::watch();
    auto probe = std::make_shared<detail::Probe>();
    probe->ready = ready;
    for (QWidget *overlay : openOverlays())
        probe->openAtStart << overlay;
    w.pending << probe;
    auto *timer = new QTimer(context);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, context, [timer, probe, step] {
        detail::Watch &w = detail::watch();
        if (!w.pending.contains(probe)) { // a break-out ended it
            timer->stop();
            timer->deleteLater();
            return;
        }
        if (!probe->ready())
            return;
        timer->stop();
        timer->deleteLater();
        w.pending.removeOne(probe);
        for (QWidget *overlay : openOverlays())
            w.handled << overlay;
        w.sinceChange.restart();
        w.stepLoopLevels << QThread::currentThread()->loopLevel();
        step();
        detail::watch().stepLoopLevels.removeLast();
        detail::watch().sinceChange.restart();
    });
    // A probe whose test ended unanswered is no longer waited on.
    QObject::connect(context, &QObject::destroyed, qApp, [probe] {
        detail::watch().pending.removeOne(probe);
        detail::settle();
    });
    timer->start();
}

// The visible child of type T of `host`, or null.
template <typename T> T *visibleChild(QWidget *host)
{
    for (T *w : host->findChildren<T *>())
        if (w->isVisible())
            return w;
    return nullptr;
}

// The visible button named `objectName` under `root` whose text is `text`.
inline QPushButton *button(QWidget *root, const char *objectName, const QString &text)
{
    for (QPushButton *b : root->findChildren<QPushButton *>(QLatin1String(objectName)))
        if (b->isVisible() && b->text() == text)
            return b;
    return nullptr;
}

inline QString labelText(QWidget *root, const char *objectName)
{
    auto *label = root->findChild<QLabel *>(QLatin1String(objectName));
    return label ? label->text() : QString();
}

// Escape as the user presses it: to the focused widget inside `overlay`, else to the overlay.
inline void pressEscape(QWidget *overlay)
{
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus && overlay->isAncestorOf(focus) ? focus : overlay, Qt::Key_Escape);
}

// The application-modal message box on screen, or null.
inline QMessageBox *messageBox()
{
    return qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
}

} // namespace overlayprobe
