#pragma once

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <functional>
#include <memory>

// Helpers for driving the overlays from inside their own event loops: the overlays' `exec` does not
// return until closed, so the test acts from a timer that fires inside that loop.
namespace overlayprobe {

// Runs `step` once, from the running event loop, as soon as `ready` answers true (polled every 10 ms).
inline void whenReady(QObject *context, std::function<bool()> ready, std::function<void()> step)
{
    auto *timer = new QTimer(context);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, context, [timer, ready, step] {
        if (!ready())
            return;
        timer->stop();
        timer->deleteLater();
        step();
    });
    timer->start();
}

// The visible child of type T of `host`, or null.
template <typename T>
T *visibleChild(QWidget *host)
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
