/*
 * Checks how the window turns stored settings and the slice page into an output format, slice
 * parameters and the slice button's text. Stored settings are reset before each test, and each
 * test builds its own window and sets the result and dirty flag directly. The button reads as a
 * save only while both a stored result exists and the dirty flag is off; the tests break one
 * condition at a time.
 */
#include "shell/app_window.h"

#include "pages/slice_page_widget.h"
#include "scene/device_settings.h"

#include "window_fixture.h"

#include <QComboBox>
#include <QPushButton>

namespace {

// An invalid variant leaves its key unset, which differs from storing a blank string. The device's
// own format needs an active id, because its key is built from that id.
void storeFormats(const QString &activeId, const QVariant &own, const QVariant &legacy)
{
    QSettings settings;
    if (!activeId.isEmpty()) {
        settings.setValue(QStringLiteral("devices/active_instance_id"), activeId);
        if (own.isValid())
            settings.setValue(instanceKeyOutputFormat(activeId), own);
    }
    if (legacy.isValid())
        settings.setValue(QStringLiteral("devices/output_format"), legacy);
    settings.sync();
}

// The least that counts as a stored result: the ok flag and some layers, even though the layers
// hold no segments.
SliceResult storedResult()
{
    SliceResult result;
    result.ok = true;
    result.layers.resize(2);
    return result;
}

} // namespace

class SliceStateTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { winfix::resetSettings(); }
    void cleanup() { scenefix::resetScene(); }

    // The rows follow one lookup: the active device's own format, then the legacy key, then "SLC".
    // A value of blanks counts as missing, so "  " with legacy "CLSP" gives "CLSP". Blanks around
    // a format are trimmed but its case is kept: " clp " gives "clp", and only the button text
    // turns it into capitals.
    void outputFormatOfTheActiveDevice_data()
    {
        QTest::addColumn<QString>("activeId");
        QTest::addColumn<QVariant>("own");
        QTest::addColumn<QVariant>("legacy");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("slcOutput");
        QTest::newRow("nothing stored") << QString() << QVariant() << QVariant() << "SLC"
                                        << "保存SLC" << true;
        QTest::newRow("clp with blanks") << "d1" << QVariant(" clp ") << QVariant() << "clp"
                                         << "保存CLP" << false;
        QTest::newRow("blank falls back") << "d1" << QVariant("  ") << QVariant("CLSP") << "CLSP"
                                          << "保存CLSP" << false;
        QTest::newRow("blank everywhere") << "d1" << QVariant("") << QVariant(" ") << "SLC"
                                          << "保存SLC" << true;
        QTest::newRow("gcode") << "d1" << QVariant("gcode") << QVariant() << "gcode"
                               << "保存GCODE" << false;
        // The SLC test ignores case: the format stays "slc", yet slcOutput is true.
        QTest::newRow("slc small letters") << "d1" << QVariant("slc") << QVariant() << "slc"
                                           << "保存SLC" << true;
        QTest::newRow("no device, legacy") << QString() << QVariant() << QVariant("CLP") << "CLP"
                                           << "保存CLP" << false;
    }
    void outputFormatOfTheActiveDevice()
    {
        QFETCH(QString, activeId);
        QFETCH(QVariant, own);
        QFETCH(QVariant, legacy);
        QFETCH(QString, format);
        QFETCH(QString, button);
        QFETCH(bool, slcOutput);
        // The window exists before the formats are stored, so the format has to be read from the
        // settings when asked for, not remembered from construction.
        auto w = winfix::makeWindow();
        storeFormats(activeId, own, legacy);
        QCOMPARE(w->currentOutputFormat(), format);
        QCOMPARE(w->saveButtonText(w->currentOutputFormat()), button);
        QCOMPARE(w->buildSliceSettings().slcOutput, slcOutput);

        // The button offers the save only for a current stored result.
        w->sliceResult = storedResult();
        w->sliceDirty = false;
        // Setting the fields directly does not touch the button, so it is refreshed by hand here;
        // markSliceDirty below has to do this itself.
        w->updateSliceButtonText();
        QCOMPARE(w->sliceButton->text(), button);
        w->markSliceDirty();
        QVERIFY(w->sliceDirty);
        QCOMPARE(w->sliceButton->text(), QStringLiteral("切片"));
        // The other condition: the flag is off again, but an empty result still leaves nothing to
        // save.
        w->sliceDirty = false;
        w->sliceResult = SliceResult();
        w->updateSliceButtonText();
        QCOMPARE(w->sliceButton->text(), QStringLiteral("切片"));
    }

    void settingsComeFromTheSlicePage()
    {
        auto w = winfix::makeWindow();
        const SliceParameters p = w->readSliceParameters();
        QCOMPARE(p.contourLayers, w->slicePage->contourLayers());
        QCOMPARE(p.infillGapMm, w->slicePage->infillGapMm());
        QCOMPARE(p.infillAlternateDeg, w->slicePage->infillAlternateDeg());
        w->previewCompensated = false;
        const SliceSettings s = w->buildSliceSettings();
        // The settings hold the inverse of the preview flag: with compensation off, slicing uses
        // the original contours.
        QVERIFY(s.useOriginalContours);
        QCOMPARE(s.spotCompensationMm, w->slicePage->spotCompensationMm());
        QCOMPARE(s.infillAngleDeg, w->slicePage->infillAngleDeg());

        // Without a slice page every number is 0.
        SlicePageWidget *page = w->slicePage;
        w->slicePage = nullptr;
        const SliceParameters none = w->readSliceParameters();
        const SliceSettings zero = w->buildSliceSettings();
        // Put back before the first check, because a failing QCOMPARE leaves the function at once
        // and the window would then be destroyed without its page pointer.
        w->slicePage = page;
        QCOMPARE(none.contourLayers, 0);
        for (double v : {none.contourOffsetMm, none.spotCompensationMm, none.infillSpacingMm,
                         none.infillAngleDeg, none.infillAlternateDeg, none.infillGapMm, zero.contourOffsetMm,
                         zero.infillSpacingMm, zero.infillGapMm})
            QCOMPARE(v, 0.0);
        QCOMPARE(zero.contourLayers, 0);
    }

    void quickProfileChoiceMarksTheSliceOutOfDate()
    {
        // Stored before the window is made, since the combo box is expected to be filled right
        // after construction. Profile "b" is the active one and second in the list, hence index 1.
        QSettings().setValue(
            QStringLiteral("slice/v2/state"),
            QStringLiteral("{\"active_profile_id\":\"b\",\"profiles\":[{\"id\":\"a\",\"name\":\"A\"},"
                           "{\"id\":\"b\",\"name\":\"B\"}]}"));
        auto w = winfix::makeWindow();
        QCOMPARE(w->quickSliceCombo->count(), 2);
        QVERIFY(w->quickSliceCombo->isEnabled());
        QCOMPARE(w->quickSliceCombo->currentIndex(), 1);
        w->sliceResult = storedResult();
        w->sliceDirty = false;
        w->updateSliceButtonText();
        // Confirms the starting state, so that the text after the choice is known to have changed.
        QCOMPARE(w->sliceButton->text(), QStringLiteral("保存SLC"));
        // Goes from 1 to 0 because a combo box sends no change signal when the index stays the
        // same.
        w->quickSliceCombo->setCurrentIndex(0);
        QCOMPARE(w->slicePage->activeProfileIndex(), 0);
        QVERIFY(w->sliceDirty);
        QCOMPARE(w->sliceButton->text(), QStringLiteral("切片"));
    }
};

int main(int argc, char **argv)
{
    // Comes before runTests, so the caches are already redirected when the test object and its
    // windows are created.
    winfix::isolateCaches();
    return sdtest::runTests(argc, argv, sdtest::AppKind::Widgets, [] { return new SliceStateTest; });
}
#include "tst_slice_state.moc"
