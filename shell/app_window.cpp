/*
 * Builds the main window's widgets in a fixed order, connects them to the scene controller and to
 * the window's handlers, and keeps its texts in step with the chosen language. Menus, tabs and
 * buttons are created without text; retranslateUi fills them in as the last construction step and
 * again on each language change. Tab positions are plain numbers shared by the addTab calls, the
 * view menu table and retranslateUi, so these must change together. The floating panels are
 * children of the window itself and stay out of its layout, which holds just the menu bar and the
 * tabs. Helpers at the top give labels, field rows and validators one common form.
 */
#include "shell/app_window.h"

#include "pages/device_page.h"
#include "pages/material_page.h"
#include "pages/slice_page_widget.h"
#include "scene/app_controller.h"
#include "shell/slice_path_canvas.h"
#include "shell/ui_language.h"
#include "view3d/gl_viewport.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QDoubleValidator>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSlider>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
// Shared by the right, left, slice and place panels, so they line up. Their layouts take 12 on
// each side, which leaves 236 for the contents.
constexpr int panelWidth = 260;
constexpr int fieldWidth = 72;

// The caller gives the horizontal side only; vertical centring is added here. The label has no
// text until retranslateUi sets it.
QLabel *fieldLabel(QWidget *parent, Qt::Alignment align)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("fieldLabel"));
    label->setAlignment(align | Qt::AlignVCenter);
    return label;
}

QLabel *sectionTitle(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("sectionTitleLabel"));
    return label;
}

// One row of a transform page: stretch, name, field, unit, stretch.
void addFieldRow(QVBoxLayout *page, QLabel *name, QLineEdit *field, QLabel *unit)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch();
    row->addWidget(name);
    field->setFixedWidth(fieldWidth);
    row->addWidget(field);
    row->addWidget(unit);
    row->addStretch();
    // The row has no parent until this call. Adding it hands the row to the page's layout and
    // moves the three widgets, created as children of the stack, into that page's widget, so they
    // show and hide with the page.
    page->addLayout(row);
}

// Appends a page and returns its layout for filling. The stack index follows from the order of the
// calls, so buildLeftPanel gets position at 0, rotation at 1 and scale at 2.
QVBoxLayout *transformPage(QStackedWidget *stack, int spacing)
{
    auto *page = new QWidget(stack);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(spacing);
    stack->addWidget(page);
    return layout;
}

// Validators take the C locale, the form the fields are written and read in, and refuse the
// group separator, which the conversion would not understand.
QLocale fieldLocale()
{
    QLocale locale = QLocale::c();
    // With this option 1000.5 passes while 1,000 is refused.
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    return locale;
}

// The validator belongs to the given parent, because a QLineEdit does not take ownership of its
// validator. A number above the top can still be typed, as it counts as unfinished input, but the
// field does not report editingFinished for it.
QDoubleValidator *fieldValidator(QObject *parent, double bottom, double top, int decimals)
{
    auto *validator = new QDoubleValidator(bottom, top, decimals, parent);
    validator->setLocale(fieldLocale());
    return validator;
}

// Holds declarations without a selector and is filled in two steps. The inner arg puts in the
// alpha, giving for example rgba(255, 255, 255, 200), and the outer one wraps the result in a rule
// for a single object name, which keeps the border and background off the panel's child widgets.
const char panelSheet[] = "background: rgba(255, 255, 255, %1); border: 1px solid rgba(200, 204, 214, 230); "
                          "border-radius: 10px;";
} // namespace

// The order of the steps matters. Widgets come before the build methods that place them, the tabs
// before the panels that lie over them, and all of these before the connections, which use the
// pointers without a null check. The texts come last because retranslateUi also reads widgets from
// each of the build methods.
AppWindow::AppWindow(QWidget *parent) : QWidget(parent)
{
    // Step 2: the scene and its view.
    controller = new AppController(this);
    // Takes the controller, which therefore has to exist first.
    viewport = new GLViewport(controller, this);

    // Step 3.
    modelCountLabel = new QLabel(this);
    modelCountLabel->setObjectName(QStringLiteral("panelStatusLabel"));
    // This widget and those created below start as plain children of the window. buildRightPanel
    // and buildLeftPanel later move them into their panels and layouts.
    selectionLabel = new QLabel(this);
    selectionLabel->setObjectName(QStringLiteral("panelStatusLabel"));
    importButton = new QPushButton(this);
    importButton->setObjectName(QStringLiteral("panelPrimaryBtn"));
    deleteButton = new QPushButton(this);
    deleteButton->setObjectName(QStringLiteral("deviceDeleteAddedBtn"));
    moveButton = new QPushButton(this);
    rotateButton = new QPushButton(this);
    scaleButton = new QPushButton(this);
    for (QPushButton *button : {moveButton, rotateButton, scaleButton})
        button->setObjectName(QStringLiteral("modeToolBtn"));
    // Stays empty until buildLeftPanel adds its three pages.
    transformPages = new QStackedWidget(this);

    // Step 4.
    setWindowTitle(QStringLiteral("%1 %2").arg(QCoreApplication::applicationName(),
                                               QCoreApplication::applicationVersion()));
    setMinimumSize(minimumWindowSize());

    // Steps 5 and 6.
    buildMenus();
    // Setting this layout on the window makes it manage only the widgets added to it. buildMenus
    // has to run before, since the menu bar is its first entry.
    auto *windowLayout = new QVBoxLayout(this);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    windowLayout->setSpacing(0);
    windowLayout->addWidget(topMenuBar);
    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName(QStringLiteral("mainTabWidget"));
    tabWidget->tabBar()->setExpanding(false);
    windowLayout->addWidget(tabWidget, 1);
    // Becomes tab 0. The calls that follow append preview as 1, device as 2, slice as 3 and
    // material as 4, and other code relies on these numbers.
    tabWidget->addTab(viewport, QString());

    // Steps 7 and 8.
    buildPreviewPage();
    // Has to follow buildPreviewPage: it connects the device page to the canvas made there, and
    // its three tabs must land after the preview tab.
    buildPages();

    // Steps 9 to 13: the floating panels lie over the 3D tab, outside any layout.
    buildRightPanel();
    buildLeftPanel();
    // Puts both side panels above the tab widget, their sibling. The panels built after this need
    // no raise, since a new child is stacked above its older siblings.
    rightPanel->raise();
    leftPanel->raise();
    buildSliceFloatPanel();
    buildProgressPanel();
    buildPlacePanel();

    // Step 14.
    connectControllerAndMenus();

    // Step 15.
    applyStyleSheet();
    setupTransformFields();

    // Step 16.
    setupUpdateWiring();

    // Step 17.
    retranslateUi();
}

AppWindow::~AppWindow() = default;

// Creates the menus with empty titles. Only the two language actions are connected here; the
// others wait for connectControllerAndMenus, when their targets exist.
void AppWindow::buildMenus()
{
    topMenuBar = new QMenuBar(this);
    topMenuBar->setObjectName(QStringLiteral("topMenuBar"));
    // Keeps the bar inside the window where the platform would otherwise move it to a global menu
    // bar, as on macOS, so its place in the window layout is used.
    topMenuBar->setNativeMenuBar(false);

    fileMenu = topMenuBar->addMenu(QString());
    importAction = fileMenu->addAction(QString());
    deleteAction = fileMenu->addAction(QString());
    fileMenu->addSeparator();
    exitAction = fileMenu->addAction(QString());

    editMenu = topMenuBar->addMenu(QString());
    undoAction = editMenu->addAction(QString());
    undoAction->setShortcut(QKeySequence::Undo);
    // Undo and redo start disabled, as there is nothing to take back yet. Their state is handled
    // by onUndoRedoStateChanged, which runs once during wiring and then on the controller's
    // signal.
    undoAction->setEnabled(false);
    redoAction = editMenu->addAction(QString());
    redoAction->setShortcut(QKeySequence::Redo);
    redoAction->setEnabled(false);

    viewMenu = topMenuBar->addMenu(QString());
    auto *viewGroup = new QActionGroup(this);
    // Checking one view action unchecks the others, and choosing the checked one again leaves it
    // checked. The group belongs to the window, so the local pointer need not be kept.
    viewGroup->setExclusive(true);
    view3dAction = viewMenu->addAction(QString());
    viewPreviewAction = viewMenu->addAction(QString());
    viewSliceAction = viewMenu->addAction(QString());
    viewDeviceAction = viewMenu->addAction(QString());
    viewMaterialAction = viewMenu->addAction(QString());
    for (QAction *action :
         {view3dAction, viewPreviewAction, viewSliceAction, viewDeviceAction, viewMaterialAction}) {
        action->setCheckable(true);
        viewGroup->addAction(action);
    }

    languageMenu = topMenuBar->addMenu(QString());
    chineseAction = languageMenu->addAction(QString());
    englishAction = languageMenu->addAction(QString());
    // The language actions are checkable but in no group, so nothing unchecks one when the other
    // is chosen. onLanguageChosen sets both marks itself.
    chineseAction->setCheckable(true);
    englishAction->setCheckable(true);
    const QString language = storedUiLanguage();
    // A stored value other than zh or en leaves both actions unchecked.
    chineseAction->setChecked(language == QLatin1String("zh"));
    englishAction->setChecked(language == QLatin1String("en"));
    // Bound to triggered rather than toggled, so the setChecked calls inside onLanguageChosen do
    // not call it again.
    connect(chineseAction, &QAction::triggered, this, [this] { onLanguageChosen(QStringLiteral("zh")); });
    connect(englishAction, &QAction::triggered, this, [this] { onLanguageChosen(QStringLiteral("en")); });

    helpMenu = topMenuBar->addMenu(QString());
    aboutAction = helpMenu->addAction(QString());
}

// Lays out tab 1: the canvas with the layer rail to its right, and the progress slider in a row
// below. The canvas has stretch 1 and so takes the width the rail leaves over.
void AppWindow::buildPreviewPage()
{
    previewPage = new QWidget(tabWidget);
    previewPage->setObjectName(QStringLiteral("previewPlaceholderPanel"));
    auto *pageLayout = new QVBoxLayout(previewPage);
    pageLayout->setContentsMargins(24, 24, 24, 24);
    pageLayout->setSpacing(8);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    canvas = new SlicePathCanvas(previewPage);
    canvas->setObjectName(QStringLiteral("slicePathCanvas"));
    row->addWidget(canvas, 1);

    auto *rail = new QWidget(previewPage);
    rail->setObjectName(QStringLiteral("slicePreviewRail"));
    auto *railLayout = new QVBoxLayout(rail);
    railLayout->setContentsMargins(0, 0, 0, 0);
    railLayout->setSpacing(8);
    railTitle = new QLabel(rail);
    railLayout->addWidget(railTitle, 0, Qt::AlignHCenter);
    layerSlider = new QSlider(Qt::Vertical, rail);
    layerSlider->setObjectName(QStringLiteral("sliceLayerSlider"));
    // With a range of 0 to 0 and the slider disabled there is no layer to pick until later code
    // sets a real range.
    layerSlider->setRange(0, 0);
    layerSlider->setEnabled(false);
    layerSlider->setPageStep(1);
    layerSlider->setMinimumHeight(160);
    layerSlider->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    layerSlider->setFixedWidth(28);
    railLayout->addWidget(layerSlider, 1, Qt::AlignHCenter);
    layerValueLabel = new QLabel(rail);
    layerValueLabel->setObjectName(QStringLiteral("sliceLayerValueLabel"));
    layerValueLabel->setAlignment(Qt::AlignHCenter);
    layerValueLabel->setWordWrap(true);
    layerValueLabel->setMinimumWidth(120);
    layerValueLabel->setMaximumWidth(200);
    // Centred by its own alignment rather than the layout's: a word-wrapped label placed by the
    // layout gets the narrow width of its size hint and loses the end of a longer line.
    railLayout->addWidget(layerValueLabel);
    previewModeButton = new QPushButton(rail);
    previewModeButton->setObjectName(QStringLiteral("previewModeBtn"));
    previewModeButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    railLayout->addWidget(previewModeButton);
    row->addWidget(rail);
    pageLayout->addLayout(row, 1);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(10);
    pathProgressLabel = new QLabel(previewPage);
    pathProgressLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    bottom->addWidget(pathProgressLabel);
    pathProgressSlider = new QSlider(Qt::Horizontal, previewPage);
    pathProgressSlider->setObjectName(QStringLiteral("sliceProgressSlider"));
    pathProgressSlider->setRange(0, 100);
    pathProgressSlider->setSingleStep(1);
    pathProgressSlider->setPageStep(1);
    // Starts at the upper end of its range, so that the path is not cut short before the slider is
    // first moved.
    pathProgressSlider->setValue(100);
    pathProgressSlider->setEnabled(false);
    bottom->addWidget(pathProgressSlider, 1);
    pageLayout->addLayout(bottom);

    // The sliders are connected only after their start ranges and values are set. Setting those
    // earlier on a connected slider would call the handlers while the window is still half built.
    connect(previewModeButton, &QPushButton::clicked, this, &AppWindow::onPreviewModeClicked);
    connect(layerSlider, &QSlider::valueChanged, this, &AppWindow::onSliceLayerSliderChanged);
    connect(pathProgressSlider, &QSlider::valueChanged, this, &AppWindow::onSliceProgressChanged);
    tabWidget->addTab(previewPage, QString());
}

// Appends tabs 2, 3 and 4 in the order device, slice, material. The pages report to the window
// through signals, and all three send their messages to showToast.
void AppWindow::buildPages()
{
    devicePage = new DevicePageWidget(tabWidget);
    connect(devicePage, &DevicePageWidget::toastRequested, this, &AppWindow::showToast);
    // The view refits and the canvas re-reads the plate before the window refreshes.
    connect(devicePage, &DevicePageWidget::formingSizeSaved, viewport, &GLViewport::refreshCubeCenterPan);
    // The canvas as context object ends this connection when the canvas is destroyed, so the
    // lambda cannot run on a dead pointer.
    connect(devicePage, &DevicePageWidget::formingSizeSaved, canvas, [this] { canvas->refreshPlate(); });
    // Slots on one signal run in the order they were connected, so this line has to stay after the
    // two above for the window to refresh with the new plate already in place.
    connect(devicePage, &DevicePageWidget::formingSizeSaved, this, &AppWindow::onFormingSizeSaved);
    connect(devicePage, &DevicePageWidget::deviceParametersEdited, this,
            &AppWindow::onDeviceParametersEdited);
    tabWidget->addTab(devicePage, QString());

    slicePage = new SlicePageWidget(tabWidget);
    connect(slicePage, &SlicePageWidget::toastRequested, this, &AppWindow::showToast);
    connect(slicePage, &SlicePageWidget::sliceRecalculationSuggested, this,
            &AppWindow::onSliceRecalculationSuggested);
    tabWidget->addTab(slicePage, QString());

    materialPage = new MaterialPageWidget(tabWidget);
    connect(materialPage, &MaterialPageWidget::toastRequested, this, &AppWindow::showToast);
    connect(materialPage, &MaterialPageWidget::materialParametersEdited, this,
            &AppWindow::onMaterialParametersEdited);
    tabWidget->addTab(materialPage, QString());
}

// Fills the model panel from top to bottom and adopts the buttons and labels that the constructor
// made. The panel gets a fixed width but no position here, because no layout manages it.
void AppWindow::buildRightPanel()
{
    rightPanel = new QWidget(this);
    rightPanel->setObjectName(QStringLiteral("rightPanel"));
    rightPanel->setFixedWidth(panelWidth);
    // Asks Qt to paint this plain QWidget's background from its style sheet.
    rightPanel->setAttribute(Qt::WA_StyledBackground, true);
    rightPanel->setStyleSheet(
        QStringLiteral("#rightPanel { %1 }").arg(QString::fromLatin1(panelSheet).arg(200)));
    auto *layout = new QVBoxLayout(rightPanel);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    rightPanelTitle = sectionTitle(rightPanel);
    layout->addWidget(rightPanelTitle);
    importButton->setParent(rightPanel);
    layout->addWidget(importButton);
    deleteButton->setParent(rightPanel);
    layout->addWidget(deleteButton);
    layout->addSpacing(4);
    modelCountLabel->setParent(rightPanel);
    layout->addWidget(modelCountLabel);
    selectionLabel->setParent(rightPanel);
    // A long text wraps within the fixed panel width instead of being cut off.
    selectionLabel->setWordWrap(true);
    layout->addWidget(selectionLabel);
    modelListTitle = sectionTitle(rightPanel);
    layout->addWidget(modelListTitle);
    modelList = new QListWidget(rightPanel);
    modelList->setObjectName(QStringLiteral("modelListWidget"));
    modelList->setMinimumHeight(64);
    // The list takes the spare height through its stretch of 1, but only between 64 and 168.
    modelList->setMaximumHeight(168);
    modelList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Allows several models to be selected at once with Ctrl and Shift, so selection handlers must
    // expect more than one row.
    modelList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Makes the list emit customContextMenuRequested instead of handling the menu itself;
    // connectControllerAndMenus routes that signal to onModelListContextMenu.
    modelList->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(modelList, 1);
}

// Fills the transform panel: the three mode buttons share one row at equal width, and below them
// the stack shows one page of fields at a time.
void AppWindow::buildLeftPanel()
{
    leftPanel = new QWidget(this);
    leftPanel->setObjectName(QStringLiteral("leftPanel"));
    leftPanel->setFixedWidth(panelWidth);
    leftPanel->setAttribute(Qt::WA_StyledBackground, true);
    leftPanel->setStyleSheet(
        QStringLiteral("#leftPanel { %1 }").arg(QString::fromLatin1(panelSheet).arg(200)));
    auto *layout = new QVBoxLayout(leftPanel);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    leftPanelTitle = sectionTitle(leftPanel);
    layout->addWidget(leftPanelTitle);
    auto *modes = new QHBoxLayout;
    modes->setContentsMargins(0, 0, 0, 0);
    modes->setSpacing(4);
    for (QPushButton *button : {moveButton, rotateButton, scaleButton}) {
        button->setParent(leftPanel);
        modes->addWidget(button, 1);
    }
    layout->addLayout(modes);
    layout->addSpacing(2);
    leftPanelParamsTitle = sectionTitle(leftPanel);
    layout->addWidget(leftPanelParamsTitle);

    transformPages->setParent(leftPanel);
    // Caps the stack at its size hint, which is that of its largest page. The panel keeps its
    // height when the page changes, and the stretch at the end takes up the rest.
    transformPages->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // Pointers to the member pointers let one loop create all six fields. The index is page * 3 +
    // axis, so page 1 with axis 2 gives 5, which is rotZEdit. The label arrays use the same rows.
    QLineEdit **fields[6] = {&posXEdit, &posYEdit, &posZEdit, &rotXEdit, &rotYEdit, &rotZEdit};
    for (int page = 0; page < 2; ++page) {
        QVBoxLayout *pageLayout = transformPage(transformPages, 8);
        for (int axis = 0; axis < 3; ++axis) {
            const int row = page * 3 + axis;
            fieldNameLabels[row] = fieldLabel(transformPages, Qt::AlignRight);
            *fields[row] = new QLineEdit(transformPages);
            fieldUnitLabels[row] = fieldLabel(transformPages, Qt::AlignLeft);
            addFieldRow(pageLayout, fieldNameLabels[row], *fields[row], fieldUnitLabels[row]);
        }
    }
    // Page 2 has a single row, so it needs no spacing between rows.
    QVBoxLayout *scalePage = transformPage(transformPages, 0);
    scaleNameLabel = fieldLabel(transformPages, Qt::AlignRight);
    scaleEdit = new QLineEdit(transformPages);
    scaleUnitLabel = fieldLabel(transformPages, Qt::AlignLeft);
    addFieldRow(scalePage, scaleNameLabel, scaleEdit, scaleUnitLabel);
    layout->addWidget(transformPages);
    layout->addStretch();
}

void AppWindow::buildSliceFloatPanel()
{
    sliceFloatPanel = new QWidget(this);
    sliceFloatPanel->setObjectName(QStringLiteral("sliceFloatPanel"));
    sliceFloatPanel->setFixedWidth(panelWidth);
    // An explicit hide keeps the panel hidden when the window is first shown; without it Qt would
    // show it along with its parent. The progress and place panels do the same.
    sliceFloatPanel->hide();
    sliceFloatPanel->setAttribute(Qt::WA_StyledBackground, true);
    sliceFloatPanel->setStyleSheet(
        QStringLiteral("#sliceFloatPanel { %1 }").arg(QString::fromLatin1(panelSheet).arg(210)));
    auto *layout = new QVBoxLayout(sliceFloatPanel);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    // The three arrays run in parallel, and a row's index is also its grid row: device 0, slice 1,
    // material 2. A new entry has to go into each array and into the loop's count.
    QLabel **labels[3] = {&quickDeviceLabel, &quickSliceLabel, &quickMaterialLabel};
    QComboBox **combos[3] = {&quickDeviceCombo, &quickSliceCombo, &quickMaterialCombo};
    const char *comboNames[3] = {"sliceQuickDeviceCombo", "sliceQuickSliceCombo", "sliceQuickMaterialCombo"};
    for (int row = 0; row < 3; ++row) {
        *labels[row] = new QLabel(sliceFloatPanel);
        (*labels[row])->setObjectName(QStringLiteral("sliceQuickLabel"));
        (*labels[row])->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        *combos[row] = new QComboBox(sliceFloatPanel);
        (*combos[row])->setObjectName(QString::fromLatin1(comboNames[row]));
        (*combos[row])->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        grid->addWidget(*labels[row], row, 0);
        grid->addWidget(*combos[row], row, 1);
    }
    layout->addLayout(grid);
    sliceButton = new QPushButton(sliceFloatPanel);
    sliceButton->setObjectName(QStringLiteral("panelPrimaryBtn"));
    sliceButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(sliceButton);
    layout->addSpacing(6);
    layout->addSpacing(0);
    connect(sliceButton, &QPushButton::clicked, this, &AppWindow::onSliceClicked);
}

// Builds the bar that slicing and saving share through showProgressStep. Unlike the other panels
// it gets no fixed width here; its place comes from layoutSliceProgressPanel.
void AppWindow::buildProgressPanel()
{
    progressPanel = new QFrame(this);
    progressPanel->setObjectName(QStringLiteral("sliceProgressPanel"));
    progressPanel->setAttribute(Qt::WA_StyledBackground, true);
    progressPanel->hide();
    // The child rules are all prefixed with the panel's own selector, so the label and progress
    // bar styles do not reach widgets elsewhere in the window.
    progressPanel->setStyleSheet(QStringLiteral(
        "QFrame#sliceProgressPanel { background: rgba(255, 255, 255, 210); border: 1px solid rgba(200, 204, "
        "214, 230); border-radius: 10px; }"
        "QFrame#sliceProgressPanel QLabel { color: #2a2f3a; font-size: 10pt; background: transparent; "
        "border: "
        "none; }"
        "QFrame#sliceProgressPanel QProgressBar { border: 1px solid rgba(200, 204, 214, 220); border-radius: "
        "6px; background: rgba(246, 248, 252, 240); padding: 1px; }"
        "QFrame#sliceProgressPanel QProgressBar::chunk { border-radius: 5px; background: "
        "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5c9ef8, stop:1 #4a8be8); }"));
    auto *layout = new QHBoxLayout(progressPanel);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(10);
    progressLabel = new QLabel(tr("正在切片…"), progressPanel);
    progressLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(progressLabel);
    progressBar = new QProgressBar(progressPanel);
    progressBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    progressBar->setTextVisible(false);
    // Equal ends put the bar in its busy state, moving without a value, until a real range is set.
    progressBar->setRange(0, 0);
    layout->addWidget(progressBar, 1);
}

// Fills the placing panel with its two buttons and the spacing row. The clicks are connected
// later, in connectControllerAndMenus, and the spacing gets its first value in retranslateUi.
void AppWindow::buildPlacePanel()
{
    placePanel = new QWidget(this);
    placePanel->setObjectName(QStringLiteral("placeFloatPanel"));
    placePanel->setFixedWidth(panelWidth);
    placePanel->hide();
    placePanel->setAttribute(Qt::WA_StyledBackground, true);
    placePanel->setStyleSheet(
        QStringLiteral("#placeFloatPanel { %1 }").arg(QString::fromLatin1(panelSheet).arg(210)));
    auto *layout = new QVBoxLayout(placePanel);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    placeTitle = sectionTitle(placePanel);
    layout->addWidget(placeTitle);
    autoPlaceButton = new QPushButton(placePanel);
    autoAngleButton = new QPushButton(placePanel);
    for (QPushButton *button : {autoPlaceButton, autoAngleButton}) {
        button->setObjectName(QStringLiteral("panelPrimaryBtn"));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        layout->addWidget(button);
    }
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch();
    spacingLabel = fieldLabel(placePanel, Qt::AlignRight);
    // A longer translation wraps instead of being cut off at the panel's fixed width.
    spacingLabel->setWordWrap(true);
    row->addWidget(spacingLabel);
    spacingEdit = new QLineEdit(placePanel);
    spacingEdit->setObjectName(QStringLiteral("placeSpacingEdit"));
    spacingEdit->setFixedWidth(fieldWidth);
    // Accepts 0 to 99999 with at most four decimals, so 0 and 12.5 pass and -1 does not. The field
    // owns its validator.
    spacingEdit->setValidator(fieldValidator(spacingEdit, 0.0, 99999.0, 4));
    row->addWidget(spacingEdit);
    spacingUnitLabel = fieldLabel(placePanel, Qt::AlignLeft);
    row->addWidget(spacingUnitLabel);
    row->addStretch();
    layout->addLayout(row);
}

// Runs after the build methods, because it needs both ends of each connection. Buttons, menu
// entries and shortcuts are led to the window's handlers, undo and redo go straight to the
// controller, and the controller's signals come back to refresh the window.
void AppWindow::connectControllerAndMenus()
{
    connect(autoPlaceButton, &QPushButton::clicked, this, &AppWindow::autoArrangeFromPanel);
    connect(autoAngleButton, &QPushButton::clicked, this, &AppWindow::onAutoAngleClicked);
    connect(importButton, &QPushButton::clicked, this, &AppWindow::onImportStl);
    connect(deleteButton, &QPushButton::clicked, this, &AppWindow::onDeleteSelected);
    connect(modelList, &QListWidget::itemSelectionChanged, this, &AppWindow::onModelListSelectionChanged);
    // The clicked signal does not carry a mode, so each button gets a lambda that passes its own.
    connect(moveButton, &QPushButton::clicked, this, [this] { onEditModeButtonClicked(EditModeMove); });
    connect(rotateButton, &QPushButton::clicked, this, [this] { onEditModeButtonClicked(EditModeRotate); });
    connect(scaleButton, &QPushButton::clicked, this, [this] { onEditModeButtonClicked(EditModeScale); });
    connect(controller, &AppController::modelChanged, this, &AppWindow::refreshUi);
    connect(controller, &AppController::sliceDirtyRequested, this, &AppWindow::onSliceDirtyRequested);
    connect(controller, &AppController::toastRequested, this, &AppWindow::showToast);
    connect(importAction, &QAction::triggered, this, &AppWindow::onImportStl);
    connect(deleteAction, &QAction::triggered, this, &AppWindow::onDeleteSelected);
    // Goes through the normal close of the window, so a close event is sent just as with the title
    // bar button.
    connect(exitAction, &QAction::triggered, this, &QWidget::close);
    connect(undoAction, &QAction::triggered, controller, &AppController::undo);
    connect(redoAction, &QAction::triggered, controller, &AppController::redo);
    connect(controller, &AppController::undoRedoStateChanged, this, &AppWindow::onUndoRedoStateChanged);
    // The signal reports only later changes, so the first state has to be fetched once by hand.
    onUndoRedoStateChanged();
    // The view menu lists the slice tab before the device tab; the tabs run the other way.
    const QPair<QAction *, int> viewTabs[] = {{view3dAction, 0},
                                              {viewPreviewAction, 1},
                                              {viewSliceAction, 3},
                                              {viewDeviceAction, 2},
                                              {viewMaterialAction, 4}};
    for (const auto &entry : viewTabs) {
        // Copied to a local so that the lambda holds the number itself; the array and its entries
        // are gone when this method returns. Choosing the slice action, third in the menu,
        // therefore opens tab 3.
        const int tab = entry.second;
        connect(entry.first, &QAction::triggered, this, [this, tab] { tabWidget->setCurrentIndex(tab); });
    }
    // This signal is also emitted when code changes the index, for instance when the first item is
    // added to an empty combo. Code that refills a combo has to block its signals if the handler
    // must not run.
    connect(quickDeviceCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AppWindow::onQuickDeviceComboChanged);
    connect(quickSliceCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AppWindow::onQuickSliceComboChanged);
    connect(quickMaterialCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AppWindow::onQuickMaterialComboChanged);
    // Connected before refreshUi below, so on a tab change the view menu is brought into step
    // first.
    connect(tabWidget, &QTabWidget::currentChanged, this, &AppWindow::syncViewMenu);
    connect(aboutAction, &QAction::triggered, this, &AppWindow::showAboutDialog);
    connect(tabWidget, &QTabWidget::currentChanged, this, &AppWindow::refreshUi);
    connect(modelList, &QListWidget::customContextMenuRequested, this, &AppWindow::onModelListContextMenu);
    // Window-wide keys for the model list's copy, paste and delete. A line edit with the focus
    // claims these keys for itself first, so editing text in a field does not touch the models.
    auto *copyShortcut = new QShortcut(QKeySequence::Copy, this);
    auto *pasteShortcut = new QShortcut(QKeySequence::Paste, this);
    auto *deleteShortcut = new QShortcut(QKeySequence::Delete, this);
    for (QShortcut *shortcut : {copyShortcut, pasteShortcut, deleteShortcut})
        shortcut->setContext(Qt::WindowShortcut);
    connect(copyShortcut, &QShortcut::activated, this, &AppWindow::onShortcutCopyModel);
    connect(pasteShortcut, &QShortcut::activated, this, &AppWindow::onShortcutPasteModel);
    connect(deleteShortcut, &QShortcut::activated, this, &AppWindow::onShortcutDeleteModels);
}

// Makes the mode buttons checkable and ties the transform fields to their handlers. The position
// and rotation handlers receive the axis as 0, 1 or 2 for X, Y or Z.
void AppWindow::setupTransformFields()
{
    for (QPushButton *button : {moveButton, rotateButton, scaleButton})
        button->setCheckable(true);
    // With infinite bounds and 1000 decimals this checks little more than that the text is a
    // number: -12.5 passes and letters are refused. The six fields can share one object because
    // they have the same limits.
    auto *shared = fieldValidator(this, -qInf(), qInf(), 1000);
    QLineEdit *positions[3] = {posXEdit, posYEdit, posZEdit};
    QLineEdit *rotations[3] = {rotXEdit, rotYEdit, rotZEdit};
    for (int axis = 0; axis < 3; ++axis) {
        positions[axis]->setValidator(shared);
        rotations[axis]->setValidator(shared);
        // This signal comes on Return or when the field loses the focus, not at each keystroke.
        // Setting the text from code does not emit it, so refreshing a field does not feed back
        // into the model.
        connect(positions[axis], &QLineEdit::editingFinished, this,
                [this, axis] { onPositionFieldEdited(axis); });
        connect(rotations[axis], &QLineEdit::editingFinished, this,
                [this, axis] { onRotationFieldEdited(axis); });
    }
    // Both ends of the range are valid input, so the handler can be called with 0. Negative values
    // are refused.
    scaleEdit->setValidator(fieldValidator(this, 0.0, 1000000.0, 4));
    connect(scaleEdit, &QLineEdit::editingFinished, this, &AppWindow::onScaleFieldEdited);
}

// Stores the choice, sets the menu marks, then switches the running application without a restart.
void AppWindow::onLanguageChosen(const QString &language)
{
    {
        // The choice is written and synced, and the settings object closed, before applyUiLanguage
        // runs, as that call is handed only the application and not the language.
        QSettings settings;
        settings.setValue(QStringLiteral("ui/language"), language);
        settings.sync();
    }
    // Clicking a checkable action flips it before this handler runs, so choosing the language
    // already in use would clear its mark. Setting both marks here restores it.
    chineseAction->setChecked(language == QLatin1String("zh"));
    englishAction->setChecked(language == QLatin1String("en"));
    // The cast gives null when the running instance is not a QApplication. The setting and the
    // marks have then changed, but the texts stay as they are.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        applyUiLanguage(app);
        retranslateUi();
    }
}

// Sets the window's texts and refreshes what is derived from them. It runs at the end of
// construction, after a language choice and on a LanguageChange event, possibly twice for one
// switch, so it has to be repeatable and must not overwrite what the user entered. Apart from the
// three pages, the widgets are used without a null check, so they must exist by the first call.
void AppWindow::retranslateUi()
{
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        applyUiFont(app);
    applyStyleSheet();
    // The two-argument arg fills both places in one pass, so a percent sign in the name is not
    // taken for a placeholder.
    setWindowTitle(QStringLiteral("%1 %2").arg(QCoreApplication::applicationName(),
                                               QCoreApplication::applicationVersion()));

    fileMenu->setTitle(tr("文件"));
    editMenu->setTitle(tr("编辑"));
    viewMenu->setTitle(tr("视图"));
    helpMenu->setTitle(tr("帮助"));
    languageMenu->setTitle(tr("语言"));
    importAction->setText(tr("导入模型..."));
    deleteAction->setText(tr("删除选中"));
    exitAction->setText(tr("退出"));
    undoAction->setText(tr("撤销"));
    redoAction->setText(tr("重做"));
    view3dAction->setText(tr("3D视图"));
    viewPreviewAction->setText(tr("预览视图"));
    viewSliceAction->setText(tr("切片"));
    viewDeviceAction->setText(tr("设备"));
    viewMaterialAction->setText(tr("工艺"));
    aboutAction->setText(tr("关于"));
    chineseAction->setText(tr("中文"));
    englishAction->setText(tr("English"));
    // The numbers are the tab positions set by the order of the addTab calls; a wrong one would
    // put a title on another page.
    tabWidget->setTabText(0, tr("3D视图"));
    tabWidget->setTabText(1, tr("预览视图"));
    tabWidget->setTabText(2, tr("设备"));
    tabWidget->setTabText(3, tr("切片"));
    tabWidget->setTabText(4, tr("工艺"));
    // Also needed during construction: adding the first tab made it current before currentChanged
    // was connected, so the view menu has not heard of it yet.
    syncViewMenu(tabWidget->currentIndex());

    pathProgressLabel->setText(tr("加工进度"));
    quickDeviceLabel->setText(tr("设备"));
    quickSliceLabel->setText(tr("切片"));
    quickMaterialLabel->setText(tr("工艺"));
    quickDeviceCombo->setToolTip(tr("快速切换设备"));
    quickSliceCombo->setToolTip(tr("快速切换切片配置"));
    quickMaterialCombo->setToolTip(tr("快速切换工艺"));
    retranslateAboutOverlay();
    if (slicePage)
        slicePage->retranslateUi();
    if (devicePage)
        devicePage->retranslateUi();
    if (materialPage)
        materialPage->retranslateUi();
    refreshQuickCombos();

    rightPanelTitle->setText(tr("模型"));
    modelListTitle->setText(tr("模型列表"));
    importButton->setText(tr("+ 导入模型"));
    deleteButton->setText(tr("删除选中"));
    moveButton->setText(tr("移动"));
    rotateButton->setText(tr("旋转"));
    scaleButton->setText(tr("缩放"));
    leftPanelTitle->setText(tr("操作"));
    leftPanelParamsTitle->setText(tr("参数"));
    placeTitle->setText(tr("摆放"));
    autoPlaceButton->setText(tr("自动摆放"));
    autoAngleButton->setText(tr("自动角度"));
    spacingLabel->setText(tr("自动摆放间距"));
    spacingUnitLabel->setText(tr("mm"));
    // Supplies 5 only when the field is blank, as at the first call. A value such as 12.5 survives
    // a language change, and the blocker keeps the default from looking like an edit.
    if (spacingEdit->text().trimmed().isEmpty()) {
        const QSignalBlocker block(spacingEdit);
        spacingEdit->setText(QStringLiteral("5"));
    }

    // Same row order as the label arrays. Rows 0 to 2 are lengths in mm and rows 3 to 5 angles, so
    // row 4, rotation Y, gets the degree sign.
    const QString names[6] = {tr("位置 X"), tr("位置 Y"), tr("位置 Z"),
                              tr("旋转 X"), tr("旋转 Y"), tr("旋转 Z")};
    for (int row = 0; row < 6; ++row) {
        fieldNameLabels[row]->setText(names[row]);
        fieldUnitLabels[row]->setText(row < 3 ? tr("mm") : tr("°"));
    }
    scaleNameLabel->setText(tr("缩放"));
    scaleUnitLabel->setText(tr("%"));
    // Left to a method of its own because this text depends on the window's state and not on the
    // language alone.
    updateSliceButtonText();

    railTitle->setText(tr("层："));
    previewModeButton->setToolTip(tr("点击切换原始轮廓 / 补偿后的轮廓"));
    // The text names the outline being shown. previewCompensated starts as true, so the first text
    // is the one for the compensated outline.
    previewModeButton->setText(previewCompensated ? tr("预览：补偿轮廓") : tr("预览：原始轮廓"));

    refreshUi();
    refreshModelListTexts();
    // Passes true for resetView, so a language change asks for a fresh view of the preview as well
    // as new texts.
    updateSlicePreview(true);
}

void AppWindow::changeEvent(QEvent *event)
{
    // Only this event type is answered. The font and style sheet set in retranslateUi can cause
    // further change events, and reacting to those as well could loop. The base class still
    // receives each event.
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QWidget::changeEvent(event);
}
