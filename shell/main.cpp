#include "shell/startup.h"

#include <QApplication>

#include <curl/curl.h>

#include <clocale>

int main(int argc, char **argv)
{
    // Once per process, before any thread may start a transfer.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    prepareProcessStart();
    int rc = 0;
    {
        QApplication app(argc, argv);
        // Qt sets the locale from the environment; number parsing of C libraries must not follow it.
        std::setlocale(LC_NUMERIC, "C");
        configureApplication(&app);
        rc = runMainWindow(app);
    }
    curl_global_cleanup();
    return rc;
}
