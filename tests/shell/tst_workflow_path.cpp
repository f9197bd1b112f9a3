/*
 * Runs one table row per output format through a real window and checks the saved bytes. The row's
 * device is put into the settings before the window is built, since the window reads them at
 * start. DialogStandIn then answers the file dialogs, the first with the part to import and the
 * second with the path to save to. The same button first slices and then saves. expectedJob slices
 * the scene the window has filled and reads the window's pages, so window, pages and scene must
 * stay untouched until the comparison.
 */
#include "workflow_fixture.h"

#include "export/clp_writer.h"
#include "export/clsp_writer.h"
#include "export/gcode_writer.h"
#include "export/slc_writer.h"
#include "slicing/slicing_core.h"

#include <QDir>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTemporaryFile>

using namespace wf;

// The whole road of a job through the window, by clicks: import the committed part through the
// file dialog, slice, look at the preview, save in the device's format, and compare the file with
// what the writer makes of a slice of the same scene with the pages' values.
class TestWorkflowPath : public QObject
{
    Q_OBJECT

private slots:
    void importSliceSave_data();
    void importSliceSave();

private:
    // One folder serves all rows for the life of the test object. Both CLP rows save as job.clp,
    // so the later one writes over the earlier file.
    QTemporaryDir folder;
};

namespace {

// A failed check in here leaves this helper only: the row is marked as failed, but the calling
// test runs on.
void click(QWidget *widget)
{
    QVERIFY2(widget->isVisible() && widget->isEnabled(), qPrintable(widget->objectName()));
    QTest::mouseClick(widget, Qt::LeftButton);
}

// The tab is hit in the middle of its rectangle, given in the bar's own coordinates. Pending
// events run before the return, so the page has been shown and laid out when the caller reads it.
void clickTab(QTabWidget *tabs, int index)
{
    QTabBar *bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
    QCOMPARE(tabs->currentIndex(), index);
    QCoreApplication::processEvents();
}

// What the window should have written: the same scene sliced and written by the library.
QByteArray expectedJob(AppWindow *window, int code)
{
    const SlicePageWidget *page = window->slicePage;
    SliceSettings settings;
    settings.slcOutput = code == OutputFormatSlc;
    // A negative layer count reaches the slicer as 0, while the job below carries the page's
    // number as it is.
    settings.contourLayers = std::max(0, page->contourLayers());
    settings.contourOffsetMm = page->contourOffsetMm();
    settings.spotCompensationMm = page->spotCompensationMm();
    settings.infillSpacingMm = page->infillSpacingMm();
    settings.infillAngleDeg = page->infillAngleDeg();
    settings.infillAlternateDeg = page->infillAlternateDeg();
    settings.infillGapMm = page->infillGapMm();
    SliceResult result = sliceModels(page->layerHeightMm(), &settings, ProgressCallback());
    // The speeds take no part in slicing and go onto the result afterwards. The SLC and CLSP
    // writers get no job, so the result is what carries the speeds to them.
    result.contourSpeedMmS = page->contourSpeedMmS();
    result.infillSpeedMmS = page->infillSpeedMmS();

    SliceExportJob job;
    job.contourLayers = page->contourLayers();
    job.contourOffsetMm = page->contourOffsetMm();
    job.spotCompensationMm = page->spotCompensationMm();
    job.infillSpacingMm = page->infillSpacingMm();
    job.infillAngleDeg = page->infillAngleDeg();
    job.infillAlternateDeg = page->infillAlternateDeg();
    job.infillGapMm = page->infillGapMm();
    job.contourScanPowerPercent = page->contourScanPowerPercent();
    job.infillScanPowerPercent = page->infillScanPowerPercent();
    // Only a CLP job gets the names of device, profile and material. QStringList::value() gives an
    // empty string for an index outside the list, such as -1 for no selection.
    if (code == OutputFormatClp) {
        const QStringList devices = window->devicePage->deviceDisplayNames();
        job.deviceName = devices.value(window->devicePage->checkedDeviceIndex());
        window->devicePage->editorFormingSize(&job.formingX, &job.formingY, &job.formingZ);
        job.platformOriginName = window->devicePage->editorOriginName();
        job.sliceProfileName = page->profileDisplayNames().value(page->activeProfileIndex());
        job.materialName =
            window->materialPage->materialDisplayNames().value(window->materialPage->processMaterialIndex());
        MaterialProcessValues values;
        if (window->materialPage->editorProcessValues(&values))
            job.processValues = values;
    }

    // The file is opened for reading and writing, so the writer's output can be read back through
    // the same object. An empty return fails the caller's comparison, because the saved file was
    // checked to be non-empty.
    QTemporaryFile file;
    if (!file.open())
        return QByteArray();
    QString error;
    bool ok = false;
    switch (code) {
    case OutputFormatSlc:
        ok = writeSliceSlc(&file, result, result.layerHeightMm, page->spotCompensationMm(),
                           ProgressCallback(), &error);
        break;
    case OutputFormatClsp:
        ok = writeSliceClsp(&file, result, ProgressCallback(), &error);
        break;
    case OutputFormatClp:
        ok = writeSliceClp(&file, result, job, ProgressCallback(), &error);
        break;
    default:
        ok = writeSliceGcode(&file, result, job, ProgressCallback(), &error);
        break;
    }
    // A failed writer only leaves a warning here; the comparison in the test then decides over
    // whatever was written.
    if (!ok)
        qWarning() << "writer failed:" << error;
    file.seek(0);
    return file.readAll();
}

void saveScreenshot(AppWindow *window, const QString &name)
{
#ifdef SD_WORKFLOW_SCREENSHOTS
    // Events and a short wait let the window paint before the grab, which takes what is on the
    // screen at that moment.
    QCoreApplication::processEvents();
    QTest::qWait(200);
    const QPixmap shot = window->screen()->grabWindow(window->winId());
    const QString path = QDir::current().filePath(name);
    QVERIFY(shot.save(path));
    qInfo() << "screenshot" << path;
#else
    Q_UNUSED(window);
    Q_UNUSED(name);
#endif
}

} // namespace

void TestWorkflowPath::importSliceSave_data()
{
    // The format is the text stored in the device settings, so G-code stands in lower case; the
    // test turns it to upper case for the toast. The codes are cast to int because QFETCH needs
    // the column's exact type.
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("saveText");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QSizeF>("plate");               // the device's forming X and Y
    QTest::addColumn<QByteArrayList>("deviceLines"); // lines the saved file holds for the device
    const QSizeF square(200.0, 200.0);
    QTest::newRow("SLC") << "SLC" << int(OutputFormatSlc) << "保存SLC"
                         << "slc" << square << QByteArrayList();
    QTest::newRow("G-code") << "gcode" << int(OutputFormatGcode) << "保存GCODE"
                            << "gcode" << square << QByteArrayList();
    QTest::newRow("CLP") << "CLP" << int(OutputFormatClp) << "保存CLP"
                         << "clp" << square
                         << QByteArrayList{"# device_build_x_mm=200.00", "# device_build_y_mm=200.00"};
    // The expected file takes the sizes from the same page, so only an oblong plate and the lines
    // themselves show X and Y changing places on the way.
    QTest::newRow("CLP, oblong plate")
        << "CLP" << int(OutputFormatClp) << "保存CLP"
        << "clp" << QSizeF(210.0, 190.0)
        << QByteArrayList{"# device_build_x_mm=210.00", "# device_build_y_mm=190.00"};
    QTest::newRow("CLSP") << "CLSP" << int(OutputFormatClsp) << "保存CLSP"
                          << "clsp" << square << QByteArrayList();
}

void TestWorkflowPath::importSliceSave()
{
    QFETCH(QString, format);
    QFETCH(int, code);
    QFETCH(QString, saveText);
    QFETCH(QString, suffix);
    QFETCH(QSizeF, plate);
    QFETCH(QByteArrayList, deviceLines);
    QVERIFY(folder.isValid());

    auto window = makeWindow(
        [&] { useCheckedDevice(QStringLiteral("path"), plate.width(), plate.height(), 150.0, format); });
    DialogStandIn dialog;
    // The answer has to be queued before the click, as the dialog is asked for while the click is
    // handled.
    dialog.answers << platePath();
    click(window->importButton);
    QCOMPARE(dialog.requests.size(), 1);
    QCOMPARE(dialog.requests.first().mode, FileDialogRequest::Open);
    QCOMPARE(modelCount, 1);
    QCOMPARE(window->sliceButton->text(), QStringLiteral("切片"));

    QStringList labels;
    // The queued connection reads the label when events are next processed, so the window may set
    // the bar first and its text after it.
    connect(
        window->progressBar, &QProgressBar::valueChanged, window.get(),
        [&] { labels << window->progressLabel->text(); }, Qt::QueuedConnection);
    click(window->sliceButton);
    QVERIFY(window->hasStoredSliceResult());
    QCOMPARE(labels.value(0), QStringLiteral("正在切片… 0%"));
    QCOMPARE(labels.value(labels.size() - 1), QStringLiteral("正在切片… 100%"));
    // The number is what follows the first space, without the percent sign: "42%" gives 42. It
    // must grow with each entry, so a repeated or falling percentage fails.
    for (int i = 1; i < labels.size(); ++i)
        QVERIFY(labels[i].section(QLatin1Char(' '), 1).chopped(1).toInt() >
                labels[i - 1].section(QLatin1Char(' '), 1).chopped(1).toInt());
    QCOMPARE(window->sliceButton->text(), saveText);
    if (code == OutputFormatSlc)
        saveScreenshot(window.get(), QStringLiteral("workflow_3d_view.png"));
    // The slider counts layers from 0, so n layers end at n - 1.
    const int n = window->sliceResult.layers.size();
    QCOMPARE(window->layerSlider->maximum(), n - 1);
    QVERIFY(n > 10);

    // The preview: the low layers cut the plate with its holes, the pin and both bosses.
    clickTab(window->tabWidget, 1);
    QVERIFY(window->layerSlider->isEnabled());
    QVERIFY(window->pathProgressSlider->isEnabled());
    QVERIFY(window->canvas->currentStatusText().startsWith(QStringLiteral("占平台 ")));
    if (code == OutputFormatSlc) {
        QVERIFY(window->canvas->drawPlan().contours > 0);
        saveScreenshot(window.get(), QStringLiteral("workflow_preview_slc.png"));
    } else if (code == OutputFormatGcode) {
        QVERIFY(window->canvas->drawPlan().hatch > 0);
        saveScreenshot(window.get(), QStringLiteral("workflow_preview_toolpaths.png"));
    }
    clickTab(window->tabWidget, 0);

    const QString path = folder.filePath(QStringLiteral("job.") + suffix);
    dialog.answers << path;
    click(window->sliceButton);
    QCOMPARE(dialog.requests.size(), 2);
    QCOMPARE(dialog.requests.last().defaultSuffix, suffix);
    QCOMPARE(toastText(window.get()), format.toUpper() + QStringLiteral(" 已保存"));
    // fileBytes gives an empty array when the file cannot be opened, so the next check tells a
    // save that wrote nothing from one with other content.
    const QByteArray saved = fileBytes(path);
    QVERIFY(!saved.isEmpty());
    QVERIFY(saved == expectedJob(window.get(), code));
    // Whole lines are compared, so a device line with anything before or after it does not count.
    const QByteArrayList savedLines = saved.split('\n');
    for (const QByteArray &line : deviceLines)
        QVERIFY2(savedLines.contains(line), line.constData());
}

WF_TEST_MAIN(TestWorkflowPath)
#include "tst_workflow_path.moc"
