/*
 * Tests SlicePageWidget from the outside: through the JSON document in the settings, child widgets
 * found by object name, its getters and its signals. Most tests store a document first and build
 * the page afterwards, because the page reads it while it is constructed; then they act and
 * compare both the getters and the stored text. Two positions must be kept apart throughout: the
 * active profile, whose values the getters give, and the edited profile, which the editor shows.
 * Edits stay in memory until an action such as saving, adding or activating writes the document.
 */
#include "pages/slice_page_widget.h"
#include "pages/ui_font.h"
#include "test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QtTest>

#include <functional>
#include <memory>

namespace {
// Settings key of the whole document, a JSON text with active_profile_id and profiles. The page
// keeps the text of an unreadable document under this key with "_unreadable" added.
const char kState[] = "slice/v2/state";

// The values are the editor's own defaults, so a profile made here loads without repair, and a
// test that changes one field sees the effect of that field alone. An empty name makes the card
// fall back to the id.
QJsonObject profileJson(const QString &id, const QString &name = QString(), double layer = 0.1)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("layer_mm"), layer},
                       {QStringLiteral("speed_mm_s"), 4000},
                       {QStringLiteral("infill_speed_mm_s"), 4500},
                       {QStringLiteral("contour_layers"), 1},
                       {QStringLiteral("contour_offset_mm"), 0.1},
                       {QStringLiteral("spot_compensation_mm"), 0.2},
                       {QStringLiteral("infill_spacing_mm"), 0.3},
                       {QStringLiteral("infill_angle_deg"), 45},
                       {QStringLiteral("infill_alternate_deg"), 90},
                       {QStringLiteral("infill_gap_mm"), 0.2},
                       {QStringLiteral("contour_scan_power_percent"), 95},
                       {QStringLiteral("infill_scan_power_percent"), 100}};
}

// Takes raw text rather than JSON, so that tests can also store documents that do not parse. sync
// writes it out before the page is built.
void storeText(const QString &text)
{
    QSettings settings;
    settings.setValue(QLatin1String(kState), text);
    settings.sync();
}

// activeId is not compared with the profiles, which lets a test store an id that none of them has.
void storeProfiles(const QJsonArray &profiles, const QString &activeId)
{
    const QJsonObject root{{QStringLiteral("active_profile_id"), activeId},
                           {QStringLiteral("profiles"), profiles}};
    storeText(QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact)));
}

// n profiles "p0".."p{n-1}" named "n0".., layer 0.1 + 0.01 i, active = activeIndex.
void storeNumbered(int n, int activeIndex)
{
    QJsonArray array;
    for (int i = 0; i < n; ++i)
        array.append(profileJson(QStringLiteral("p%1").arg(i), QStringLiteral("n%1").arg(i), 0.1 + 0.01 * i));
    storeProfiles(array, QStringLiteral("p%1").arg(activeIndex));
}

QString storedText()
{
    return QSettings().value(QLatin1String(kState)).toString();
}

// Text that does not parse gives an empty object, on which later lookups return empty strings,
// zeros and empty arrays instead of failing.
QJsonObject stored()
{
    return QJsonDocument::fromJson(storedText().toUtf8()).object();
}

// An index past the end gives an empty object, so a comparison with an expected value then fails
// normally.
QJsonObject storedProfile(int index)
{
    return stored().value(QStringLiteral("profiles")).toArray().at(index).toObject();
}

// Editor spins by group and position in the group's form.
QDoubleSpinBox *spinAt(QWidget *page, const char *group, int index)
{
    auto *frame = page->findChild<QFrame *>(QString::fromLatin1(group));
    // The index counts only the double spin boxes of the group, in child order; past the end the
    // result is null. In sliceLayerGroup, 0 is the layer height and 1 the number of contour
    // layers, which is a double spin box too.
    return frame ? frame->findChildren<QDoubleSpinBox *>().value(index) : nullptr;
}
QDoubleSpinBox *layerSpin(QWidget *p)
{
    return spinAt(p, "sliceLayerGroup", 0);
}
QDoubleSpinBox *angleSpin(QWidget *p)
{
    return spinAt(p, "sliceInfillGroup", 1);
}

// Card i belongs to profile i. The cards are searched anew at each use, so no test depends on a
// card that it found before the list changed.
QList<QFrame *> cards(QWidget *page)
{
    return page->findChildren<QFrame *>(QStringLiteral("deviceOptionCard"));
}

// This button is checked on the card of the active profile. The edited one is marked differently,
// by the cardSelected property of the card itself.
QPushButton *selectButtonOf(QFrame *card)
{
    return card->findChild<QPushButton *>(QStringLiteral("deviceCardSelectBtn"));
}

// Delivers a release without a press, directly and at once. sendEvent does not need the widget to
// be on the screen, so this works on pages that are never shown.
void leftRelease(QWidget *w)
{
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}

// Does not ask for visibility, as most tests never show the page and isVisible would be false for
// all its children. For the same reason those tests look at isHidden, which tells whether the
// widget itself was hidden.
QPushButton *button(QWidget *page, const char *name)
{
    return page->findChild<QPushButton *>(QString::fromLatin1(name));
}

// Every signal of the page, by name, in the order emitted.
struct Recorder
{
    // Names of the signals since the last take, toasts included, so that their order can be
    // compared.
    QStringList names;
    QStringList toasts;
    // The lambdas hold this, and the connections last as long as the page. A Recorder must
    // therefore not be copied or moved, and the page must not emit once it is gone.
    explicit Recorder(SlicePageWidget *page)
    {
        // Makes a slot that takes no arguments; Qt drops those of the signal, so one helper serves
        // signals with int, with double and with no value.
        auto add = [this](const char *name) { return [this, name] { names << QString::fromLatin1(name); }; };
        QObject::connect(page, &SlicePageWidget::toastRequested, [this](const QString &t) {
            names << QStringLiteral("toastRequested");
            toasts << t;
        });
        QObject::connect(page, &SlicePageWidget::contourLayersChanged, add("contourLayersChanged"));
        QObject::connect(page, &SlicePageWidget::contourOffsetChanged, add("contourOffsetChanged"));
        QObject::connect(page, &SlicePageWidget::spotCompensationChanged, add("spotCompensationChanged"));
        QObject::connect(page, &SlicePageWidget::infillSpacingChanged, add("infillSpacingChanged"));
        QObject::connect(page, &SlicePageWidget::infillAngleChanged, add("infillAngleChanged"));
        QObject::connect(page, &SlicePageWidget::infillAlternateChanged, add("infillAlternateChanged"));
        QObject::connect(page, &SlicePageWidget::infillGapChanged, add("infillGapChanged"));
        QObject::connect(page, &SlicePageWidget::sliceRecalculationSuggested,
                         add("sliceRecalculationSuggested"));
    }
    // Empties names only. The toasts keep growing, which is why tests look at last or at the part
    // after a remembered size.
    QStringList take()
    {
        QStringList out = names;
        names.clear();
        return out;
    }
};

// Goes the way of a user: open the overlay, type, confirm. Nothing tells the caller whether the
// name was accepted; after a refusal the overlay is still open with the text in it. QVERIFY leaves
// only this helper.
void addProfile(SlicePageWidget *page, const QString &input)
{
    button(page, "panelPrimaryBtn")->click();
    auto *edit = page->findChild<QLineEdit *>(QStringLiteral("addDeviceNamePageEdit"));
    QVERIFY(edit);
    edit->setText(input);
    button(page, "addDeviceNamePageOkBtn")->click();
}

QWidget *overlayOf(QWidget *page)
{
    return page->findChild<QWidget *>(QStringLiteral("addSliceOverlay"));
}
} // namespace

// The tests share no state but the settings, and each builds its own page.
class TestSlicePage : public QObject
{
    Q_OBJECT
private slots:
    // Runs before every test function and every data row, so no document or legacy value of one
    // case reaches the next.
    void init() { sdtest::clearSettings(); }

    // Pins the names, parameter types and order of all signals and slots that the class itself
    // declares. A signal or slot that is added, renamed or moved has to be changed in the list as
    // well.
    void interfaceInMetaObjectOrder()
    {
        const QStringList expected = {QStringLiteral("toastRequested(QString)"),
                                      QStringLiteral("contourLayersChanged(int)"),
                                      QStringLiteral("contourOffsetChanged(double)"),
                                      QStringLiteral("spotCompensationChanged(double)"),
                                      QStringLiteral("infillSpacingChanged(double)"),
                                      QStringLiteral("infillAngleChanged(double)"),
                                      QStringLiteral("infillAlternateChanged(double)"),
                                      QStringLiteral("infillGapChanged(double)"),
                                      QStringLiteral("sliceRecalculationSuggested()"),
                                      QStringLiteral("onSaveClicked()"),
                                      QStringLiteral("onAddSliceProfileClicked()"),
                                      QStringLiteral("onDeleteSliceProfileClicked()"),
                                      QStringLiteral("onActiveSliceProfileToggled(bool)"),
                                      QStringLiteral("onAddSliceDialogConfirm()"),
                                      QStringLiteral("onAddSliceDialogCancel()"),
                                      QStringLiteral("hideAddSliceOverlay()")};
        const QMetaObject &mo = SlicePageWidget::staticMetaObject;
        QStringList actual;
        // methodOffset skips what is inherited from QWidget. moc lists signals before slots,
        // whatever their order in the class.
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
            actual << QString::fromLatin1(mo.method(i).methodSignature());
        QCOMPARE(actual, expected);
        // The first nine entries of the list are the signals; the seven after them are slots.
        for (int i = 0; i < 9; ++i)
            QCOMPARE(mo.method(mo.methodOffset() + i).methodType(), QMetaMethod::Signal);
    }

    // With no profile the getters still answer, with the defaults of the editor, and both
    // positions are -1.
    void nothingStoredGivesEditorDefaults()
    {
        SlicePageWidget page;
        QCOMPARE(page.profileDisplayNames(), QStringList());
        QCOMPARE(page.activeProfileIndex(), -1);
        QCOMPARE(page.editedProfileIndex(), -1);
        QCOMPARE(page.layerHeightMm(), 0.1);
        QCOMPARE(page.contourSpeedMmS(), 4000.0);
        QCOMPARE(page.infillSpeedMmS(), 4500.0);
        QCOMPARE(page.contourLayers(), 1);
        QCOMPARE(page.contourOffsetMm(), 0.1);
        QCOMPARE(page.spotCompensationMm(), 0.2);
        QCOMPARE(page.infillSpacingMm(), 0.3);
        QCOMPARE(page.infillAngleDeg(), 45.0);
        QCOMPARE(page.infillAlternateDeg(), 90.0);
        QCOMPARE(page.infillGapMm(), 0.2);
        QCOMPARE(page.contourScanPowerPercent(), 95.0);
        QCOMPARE(page.infillScanPowerPercent(), 100.0);
        // Building the page must not write anything when there was nothing to read.
        QVERIFY(!QSettings().contains(QLatin1String(kState)));
        // Page 0 of the stack holds the hint for an empty list and page 1 the editor.
        QCOMPARE(page.findChild<QStackedWidget *>(QStringLiteral("deviceParamsStack"))->currentIndex(), 0);
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("deviceParamsEmptyHint"))->text(),
                 QStringLiteral("请添加切片配置"));
        QVERIFY(button(&page, "deviceDeleteAddedBtn")->isHidden());
    }

    // An invalid QVariant means that the key is not written at all, which differs from a stored 0.
    // The v2 column holds documents that contain no usable object: an array, blanks and a text
    // that is cut off; with each of them the old values must still be taken over.
    void legacyGroupMigrates_data()
    {
        QTest::addColumn<QVariant>("v2");
        QTest::addColumn<QVariant>("layer");
        QTest::addColumn<QVariant>("speed");
        QTest::addColumn<double>("expectedLayer");
        QTest::addColumn<double>("expectedSpeed");
        QTest::newRow("layer 0.35 only") << QVariant() << QVariant(0.35) << QVariant() << 0.35 << 4000.0;
        // Values of no use and values too large are treated differently: a layer of 0 becomes the
        // default 0.1, while a speed of 90000 is brought down to the upper bound of 50000. In the
        // last row a layer of 2 becomes 1.0 in the same way.
        QTest::newRow("layer 0, speed 90000")
            << QVariant() << QVariant(0) << QVariant(90000) << 0.1 << 50000.0;
        QTest::newRow("v2 array") << QVariant(QStringLiteral("[]")) << QVariant(0.2) << QVariant(3000) << 0.2
                                  << 3000.0;
        QTest::newRow("v2 blank") << QVariant(QStringLiteral("  ")) << QVariant() << QVariant(100) << 0.1
                                  << 100.0;
        QTest::newRow("v2 broken") << QVariant(QStringLiteral("{\"a\":")) << QVariant(2) << QVariant() << 1.0
                                   << 4000.0;
    }
    // One old layer height and one old speed become a single profile with a generated id, which is
    // also the active one. The old speed serves for contour and infill alike.
    void legacyGroupMigrates()
    {
        QFETCH(QVariant, v2);
        QFETCH(QVariant, layer);
        QFETCH(QVariant, speed);
        QFETCH(double, expectedLayer);
        QFETCH(double, expectedSpeed);
        {
            QSettings settings;
            if (v2.isValid())
                settings.setValue(QLatin1String(kState), v2);
            if (layer.isValid())
                settings.setValue(QStringLiteral("slice/v1/layer_height_mm"), layer);
            if (speed.isValid())
                settings.setValue(QStringLiteral("slice/v1/print_speed_mm_s"), speed);
        }
        // Declared outside the block, as the id has to outlive the first page and be found again
        // by the second.
        QString id;
        {
            SlicePageWidget page;
            QCOMPARE(page.profileDisplayNames(), QStringList{QStringLiteral("配置 1")});
            QCOMPARE(page.activeProfileIndex(), 0);
            QCOMPARE(page.layerHeightMm(), expectedLayer);
            QCOMPARE(page.contourSpeedMmS(), expectedSpeed);
            QCOMPARE(page.infillSpeedMmS(), expectedSpeed);
            id = stored().value(QStringLiteral("active_profile_id")).toString();
            QVERIFY(id.startsWith(QLatin1String("user.")));
            QCOMPARE(storedProfile(0).value(QStringLiteral("id")).toString(), id);
        }
        // The old keys stay in the settings. The row decides which one to look for: "v2 blank"
        // stores only a speed, the others store a layer.
        QVERIFY(QSettings().contains(
            QStringLiteral("slice/v1/") +
            (layer.isValid() ? QStringLiteral("layer_height_mm") : QStringLiteral("print_speed_mm_s"))));
        // As the old values are still there, a second page could migrate them again. It must read
        // the new document instead: the same id and still one profile.
        SlicePageWidget again;
        QCOMPARE(again.profileIndexById(id), 0);
        QCOMPARE(again.profileDisplayNames().size(), 1);
    }

    // A document that cannot be read leads to the legacy migration or to no profiles; its text
    // must outlive the rewrites of the document, the migration's first of all.
    void unreadableDocumentIsKept_data()
    {
        // The second text is valid JSON but an array, so parsing alone does not decide; the top
        // level has to be an object.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("legacy");
        QTest::newRow("cut off") << "{\"active_profile_id\":\"p0\",\"profiles\":[{\"id\":\"p0\"" << false;
        QTest::newRow("not an object") << "[{\"id\":\"p0\"}]" << false;
        QTest::newRow("cut off, with a legacy group") << "{\"profiles\":[" << true;
    }

    void unreadableDocumentIsKept()
    {
        QFETCH(QString, text);
        QFETCH(bool, legacy);
        storeText(text);
        if (legacy)
            sdtest::storeSettings({{"slice/v1/layer_height_mm", 0.2}});
        const QString copyKey = QLatin1String(kState) + QStringLiteral("_unreadable");
        {
            SlicePageWidget page;
            QSignalSpy toasts(&page, &SlicePageWidget::toastRequested);
            // The notice has to come after the constructor, as nobody can be connected to the
            // signal before. QTRY_COMPARE runs the event loop until it arrives.
            QTRY_COMPARE(toasts.count(), 1);
            const QString notice = toasts.at(0).at(0).toString();
            // The notice must tell both the key and the settings file, so that the user can find
            // the kept text.
            QVERIFY2(notice.contains(copyKey) && notice.contains(QSettings().fileName()), qPrintable(notice));
            QCOMPARE(QSettings().value(copyKey).toString(), text);
            addProfile(&page, QStringLiteral("one"));
            addProfile(&page, QStringLiteral("two"));
            // With a legacy group there are three profiles, the migrated one and the two added
            // here; without it just the two.
            QCOMPARE(stored().value("profiles").toArray().size(), legacy ? 3 : 2);
            QCOMPARE(QSettings().value(copyKey).toString(), text);
        }
        // The document has been rewritten and can be read now, so the second page has nothing to
        // report. The short wait gives a late notice time to show up, and the copy must still hold
        // the first text.
        SlicePageWidget again;
        QSignalSpy toasts(&again, &SlicePageWidget::toastRequested);
        QTest::qWait(20);
        QCOMPARE(toasts.count(), 0);
        QCOMPARE(QSettings().value(copyKey).toString(), text);
    }

    void saveIntoAnUnwritableFileIsReported()
    {
        storeNumbered(2, 0);
        SlicePageWidget page;
        QSignalSpy toasts(&page, &SlicePageWidget::toastRequested);
        auto *save = page.findChild<QPushButton *>(QStringLiteral("deviceParamsSaveBtn"));
        sdtest::checkSaveFailureIsReported(save, &toasts, QStringLiteral("切片参数已保存。"));
    }

    // Each row starts from a good profile, takes the removed keys out, puts the changes in and
    // names the getter to ask. rewritten tells whether loading alone may change the stored text:
    // only the old power key does, while values brought into range stay as they were in the
    // document.
    void loadRepairsProfiles_data()
    {
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QString>("getter");
        QTest::addColumn<double>("expected");
        QTest::addColumn<bool>("rewritten");
        const QStringList none;
        const QStringList noInfill{QStringLiteral("infill_speed_mm_s")};
        // An infill speed that is absent or null takes over the contour speed, here 3000. One of
        // the wrong type does not: the text "x" gives the default of 4500.
        QTest::newRow("no infill speed")
            << QJsonObject{{"speed_mm_s", 3000}} << noInfill << "infillSpeed" << 3000.0 << false;
        QTest::newRow("null infill speed")
            << QJsonObject{{"speed_mm_s", 3000}, {"infill_speed_mm_s", QJsonValue()}} << none << "infillSpeed"
            << 3000.0 << false;
        QTest::newRow("text infill speed") << QJsonObject{{"speed_mm_s", 3000}, {"infill_speed_mm_s", "x"}}
                                           << none << "infillSpeed" << 4500.0 << false;
        // Both newer power keys have to be absent, so that the one old laser_power_percent is used
        // for contour and infill.
        const QStringList powers{QStringLiteral("contour_scan_power_percent"),
                                 QStringLiteral("infill_scan_power_percent")};
        QTest::newRow("legacy power contour")
            << QJsonObject{{"laser_power_percent", 80}} << powers << "contourPower" << 80.0 << true;
        QTest::newRow("legacy power infill")
            << QJsonObject{{"laser_power_percent", 80}} << powers << "infillPower" << 80.0 << true;
        // Whole numbers are brought into the range 1 to 20, so -3 gives 1 and 25 gives 20. A
        // number with a fraction is not rounded: 2.5 gives the default 1, not 2 or 3.
        QTest::newRow("contour layers -3")
            << QJsonObject{{"contour_layers", -3}} << none << "contourLayers" << 1.0 << false;
        QTest::newRow("contour layers 25")
            << QJsonObject{{"contour_layers", 25}} << none << "contourLayers" << 20.0 << false;
        QTest::newRow("contour layers 2.5")
            << QJsonObject{{"contour_layers", 2.5}} << none << "contourLayers" << 1.0 << false;
        // Whole numbers beyond the int range are still whole: the upper bound holds for them.
        QTest::newRow("contour layers 1e10")
            << QJsonObject{{"contour_layers", 1e10}} << none << "contourLayers" << 20.0 << false;
        QTest::newRow("contour layers -1e10")
            << QJsonObject{{"contour_layers", -1e10}} << none << "contourLayers" << 1.0 << false;
        // At this size a double still holds the half, so the value counts as a fraction and gives
        // the default 1, whereas 1e10 itself gives 20.
        QTest::newRow("contour layers 1e10 + 0.5")
            << QJsonObject{{"contour_layers", 1e10 + 0.5}} << none << "contourLayers" << 1.0 << false;
        // A speed or an offset of 0 gives the default, 4000 or 0.1. The rows after these exceed a
        // limit and stop at it: 9 becomes 5, -400 becomes -180 and 150 becomes 100.
        QTest::newRow("speed 0") << QJsonObject{{"speed_mm_s", 0}} << none << "contourSpeed" << 4000.0
                                 << false;
        QTest::newRow("offset 0") << QJsonObject{{"contour_offset_mm", 0}} << none << "contourOffset" << 0.1
                                  << false;
        QTest::newRow("spot 9") << QJsonObject{{"spot_compensation_mm", 9}} << none << "spot" << 5.0 << false;
        QTest::newRow("angle -400") << QJsonObject{{"infill_angle_deg", -400}} << none << "angle" << -180.0
                                    << false;
        QTest::newRow("power 150") << QJsonObject{{"contour_scan_power_percent", 150}} << none
                                   << "contourPower" << 100.0 << false;
    }
    void loadRepairsProfiles()
    {
        QFETCH(QJsonObject, changes);
        QFETCH(QStringList, removed);
        QFETCH(QString, getter);
        QFETCH(double, expected);
        QFETCH(bool, rewritten);
        QJsonObject p = profileJson(QStringLiteral("p0"), QStringLiteral("a"));
        for (const QString &key : removed)
            p.remove(key);
        for (auto it = changes.begin(); it != changes.end(); ++it)
            p.insert(it.key(), it.value());
        storeProfiles(QJsonArray{p}, QStringLiteral("p0"));
        const QString before = storedText();
        SlicePageWidget page;
        // Data rows name a getter by a string and this map turns it into a call. A name used in a
        // row needs an entry here, since calling an empty std::function throws.
        const QMap<QString, std::function<double()>> getters{
            {QStringLiteral("infillSpeed"), [&] { return page.infillSpeedMmS(); }},
            {QStringLiteral("contourSpeed"), [&] { return page.contourSpeedMmS(); }},
            {QStringLiteral("contourPower"), [&] { return page.contourScanPowerPercent(); }},
            {QStringLiteral("infillPower"), [&] { return page.infillScanPowerPercent(); }},
            {QStringLiteral("contourLayers"), [&] { return double(page.contourLayers()); }},
            {QStringLiteral("contourOffset"), [&] { return page.contourOffsetMm(); }},
            {QStringLiteral("spot"), [&] { return page.spotCompensationMm(); }},
            {QStringLiteral("angle"), [&] { return page.infillAngleDeg(); }},
        };
        QCOMPARE(getters.value(getter)(), expected);
        QCOMPARE(storedText() != before, rewritten);
        if (rewritten) {
            // The rewrite replaces the old key by the two new ones, each with its value of 80, so
            // the next load finds nothing left to convert.
            const QJsonObject saved = storedProfile(0);
            QVERIFY(!saved.contains(QStringLiteral("laser_power_percent")));
            QCOMPARE(saved.value(QStringLiteral("contour_scan_power_percent")).toDouble(), 80.0);
            QCOMPARE(saved.value(QStringLiteral("infill_scan_power_percent")).toDouble(), 80.0);
        }
    }

    // A layer height of 5 is beyond the editor's maximum of 1.0. The card shows the stored number,
    // the spin box and the getter show 1.0, and the document keeps 5, even across the write of the
    // activation, until the editor is saved.
    void outOfRangeLayerStaysUntilCommitted()
    {
        storeProfiles(QJsonArray{profileJson(QStringLiteral("p0"), QStringLiteral("a")),
                                 profileJson(QStringLiteral("u"), QString(), 5)},
                      QStringLiteral("p0"));
        SlicePageWidget page;
        QCOMPARE(page.profileDisplayNames().at(1), QStringLiteral("u · 5.000 mm"));
        // The select button activates without opening the profile first, so nothing commits into it.
        selectButtonOf(cards(&page).at(1))->click();
        QCOMPARE(page.activeProfileIndex(), 1);
        QCOMPARE(page.editedProfileIndex(), 1);
        QCOMPARE(storedProfile(1).value(QStringLiteral("layer_mm")).toDouble(), 5.0);
        QCOMPARE(layerSpin(&page)->value(), 1.0);
        QCOMPARE(page.layerHeightMm(), 1.0);
        button(&page, "deviceParamsSaveBtn")->click();
        QCOMPARE(storedProfile(1).value(QStringLiteral("layer_mm")).toDouble(), 1.0);
    }

    // Loading drops the built-in profile and entries with a blank id, and an active id that no
    // profile has is replaced by that of the first one. With nothing left the active id becomes
    // empty.
    void activeIdRepairs_data()
    {
        QTest::addColumn<QJsonArray>("profiles");
        QTest::addColumn<QString>("active");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("storedActive");
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("only the built-in") << QJsonArray{profileJson(QStringLiteral("builtin.slice.default"))}
                                           << "builtin.slice.default" << 0 << "" << true;
        QTest::newRow("built-in beside a user profile")
            << QJsonArray{profileJson(QStringLiteral("builtin.slice.default")),
                          profileJson(QStringLiteral("p1"))}
            << "p1" << 1 << "p1" << true;
        QTest::newRow("unknown id") << QJsonArray{profileJson(QStringLiteral("p1")),
                                                  profileJson(QStringLiteral("p2"))}
                                    << "gone" << 2 << "p1" << true;
        // Dropping a blank id does not by itself cause a write, so the entry stays in the document
        // and only the page leaves it out.
        QTest::newRow("empty ids dropped")
            << QJsonArray{profileJson(QStringLiteral("  ")), profileJson(QStringLiteral("p2"))} << "p2" << 1
            << "p2" << false;
        QTest::newRow("valid") << QJsonArray{profileJson(QStringLiteral("p1")),
                                             profileJson(QStringLiteral("p2"))}
                               << "p2" << 2 << "p2" << false;
    }
    void activeIdRepairs()
    {
        QFETCH(QJsonArray, profiles);
        QFETCH(QString, active);
        QFETCH(int, count);
        QFETCH(QString, storedActive);
        QFETCH(bool, rewritten);
        storeProfiles(profiles, active);
        const QString before = storedText();
        SlicePageWidget page;
        QCOMPARE(page.profileDisplayNames().size(), count);
        QCOMPARE(storedText() != before, rewritten);
        QCOMPARE(stored().value(QStringLiteral("active_profile_id")).toString(), storedActive);
        // The stored count is compared only after a rewrite: in the row with the blank id the
        // document still has two entries while the page shows one.
        if (rewritten)
            QCOMPARE(stored().value(QStringLiteral("profiles")).toArray().size(), count);
        // The built-in id must be gone from the whole text, as a profile and as the active id.
        QVERIFY(!storedText().contains(QLatin1String("builtin.slice.default")));
        QCOMPARE(page.activeProfileIndex(), count > 0 ? page.profileIndexById(storedActive) : -1);
    }

    // The steps build on each other. Profile 0 is active and edited at first; then profile 1 is
    // opened without being activated, edited and at last activated.
    void editsSuggestRecalculationOnlyForTheActiveProfile()
    {
        storeNumbered(2, 0);
        SlicePageWidget page;
        Recorder recorder(&page);
        angleSpin(&page)->setValue(30);
        // The signal of the value comes before the suggestion, so a listener has the new value
        // when it is told to recalculate.
        QCOMPARE(recorder.take(), (QStringList{"infillAngleChanged", "sliceRecalculationSuggested"}));
        QCOMPARE(page.infillAngleDeg(), 30.0);
        // The layer height has no change signal of its own in this page, so only the suggestion is
        // expected.
        layerSpin(&page)->setValue(0.2);
        QCOMPARE(recorder.take(), QStringList{"sliceRecalculationSuggested"});
        spinAt(&page, "sliceLayerGroup", 1)->setValue(3.0);
        QCOMPARE(recorder.take(), (QStringList{"contourLayersChanged", "sliceRecalculationSuggested"}));

        // A card release only opens the profile; nothing is emitted or written.
        const QString before = storedText();
        leftRelease(cards(&page).at(1));
        QCOMPARE(page.editedProfileIndex(), 1);
        QCOMPARE(page.activeProfileIndex(), 0);
        QCOMPARE(recorder.take(), QStringList());
        QCOMPARE(storedText(), before);
        // The two marks are now on different cards: the checked button stays with active profile
        // 0, and cardSelected moves to edited profile 1.
        QVERIFY(selectButtonOf(cards(&page).at(0))->isChecked());
        QCOMPARE(cards(&page).at(1)->property("cardSelected").toBool(), true);
        QCOMPARE(cards(&page).at(0)->property("cardSelected").toBool(), false);
        // The active profile's unsaved edits were committed and are still read.
        QCOMPARE(page.infillAngleDeg(), 30.0);
        // An edit of a profile that is not active still emits the signal of its value, but without
        // a suggestion, and the getter stays at the 30 of profile 0.
        angleSpin(&page)->setValue(10);
        QCOMPARE(recorder.take(), QStringList{"infillAngleChanged"});
        QCOMPARE(page.infillAngleDeg(), 30.0);

        // Activation: one recalculation and a write.
        QVERIFY(page.selectProfile(1));
        QCOMPARE(recorder.take(), QStringList{"sliceRecalculationSuggested"});
        QCOMPARE(stored().value(QStringLiteral("active_profile_id")).toString(), QStringLiteral("p1"));
        QCOMPARE(page.infillAngleDeg(), 10.0);
        // Selecting the active profile again only opens it.
        const QString afterActivation = storedText();
        QVERIFY(page.selectProfile(1));
        QCOMPARE(recorder.take(), QStringList());
        QCOMPARE(storedText(), afterActivation);
        // With two profiles 2 is the first index past the end; it and -1 are refused with false.
        QVERIFY(!page.selectProfile(2));
        QVERIFY(!page.selectProfile(-1));
    }

    // Three ways to open the profile that is already being edited, all with the same expected
    // angle of 12.
    void reopeningAProfileKeepsItsUnsavedEdit_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<double>("angle");
        // Opening the profile that is in the editor again keeps its unsaved edit, as leaving it does; the
        // getters of the active profile never change behind the main window's back.
        QTest::newRow("release on the edited card") << "release" << 12.0;
        QTest::newRow("selectProfile of the edited card") << "select" << 12.0;
        QTest::newRow("away and back") << "away" << 12.0;
    }
    void reopeningAProfileKeepsItsUnsavedEdit()
    {
        QFETCH(QString, how);
        QFETCH(double, angle);
        storeNumbered(2, 0);
        SlicePageWidget page;
        const QString before = storedText();
        angleSpin(&page)->setValue(12);
        // Connected after the edit, so that the signals of the edit itself are not recorded and
        // any entry comes from the reopening.
        Recorder recorder(&page);
        if (how == QLatin1String("release")) {
            leftRelease(cards(&page).at(0));
        } else if (how == QLatin1String("select")) {
            QVERIFY(page.selectProfile(0));
        } else {
            // On this way the editor is filled with the values of profile 1 in between, so 12 can
            // only come back if leaving profile 0 stored it in memory.
            leftRelease(cards(&page).at(1));
            leftRelease(cards(&page).at(0));
        }
        QCOMPARE(page.editedProfileIndex(), 0);
        QCOMPARE(angleSpin(&page)->value(), angle);
        QCOMPARE(page.infillAngleDeg(), angle);
        QCOMPARE(recorder.take(), QStringList());
        // The text was read before the edit, so this shows that neither the edit nor the reopening
        // wrote it to the settings.
        QCOMPARE(storedText(), before);
    }

    // One long sequence in which each step uses the list left by the one before. At the end it
    // holds 0.1mm-a, 0.1mm-fine, 0.15mm-Fine and 1mm-x.
    void addFlows()
    {
        SlicePageWidget page;
        Recorder recorder(&page);
        addProfile(&page, QStringLiteral("a"));
        // The full name is the layer height in the editor, a hyphen and the typed text. The first
        // profile also becomes the active one, as there was none before.
        QCOMPARE(page.profileDisplayNames(), QStringList{QStringLiteral("0.1mm-a")});
        QCOMPARE(page.editedProfileIndex(), 0);
        QCOMPARE(page.activeProfileIndex(), 0);
        QVERIFY(selectButtonOf(cards(&page).at(0))->isChecked());
        QVERIFY(overlayOf(&page)->isHidden());
        QCOMPARE(recorder.toasts.last(), QStringLiteral("已添加切片配置：0.1mm-a"));
        QCOMPARE(page.findChild<QStackedWidget *>(QStringLiteral("deviceParamsStack"))->currentIndex(), 1);
        QVERIFY(!button(&page, "deviceDeleteAddedBtn")->isHidden());

        addProfile(&page, QStringLiteral("fine"));
        // A name of blanks is refused and the overlay stays open, so the next steps can go on
        // typing into it.
        addProfile(&page, QStringLiteral("  "));
        QCOMPARE(recorder.toasts.last(), QStringLiteral("请输入自定义名称。"));
        QVERIFY(!overlayOf(&page)->isHidden());
        auto *edit = page.findChild<QLineEdit *>(QStringLiteral("addDeviceNamePageEdit"));
        // Names are compared as a whole and without regard to case: 0.1mm-Fine equals the existing
        // 0.1mm-fine. The typed text is kept, so that the user can change it.
        edit->setText(QStringLiteral("Fine"));
        button(&page, "addDeviceNamePageOkBtn")->click();
        QCOMPARE(recorder.toasts.last(), QStringLiteral("已存在同名切片配置，请修改自定义名称。"));
        QVERIFY(!overlayOf(&page)->isHidden());
        QCOMPARE(edit->text(), QStringLiteral("Fine"));
        QCOMPARE(page.profileDisplayNames().size(), 2);
        button(&page, "addDeviceNamePageCancelBtn")->click();

        // The prefix is the layer shown when the overlay opens; the new profile copies unsaved edits
        // and becomes the edited one, not the active one.
        layerSpin(&page)->setValue(0.15);
        angleSpin(&page)->setValue(33);
        // The same text that was refused above is accepted now, because the layer of 0.15 gives it
        // another prefix.
        addProfile(&page, QStringLiteral("Fine"));
        QCOMPARE(page.profileDisplayNames().last(), QStringLiteral("0.15mm-Fine"));
        QCOMPARE(page.editedProfileIndex(), 2);
        QCOMPARE(page.activeProfileIndex(), 0);
        QCOMPARE(angleSpin(&page)->value(), 33.0);
        QCOMPARE(storedProfile(2).value(QStringLiteral("infill_angle_deg")).toDouble(), 33.0);
        QCOMPARE(storedProfile(2).value(QStringLiteral("layer_mm")).toDouble(), 0.15);
        QVERIFY(storedProfile(2).value(QStringLiteral("id")).toString().startsWith(QLatin1String("user.")));
        // Edits of a profile that is not the active one never suggest a recalculation.
        QCOMPARE(recorder.names.count(QStringLiteral("sliceRecalculationSuggested")), 0);

        layerSpin(&page)->setValue(1);
        button(&page, "panelPrimaryBtn")->click();
        edit->setText(QStringLiteral("x"));
        // Only the toasts after this point are compared. Exactly one of them proves that the
        // Return key confirms once; a second confirmation would add a toast about the name that
        // exists by then.
        const int toasts = recorder.toasts.size();
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(page.profileDisplayNames().last(), QStringLiteral("1mm-x"));
        QCOMPARE(page.profileDisplayNames().size(), 4);
        QCOMPARE(recorder.toasts.mid(toasts), QStringList{QStringLiteral("已添加切片配置：1mm-x")});
    }

    void overlayClosesWithoutAdding_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("escape") << "escape";
        QTest::newRow("close button") << "close";
        QTest::newRow("cancel button") << "cancel";
        QTest::newRow("dim area") << "outside";
    }
    // Whichever way the overlay is left, the typed name must be dropped: no profile and no write.
    void overlayClosesWithoutAdding()
    {
        QFETCH(QString, how);
        SlicePageWidget page;
        page.resize(1000, 700);
        // This test needs a page that is shown and active: the geometry of the cover and the panel
        // is only settled then, and the keys and clicks go to visible widgets.
        page.show();
        QApplication::setActiveWindow(&page);
        QVERIFY(QTest::qWaitForWindowActive(&page));
        button(&page, "panelPrimaryBtn")->click();
        QWidget *cover = overlayOf(&page);
        QVERIFY(cover->isVisible());
        QCOMPARE(cover->geometry(), page.rect());
        auto *panel = cover->findChild<QWidget *>(QStringLiteral("addDeviceFloatingPanel"));
        // The panel keeps at least 16 pixels from the left and top edges and has a minimum size of
        // 440 by 300.
        QVERIFY(panel->x() >= 16 && panel->y() >= 16);
        QVERIFY(panel->width() >= 440 && panel->height() >= 300);
        auto *edit = page.findChild<QLineEdit *>(QStringLiteral("addDeviceNamePageEdit"));
        edit->setText(QStringLiteral("n"));
        if (how == QLatin1String("escape")) {
            QTest::keyClick(edit, Qt::Key_Escape);
        } else if (how == QLatin1String("close")) {
            button(&page, "addDeviceDialogCloseBtn")->click();
        } else if (how == QLatin1String("cancel")) {
            button(&page, "addDeviceNamePageCancelBtn")->click();
        } else {
            // Sent to the cover itself but at a point inside the panel: the position must decide,
            // so this press may not close the overlay. The next one, at 4,4, lies within the
            // margin of 16 and is therefore outside the panel.
            QMouseEvent inside(QEvent::MouseButtonPress, QPointF(panel->geometry().center()), Qt::LeftButton,
                               Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(cover, &inside);
            QVERIFY(cover->isVisible());
            QTest::mousePress(cover, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
        }
        QVERIFY(!cover->isVisible());
        QCOMPARE(page.profileDisplayNames(), QStringList());
        QVERIFY(!QSettings().contains(QLatin1String(kState)));
    }

    // newActive is an id and newEdited a position. Of five profiles with p2 active, deleting it
    // makes p3 active, which has moved to position 2. The last one of three has no successor, so
    // p1 before it follows. Deleting a profile that is not active leaves p0 active and suggests
    // nothing.
    void deleteFlows_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("edited");
        QTest::addColumn<QString>("newActive");
        QTest::addColumn<int>("newEdited");
        QTest::addColumn<int>("recalculations");
        QTest::newRow("active 3rd of 5") << 5 << 2 << 2 << "p3" << 2 << 1;
        QTest::newRow("active last of 3") << 3 << 2 << 2 << "p1" << 1 << 1;
        QTest::newRow("the only one") << 1 << 0 << 0 << "" << -1 << 1;
        QTest::newRow("edited 2nd of 3, not active") << 3 << 0 << 1 << "p0" << 1 << 0;
    }
    void deleteFlows()
    {
        QFETCH(int, count);
        QFETCH(int, active);
        QFETCH(int, edited);
        QFETCH(QString, newActive);
        QFETCH(int, newEdited);
        QFETCH(int, recalculations);
        storeNumbered(count, active);
        SlicePageWidget page;
        // A release on the card opens the profile without making it active, which is what the last
        // row needs.
        if (edited != active)
            leftRelease(cards(&page).at(edited));
        QCOMPARE(page.editedProfileIndex(), edited);
        angleSpin(&page)->setValue(7); // unsaved edit of the profile about to go
        // Connected after the edit, whose own suggestion would otherwise be counted with that of
        // the deletion.
        Recorder recorder(&page);
        button(&page, "deviceDeleteAddedBtn")->click();
        QCOMPARE(recorder.names.count(QStringLiteral("sliceRecalculationSuggested")), recalculations);
        QCOMPARE(recorder.toasts, QStringList{QStringLiteral("已删除切片配置。")});
        QCOMPARE(page.profileDisplayNames().size(), count - 1);
        QCOMPARE(stored().value(QStringLiteral("active_profile_id")).toString(), newActive);
        QCOMPARE(page.editedProfileIndex(), newEdited);
        // With an empty list there is no neighbour and no editor to look at, so the test ends
        // here.
        if (newActive.isEmpty()) {
            QCOMPARE(page.activeProfileIndex(), -1);
            QCOMPARE(page.findChild<QStackedWidget *>(QStringLiteral("deviceParamsStack"))->currentIndex(),
                     0);
            QVERIFY(button(&page, "deviceDeleteAddedBtn")->isHidden());
            return;
        }
        QCOMPARE(page.activeProfileIndex(), page.profileIndexById(newActive));
        QVERIFY(selectButtonOf(cards(&page).at(page.activeProfileIndex()))->isChecked());
        // The profile that moved into the removed one's place keeps its own values.
        const QString neighbour = QStringLiteral("n%1").arg(edited + (edited < count - 1 ? 1 : -1));
        QCOMPARE(page.profileDisplayNames().at(newEdited), neighbour);
        // The unsaved 7 belonged to the deleted profile. It must not be committed into the one now
        // in the editor, and saving afterwards must find 45 in all that remain.
        QCOMPARE(angleSpin(&page)->value(), 45.0);
        button(&page, "deviceParamsSaveBtn")->click();
        for (const QJsonValue &v : stored().value(QStringLiteral("profiles")).toArray())
            QCOMPARE(v.toObject().value(QStringLiteral("infill_angle_deg")).toDouble(), 45.0);
    }

    // Up to three decimals without trailing zeros: 2.0 gives "2mm" and 0.125 stays whole. Zeros
    // before the decimal point are kept, so 10 must not shrink to "1mm".
    void formatMmTable_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("0.1") << 0.1 << "0.1mm";
        QTest::newRow("2") << 2.0 << "2mm";
        QTest::newRow("0.125") << 0.125 << "0.125mm";
        QTest::newRow("0.02") << 0.02 << "0.02mm";
        QTest::newRow("10") << 10.0 << "10mm";
    }
    void formatMmTable()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(formatMm(value), text);
    }

    // Without a name the title is the id and the layer with three decimals, here 0.1 from a
    // default SliceProfile. A name replaces both, with the blanks around it removed.
    void cardTitleFallsBackToIdAndLayer()
    {
        SliceProfile p;
        p.id = QStringLiteral("u");
        QCOMPARE(profileCardTitle(p), QStringLiteral("u · 0.100 mm"));
        p.name = QStringLiteral("  fine ");
        QCOMPARE(profileCardTitle(p), QStringLiteral("fine"));
    }

    // The page's own sheet and that of the floating panel both name a font that depends on the
    // language, so both have to be set again when it changes.
    void languageChangeReappliesBothSheets()
    {
        storeNumbered(1, 0);
        SlicePageWidget page;
        // Opening and cancelling the overlay first makes sure that the floating panel exists
        // before the language changes.
        button(&page, "panelPrimaryBtn")->click();
        button(&page, "addDeviceNamePageCancelBtn")->click();
        auto *panel = page.findChild<QWidget *>(QStringLiteral("addDeviceFloatingPanel"));
        const QString semibold = QStringLiteral("\"Segoe UI Semibold\"");
        QVERIFY(!page.styleSheet().contains(semibold));
        QVERIFY(page.styleSheet().contains(QLatin1String("QFrame#sliceInfillGroup")));
        // The stored language is changed before the event is sent, as the page picks the font
        // while it handles that event.
        QSettings().setValue(QStringLiteral("ui/language"), QStringLiteral("en"));
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(&page, &change);
        QVERIFY(page.styleSheet().contains(semibold));
        QVERIFY(panel->styleSheet().contains(semibold));
        QVERIFY(!page.styleSheet().contains(QLatin1String(kWrittenFontList)));
        // The test changes only the setting and sends the event; it installs no translator, so the
        // texts stay in Chinese although the font changes.
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("deviceParamsTitleLabel"))->text(),
                 QStringLiteral("切片参数"));
        QCOMPARE(selectButtonOf(cards(&page).at(0))->toolTip(), QStringLiteral("切片选用"));
    }

    void listAndGroupsFollowThePageSize()
    {
        storeNumbered(3, 0);
        SlicePageWidget page;
        page.resize(1000, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The widths are read only after another turn of the event loop, which lets an adjustment
        // that was put off until after the resize run first.
        QTest::qWait(1);
        auto *stack = page.findChild<QStackedWidget *>(QStringLiteral("deviceParamsStack"));
        auto *group = page.findChild<QFrame *>(QStringLiteral("sliceLayerGroup"));
        QCOMPARE(group->width(), std::max(1, stack->width() / 2));
        QWidget *content = cards(&page).at(0)->parentWidget();
        // Three profiles give 3 * 102 - 10 = 296 pixels: the height follows the number of cards,
        // not the 700 pixels of the page.
        QCOMPARE(content->height(), 3 * 102 - 10);
        // A second width shows that the group is adjusted on each resize, not just when the page
        // first appears.
        page.resize(800, 700);
        QTest::qWait(1);
        QCOMPARE(group->width(), std::max(1, stack->width() / 2));
    }
};

SD_TEST_MAIN_WIDGETS(TestSlicePage)
#include "tst_slice_page.moc"
