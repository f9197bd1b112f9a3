/*
 * Builds the style sheet text for one parameter page, or for its add overlay, out of two constant
 * rule tables, and hands it to a widget. The page kind is turned into a single bit, joinRules
 * keeps the rules whose mask contains that bit, and the kept texts are joined in table order.
 * Nothing is cached and no state is shared, so a kind gives the same text at each call. The font
 * list is handled at the last step, when the text passes through applyStyleSheetWithUiFont
 * together with its target widget.
 */
#include "pages/page_sheets.h"

#include "pages/ui_font.h"

#include <QStringList>

namespace {
// One bit per page, so that a rule can belong to several pages and membership is a plain AND. The
// values must stay distinct powers of two: a further page would need 8, because 3 is already DM.
// Combinations may also be written in the table itself, as in M | S, which is 6.
enum Mark : unsigned
{
    D = 1,
    M = 2,
    S = 4,
    // 1 | 2 | 4 = 7, so a rule with this mask passes the test for all three page kinds.
    DMS = D | M | S,
    // 1 | 2 = 3. Tested against S this gives 3 & 4 = 0, which keeps the catalog and name page
    // rules out of the slice sheets.
    DM = D | M
};

// A table entry: who gets the rule, and the rule itself. Each text is a complete selector with its
// braces, so leaving an entry out can't break the syntax of its neighbours. Keep it that way when
// splitting or merging rules.
struct Rule
{
    // Mask of Mark bits, not a PageKind value. With 0 the rule would match no page and appear in
    // no sheet.
    unsigned pages;
    // Points to a string literal, which lives as long as the program, so the tables own nothing
    // and need no cleanup.
    const char *text;
};

// The only bridge between PageKind and the mask bits. The enumerators of PageKind aren't bits
// themselves (Device is 0, Material 1, Slice 2), so testing a kind directly against a mask would
// choose wrong rules: Device would match nothing at all.
unsigned markOf(PageKind kind)
{
    switch (kind) {
    case PageKind::Device:
        return D;
    case PageKind::Material:
        return M;
    case PageKind::Slice:
        return S;
    }
    // Reached only with a value that has no case above. Such a kind gets the device rules instead
    // of an empty sheet, so a kind added to PageKind needs its own case here or it will silently
    // look like the device page.
    return D;
}

// Both macros expand to string literals that the compiler glues to the literals beside them, which
// is why they work inside a constant table. This one ends with its own semicolon, so another
// declaration can follow directly, but the declaration before it must already be closed. They are
// undefined after the second table and can't be used below it.
#define SD_FONT "font-family: \"Segoe UI\", \"Microsoft YaHei UI\", \"Microsoft YaHei\", sans-serif;"
// A vertical gradient: x stays 0 while y runs from 0 to 1, so a is the colour at the top edge and
// b the one at the bottom. Both arguments must be string literals, since they are joined by
// adjacency; a variable wouldn't compile. Unlike SD_FONT it brings no semicolon, so the text after
// it has to begin with one.
#define SD_GRADIENT(a, b) "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 " a ", stop:1 " b ")"

// In sheet order; a rule is written only into the sheets of the pages it is marked for.
const Rule kPageRules[] = {
    {DMS, "#devicePlaceholderPanel { background-color: rgb(237, 240, 247); }"},
    {DMS, "#devicePlaceholderPanel QFrame#deviceParamsPanel { background-color: rgba(255, 255, 255, 200); "
          "border: 1px solid rgba(200, 204, 214, 230); border-radius: 10px; }"},
    {DMS, "#devicePlaceholderPanel QLabel#deviceParamsTitleLabel { " SD_FONT
          " color: #2c323c; font-size: 12pt; font-weight: 500; }"},
    {S, "#devicePlaceholderPanel QFrame#sliceLayerGroup { background-color: rgba(255, 255, 255, 140); "
        "border: 1px solid rgba(200, 204, 214, 200); border-radius: 10px; padding: 8px 10px 10px 10px; }"},
    {S, "#devicePlaceholderPanel QFrame#sliceSpeedGroup { background-color: rgba(255, 255, 255, 140); "
        "border: 1px solid rgba(200, 204, 214, 200); border-radius: 10px; padding: 8px 10px 10px 10px; }"},
    {S, "#devicePlaceholderPanel QFrame#sliceCompGroup { background-color: rgba(255, 255, 255, 140); "
        "border: 1px solid rgba(200, 204, 214, 200); border-radius: 10px; padding: 8px 10px 10px 10px; }"},
    {S, "#devicePlaceholderPanel QFrame#sliceLaserGroup { background-color: rgba(255, 255, 255, 140); "
        "border: 1px solid rgba(200, 204, 214, 200); border-radius: 10px; padding: 8px 10px 10px 10px; }"},
    {S, "#devicePlaceholderPanel QFrame#sliceInfillGroup { background-color: rgba(255, 255, 255, 140); "
        "border: 1px solid rgba(200, 204, 214, 200); border-radius: 10px; padding: 8px 10px 10px 10px; }"},
    {DMS, "#devicePlaceholderPanel QLabel#deviceParamsEmptyHint { " SD_FONT
          " color: #4a5568; font-size: 28pt; font-weight: 600; padding: 24px 16px; }"},
    {DMS,
     "#devicePlaceholderPanel QFrame#deviceFormingSizeCard { background-color: rgba(255, 255, 255, 180); "
     "border: 1px solid rgba(200, 204, 214, 200); border-radius: 8px; }"},
    {DMS, "#devicePlaceholderPanel QLabel#deviceFormingSizeTitleLabel { " SD_FONT
          " color: #2c323c; font-size: 11pt; font-weight: 500; }"},
    {DMS, "#devicePlaceholderPanel QLabel#deviceFormingSizeAxisLabel { " SD_FONT
          " color: #4a5568; font-size: 10pt; }"},
    {DMS,
     "#devicePlaceholderPanel QDoubleSpinBox#deviceFormingSizeSpin { background-color: rgba(255, 255, 255, "
     "240); "
     "border: 1px solid rgba(200, 204, 214, 220); border-radius: 6px; padding: 4px 8px; min-height: 28px; }"},
    {DMS, "#devicePlaceholderPanel QLabel#deviceFormingSizeUnitLabel { " SD_FONT
          " color: #6b7280; font-size: 10pt; padding-right: 2px; }"},
    {D, "#devicePlaceholderPanel QFrame#deviceOriginCard { background-color: rgba(255, 255, 255, 180); "
        "border: 1px solid rgba(200, 204, 214, 200); border-radius: 8px; }"},
    {D, "#devicePlaceholderPanel QWidget#deviceOriginGridHost { background: transparent; }"},
    {D, "#devicePlaceholderPanel QLabel#deviceOriginTitleLabel { " SD_FONT
        " color: #2c323c; font-size: 11pt; font-weight: 500; }"},
    {D, "#devicePlaceholderPanel QRadioButton#deviceOriginRadio { " SD_FONT
        " color: #2c323c; font-size: 10pt; spacing: 8px; }"},
    {D, "#devicePlaceholderPanel QFrame#deviceIpCard { background-color: rgba(255, 255, 255, 180); "
        "border: 1px solid rgba(200, 204, 214, 200); border-radius: 8px; }"},
    {D, "#devicePlaceholderPanel QLabel#deviceIpTitleLabel { " SD_FONT
        " color: #2c323c; font-size: 11pt; font-weight: 500; }"},
    {D,
     "#devicePlaceholderPanel QFrame#deviceIpCard QLineEdit { background-color: rgba(255, 255, 255, 240); "
     "border: 1px solid rgba(200, 204, 214, 220); border-radius: 6px; padding: 2px 2px; min-height: 28px; }"},
    {D, "#devicePlaceholderPanel QLabel#deviceIpDotLabel { " SD_FONT
        " color: #4a5568; font-size: 11pt; padding: 0; margin: 0; }"},
    {D, "#devicePlaceholderPanel QFrame#deviceOutputCard { background-color: rgba(255, 255, 255, 180); "
        "border: 1px solid rgba(200, 204, 214, 200); border-radius: 8px; }"},
    {D, "#devicePlaceholderPanel QLabel#deviceOutputTitleLabel { " SD_FONT
        " color: #2c323c; font-size: 11pt; font-weight: 500; }"},
    {D, "#devicePlaceholderPanel QLabel#deviceOutputFormatLabel { " SD_FONT
        " color: #4a5568; font-size: 10pt; }"},
    {DMS,
     "#devicePlaceholderPanel QPushButton#deviceParamsSaveBtn { background-color: rgba(79, 147, 240, 28); "
     "border: 1px solid rgba(79, 147, 240, 200); border-radius: 8px; color: #2a5cb0; font-weight: "
     "600; " SD_FONT " padding: 8px 20px; min-height: 36px; min-width: 88px; }"},
    {DMS, "#devicePlaceholderPanel QPushButton#deviceParamsSaveBtn:hover { background-color: rgba(79, 147, "
          "240, 48); "
          "border-color: rgba(61, 127, 216, 230); }"},
    {DMS, "#devicePlaceholderPanel QPushButton#deviceParamsSaveBtn:pressed { background-color: rgba(79, 147, "
          "240, 68); }"},
    {DMS, "#devicePlaceholderPanel QWidget#deviceRightPanel { background-color: rgba(255, 255, 255, 200); "
          "border: 1px solid rgba(200, 204, 214, 230); border-radius: 10px; }"},
    {DMS, "#deviceRightPanel QScrollArea#deviceListScrollArea { border: none; }"},
    {DMS, "#deviceRightPanel QFrame#deviceOptionCard { background-color: rgba(255, 255, 255, 235); "
          "border: 1px solid rgba(200, 204, 214, 220); border-radius: 10px; }"},
    {DMS, "#deviceRightPanel QFrame#deviceOptionCard[cardSelected=\"true\"] { background-color: rgba(210, "
          "232, 255, 255); "
          "border: 1px solid rgba(120, 178, 238, 220); border-radius: 10px; }"},
    {DM, "#deviceRightPanel QFrame#deviceOptionCardThumb { background-color: rgba(79, 147, 240, 22); "
         "border: 1px solid rgba(79, 147, 240, 90); border-radius: 8px; }"},
    {DMS, "#deviceRightPanel QLabel#deviceOptionCardTitle { " SD_FONT
          " color: #2c323c; font-size: 11pt; font-weight: 500; }"},
    {DM, "#deviceRightPanel QLabel#deviceOptionCardSubtitle { " SD_FONT
         " color: #718096; font-size: 9pt; font-weight: 500; }"},
    {M, "#deviceRightPanel QLabel#deviceOptionCardThumbImage { background: transparent; border: none; }"},
    {DMS, "#deviceRightPanel QPushButton#deviceCardSelectBtn { background-color: rgba(79, 147, 240, 32); "
          "border: 1px solid rgba(79, 147, 240, 200); border-radius: 6px; color: #2a5cb0; font-weight: 600; "
          "padding: 2px; }"},
    {DMS,
     "#deviceRightPanel QPushButton#deviceCardSelectBtn:hover { background-color: rgba(79, 147, 240, 52); "
     "border-color: rgba(61, 127, 216, 230); }"},
    {DMS, "#deviceRightPanel QPushButton#deviceCardSelectBtn:pressed { background-color: rgba(79, 147, 240, "
          "72); }"},
    {DMS,
     "#deviceRightPanel QPushButton#deviceCardSelectBtn:checked { background-color: rgba(79, 147, 240, 72); "
     "border-color: rgba(45, 110, 200, 240); }"},
    {DM, "#deviceRightPanel QPushButton#deviceCardSelectBtn:checked:hover { background-color: rgba(79, 147, "
         "240, 88); }"},
    {DM, "#deviceRightPanel QPushButton#deviceCardSelectBtn:checked:pressed { background-color: rgba(61, "
         "127, 216, 100); }"},
    {DMS, "#deviceRightPanel QPushButton#deviceDeleteAddedBtn { background: " SD_GRADIENT(
              "#ef5350",
              "#c62828") "; border: none; border-radius: 8px; color: #ffffff; font-weight: 600; " SD_FONT
                         " padding: 8px 16px; min-height: 36px; min-width: 88px; }"},
    {DMS, "#deviceRightPanel QPushButton#deviceDeleteAddedBtn:hover { background: " SD_GRADIENT(
              "#f66563", "#d32f2f") "; }"},
    {DMS, "#deviceRightPanel QPushButton#deviceDeleteAddedBtn:pressed { background: " SD_GRADIENT(
              "#c62828", "#b71c1c") "; }"},
    {M | S, "#deviceRightPanel QPushButton#deviceDeleteAddedBtn:disabled {  background: " SD_GRADIENT(
                "#e8a5a5", "#c08080") ";  color: rgba(255, 255, 255, 200);}"},
    {DMS, "#deviceRightPanel QPushButton#panelPrimaryBtn { background: " SD_GRADIENT(
              "#4f93f0",
              "#3d7fd8") "; border: none; border-radius: 8px; color: #ffffff; font-weight: 600; " SD_FONT
                         " padding: 8px 16px; min-height: 36px; min-width: 88px; }"},
    {DMS, "#deviceRightPanel QPushButton#panelPrimaryBtn:hover { background: " SD_GRADIENT("#5c9ef8",
                                                                                           "#4a8be8") "; }"},
    {DMS, "#deviceRightPanel QPushButton#panelPrimaryBtn:pressed { background: " SD_GRADIENT(
              "#3d7fd8", "#2f6ab8") "; }"},
};

// The slice overlay has no bottom pane, so its pane rule names the top pane alone.
const Rule kOverlayRules[] = {
    {DMS, "#addDeviceFloatingPanel { background-color: rgb(237, 240, 247); border: 1px solid rgba(200, 204, "
          "214, 230); "
          "border-radius: 12px; }"},
    {DMS, "QLabel#addDeviceDialogTitle { " SD_FONT " color: #2c323c; font-size: 13pt; font-weight: 600; }"},
    {DMS, "QPushButton#addDeviceDialogCloseBtn { background-color: rgba(255, 255, 255, 220); "
          "border: 1px solid rgba(200, 204, 214, 200); border-radius: 6px; color: #4a5568; font-size: 14pt; "
          "font-weight: 600; }"},
    {DMS, "QPushButton#addDeviceDialogCloseBtn:hover { background-color: rgba(255, 240, 240, 250); "
          "border-color: rgba(220, 160, 160, 200); }"},
    {DM, "QFrame#addDeviceDialogTopPane, QFrame#addDeviceDialogBottomPane { background-color: rgb(255, 255, "
         "255); "
         "border: 1px solid rgba(200, 204, 214, 220); border-radius: 10px; }"},
    {S, "QFrame#addDeviceDialogTopPane { background-color: rgb(255, 255, 255); "
        "border: 1px solid rgba(200, 204, 214, 220); border-radius: 10px; }"},
    {DM, "QScrollArea#addDeviceTopScroll { background-color: rgb(255, 255, 255); border: none; }"},
    {DM, "QScrollArea#addDeviceTopScroll > QWidget { background-color: rgb(255, 255, 255); }"},
    {DM, "QWidget#addDeviceScrollContent { background-color: rgb(255, 255, 255); }"},
    {DM, "QFrame#addDeviceVantoInner { background-color: rgb(255, 255, 255); border: none; border-radius: "
         "8px; }"},
    {DM, "QLabel#addDeviceVantoTitle { " SD_FONT " color: #2a5cb0; font-size: 12pt; font-weight: 700; }"},
    {DM, "QFrame#addDeviceVantoBody { background: transparent; border: none; }"},
    {DM, "QFrame#addDeviceVantoThumb { background-color: rgba(255, 255, 255, 245); "
         "border: 1px solid rgba(200, 204, 214, 200); border-radius: 8px; }"},
    {DM, "QLabel#addDeviceVantoThumbImage { background: transparent; border: none; }"},
    {DM, "QLabel#addDeviceVantoCaption { " SD_FONT " color: #4a5568; font-size: 10pt; font-weight: 500; }"},
    {DMS,
     "QPushButton#addDeviceDialogActionBtn, QPushButton#addDeviceNamePageOkBtn { background: " SD_GRADIENT(
         "#4f93f0",
         "#3d7fd8") "; border: none; border-radius: 8px; color: #ffffff; font-weight: 600; " SD_FONT
                    " padding: 8px 16px; min-height: 36px; min-width: 88px; }"},
    {DMS, "QPushButton#addDeviceDialogActionBtn:hover, QPushButton#addDeviceNamePageOkBtn:hover { "
          "background: " SD_GRADIENT("#5c9ef8", "#4a8be8") "; }"},
    {DMS, "QPushButton#addDeviceDialogActionBtn:pressed, QPushButton#addDeviceNamePageOkBtn:pressed { "
          "background: " SD_GRADIENT("#3d7fd8", "#2f6ab8") "; }"},
    {DM, "QFrame#addDeviceNamePage { background-color: rgb(237, 240, 247); border-radius: 12px; }"},
    {DMS, "QLabel#addDeviceNamePageTitle { " SD_FONT " color: #2c323c; font-size: 13pt; font-weight: 600; }"},
    {DMS, "QLabel#addDeviceNamePageHint { " SD_FONT " color: #5a6578; font-size: 10pt; }"},
    {DMS,
     "QLabel#addDeviceNamePageInputLabel { " SD_FONT " color: #718096; font-size: 9pt; font-weight: 600; }"},
    {DMS, "QFrame#addDeviceNameFormCard { background-color: rgb(255, 255, 255); "
          "border: 1px solid rgba(200, 204, 214, 220); border-radius: 10px; }"},
    {DM, "QFrame#addDeviceNameDeviceThumb { background-color: rgba(255, 255, 255, 245); "
         "border: 1px solid rgba(200, 204, 214, 200); border-radius: 8px; }"},
    {DM, "QLabel#addDeviceNamePageDeviceImage { background: transparent; border: none; }"},
    {DMS, "QLineEdit#addDeviceNamePageEdit { background-color: rgb(255, 255, 255); "
          "border: 1px solid rgba(200, 204, 214, 220); border-radius: 8px; font-size: 11pt; " SD_FONT
          " padding: 10px 12px; min-height: 20px; selection-background-color: #4f93f0; "
          "selection-color: #ffffff; }"},
    {DMS, "QLineEdit#addDeviceNamePageEdit:focus { border: 1px solid #4f93f0; }"},
    {DMS, "QPushButton#addDeviceNamePageCancelBtn { background-color: rgba(255, 255, 255, 240); "
          "border: 1px solid rgba(200, 204, 214, 200); border-radius: 8px; color: #4a5568; font-weight: "
          "600; " SD_FONT " padding: 8px 16px; min-height: 36px; min-width: 88px; }"},
    {DMS, "QPushButton#addDeviceNamePageCancelBtn:hover { background-color: rgba(247, 250, 252, 255); "
          "border-color: rgba(79, 147, 240, 100); }"},
    {DMS, "QPushButton#addDeviceNamePageCancelBtn:pressed { background-color: rgba(237, 242, 247, 255); "
          "border-color: rgba(160, 174, 192, 220); }"},
};

#undef SD_FONT
#undef SD_GRADIENT

// Takes the table by reference to an array, so its length N is deduced and the range loop below
// can walk it; a plain pointer would lose the length. That lets tables of different sizes share
// this function without a count or an end marker that has to be kept in step with the entries.
template <size_t N> QString joinRules(const Rule (&rules)[N], PageKind kind)
{
    const unsigned mark = markOf(kind);
    QStringList parts;
    // Table order becomes sheet order, and in a Qt style sheet the later of two equally specific
    // rules wins. A pressed button is normally hovered too, so its :pressed rule must stay after
    // :hover to show. Likewise :checked stands after both for deviceCardSelectBtn, so on the slice
    // page, which has no :checked:hover rule, a hovered checked button keeps its checked colours.
    // Moving a rule can change the look without any error.
    for (const Rule &rule : rules) {
        // For Material the mark is 2: a DMS rule gives 7 & 2 = 2 and is kept, M | S gives 6 & 2 =
        // 2 and is kept, while D gives 1 & 2 = 0 and is skipped.
        if (rule.pages & mark)
            parts << QString::fromUtf8(rule.text);
    }
    // The newline only separates the rules, since each is closed by its own brace. If no rule
    // matched, the result would be an empty string.
    return parts.join(QLatin1Char('\n'));
}
} // namespace

// Each selector in this table starts at #devicePlaceholderPanel or #deviceRightPanel, so the rules
// depend on the object names given to the page's widgets. A renamed widget just loses its look,
// because Qt doesn't report a selector that matches nothing. The origin, IP and output card rules
// are marked D and so reach the device page only.
QString pageStyleSheet(PageKind kind)
{
    return joinRules(kPageRules, kind);
}

// These selectors name their targets without an ancestor, so what limits their reach is the widget
// the sheet is set on: that widget and its descendants. For Slice the catalog and name page frame
// rules drop out, but the rules for the name form's title, hint, card, edit and buttons remain,
// since the slice overlay shows the same form in its top pane.
QString addOverlayStyleSheet(PageKind kind)
{
    return joinRules(kOverlayRules, kind);
}

// The rule text doesn't depend on the language, so what a repeated call can refresh is the font
// list, not the choice of rules. The kind must be that of the page passed in; nothing here checks
// that the two belong together.
void applyPageSheet(QWidget *page, PageKind kind)
{
    applyStyleSheetWithUiFont(page, pageStyleSheet(kind));
}

// Meant for the panel and not for the page, so that the overlay's rules stay apart from the page's
// own sheet. The pointer is handed on without a null test, so a caller that builds its overlay
// late has to wait until the panel exists, as SlicePageWidget does.
void applyAddOverlaySheet(QWidget *floatingPanel, PageKind kind)
{
    applyStyleSheetWithUiFont(floatingPanel, addOverlayStyleSheet(kind));
}
