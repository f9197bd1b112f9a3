/*
 * Keeps the window's whole look in one Qt style sheet constant and hands it to a font-aware helper
 * together with the window. Most rules find their widgets by object name, such as #leftPanel or
 * #modeToolBtn, so renaming a widget elsewhere silently drops its styling. Rule order matters
 * where selectors are equally specific, because the later one wins: a checked mode button under
 * the pointer matches both :hover and :checked and takes the blue :checked look, which
 * :checked:hover, being more specific, then lightens. The compiler sees only a string, so a syntax
 * mistake in the sheet shows up at run time.
 */
#include "shell/app_window.h"

#include "pages/ui_font.h"

namespace {
// Stored with the written font list; applyStyleSheet puts the current language's list in.
// The list items carry a transparent background: an item rule without anything to draw is left to
// the widget style, which would drop its padding on every item but the selected ones.
const char windowSheet[] = R"css(
QMenuBar#topMenuBar {
    background: rgba(248, 249, 252, 250);
    border: none;
    border-bottom: 1px solid rgba(210, 214, 224, 220);
    padding: 3px 6px;
}
QMenuBar#topMenuBar::item {
    padding: 5px 12px;
    border-radius: 5px;
    background: transparent;
}
QMenuBar#topMenuBar::item:selected {
    background: rgba(79, 147, 240, 36);
}
QTabWidget#mainTabWidget::pane {
    border: none;
}
QTabWidget#mainTabWidget::tab-bar {
    alignment: center;
}
QTabBar::tab {
    background: rgba(248, 249, 252, 250);
    padding: 6px 18px;
    border: 1px solid rgba(210, 214, 224, 220);
    border-bottom: none;
    border-top-left-radius: 8px;
    border-top-right-radius: 8px;
    margin-right: 4px;
}
QTabBar::tab:selected {
    background: rgba(79, 147, 240, 36);
    color: #1a1d22;
}
#previewPlaceholderPanel {
    background: rgb(237, 240, 247);
}
QMenu {
    background: #ffffff;
    border: 1px solid rgba(210, 214, 224, 240);
    border-radius: 0px;
    padding: 4px 0px;
    outline: none;
}
QMenu::item {
    padding: 8px 28px 8px 16px;
    background: transparent;
}
QMenu::item:selected {
    background: rgba(79, 147, 240, 40);
    color: #1a1d22;
}
QMenu::separator {
    height: 1px;
    margin: 4px 10px;
    background: rgba(220, 224, 232, 220);
}
#leftPanel, #rightPanel {
    font-family: "Segoe UI", "Microsoft YaHei UI", "Microsoft YaHei", sans-serif;
}
#leftPanel QLabel#sectionTitleLabel, #rightPanel QLabel#sectionTitleLabel, #placeFloatPanel QLabel#sectionTitleLabel {
    font-family: "Segoe UI", "Microsoft YaHei UI", "Microsoft YaHei", sans-serif;
    color: #2c323c;
    font-size: 12pt;
    font-weight: 500;
    margin-top: 2px;
    padding: 2px 4px;
    border: none;
    border-radius: 4px;
    background: rgb(252, 252, 254);
}
#leftPanel QLabel#fieldLabel {
    font-family: "Segoe UI", "Microsoft YaHei UI", "Microsoft YaHei", sans-serif;
    color: #333842;
    font-size: 11pt;
    font-weight: normal;
    border: none;
    background: transparent;
}
#rightPanel QLabel#panelStatusLabel {
    font-family: "Segoe UI", "Microsoft YaHei UI", "Microsoft YaHei", sans-serif;
    color: #4a5568;
    font-size: 10pt;
    font-weight: normal;
    padding: 4px 4px;
    border: none;
    border-radius: 4px;
    background: rgb(252, 252, 254);
}
#rightPanel QListWidget#modelListWidget {
    border: 1px solid rgba(200, 204, 214, 230);
    border-radius: 6px;
    background: rgba(255, 255, 255, 245);
    outline: none;
}
#rightPanel QListWidget#modelListWidget::item {
    padding: 6px 8px;
    background: transparent;
}
#rightPanel QListWidget#modelListWidget::item:selected {
    background: rgba(79, 147, 240, 45);
    color: #1a1d22;
}
#leftPanel QPushButton#modeToolBtn {
    border: 1px solid rgba(190, 194, 204, 210);
    border-radius: 6px;
    padding: 6px 4px;
    min-width: 0px;
    min-height: 30px;
    background: rgba(255, 255, 255, 160);
    color: #2d3036;
}
#leftPanel QPushButton#modeToolBtn:hover {
    background: rgba(255, 255, 255, 230);
    border: 1px solid rgba(120, 150, 220, 230);
}
#leftPanel QPushButton#modeToolBtn:pressed {
    background: rgba(240, 244, 252, 250);
}
#leftPanel QPushButton#modeToolBtn:checked {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4f93f0, stop:1 #3d7fd8);
    color: #ffffff;
    border: 1px solid #2f6ec4;
    font-weight: 600;
}
#leftPanel QPushButton#modeToolBtn:checked:hover {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5c9ef8, stop:1 #4a8be8);
}
#leftPanel QLineEdit, #placeFloatPanel QLineEdit {
    border: 1px solid rgba(200, 204, 214, 230);
    border-radius: 5px;
    padding: 5px 8px;
    min-height: 18px;
    background: rgba(255, 255, 255, 245);
    selection-background-color: #4f93f0;
    selection-color: #ffffff;
}
#leftPanel QLineEdit:focus, #placeFloatPanel QLineEdit:focus {
    border: 1px solid #4f93f0;
    background: #ffffff;
}
#leftPanel QLineEdit:disabled {
    color: #a0a4ac;
    background: rgba(248, 249, 251, 200);
}
#placeFloatPanel QLabel#fieldLabel {
    font-family: "Segoe UI", "Microsoft YaHei UI", "Microsoft YaHei", sans-serif;
    color: #333842;
    font-size: 10pt;
    border: none;
    background: transparent;
}
#rightPanel QPushButton#panelPrimaryBtn, #sliceFloatPanel QPushButton#panelPrimaryBtn, #placeFloatPanel QPushButton#panelPrimaryBtn {
    border: none;
    border-radius: 8px;
    padding: 8px 10px;
    min-height: 32px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4f93f0, stop:1 #3d7fd8);
    color: #ffffff;
    font-weight: 600;
}
#rightPanel QPushButton#panelPrimaryBtn:hover, #sliceFloatPanel QPushButton#panelPrimaryBtn:hover, #placeFloatPanel QPushButton#panelPrimaryBtn:hover {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5c9ef8, stop:1 #4a8be8);
}
#rightPanel QPushButton#panelPrimaryBtn:pressed, #sliceFloatPanel QPushButton#panelPrimaryBtn:pressed, #placeFloatPanel QPushButton#panelPrimaryBtn:pressed {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3d7fd8, stop:1 #2f6ab8);
}
#rightPanel QPushButton#deviceDeleteAddedBtn {
    border: none;
    border-radius: 8px;
    padding: 8px 16px;
    min-height: 36px;
    min-width: 88px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ef5350, stop:1 #c62828);
    color: #ffffff;
    font-weight: 600;
    font-family: "Segoe UI", "Microsoft YaHei UI", "Microsoft YaHei", sans-serif;
}
#rightPanel QPushButton#deviceDeleteAddedBtn:hover {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f66563, stop:1 #d32f2f);
}
#rightPanel QPushButton#deviceDeleteAddedBtn:pressed {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #c62828, stop:1 #b71c1c);
}
#rightPanel QPushButton#deviceDeleteAddedBtn:disabled {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #e8a5a5, stop:1 #c08080);
    color: rgba(255, 255, 255, 200);
}
QFrame#appToastPanel {
    background: rgba(232, 242, 255, 248);
    border: 1px solid rgba(120, 175, 240, 200);
    border-radius: 12px;
}
QLabel#appToastLabel {
    color: #1e3d5c;
    font-size: 12pt;
    font-family: "Segoe UI", "Microsoft YaHei UI", "Microsoft YaHei", sans-serif;
    background: transparent;
}
)css";
} // namespace

// Works from the constant on every call and keeps no state of its own, so a repeated call, for
// example after the language changes, starts again from the font list as written and not from an
// already substituted one. The same family list is spelled out in several rules, since a label or
// button rule that names its own font does not depend on what its panel hands down; a new rule
// with a font should use the identical spelling. Colours, paddings and sizes are the same for
// every language.
void AppWindow::applyStyleSheet()
{
    // The literal is decoded as UTF-8 whatever the system locale is, so a non-ASCII family name
    // could be added to the sheet as long as the source file is saved in UTF-8. Decoding builds a
    // new QString, which leaves the constant untouched by any replacement made in the text. The
    // line break right after the opening of the raw string becomes part of the text, but style
    // sheet syntax ignores such whitespace. Passing the window itself gives the helper the common
    // ancestor of the widgets inside it, and Qt applies a sheet set on a widget to its descendants
    // too, which selectors such as #leftPanel QLineEdit rely on.
    applyStyleSheetWithUiFont(this, QString::fromUtf8(windowSheet));
}
