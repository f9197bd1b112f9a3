/*
 * Style sheets carry one fixed font list; applyStyleSheetWithUiFont passes a sheet through
 * withUiFontFamily, which swaps that list for the one uiFontFamilyCss picks by stored language,
 * before the widget gets it.
 */
#include "pages/ui_font.h"

#include <QSettings>
#include <QWidget>

const char *const kWrittenFontList = "\"Segoe UI\", \"Microsoft YaHei UI\", \"Microsoft YaHei\", sans-serif";

QString uiFontFamilyCss()
{
    const QString language =
        QSettings().value(QStringLiteral("ui/language"), QStringLiteral("zh")).toString();
    // Only the exact code switches: a stored "EN" or " en" keeps the Chinese-first list.
    if (language == QLatin1String("en"))
        return QStringLiteral("\"Segoe UI Semibold\", \"Segoe UI\", \"Calibri\", sans-serif");
    return QStringLiteral("\"Microsoft YaHei UI\", \"Microsoft YaHei\", \"Segoe UI\", sans-serif");
}

QString withUiFontFamily(const QString &sheet)
{
    QString out = sheet;
    // A list that differs in spacing, quotes or case is not found and stays as written.
    out.replace(QLatin1String(kWrittenFontList), uiFontFamilyCss(), Qt::CaseSensitive);
    return out;
}

void applyStyleSheetWithUiFont(QWidget *widget, const QString &sheet)
{
    if (widget)
        widget->setStyleSheet(withUiFontFamily(sheet));
}
