/*
 * Drives the add-device overlay of DevicePageWidget through its widgets, found by object name, and
 * checks sizes, catalog contents, naming, closing and relayout timing. Tests that need a catalog
 * or a device list put it into QSettings, open the overlay by clicking a button of the page, and
 * press a card to reach the name page. Outcomes are read back from widgets, signals and QSettings.
 * The settings outlive a single page, so init clears them before each test and stored data has to
 * be written inside the test that needs it.
 */
#include "pages/device_page.h"

#include "test_support.h"

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace {

QTemporaryDir *pictureDir()
{
    // Created at the first call and kept until the program ends, so the picture path stays valid
    // for each test that builds a catalog.
    static QTemporaryDir dir;
    return &dir;
}

// A user catalog: Alpha under the built-in vendor, b and a under a vendor of its own; a has a
// picture of its own, since the built-in pictures are not part of the test build.
QString userCatalog(const QString &extraTemplate = QString())
{
    const QString picture = pictureDir()->filePath("a.png");
    if (!QFile::exists(picture)) {
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(Qt::red);
        image.save(picture);
    }
    // b stands before a here, while catalogSectionsAndOrder expects a first, so the page's sorting
    // shows in the result. The vendorId is what places Alpha among the built-in devices.
    QString templates =
        QStringLiteral(R"({"id":"u.b","vendorId":"v2","name":"b"},)"
                       R"({"id":"u.alpha","vendorId":"builtin.vendor.default","name":"Alpha"},)"
                       R"({"id":"u.a","vendorId":"v2","name":"a","image":"%1"})")
            .arg(picture);
    if (!extraTemplate.isEmpty())
        templates += QLatin1Char(',') + extraTemplate;
    return QStringLiteral(R"({"vendors":[{"id":"v2","name":"User"}],"templates":[%1]})").arg(templates);
}

// Replaces the whole stored catalog. An existing page picks the change up at the next opening of
// the overlay, which catalogIsRebuiltOnlyWhenItChanged relies on.
void setCatalog(const QString &text)
{
    QSettings settings;
    settings.setValue("devices/machine_catalog/v1", text);
    settings.sync();
}

// Borrowed pointers into the page's widget tree, valid no longer than the page. findChild leaves a
// field null when no object has that name.
struct Overlay
{
    QWidget *cover = nullptr;
    QWidget *panel = nullptr;
    QFrame *namePage = nullptr;
    QLineEdit *nameEdit = nullptr;
};

// Clicks first and looks up afterwards, because the overlay may not exist before the click:
// overlayIsBuiltInAdvance finds no panel directly after show().
Overlay openOverlay(DevicePageWidget &page)
{
    page.findChild<QPushButton *>("panelPrimaryBtn")->click();
    Overlay o;
    o.cover = page.findChild<QWidget *>("addDeviceOverlay");
    o.panel = page.findChild<QWidget *>("addDeviceFloatingPanel");
    o.namePage = page.findChild<QFrame *>("addDeviceNamePage");
    o.nameEdit = page.findChild<QLineEdit *>("addDeviceNamePageEdit");
    return o;
}

// Returns the first catalog caption with exactly this text, or null, which the tests also use as
// proof that a device has no card.
QLabel *caption(DevicePageWidget &page, const QString &text)
{
    for (QLabel *label : page.findChildren<QLabel *>("addDeviceVantoCaption")) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

} // namespace

class TestAddDeviceOverlay : public QObject
{
    Q_OBJECT

private slots:
    void init() { sdtest::clearSettings(); }

    void panelSizes_data()
    {
        QTest::addColumn<QSize>("pageSize");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("maximum");
        QTest::addColumn<int>("content");
        QTest::addColumn<int>("topPane");
        QTest::addColumn<int>("thumb");
        QTest::addColumn<int>("cell");

        // The expected numbers hang together: 360 + 128 = 488 for the cell, 3 * 488 + 25 = 1489
        // for the content, and the maximum is the page less 32 each way. The minimum width is 1489
        // + 64 = 1553, which still fits into 1568.
        QTest::newRow("1600 x 900") << QSize(1600, 900) << QSize(1553, 320) << QSize(1568, 868) << 1489 << 503
                                    << 360 << 488;
        // Here 1159 + 64 = 1223 would exceed the maximum width of 868, so the minimum is capped at
        // 868.
        QTest::newRow("900 x 600") << QSize(900, 600) << QSize(868, 320) << QSize(868, 568) << 1159 << 329
                                   << 250 << 378;
    }

    void panelSizes()
    {
        QFETCH(QSize, pageSize);
        QFETCH(QSize, minimum);
        QFETCH(QSize, maximum);
        QFETCH(int, content);
        QFETCH(int, topPane);
        QFETCH(int, thumb);
        QFETCH(int, cell);
        // Hosted, so that the page keeps sizes below the minimum a window would get from its layout.
        QWidget host;
        host.resize(2000, 1200);
        // The host owns the page as its child and deletes it, so the test must not.
        auto *pagePtr = new DevicePageWidget(&host);
        DevicePageWidget &page = *pagePtr;
        page.resize(pageSize);
        host.show();
        const Overlay o = openOverlay(page);

        QVERIFY(o.cover->isVisible());
        QCOMPARE(o.cover->geometry(), page.rect());
        QCOMPARE(o.panel->minimumSize(), minimum);
        QCOMPARE(o.panel->maximumSize(), maximum);
        QVERIFY(o.panel->width() >= minimum.width() && o.panel->width() <= maximum.width());
        QCOMPARE(o.panel->x(), std::max(0, (pageSize.width() - o.panel->width()) / 2));
        QCOMPARE(page.findChild<QWidget *>("addDeviceScrollContent")->minimumWidth(), content);
        QCOMPARE(page.findChild<QFrame *>("addDeviceDialogTopPane")->minimumHeight(), topPane);
        QFrame *thumbFrame = page.findChild<QFrame *>("addDeviceVantoThumb");
        QCOMPARE(thumbFrame->size(), QSize(thumb, thumb));
        QCOMPARE(page.findChild<QLabel *>("addDeviceVantoThumbImage")->size(), QSize(thumb - 12, thumb - 12));
        QCOMPARE(thumbFrame->parentWidget()->minimumWidth(), cell);
    }

    // The three catalog columns are wider than a narrow panel; the third must stay reachable.
    void narrowPanelScrollsSideways()
    {
        QWidget host;
        host.resize(2000, 1200);
        auto *pagePtr = new DevicePageWidget(&host);
        DevicePageWidget &page = *pagePtr;
        page.resize(900, 600);
        host.show();
        openOverlay(page);
        auto *scroll = page.findChild<QScrollArea *>("addDeviceTopScroll");
        QCOMPARE(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QCOMPARE(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        // For this page size panelSizes expects content at least 1159 wide in a panel of at most
        // 868, so the bar must have a range to scroll.
        QVERIFY(scroll->widget()->width() > scroll->viewport()->width());
        QVERIFY(scroll->horizontalScrollBar()->maximum() > 0);
    }

    // At its full width the panel shows all three columns; the content overhangs the viewport only
    // by the pane's border and the vertical bar, which must not bring up a horizontal one.
    void fullWidthPanelHasNoSideBar()
    {
        QWidget host;
        host.resize(2000, 1200);
        auto *pagePtr = new DevicePageWidget(&host);
        DevicePageWidget &page = *pagePtr;
        page.resize(1900, 1000);
        host.show();
        openOverlay(page);
        auto *scroll = page.findChild<QScrollArea *>("addDeviceTopScroll");
        QCoreApplication::processEvents();
        // The built-in catalog's two rows are taller than the pane: the vertical bar shows.
        QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
        // Checked after the wait for the vertical bar, when the layout has settled; earlier, a
        // missing horizontal bar would prove nothing.
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
    }

    // A page of 50 x 50 gets the sizes of one of 480 x 360: 3 * (110 + 128) + 25 = 739 for the
    // content, and 190 is 58 percent of 360 - 32, rounded down. The two calls build and size the
    // overlay without showing it.
    void unsizedPageIsBuiltAs480By360()
    {
        DevicePageWidget page;
        page.resize(50, 50);
        page.ensureAddOverlay();
        page.prepareAddOverlay();
        QCOMPARE(page.findChild<QWidget *>("addDeviceScrollContent")->minimumWidth(), 739);
        QCOMPARE(page.findChild<QFrame *>("addDeviceDialogTopPane")->minimumHeight(), 190);
        QCOMPARE(page.findChild<QFrame *>("addDeviceVantoThumb")->width(), 110);
        QVERIFY(!page.findChild<QWidget *>("addDeviceOverlay")->isVisible());
    }

    void catalogSectionsAndOrder()
    {
        setCatalog(userCatalog());
        DevicePageWidget page;
        page.resize(1600, 900);
        page.show();
        openOverlay(page);

        QStringList sections;
        // findChildren walks the widget tree in child order, so the comparison also covers the
        // order of sections and cards.
        for (QFrame *section : page.findChildren<QFrame *>("addDeviceVantoInner")) {
            QStringList names{section->findChild<QLabel *>("addDeviceVantoTitle")->text()};
            for (QLabel *label : section->findChildren<QLabel *>("addDeviceVantoCaption"))
                names << label->text();
            sections << names.join(", ");
        }
        QCOMPARE(sections, (QStringList{"VANTO, M-240, T-300-LX, ARCLINE-MINI, ARCLINE-KIT, Alpha",
                                        "自定义, 自定义设备", "User, a, b"}));
        QVERIFY(page.findChild<QLabel *>("addDeviceVantoThumbImage")->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(!caption(page, "a")
                     ->parentWidget()
                     ->findChild<QLabel *>("addDeviceVantoThumbImage")
                     ->pixmap(Qt::ReturnByValue)
                     .isNull());
    }

    void catalogIsRebuiltOnlyWhenItChanged()
    {
        DevicePageWidget page;
        page.resize(1600, 900);
        page.show();
        Overlay o = openOverlay(page);
        // QPointer turns null when its label is destroyed, which tells a reused card from a new
        // one with the same text.
        QPointer<QLabel> first = caption(page, "M-240");
        QVERIFY(first);
        page.closeAddOverlay();
        openOverlay(page);
        QVERIFY(first); // same cards reused
        QVERIFY(!caption(page, "Alpha"));

        page.closeAddOverlay();
        setCatalog(userCatalog());
        openOverlay(page);
        // No event loop runs between the click and this check, so the old cards have to be deleted
        // during the opening itself; deleteLater would leave them alive here.
        QVERIFY(first.isNull());
        QPointer<QLabel> alpha = caption(page, "Alpha");
        QVERIFY(alpha);

        // A language change rebuilds at the next opening, not at once.
        page.closeAddOverlay();
        QEvent change(QEvent::LanguageChange);
        QApplication::sendEvent(&page, &change);
        QVERIFY(alpha);
        openOverlay(page);
        QVERIFY(alpha.isNull());
        QVERIFY(caption(page, "Alpha"));
        Q_UNUSED(o)
    }

    void overlayIsBuiltInAdvance()
    {
        DevicePageWidget page;
        page.resize(1600, 900);
        page.show();
        // Neither construction nor show() builds the panel. The QTRY_VERIFY below runs the event
        // loop, in which the page builds the overlay hidden and without a click.
        QVERIFY(!page.findChild<QWidget *>("addDeviceFloatingPanel"));
        QTRY_VERIFY(caption(page, "M-240"));
        QVERIFY(!page.findChild<QWidget *>("addDeviceOverlay")->isVisible());
        QPointer<QLabel> built = caption(page, "M-240");
        openOverlay(page);
        QVERIFY(built);
    }

    void namePageAddsADevice()
    {
        setCatalog(userCatalog());
        // Stored before the page is constructed, so that its list begins with one device, shown as
        // M-240-lab.
        QSettings().setValue("devices/added_list_json", R"([{"pickId":0,"suffix":"lab","deviceId":"d1"}])");
        DevicePageWidget page;
        page.resize(1600, 900);
        page.show();
        QSignalSpy toasts(&page, &DevicePageWidget::toastRequested);
        QSignalSpy saved(&page, &DevicePageWidget::formingSizeSaved);
        const Overlay o = openOverlay(page);

        QTest::mousePress(caption(page, "M-240"), Qt::LeftButton);
        QVERIFY(o.namePage->isVisible());
        QCOMPARE(o.namePage->geometry(), o.panel->rect());
        QVERIFY(page.findChild<QLabel *>("addDeviceNamePageHint")->text().isEmpty());

        o.nameEdit->setText("   ");
        page.findChild<QPushButton *>("addDeviceNamePageOkBtn")->click();
        QCOMPARE(toasts.last()[0].toString(), QStringLiteral("设备名称 · 自定义名称不能为空。"));
        // The spaces are ignored in the comparison, so this collides with the stored suffix lab,
        // yet the refused text stays in the edit as typed. Return confirms just as the OK button
        // does.
        o.nameEdit->setText(" lab ");
        QTest::keyClick(o.nameEdit, Qt::Key_Return);
        QCOMPARE(toasts.last()[0].toString(),
                 QStringLiteral("设备名称 · 已存在同名设备，请修改自定义名称。（M-240-lab）"));
        QVERIFY(o.namePage->isVisible());
        QCOMPARE(o.nameEdit->text(), QStringLiteral(" lab "));
        QCOMPARE(page.deviceDisplayNames().size(), 1);
        QCOMPARE(saved.count(), 0);

        o.nameEdit->setText("lab2");
        page.findChild<QPushButton *>("addDeviceNamePageOkBtn")->click();
        QCOMPARE(toasts.last()[0].toString(), QStringLiteral("已添加设备：M-240-lab2"));
        QCOMPARE(page.deviceDisplayNames(), (QStringList{"M-240-lab", "M-240-lab2"}));
        QCOMPARE(page.checkedDeviceIndex(), 1);
        QCOMPARE(saved.count(), 1);
        QVERIFY(!o.cover->isVisible());
        const QString active = QSettings().value("devices/active_instance_id").toString();
        // The id is not known in advance, so the test checks its length and that the same id
        // occurs in both stored lists.
        QCOMPARE(active.size(), 36);
        QVERIFY(QSettings().value("devices/added_list_json").toString().contains(active));
        QVERIFY(QSettings().value("devices/added_select_btn_json").toString().contains(active));
    }

    void userTemplateShowsItsPicture()
    {
        setCatalog(userCatalog());
        DevicePageWidget page;
        page.resize(1600, 900);
        page.show();
        const Overlay o = openOverlay(page);
        QTest::mousePress(caption(page, "a")->parentWidget()->findChild<QFrame *>("addDeviceVantoThumb"),
                          Qt::LeftButton);
        auto *image = page.findChild<QLabel *>("addDeviceNamePageDeviceImage");
        QVERIFY(!image->pixmap(Qt::ReturnByValue).isNull());

        // Back in the catalog, a template without a loadable picture shows none, not the last one.
        page.findChild<QPushButton *>("addDeviceNamePageCancelBtn")->click();
        QVERIFY(!o.namePage->isVisible());
        QVERIFY(o.cover->isVisible());
        QTest::mousePress(caption(page, "b"), Qt::LeftButton);
        QVERIFY(image->pixmap(Qt::ReturnByValue).isNull());

        o.nameEdit->setText("one");
        page.findChild<QPushButton *>("addDeviceNamePageOkBtn")->click();
        QCOMPARE(page.deviceDisplayNames(), QStringList{"b-one"});
        const QString list = QSettings().value("devices/added_list_json").toString();
        // The M-240 entry stored in namePageAddsADevice has pickId 0 as well, so templateId is
        // what ties this device to the user's template.
        QVERIFY(list.contains(R"("pickId":0)"));
        QVERIFY(list.contains(R"("templateId":"u.b")"));
    }

    void escapeReturnsAndOutsidePressCloses()
    {
        DevicePageWidget page;
        page.resize(1600, 900);
        page.show();
        // Qt gives keyboard focus only within the active window, so the hasFocus check below needs
        // the page activated first.
        QApplication::setActiveWindow(&page);
        QVERIFY(QTest::qWaitForWindowActive(&page));
        const Overlay o = openOverlay(page);

        // Esc acts only on the name page.
        QTest::keyClick(o.panel, Qt::Key_Escape);
        QVERIFY(o.cover->isVisible());

        QTest::mousePress(caption(page, "T-300-LX"), Qt::LeftButton);
        QVERIFY(o.namePage->isVisible());
        QVERIFY(o.nameEdit->hasFocus());
        o.nameEdit->setText("x");
        QTest::keyClick(o.nameEdit, Qt::Key_Escape);
        QVERIFY(!o.namePage->isVisible());
        QVERIFY(o.cover->isVisible());
        QVERIFY(o.nameEdit->text().isEmpty());

        QTest::mousePress(caption(page, "T-300-LX"), Qt::LeftButton);
        // The panel is at most 1568 wide on a page of 1600, so it starts at x = 16 or further
        // right and (2, 2) hits the bare cover. A right press there must leave the overlay open.
        QTest::mousePress(o.cover, Qt::RightButton, {}, QPoint(2, 2));
        QVERIFY(o.cover->isVisible());
        QTest::mousePress(o.cover, Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(!o.cover->isVisible());
        QVERIFY(!o.namePage->isVisible());
        // Nothing is pending any more: a confirm without a template adds nothing.
        o.nameEdit->setText("late");
        // click() works on a hidden button as long as it is enabled, so the confirmation can be
        // tried although the overlay is closed.
        page.findChild<QPushButton *>("addDeviceNamePageOkBtn")->click();
        QVERIFY(page.deviceDisplayNames().isEmpty());
    }

    void searchButtonOnlyTells()
    {
        DevicePageWidget page;
        page.resize(1600, 900);
        page.show();
        QSignalSpy toasts(&page, &DevicePageWidget::toastRequested);
        openOverlay(page);
        page.findChild<QPushButton *>("addDeviceDialogActionBtn")->click();
        QCOMPARE(toasts.count(), 1);
        QCOMPARE(toasts[0][0].toString(), QStringLiteral("搜索设备功能待接入。"));
    }

    // While the window is dragged the panel is laid out at most every 28 ms, and once more after
    // the last resize of the burst.
    void resizeBurstIsThrottledAndFinished()
    {
        QWidget host;
        host.resize(2000, 1000);
        auto *page = new DevicePageWidget(&host);
        qint64 now = 1000;
        // The page takes the time from this variable, so the test moves the clock by assignment.
        // The overlay is opened, and first laid out, at 1000.
        page->setRelayoutClock([&now] { return now; });
        page->resize(1600, 900);
        host.show();
        const Overlay o = openOverlay(*page);
        QCOMPARE(o.panel->maximumSize(), QSize(1568, 868));

        now = 1010;
        // 10 ms, and 20 ms at the next resize, are both under 28 since the layout at 1000: the
        // cover follows at once, while the panel keeps its old size limits.
        page->resize(900, 600);
        QCOMPARE(o.cover->size(), QSize(900, 600));
        QCOMPARE(o.panel->maximumSize(), QSize(1568, 868)); // only centred
        now = 1020;
        page->resize(1000, 700);
        QCOMPARE(o.panel->maximumSize(), QSize(1568, 868));

        // The clock is moved past 1028 before the event loop runs. The delayed layout then uses
        // the latest size, 1000 x 700 less 32 each way; 900 x 600 is never applied to the panel.
        now = 1050;
        QTRY_COMPARE(o.panel->maximumSize(), QSize(968, 668));

        now = 1060;
        page->resize(1100, 700);
        QCOMPARE(o.panel->maximumSize(), QSize(968, 668));
        // 1078 is exactly 28 after the layout at 1050, and that is enough: this resize is laid out
        // at once, without the event loop, to 1200 - 32 = 1168. The one at 1060 came too early.
        now = 1078;
        page->resize(1200, 700);
        QCOMPARE(o.panel->maximumSize(), QSize(1168, 668));
        QCOMPARE(o.panel->x(), std::max(0, (1200 - o.panel->width()) / 2));

        // Closed, nothing is laid out any more.
        page->closeAddOverlay();
        // Longer than the 28 ms interval, so a layout still pending from the burst would come due
        // while the overlay is closed.
        QTest::qWait(40);
        QVERIFY(!o.cover->isVisible());
    }
};

SD_TEST_MAIN_WIDGETS(TestAddDeviceOverlay)
#include "tst_add_device_overlay.moc"
