#pragma once

#include <QString>

class QWidget;

// Which parameter page a sheet is for. The three pages share one rule list; each rule is marked with
// the pages that carry it, and the page-specific rules stand in it at their place.
enum class PageKind
{
    Device,
    Material,
    Slice
};

// The stored page sheet of a page (with the written font list, see ui_font.h).
QString pageStyleSheet(PageKind kind);
// The stored sheet of a page's add overlay (set on its "addDeviceFloatingPanel").
QString addOverlayStyleSheet(PageKind kind);

// Both apply the stored sheet with the current UI font list; call again after every language change.
void applyPageSheet(QWidget *page, PageKind kind);
void applyAddOverlaySheet(QWidget *floatingPanel, PageKind kind);
