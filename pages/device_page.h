#pragma once

#include "pages/added_devices.h"
#include "pages/device_editor_values.h"
#include "pages/page_frame.h"
#include "pages/page_overlay.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <array>
#include <functional>

class QButtonGroup;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;
struct MachineCatalog;

// The device tab: the list of added devices on the right, each with a select button that makes
// it the active device, and on the left an editor for one device's forming size, origin, address
// and output format. The page never pushes values: it writes the settings, and the scene, the
// slicer and the window read the active device from there.
class DevicePageWidget : public QWidget
{
    Q_OBJECT

public:
    explicit DevicePageWidget(QWidget *parent = nullptr);
    ~DevicePageWidget() override;

    // Index of the first device whose select button is checked, -1 for none.
    int checkedDeviceIndex() const;
    // The editor's three spin values; false, writing nothing, for a null pointer.
    bool editorFormingSize(double *x, double *y, double *z) const;
    // Keyword of the checked origin radio, empty when none is checked.
    QString editorOriginName() const;
    QStringList deviceDisplayNames() const;
    // Makes the device at index the active one; false when the index is out of range.
    bool selectDevice(int index);
    void retranslateUi();

    // List, editor and overlay operations; the window uses only the ones above.
    void addDeviceCard(const QString &templateId, int pickId, const QString &suffix, bool save,
                       const QString &deviceId, bool activate);
    void removeAddedDevice(int index);
    void loadDeviceIntoEditor(const QString &deviceId);
    // Writes the editor into the device. With onlyEdited (the save that goes with a select click),
    // the fields the user has not changed since the device was loaded keep their stored values.
    bool saveEditorToInstance(const QString &deviceId, bool onlyEdited = false);
    void highlightCard(int index);
    void clearCardSelection();
    void refreshSelectIcons();
    void relayoutDeviceList();
    void updateParamsStackPage();
    void loadAddedDevices();
    void restoreCheckedDevice();
    void validateActiveInstance();
    void syncActiveFromChecked(bool saveEditor, bool loadEditor);
    void saveAddedDevices();

    void ensureAddOverlay();
    void openAddOverlay();
    void prepareAddOverlay();
    void rebuildCatalogSections();
    void layoutAddOverlay(const QRect &pageRect);
    void centerAddPanel();
    void layoutNamePage();
    void openNamePage(const QString &templateId);
    void closeAddOverlay();
    void refreshNamePageImage();
    void refreshOverlayCardImages();
    void retranslateAddOverlay();
    void applyAddOverlayStyleSheet();
    void applyPageStyleSheet();

    // Clock of the overlay's resize throttle, in monotonic milliseconds. Tests replace it.
    void setRelayoutClock(std::function<qint64()> clock);

signals:
    void toastRequested(const QString &text);
    // The active device or its stored values may have changed.
    void formingSizeSaved();
    // The user changed an editor field (never sent while the editor is being filled).
    void deviceParametersEdited();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    void onAddedDeviceSelectToggled(bool checked);
    void onDeleteAddedDeviceClicked();
    void onDeviceParamsSaveClicked();
    void onAddPanelSearchClicked();
    void onNamePageConfirm();
    void onNamePageCancelOrBack();

private:
    // The catalog cards of one overlay build, with the widgets the frame made for them.
    using CatalogCard = CatalogCell;

    void buildParamsPanel();
    void buildFormingSizeCard();
    QFrame *buildOriginCard();
    QFrame *buildIpCard();
    QFrame *buildOutputCard();
    void onOctetTextChanged(int index);
    void advanceOctetFocus(int index);
    void emitEditedUnlessLoading();
    DeviceEditorValues editorValues() const;
    void showEditorValues(const DeviceEditorValues &values);
    AddedDeviceEntry makeDeviceCard(const MachineCatalog &catalog, const QString &templateId, int pickId,
                                    const QString &suffix);
    void setSelectButtonsChecked(int index);
    void scrollListToTop();
    void unwatchCard(const AddedDeviceEntry &entry);
    int entryIndexOfWidget(QObject *watched) const;
    void resizeOverlayWithPage();
    void relayoutOverlayNow();
    void resetPendingChoice();
    QRect overlayPageRect() const;
    qint64 relayoutNowMs() const;

    PageFrame *frame = nullptr;

    // Editor widgets.
    QFrame *formingCard = nullptr;
    QLabel *formingTitle = nullptr;
    std::array<QLabel *, 3> axisLabels{};
    std::array<QLabel *, 3> unitLabels{};
    std::array<QDoubleSpinBox *, 3> sizeSpins{};
    QFrame *originCard = nullptr;
    QLabel *originTitle = nullptr;
    QWidget *originGridHost = nullptr;
    QButtonGroup *originGroup = nullptr;
    std::array<QRadioButton *, 5> originRadios{};
    QFrame *ipCard = nullptr;
    QLabel *ipTitle = nullptr;
    std::array<QLineEdit *, 4> ipEdits{};
    QFrame *outputCard = nullptr;
    QLabel *outputTitle = nullptr;
    QLabel *outputFormatLabel = nullptr;
    QComboBox *outputFormatCombo = nullptr;

    // The address field the focus was moved into by three typed digits, until the next key in it.
    int autoMovedOctet = -1;
    // What the editor was filled with for editorDeviceId, and which fields the user has changed
    // since: a save writes the others back as they were read, not as the widgets round them.
    enum EditedField : unsigned
    {
        EditedSizeX = 1,
        EditedSizeY = 2,
        EditedSizeZ = 4,
        EditedOrigin = 8,
        EditedIp = 16,
        EditedFormat = 32,
    };
    DeviceEditorValues loadedValues;
    unsigned editedFields = 0;
    QString editorDeviceId;
    int highlightedIndex = -1;
    bool loading = false;
    QVector<AddedDeviceEntry> entries;

    // Overlay state; the widgets stay null until the overlay is first built.
    AddOverlay overlay;
    NamePage namePage;
    QString pendingTemplateId;
    int pendingPickId = -1;
    QVector<CatalogCard> catalogCards;
    QString catalogJsonSeen;
    bool catalogDirty = true;
    int addPanelWidth = 0;
    int lastThumbSize = 48;
    qint64 lastPanelRelayoutMs = 0;
    int lastCardImageWidth = -1;
    QTimer *trailingRelayoutTimer = nullptr;
    std::function<qint64()> relayoutClock;
    QElapsedTimer monotonicClock;
};

// Checks the name typed for a new device of the template: refused (with a toast of the page) when
// it is empty or when the device would get the display name of a listed one. On success suffix
// holds the name trimmed.
bool validateNewDeviceName(DevicePageWidget *page, QLineEdit *nameField, const QString &templateId,
                           int pickId, QString *suffix);
