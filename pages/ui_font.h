#pragma once

#include <QString>

class QWidget;

// Every style sheet of the application is written with this font-family value; it is replaced by the
// list of the current UI language each time a sheet is applied, so a sheet set after a language switch
// carries the new fonts.
extern const char *const kWrittenFontList;

// Font-family list of the current UI language ("ui/language", read at each call).
QString uiFontFamilyCss();

// The sheet with every exact occurrence of the written font list replaced by uiFontFamilyCss().
QString withUiFontFamily(const QString &sheet);

// Sets withUiFontFamily(sheet) as the style sheet of widget (nothing for a null widget).
void applyStyleSheetWithUiFont(QWidget *widget, const QString &sheet);
