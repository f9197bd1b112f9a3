#pragma once

#include <QWidget>

class QEventLoop;
class QLabel;
class QPushButton;

// One message of an update check (normal or warning) on the about card's look, modal inside the
// main window: `exec` runs its own event loop until ×, the close button, Escape or an outside click.
class CheckUpdateMessageOverlayWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CheckUpdateMessageOverlayWidget(QWidget *parent = nullptr);
    ~CheckUpdateMessageOverlayWidget() override;

    void exec(const QString &title, const QString &text, bool warning);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void ensurePanel();
    void quitLoop();

    QWidget *panel = nullptr;
    QLabel *titleLabel = nullptr;
    QLabel *bodyLabel = nullptr;
    QPushButton *closeXButton = nullptr;
    QPushButton *closeButton = nullptr;
    QEventLoop *loop = nullptr;
};
