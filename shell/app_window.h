#pragma once

#include "slicing/slice_records.h"

#include <QElapsedTimer>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

class AppController;
class GLViewport;
class SlicePathCanvas;
class DevicePageWidget;
class SlicePageWidget;
class MaterialPageWidget;
class AppUpdateChecker;
class AboutOverlayWidget;
class UpdateAvailableOverlayWidget;
class CheckUpdateMessageOverlayWidget;

class QAction;
class QComboBox;
class QEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPropertyAnimation;
class QPushButton;
class QResizeEvent;
class QSlider;
class QStackedWidget;
class QTabWidget;
class QTimer;

// The seven numbers of the slice page that slicing, saving and the preview read at each use.
struct SliceParameters
{
    int contourLayers = 0;
    double contourOffsetMm = 0.0;
    double spotCompensationMm = 0.0;
    double infillSpacingMm = 0.0;
    double infillAngleDeg = 0.0;
    double infillAlternateDeg = 0.0;
    double infillGapMm = 0.0;
};

// The one top-level window: menus, the five tabs, the floating panels over the 3D tab, the model
// list and transform fields, toasts, and the slice, save and preview workflow around the stored
// slice result. Its handlers are spread over files by topic (construction, refresh, model list,
// transform fields, toasts and panel geometry, slice state, slicing, saving, preview, updates).
//
// Widget pointers are non-owning; Qt's object tree owns the widgets. The members are public so
// that the window's topic files and its tests reach them without accessors; only the window's
// own code changes them.
class AppWindow : public QWidget
{
    Q_OBJECT

public:
    explicit AppWindow(QWidget *parent = nullptr);
    ~AppWindow() override;

    // Construction and texts.
    void retranslateUi();
    void applyStyleSheet();

    // Refresh, model list, transform fields.
    void refreshQuickCombos();
    void refreshModelListTexts();
    void syncViewMenu(int tabIndex);
    bool isViewportTabCurrent() const;
    void showModelListContextMenu();
    void onModelContextMenuTriggered(QAction *action);
    void autoArrangeFromPanel();
    void onAutoAngleClicked();
    void onQuickDeviceComboChanged(int index);
    void onQuickSliceComboChanged(int index);
    void onQuickMaterialComboChanged(int index);
    void onEditModeButtonClicked(int mode);
    void onPositionFieldEdited(int axis);
    void onRotationFieldEdited(int axis);
    void onScaleFieldEdited();
    void onUndoRedoStateChanged();
    void onLanguageChosen(const QString &language);

    // Slice state and output format.
    void markSliceDirty();
    void updateSliceButtonText();
    SliceSettings buildSliceSettings() const;
    SliceParameters readSliceParameters() const;
    QString currentOutputFormat() const;
    QString saveButtonText(const QString &format) const;
    bool hasStoredSliceResult() const;

    // Slice workflow.
    void onSliceProgressStep(int done, int total);
    // One step of the progress panel that slicing and saving share; `labelPattern` takes the percent.
    void showProgressStep(int done, int total, const QString &labelPattern);
    void onSliceDirtyRequested();
    void onFormingSizeSaved();
    void onDeviceParametersEdited();
    void onSliceRecalculationSuggested();
    void onMaterialParametersEdited();

    // Save workflow.
    void onSaveProgressStep(int done, int total);

    // Preview control.
    void updateSlicePreview(bool resetView);
    void onPreviewModeClicked();

    // Toasts and floating-panel geometry.
    void ensureToastPanel();
    void raiseOverlays();
    void placeSidePanels();
    void layoutSliceFloatPanel();
    void layoutPlaceFloatPanel();
    void layoutSliceProgressPanel();

    // Update wiring: creates the checker and the about overlay, arms the start-up check.
    void setupUpdateWiring();
    // The about overlay's share of the window's resize and language change; no-ops without it.
    void relayoutAboutOverlay();
    void retranslateAboutOverlay();

    AppController *controller = nullptr;
    GLViewport *viewport = nullptr;
    QTabWidget *tabWidget = nullptr;
    QWidget *rightPanel = nullptr;
    QWidget *leftPanel = nullptr;
    QMenuBar *topMenuBar = nullptr;
    QListWidget *modelList = nullptr;
    QLabel *modelCountLabel = nullptr;
    QLabel *selectionLabel = nullptr;
    QLabel *modelListTitle = nullptr;
    QPushButton *moveButton = nullptr;
    QPushButton *rotateButton = nullptr;
    QPushButton *scaleButton = nullptr;
    QPushButton *importButton = nullptr;
    QPushButton *deleteButton = nullptr;
    QStackedWidget *transformPages = nullptr;
    QLineEdit *posXEdit = nullptr;
    QLineEdit *posYEdit = nullptr;
    QLineEdit *posZEdit = nullptr;
    QLineEdit *rotXEdit = nullptr;
    QLineEdit *rotYEdit = nullptr;
    QLineEdit *rotZEdit = nullptr;
    QLineEdit *scaleEdit = nullptr;
    QMenu *fileMenu = nullptr;
    QMenu *editMenu = nullptr;
    QMenu *viewMenu = nullptr;
    QMenu *helpMenu = nullptr;
    QMenu *languageMenu = nullptr;
    QAction *importAction = nullptr;
    QAction *deleteAction = nullptr;
    QAction *exitAction = nullptr;
    QAction *undoAction = nullptr;
    QAction *redoAction = nullptr;
    QAction *view3dAction = nullptr;
    QAction *viewPreviewAction = nullptr;
    QAction *viewSliceAction = nullptr;
    QAction *viewDeviceAction = nullptr;
    QAction *viewMaterialAction = nullptr;
    QAction *aboutAction = nullptr;
    QAction *chineseAction = nullptr;
    QAction *englishAction = nullptr;
    QWidget *previewPage = nullptr;
    QLabel *railTitle = nullptr;
    QSlider *layerSlider = nullptr;
    QLabel *pathProgressLabel = nullptr;
    QSlider *pathProgressSlider = nullptr;
    QLabel *layerValueLabel = nullptr;
    QPushButton *previewModeButton = nullptr;
    SlicePathCanvas *canvas = nullptr;
    SliceResult sliceResult;
    SlicePageWidget *slicePage = nullptr;
    DevicePageWidget *devicePage = nullptr;
    MaterialPageWidget *materialPage = nullptr;
    QLabel *rightPanelTitle = nullptr;
    QLabel *leftPanelTitle = nullptr;
    QLabel *leftPanelParamsTitle = nullptr;
    // Rows: position X, Y, Z, rotation X, Y, Z.
    QLabel *fieldNameLabels[6] = {};
    QLabel *fieldUnitLabels[6] = {};
    QLabel *scaleNameLabel = nullptr;
    QLabel *scaleUnitLabel = nullptr;
    QWidget *sliceFloatPanel = nullptr;
    QPushButton *sliceButton = nullptr;
    QLabel *quickDeviceLabel = nullptr;
    QLabel *quickSliceLabel = nullptr;
    QLabel *quickMaterialLabel = nullptr;
    QComboBox *quickDeviceCombo = nullptr;
    QComboBox *quickSliceCombo = nullptr;
    QComboBox *quickMaterialCombo = nullptr;
    QFrame *progressPanel = nullptr;
    QLabel *progressLabel = nullptr;
    QProgressBar *progressBar = nullptr;
    QWidget *placePanel = nullptr;
    QLabel *placeTitle = nullptr;
    QPushButton *autoPlaceButton = nullptr;
    QPushButton *autoAngleButton = nullptr;
    QLabel *spacingLabel = nullptr;
    QLineEdit *spacingEdit = nullptr;
    QLabel *spacingUnitLabel = nullptr;
    QFrame *toastPanel = nullptr;
    QLabel *toastLabel = nullptr;
    QTimer *toastTimer = nullptr;
    QPropertyAnimation *toastAnimation = nullptr;
    AboutOverlayWidget *aboutOverlay = nullptr;
    AppUpdateChecker *updateChecker = nullptr;
    // The 1800 ms single shot of the start-up update check; made by the update wiring.
    QTimer *startupCheckTimer = nullptr;
    bool previewCompensated = true;
    bool sliceDirty = true;
    // Set while a slice or a save runs; their progress passes process events, and nothing that
    // changes the models or starts another slice or save may run inside them.
    bool sliceOrSaveBusy = false;
    // Since the last event pass of a progress step; a step that leaves the percent as it was
    // runs a pass only when this is older than progressPassIntervalMs.
    QElapsedTimer progressPassClock;
    static constexpr int progressPassIntervalMs = 50;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    void onImportStl();
    void onDeleteSelected();
    void onModelListSelectionChanged();
    void onSliceClicked();
    void onSliceLayerSliderChanged(int value);
    void onSliceProgressChanged(int value);
    void onSaveSliceClicked();
    void refreshUi();
    void showToast(QString text);
    // The preview of one layer of a stored result; updateSlicePreview guards it.
    void showSliceLayer(bool resetView);
    void onToastHideTimeout();
    void onModelListContextMenu(QPoint pos);
    void onShortcutCopyModel();
    void onShortcutPasteModel();
    void onShortcutDeleteModels();
    void showAboutDialog();
    void onAboutCheckUpdateRequested();
    void maybeCheckForUpdatesOnStartup();

private:
    void buildMenus();
    void buildPreviewPage();
    void buildPages();
    void buildRightPanel();
    void buildLeftPanel();
    void buildSliceFloatPanel();
    void buildProgressPanel();
    void buildPlacePanel();
    void connectControllerAndMenus();
    void setupTransformFields();
};

// The window's minimum size for the smallest available screen area; 880 x 520 without screens.
QSize minimumWindowSize();
QSize minimumWindowSizeFor(const QVector<QSize> &availableScreenSizes);

// Where the progress panel goes: centred at the bottom, at least 1020 wide, moved out of the way
// of the slice panel when given (a visible slice panel's geometry).
QRect sliceProgressPanelGeometry(int windowWidth, int windowHeight, const QSize &sizeHint,
                                 const QRect *slicePanel);
