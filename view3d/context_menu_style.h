#pragma once

class QStyle;

// One Fusion style for every context menu of the application (the 3D view's and the model
// list's), so the menus look the same whatever the platform style. Made on first use and owned
// by the application object; null when the style factory has no Fusion style.
QStyle *contextMenuStyle();
