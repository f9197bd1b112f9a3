/*
 * The static's initializer runs once, so a null result is kept as well and not tried again.
 */
#include "view3d/context_menu_style.h"

#include <QCoreApplication>
#include <QStyle>
#include <QStyleFactory>

QStyle *contextMenuStyle()
{
    static QStyle *style = [] {
        QStyle *made = QStyleFactory::create(QStringLiteral("Fusion"));
        if (made && qApp)
            made->setParent(qApp);
        return made;
    }();
    return style;
}
