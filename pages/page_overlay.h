#pragma once

#include "pages/page_sheets.h"

#include <QString>
#include <QVector>

class QEvent;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QObject;
class QPushButton;
class QScrollArea;
class QShortcut;
class QVBoxLayout;
class QWidget;

// The in-page add overlay of the parameter pages: a dim cover over the whole page, a floating panel
// with title and close button, an upper pane (the catalog for devices and materials, the name form for
// slice profiles), the device page's lower pane, and the name page laid over the panel.
//
// How a page uses it:
//   1. overlay = buildAddOverlay(this, this, {PageKind::Material, "addMaterialOverlay", true, false});
//      The page's eventFilter gets the cover's and the panel's events: call
//      isLeftPressOutsidePanel(watched, event, overlay) there and close (and consume the event or not).
//   2. Catalog: for each vendor addCatalogSection(overlay.catalogLayout, name, column minimum or 0), then
//      addCatalogCell(section, k, ...) per template in the order the page wants; end with
//      overlay.catalogLayout->addStretch(1). catalogTemplateIdAt() finds the id of a pressed part.
//   3. Name page (device and material): namePage = buildNamePage(overlay.panel); connect its escape
//      shortcut (active while the focus is inside it) to the page's back action; layoutNamePageOver().
//   4. Sizing: centerPanelInCover(overlay) after every layout change or page resize; relayoutDue() is the
//      28 ms throttle of the device page.
//   5. Sheet: applyAddOverlaySheet(overlay.panel, kind) (page_sheets.h), again on language change.

struct AddOverlayOptions
{
    PageKind kind = PageKind::Device;
    QString coverObjectName; // "addDeviceOverlay", "addMaterialOverlay", "addSliceOverlay"
    bool catalog = true;     // upper pane holds the catalog scroll area (device, material)
    bool bottomPane = false; // lower pane with the action button (device)
};

struct AddOverlay
{
    QWidget *cover = nullptr;
    QWidget *panel = nullptr; // "addDeviceFloatingPanel"
    QVBoxLayout *panelLayout = nullptr;
    QLabel *title = nullptr;
    QPushButton *closeButton = nullptr;
    QFrame *topPane = nullptr;
    QVBoxLayout *topLayout = nullptr;
    QScrollArea *topScroll = nullptr; // catalog only
    QWidget *scrollContent = nullptr; // catalog only
    QWidget *catalogHost = nullptr;   // catalog only
    QVBoxLayout *catalogLayout = nullptr;
    QFrame *bottomPane = nullptr; // device only
    QPushButton *actionButton = nullptr;
};

// Builds the overlay hidden, as a child of page; filter (usually the page) watches cover and panel.
AddOverlay buildAddOverlay(QWidget *page, QObject *filter, const AddOverlayOptions &options);

// A left-button press on the cover at a point outside the panel's geometry.
bool isLeftPressOutsidePanel(QObject *watched, QEvent *event, const AddOverlay &overlay);

// Cover = the page's rectangle; the panel takes its adjusted size clamped into its minimum and maximum
// and is centred, each offset at least 0.
void centerPanelInCover(const AddOverlay &overlay);
// Only centres the panel with its current size (between throttled relayouts).
void moveToCoverCentre(const AddOverlay &overlay);

// True (and lastMs = now) when lastMs is 0 or at least intervalMs old: a throttle in wall-clock ms.
bool relayoutDue(qint64 &lastMs, int intervalMs);

// Name form parts shared by the name page and the slice overlay's upper pane.
struct NameForm
{
    QLabel *title = nullptr;      // "addDeviceNamePageTitle"
    QLabel *hint = nullptr;       // "addDeviceNamePageHint"
    QFrame *formCard = nullptr;   // "addDeviceNameFormCard"
    QLabel *inputLabel = nullptr; // "addDeviceNamePageInputLabel"
    QLineEdit *edit = nullptr;    // "addDeviceNamePageEdit", at most 48 characters, clear button
    QPushButton *cancelButton = nullptr;
    QPushButton *okButton = nullptr; // default and auto-default
    QHBoxLayout *buttonRow = nullptr;
};
// Makes the parts under parent; the caller places them (buttonRow is not yet in a layout).
NameForm makeNameForm(QWidget *parent);

struct NamePage
{
    QFrame *page = nullptr;       // "addDeviceNamePage", hidden
    QFrame *thumbFrame = nullptr; // "addDeviceNameDeviceThumb", 352 x 352
    QLabel *image = nullptr;      // "addDeviceNamePageDeviceImage", 320 x 320
    NameForm form;
    QShortcut *escape = nullptr; // Escape while the focus is inside the name page
};
// The name page of the device and material overlays, child of the panel.
NamePage buildNamePage(QWidget *panel);
// Gives the name page the panel's full rectangle.
void layoutNamePageOver(const NamePage &namePage, QWidget *panel);
// Shows and raises the name page over the panel's content.
void showNamePage(const NamePage &namePage);

struct CatalogSection
{
    QFrame *section = nullptr; // "addDeviceVantoInner"
    QLabel *title = nullptr;   // "addDeviceVantoTitle"
    QFrame *body = nullptr;    // "addDeviceVantoBody"
    QGridLayout *grid = nullptr;
};
// Appends a vendor section (before any stretch the caller adds afterwards). columnMinimumWidth > 0 gives
// the three columns that minimum width (device page), 0 none.
CatalogSection addCatalogSection(QVBoxLayout *catalogLayout, const QString &title, int columnMinimumWidth);

struct CatalogCellOptions
{
    int thumbSize = 48;                                 // S: frame S x S, picture max(S - 12, 1) squared
    int cellMinimumWidth = 0;                           // device: K
    int captionMaximumWidth = 0;                        // material: S
    const char *templateProperty = "catalogTemplateId"; // material: "materialCatalogTemplateId"
    QObject *eventFilter = nullptr;                     // watches frame, picture and caption
};

struct CatalogCell
{
    QWidget *cell = nullptr;
    QFrame *thumbFrame = nullptr; // "addDeviceVantoThumb"
    QLabel *thumbImage = nullptr; // "addDeviceVantoThumbImage"
    QLabel *caption = nullptr;    // "addDeviceVantoCaption"
    QString templateId;
};
// The index-th cell of the section (row index / 3, column index % 3, aligned left and top); the picture
// is shown with setLabelImage when imagePath is not empty.
CatalogCell addCatalogCell(const CatalogSection &section, int index, const QString &templateId,
                           const QString &caption, const QString &imagePath,
                           const CatalogCellOptions &options);
// Sets the fixed sizes of a cell for thumb size S (and the cell minimum width when positive).
void resizeCatalogCell(const CatalogCell &cell, int thumbSize, int cellMinimumWidth);

// The first non-empty value of property on watched or one of its ancestors; empty when none.
QString catalogTemplateIdAt(QObject *watched, const char *property);
