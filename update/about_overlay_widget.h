#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

// The about card, laid over the whole main window on a dimmed veil: name and version, a line on the
// maker, the start-up check switch and a button that asks for an update check. Not modal; closes by
// its × button, Escape or a left click outside the card.
class AboutOverlayWidget : public QWidget
{
    Q_OBJECT
public:
    explicit AboutOverlayWidget(QWidget *parent = nullptr);
    ~AboutOverlayWidget() override;

    void showOverlay();
    void relayout();
    void retranslateUi();
    // Card height at the parent's current width; builds the card if needed, shows nothing.
    int preferredPanelHeight();

signals:
    void checkUpdateRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ensurePanel();
    void loadStartupCheck();
    void applyCardGeometry();

    QWidget *panel = nullptr;
    QLabel *titleLabel = nullptr;
    QLabel *bodyLabel = nullptr;
    QPushButton *closeButton = nullptr;
    QCheckBox *startupCheck = nullptr;
    QPushButton *checkButton = nullptr;
};
