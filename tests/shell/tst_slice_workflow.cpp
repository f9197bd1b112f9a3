/*
 * Drives a real window through importing, slicing and saving by invoking its click slot, then
 * reads back widgets, flags, stored layers and toast texts. The same button slices while the
 * result is out of date and saves once it is current, so many tests click twice and tell the two
 * apart by the button text or by the recorded file dialog requests. Model and device state lives
 * outside the window and is shared with the fixture. Progress tests call the step slots directly
 * and use a posted event to learn whether a step let the event loop run.
 */
#include "workflow_fixture.h"

#include "shell/slice_workflow.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

using namespace wf;

namespace {

// Each count becomes a layer holding that many copies of one unit line, so {0, 5} gives an empty
// layer and one with five segments. Only the counts matter here, not the geometry.
QVector<SliceLayer> layersWithSegmentCounts(const QVector<int> &counts)
{
    QVector<SliceLayer> layers(counts.size());
    for (int i = 0; i < counts.size(); ++i)
        layers[i].segments.fill(QLineF(0, 0, 1, 0), counts[i]);
    return layers;
}

// Posted before a call: whether it was delivered tells whether the call ran an event pass.
class PassProbe : public QObject
{
public:
    // Grows only while events are being delivered, never inside post(), so a count that has not
    // moved means that no pass has run since.
    int delivered = 0;
    // The event queue takes ownership of the event, hence no delete here.
    void post() { QCoreApplication::postEvent(this, new QEvent(QEvent::User)); }

protected:
    // Events other than User go on to QObject and are not counted, so unrelated traffic cannot
    // fake a pass.
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        ++delivered;
        return true;
    }
};

} // namespace

class TestSliceWorkflow : public QObject
{
    Q_OBJECT

private slots:
    void progressPercent_data();
    void progressPercent();
    void unchangedPercentRunsNoEventPass();
    void stepsThatMoveNothingStillPassNowAndThen();
    void startLayer_data();
    void startLayer();
    void sliceShowsProgressAndStoresTheResult();
    void buttonSavesCurrentResultInsteadOfSlicing();
    void refusals_data();
    void refusals();
    void failedSliceKeepsPreviousResult();
    void modelChangeAfterSliceClearsPreview();
    void deletingLastModelHidesSliceButton();
    void modelChangeDuringSliceLeavesItOutOfDate();
    void modelBeyondTheVolumeIsNotSaved();
    void smallerPlateAfterTheSliceIsNotSaved();

private:
    void sliceThePlate(AppWindow *window);
};

// Leaves the window with one sliced part and a current result, the state in which the next click
// saves. A failing check returns from this helper only; the calling test is then already marked as
// failed.
void TestSliceWorkflow::sliceThePlate(AppWindow *window)
{
    QVERIFY(window->controller->importStl(platePath()));
    // Gives whatever the import has queued its turn before the click.
    QCoreApplication::processEvents();
    invoke(window, "onSliceClicked");
    QVERIFY(window->hasStoredSliceResult());
    QVERIFY(!window->sliceDirty);
}

void TestSliceWorkflow::progressPercent_data()
{
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("percent");
    QTest::newRow("nothing of nothing") << 0 << 0 << 0;
    QTest::newRow("all") << 7 << 7 << 100;
    QTest::newRow("a third, rounded down") << 1 << 3 << 33;
    // 2 of 3 is 66.67 %, so 67 tells rounding from truncation; the row above, 33.33 %, tells it
    // from rounding up.
    QTest::newRow("two thirds, rounded up") << 2 << 3 << 67;
    // An empty total must not be divided by. With work done it counts as finished, whereas 0 of 0
    // stays at 0.
    QTest::newRow("done beyond an empty total") << 5 << 0 << 100;
}

void TestSliceWorkflow::progressPercent()
{
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(int, percent);
    QCOMPARE(workflowProgressPercent(done, total), percent);

    // Both bars show it, each with its own label.
    auto window = makeWindow();
    // A hidden panel ignores steps, so it has to be shown before the first one.
    window->progressPanel->show();
    window->progressBar->setRange(0, 100);
    // Puts the bar below its minimum, at -1, so that even a step to 0 % is a change of value.
    window->progressBar->reset();
    window->onSliceProgressStep(done, total);
    QCOMPARE(window->progressBar->value(), percent);
    QCOMPARE(window->progressLabel->text(), QStringLiteral("正在切片… %1%").arg(percent));
    // Without this second reset the save step would find the expected value already in place, and
    // the comparison would prove nothing about it.
    window->progressBar->reset();
    window->onSaveProgressStep(done, total);
    QCOMPARE(window->progressBar->value(), percent);
    QCOMPARE(window->progressLabel->text(), QStringLiteral("正在保存… %1%").arg(percent));
}

void TestSliceWorkflow::unchangedPercentRunsNoEventPass()
{
    auto window = makeWindow();
    PassProbe probe;
    window->progressPanel->show();
    window->progressBar->setRange(0, 100);
    window->progressBar->setValue(0);

    // Steps that move nothing pass events again only once a while has gone by since the last
    // pass: the check counts only while it has not (a machine too busy to get here in time
    // shows nothing either way).
    QElapsedTimer sinceThePass;
    sinceThePass.start();
    probe.post();
    // 1 of 3 moves the bar from 0 to 33, and a moving bar runs a pass at once, which delivers the
    // posted event.
    window->onSliceProgressStep(1, 3);
    QCOMPARE(probe.delivered, 1);
    probe.post();
    window->onSliceProgressStep(1, 3); // still 33 %
    // 333 of 1000 is 33.3 %, again 33: the save step shares the bar and must hold back in the same
    // way as the slice step.
    window->onSaveProgressStep(333, 1000);
    if (sinceThePass.elapsed() < AppWindow::progressPassIntervalMs)
        QCOMPARE(probe.delivered, 1);

    window->progressPanel->hide();
    // Taken afresh instead of assuming 1, because on a slow machine the steps above may have run
    // another pass.
    const int delivered = probe.delivered;
    probe.post();
    // Shown, this would move the bar to 100 and run a pass. Both the queued event and the value 33
    // have to stay as they are.
    window->onSliceProgressStep(3, 3); // a hidden panel takes no steps
    QCOMPARE(probe.delivered, delivered);
    QCOMPARE(window->progressBar->value(), 33);
    // Drains the event still waiting for the probe while the probe is alive.
    QCoreApplication::processEvents();
}

void TestSliceWorkflow::stepsThatMoveNothingStillPassNowAndThen()
{
    // The travel ordering at the end of a large slice reports for seconds without moving the bar;
    // the window must still repaint then.
    auto window = makeWindow();
    PassProbe probe;
    window->progressPanel->show();
    window->progressBar->setRange(0, 100);
    window->progressBar->setValue(0);
    QElapsedTimer sinceThePass;
    sinceThePass.start();
    // Moves the bar from 0 to 100 and so runs a pass, from which the interval for the following
    // steps is counted.
    window->onSliceProgressStep(7, 7);
    QCOMPARE(window->progressBar->value(), 100);

    probe.post();
    window->onSliceProgressStep(7, 7); // right after a pass
    // Counts only while it is indeed right after: a machine too busy to get here in time shows
    // nothing either way.
    if (sinceThePass.elapsed() < AppWindow::progressPassIntervalMs)
        QCOMPARE(probe.delivered, 0);
    // qSleep blocks without handling events, unlike qWait, so the probe's event can only be
    // delivered by a progress step.
    QTest::qSleep(AppWindow::progressPassIntervalMs + 10);
    window->onSliceProgressStep(7, 7);
    // Holds on a slow machine too: had the earlier step already delivered the event, none would be
    // left for this one and the count would still be 1.
    QCOMPARE(probe.delivered, 1);
    QCOMPARE(window->progressBar->value(), 100);
    QCOMPARE(window->progressLabel->text(), QStringLiteral("正在切片… 100%"));
}

void TestSliceWorkflow::startLayer_data()
{
    QTest::addColumn<QVector<int>>("segments");
    QTest::addColumn<int>("start");
    // Layer 0 has no segments, the maximum of 7 occurs at indices 2 and 3, and the lower index
    // wins.
    QTest::newRow("empty first layer: lowest of the fullest") << QVector<int>{0, 5, 7, 7, 3} << 2;
    // A first layer with anything in it is taken at once, although later layers hold more (9
    // against 4).
    QTest::newRow("cut first layer") << QVector<int>{4, 9, 9} << 0;
    QTest::newRow("nothing cut") << QVector<int>{0, 0} << 0;
}

void TestSliceWorkflow::startLayer()
{
    QFETCH(QVector<int>, segments);
    QFETCH(int, start);
    QCOMPARE(previewStartLayer(layersWithSegmentCounts(segments)), start);
}

void TestSliceWorkflow::sliceShowsProgressAndStoresTheResult()
{
    auto window = makeWindow();
    QVERIFY(window->controller->importStl(platePath()));
    QCoreApplication::processEvents();
    QCOMPARE(window->sliceButton->text(), QStringLiteral("切片"));

    // Each bar step runs an event pass; a queued look sees the label that pass shows.
    QStringList labels;
    bool buttonDisabledMeanwhile = true;
    bool busyMeanwhile = true;
    // A direct connection would look from inside the bar's own update, where the label text would
    // depend on which of the two is written first. Queued, the look happens in the pass that
    // follows.
    connect(
        window->progressBar, &QProgressBar::valueChanged, window.get(),
        [&] {
            labels << window->progressLabel->text();
            // Folded with "and", so a single look that finds the button enabled leaves the result
            // false for good.
            buttonDisabledMeanwhile = buttonDisabledMeanwhile && !window->sliceButton->isEnabled();
            busyMeanwhile = busyMeanwhile && window->sliceOrSaveBusy;
        },
        Qt::QueuedConnection);
    ShowCounter panelShows(window->progressPanel);
    invoke(window.get(), "onSliceClicked");

    // Exactly one show: the panel must stay up through the whole slice and not be hidden and shown
    // again between stages.
    QCOMPARE(panelShows.shows, 1);
    QVERIFY(window->progressPanel->isHidden());
    QVERIFY(labels.size() >= 2);
    QCOMPARE(labels.first(), QStringLiteral("正在切片… 0%"));
    QCOMPARE(labels.last(), QStringLiteral("正在切片… 100%"));
    int previous = -1;
    for (const QString &label : labels) {
        // Takes the part after the space and drops the percent sign: "正在切片… 33%" gives "33%", then
        // 33.
        const int percent = label.section(QLatin1Char(' '), 1).chopped(1).toInt();
        // Strictly greater, so a repeated percentage fails as well as a falling one. Starting from
        // -1 lets 0 % pass as the first value.
        QVERIFY2(percent > previous, qPrintable(labels.join(QLatin1String(" | "))));
        previous = percent;
    }
    QVERIFY(buttonDisabledMeanwhile);
    QVERIFY(busyMeanwhile);
    QVERIFY(!window->sliceOrSaveBusy);

    QVERIFY(window->hasStoredSliceResult());
    QVERIFY(!window->sliceDirty);
    const int n = window->sliceResult.layers.size();
    // One layer per layer height over the full 8 mm: a height of 0.1 mm, for instance, would give
    // 80 layers.
    QCOMPARE(n, qRound(8.0 / window->slicePage->layerHeightMm())); // the part is 8 mm tall
    // The slider counts layers from 0 and the label from 1, so the slider's 0 is shown as layer 1
    // of n.
    QCOMPARE(window->layerSlider->maximum(), n - 1);
    QVERIFY(window->layerSlider->isEnabled());
    QCOMPARE(window->layerSlider->value(), 0);
    QCOMPARE(window->sliceButton->text(), QStringLiteral("保存SLC"));
    QVERIFY(window->sliceButton->isEnabled());
    QVERIFY(window->sliceButton->isVisible());
    // The result carries the speeds that the page held when slicing, so saving can work from the
    // result alone.
    QCOMPARE(window->sliceResult.contourSpeedMmS, window->slicePage->contourSpeedMmS());
    QCOMPARE(window->sliceResult.infillSpeedMmS, window->slicePage->infillSpeedMmS());
    QCOMPARE(window->layerValueLabel->text().section(QLatin1Char('\n'), 0, 0), QStringLiteral("层 1 / %1").arg(n));
}

void TestSliceWorkflow::buttonSavesCurrentResultInsteadOfSlicing()
{
    auto window = makeWindow();
    sliceThePlate(window.get());
    // The copy shares its buffer with the stored result. Equal data pointers later on mean that
    // the layers were not replaced, and holding the copy keeps that buffer alive, so a new one
    // cannot land on the same address.
    const QVector<SliceLayer> layersBefore = window->sliceResult.layers;
    DialogStandIn dialog; // cancels
    invoke(window.get(), "onSliceClicked");
    QCOMPARE(dialog.requests.size(), 1);
    QCOMPARE(dialog.requests.first().mode, FileDialogRequest::Save);
    QVERIFY(window->sliceResult.layers.constData() == layersBefore.constData()); // not sliced again
    QVERIFY(!window->sliceDirty);
}

void TestSliceWorkflow::refusals_data()
{
    QTest::addColumn<bool>("withModel");
    QTest::addColumn<bool>("dirty");
    QTest::addColumn<QString>("toast");
    QTest::newRow("no model") << false << true << QStringLiteral("请先导入模型");
    // A missing model is reported first: the toast about unchanged parameters must not appear when
    // there is nothing to slice at all.
    QTest::newRow("no model, not dirty") << false << false << QStringLiteral("请先导入模型");
    QTest::newRow("nothing changed, no result") << true << false << QStringLiteral("切片参数未变化，无需重新切片。");
}

void TestSliceWorkflow::refusals()
{
    QFETCH(bool, withModel);
    QFETCH(bool, dirty);
    QFETCH(QString, toast);
    auto window = makeWindow();
    if (withModel)
        QVERIFY(window->controller->importStl(platePath()));
    QCoreApplication::processEvents();
    // Set after the event pass, so that nothing set off by the import can overwrite the value this
    // row wants.
    window->sliceDirty = dirty;
    ShowCounter panelShows(window->progressPanel);
    invoke(window.get(), "onSliceClicked");
    QCOMPARE(toastText(window.get()), toast);
    // A refusal comes before any progress is shown, so the panel must not even flash up.
    QCOMPARE(panelShows.shows, 0);
    QVERIFY(!window->hasStoredSliceResult());
}

void TestSliceWorkflow::failedSliceKeepsPreviousResult()
{
    auto window = makeWindow();
    sliceThePlate(window.get());
    const QVector<SliceLayer> layersBefore = window->sliceResult.layers;

    // The part leaves the build volume unseen by the window (no model signal, so the result
    // stays); a device edit then marks the slice out of date.
    models[0].posX += 1000.0f;
    window->onDeviceParametersEdited();
    QVERIFY(window->sliceDirty);
    QCOMPARE(window->sliceButton->text(), QStringLiteral("切片"));
    // The button reads 切片 again, so this click slices. With the only part far outside the volume
    // there is nothing to cut and the slice fails.
    invoke(window.get(), "onSliceClicked");

    QCOMPARE(toastText(window.get()), QStringLiteral("切片失败：no in-bounds mesh"));
    // Failure must not count as up to date: the flag stays set and the button stays usable for
    // another try, while the old layers and their preview remain.
    QVERIFY(window->sliceDirty);
    QCOMPARE(window->sliceButton->text(), QStringLiteral("切片"));
    QVERIFY(window->sliceButton->isEnabled());
    QVERIFY(window->sliceResult.layers.constData() == layersBefore.constData());
    QVERIFY(window->layerValueLabel->text().startsWith(QStringLiteral("层 ")));
}

void TestSliceWorkflow::modelChangeAfterSliceClearsPreview()
{
    auto window = makeWindow();
    sliceThePlate(window.get());
    // Checked beforehand, so that finding this slider disabled below really is the effect of the
    // move.
    QVERIFY(window->pathProgressSlider->isEnabled());
    // Moving through the controller tells the window about it, unlike a direct write to the model
    // array, and that is what drops the stored result.
    window->controller->setPosX(window->controller->posX() + 5.0f);
    QCoreApplication::processEvents();

    QVERIFY(!window->hasStoredSliceResult());
    QVERIFY(window->sliceDirty);
    QCOMPARE(window->layerSlider->maximum(), 0);
    QVERIFY(!window->layerSlider->isEnabled());
    QCOMPARE(window->pathProgressSlider->maximum(), 0);
    QVERIFY(!window->pathProgressSlider->isEnabled());
    QCOMPARE(window->layerValueLabel->text(), QStringLiteral("—"));
    QCOMPARE(window->sliceButton->text(), QStringLiteral("切片"));
}

void TestSliceWorkflow::deletingLastModelHidesSliceButton()
{
    auto window = makeWindow();
    sliceThePlate(window.get());
    // Acts on the selection, which the import has left on the new part: the model count below
    // falls to 0.
    window->controller->deleteSelected();
    QCoreApplication::processEvents();
    QCOMPARE(modelCount, 0);
    QCOMPARE(window->layerValueLabel->text(), QStringLiteral("—"));
    QVERIFY(!window->layerSlider->isEnabled());
    QVERIFY(!window->sliceButton->isVisible());
    QVERIFY(!window->hasStoredSliceResult());
}

void TestSliceWorkflow::modelChangeDuringSliceLeavesItOutOfDate()
{
    auto window = makeWindow();
    QVERIFY(window->controller->importStl(platePath()));
    QCoreApplication::processEvents();
    // The controller's request arrives from a timer in one of the slice's progress passes.
    bool requested = false;
    connect(
        window->progressBar, &QProgressBar::valueChanged, window.get(),
        [&](int value) {
            // Waits for a value above 0 so that the slice is under way, and fires once however
            // many steps follow.
            if (value > 0 && !requested) {
                requested = true;
                QTimer::singleShot(0, window->controller, [&] { emit window->controller->sliceDirtyRequested(); });
            }
        },
        Qt::QueuedConnection);
    invoke(window.get(), "onSliceClicked");
    QVERIFY(requested);
    // Finishing the slice must not clear a request that came in meanwhile, because the layers may
    // no longer match the model.
    QVERIFY(window->sliceDirty);
    QCOMPARE(window->sliceButton->text(), QStringLiteral("切片"));
    QVERIFY(window->sliceButton->isEnabled());
    QVERIFY(!window->sliceOrSaveBusy);
}

void TestSliceWorkflow::modelBeyondTheVolumeIsNotSaved()
{
    auto window = makeWindow();
    useDevice(QStringLiteral("d100"), 100.0, 100.0, 100.0, QStringLiteral("SLC"));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("job.slc"));
    DialogStandIn dialog;
    // Two answers are ready although one save is expected. If the refused save did ask for a name,
    // it would get one, and the checks on the request count and on the file would show it.
    dialog.answers << path << path;
    QVERIFY(window->controller->importStl(platePath()));
    QVERIFY(window->controller->importStl(platePath()));
    // The second part (53 mm across), centred at x 90, reaches 16.5 mm beyond the right edge.
    window->controller->setPosX(90.0f);
    QCoreApplication::processEvents();

    // Sliced whole, with a word.
    invoke(window.get(), "onSliceClicked");
    // A part that sticks out does not stop slicing, only saving; the toast gives the number of
    // such parts.
    QVERIFY(window->hasStoredSliceResult());
    QCOMPARE(toastText(window.get()), QStringLiteral("切片完成：1 个模型超出成型范围，移动或删除后才能保存"));

    // Saving is refused before any file name is asked for.
    invoke(window.get(), "onSliceClicked");
    QCOMPARE(dialog.requests.size(), 0);
    QCOMPARE(toastText(window.get()),
             QStringLiteral("1 个模型超出成型范围，无法保存：请移动或删除范围外模型后重新切片"));
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(window->hasStoredSliceResult());

    // Removing it drops the slice; sliced again, the job saves.
    window->controller->deleteOutOfBoundsModels();
    // No event pass is run in between: the count, the dropped result and the button text must all
    // be right as soon as the call returns.
    QCOMPARE(window->controller->modelCount(), 1);
    QVERIFY(!window->hasStoredSliceResult());
    QCOMPARE(window->sliceButton->text(), QStringLiteral("切片"));
    invoke(window.get(), "onSliceClicked");
    QVERIFY(window->hasStoredSliceResult());
    QVERIFY(!toastText(window.get()).startsWith(QStringLiteral("切片完成")));
    invoke(window.get(), "onSliceClicked");
    QCOMPARE(dialog.requests.size(), 1);
    QCOMPARE(toastText(window.get()), QStringLiteral("SLC 已保存"));
    // The size of a missing file is 0, so this also proves that the file exists.
    QVERIFY(QFileInfo(path).size() > 0);
}

void TestSliceWorkflow::smallerPlateAfterTheSliceIsNotSaved()
{
    // A job that fits the plate it was sliced for is not saved for a smaller one: the change of
    // plate leaves the slice out of date, and sliced again it reaches beyond the new plate.
    auto window = makeWindow();
    useDevice(QStringLiteral("d200"), 200.0, 200.0, 100.0, QStringLiteral("SLC"));
    DialogStandIn dialog;
    QVERIFY(window->controller->importStl(platePath()));
    // The right edge lies at 160 + 26.5 = 186.5 mm, within a plate of 200 but far beyond one of
    // 100.
    window->controller->setPosX(60.0f); // 53 mm across, centred at x 160
    QCoreApplication::processEvents();
    invoke(window.get(), "onSliceClicked");
    QVERIFY(window->hasStoredSliceResult());
    QVERIFY(!toastText(window.get()).startsWith(QStringLiteral("切片完成")));

    useDevice(QStringLiteral("d100"), 100.0, 100.0, 100.0, QStringLiteral("SLC"));
    QVERIFY(window->devicePage);
    // Emitted by hand to tell the window of the new size. Its slice has to be out of date directly
    // afterwards, as the next line checks without an event pass.
    emit window->devicePage->formingSizeSaved();
    QCOMPARE(window->sliceButton->text(), QStringLiteral("切片"));
    invoke(window.get(), "onSliceClicked"); // slices again instead of saving
    QCOMPARE(dialog.requests.size(), 0);
    QCOMPARE(toastText(window.get()), QStringLiteral("切片完成：1 个模型超出成型范围，移动或删除后才能保存"));
    invoke(window.get(), "onSliceClicked");
    QCOMPARE(dialog.requests.size(), 0);
    QCOMPARE(toastText(window.get()),
             QStringLiteral("1 个模型超出成型范围，无法保存：请移动或删除范围外模型后重新切片"));
}

WF_TEST_MAIN(TestSliceWorkflow)
#include "tst_slice_workflow.moc"
