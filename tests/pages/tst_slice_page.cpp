#include "pages/slice_page_widget.h"
#include "test_support.h"

#include <QMetaMethod>
#include <QtTest>

class TestSlicePage : public QObject
{
    Q_OBJECT
private slots:
    void init() { sdtest::clearSettings(); }

    void interfaceInMetaObjectOrder()
    {
        const QStringList expected = {
            QStringLiteral("toastRequested(QString)"), QStringLiteral("contourLayersChanged(int)"),
            QStringLiteral("contourOffsetChanged(double)"), QStringLiteral("spotCompensationChanged(double)"),
            QStringLiteral("infillSpacingChanged(double)"), QStringLiteral("infillAngleChanged(double)"),
            QStringLiteral("infillAlternateChanged(double)"), QStringLiteral("infillGapChanged(double)"),
            QStringLiteral("sliceRecalculationSuggested()"), QStringLiteral("onSaveClicked()"),
            QStringLiteral("onAddSliceProfileClicked()"), QStringLiteral("onDeleteSliceProfileClicked()"),
            QStringLiteral("onActiveSliceProfileToggled(bool)"), QStringLiteral("onAddSliceDialogConfirm()"),
            QStringLiteral("onAddSliceDialogCancel()"), QStringLiteral("hideAddSliceOverlay()")};
        const QMetaObject &mo = SlicePageWidget::staticMetaObject;
        QStringList actual;
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
            actual << QString::fromLatin1(mo.method(i).methodSignature());
        QCOMPARE(actual, expected);
        for (int i = 0; i < 9; ++i)
            QCOMPARE(mo.method(mo.methodOffset() + i).methodType(), QMetaMethod::Signal);
        SlicePageWidget page;
        QCOMPARE(page.objectName(), QStringLiteral("devicePlaceholderPanel"));
    }
};

SD_TEST_MAIN_WIDGETS(TestSlicePage)
#include "tst_slice_page.moc"
