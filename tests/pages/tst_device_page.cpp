#include "pages/device_page.h"

#include "test_support.h"

class TestDevicePage : public QObject
{
    Q_OBJECT

private slots:
    void init() { sdtest::clearSettings(); }

    void constructsEmpty()
    {
        DevicePageWidget page;
        page.resize(1200, 800);
        page.show();
        QCOMPARE(page.checkedDeviceIndex(), -1);
        QVERIFY(page.deviceDisplayNames().isEmpty());
        QCOMPARE(page.editorOriginName(), QStringLiteral("center"));
    }
};

SD_TEST_MAIN_WIDGETS(TestDevicePage)
#include "tst_device_page.moc"
