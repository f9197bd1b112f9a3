#pragma once

class AppWindow;
class QApplication;

// Start-up steps that must run before the application object exists: the OpenGL choice, the
// high-DPI attributes and the default surface format.
void prepareProcessStart();

// Start-up steps right after the application object exists: icon, names, language, font, style
// and the log handler. Does nothing for a null application.
void configureApplication(QApplication *app);

// The one main window, without parent; the caller owns it.
AppWindow *createAppWindow();

// Splash, main window and event loop; returns the loop's exit code.
int runMainWindow(QApplication &app);

// The organisation domain the settings and Qt's paths are filed under.
const char *organisationDomain();
