/*
 * Exercises the frame, style sheets, scaled-picture cache and add overlay that the device,
 * material and slice pages have in common. The style and cache tests call free functions and
 * compare strings, keys and counts. The layout tests build a page, give it a size and, where real
 * geometry or painted colours matter, show it first. The settings and the picture cache outlive a
 * single test, so init() brings both back to a known start.
 */
#include "pages/label_image.h"
#include "pages/page_frame.h"
#include "pages/page_overlay.h"
#include "pages/page_sheets.h"
#include "pages/select_icons.h"
#include "pages/ui_font.h"
#include "test_support.h"

#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// The expected lists are spelled out here so that a change in the tested code shows up as a
// failure. The first is the default; the second applies to the language "en" alone.
const QString kYaHeiList =
    QStringLiteral("\"Microsoft YaHei UI\", \"Microsoft YaHei\", \"Segoe UI\", sans-serif");
const QString kSemiboldList = QStringLiteral("\"Segoe UI Semibold\", \"Segoe UI\", \"Calibri\", sans-serif");

QString writePng(const QTemporaryDir &dir, const QString &name, int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(QColor(40, 120, 200));
    const QString path = dir.filePath(name);
    image.save(path, "PNG");
    return path;
}

// Compares only the end of a key, because the front is the file path, which lies in a temporary
// directory with a new name on each run. The end holds the size in device pixels, the ratio, and
// "s" for smooth or "f" for fast scaling.
bool hasKeyEndingWith(const QString &suffix)
{
    for (const QString &key : scaledPixmapCacheKeys()) {
        if (key.endsWith(suffix))
            return true;
    }
    return false;
}

// Index of the first line of sheet that contains needle, -1 when none.
int ruleIndex(const QString &sheet, const QString &needle)
{
    // A result of -1 does not slip through the "next line" checks below: if both rules were
    // missing, -1 would be compared with 0.
    const QStringList lines = sheet.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(needle))
            return i;
    }
    return -1;
}
} // namespace

class TestPageFrame : public QObject
{
    Q_OBJECT
private slots:
    // cacheStaysWithinItsByteBound() lowers the cache limit, so the default has to be set again
    // here, or the tests after it would run with the small one.
    void init()
    {
        sdtest::clearSettings();
        clearScaledPixmapCache();
        setScaledPixmapCacheLimit(kScaledPixmapCacheDefaultBytes);
    }

    // The stored language is compared as it stands: "EN" and " en" are neither folded nor trimmed
    // and get the default list. The "stored" column is there because a missing key cannot be
    // expressed by a language text.
    void fontListFollowsExactLanguage_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing") << false << QString() << kYaHeiList;
        QTest::newRow("zh") << true << QStringLiteral("zh") << kYaHeiList;
        QTest::newRow("EN") << true << QStringLiteral("EN") << kYaHeiList;
        QTest::newRow("blank en") << true << QStringLiteral(" en") << kYaHeiList;
        QTest::newRow("en") << true << QStringLiteral("en") << kSemiboldList;
    }
    void fontListFollowsExactLanguage()
    {
        QFETCH(bool, stored);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        if (stored)
            QSettings().setValue(QStringLiteral("ui/language"), language);
        QCOMPARE(uiFontFamilyCss(), expected);
    }

    // The replacement looks for the exact text of kWrittenFontList. Both uses in one sheet are
    // replaced, but a list of the same fonts is left alone when its spacing or order differs. A
    // sheet must therefore write the list character for character to follow the language.
    void substitutionReplacesOnlyTheWrittenList()
    {
        QSettings().setValue(QStringLiteral("ui/language"), QStringLiteral("en"));
        const QString written = QString::fromLatin1(kWrittenFontList);
        const QString sheet =
            QStringLiteral("QLabel { font-family: %1; } QPushButton { font-family: %1; }").arg(written);
        QCOMPARE(withUiFontFamily(sheet),
                 QStringLiteral("QLabel { font-family: %1; } QPushButton { font-family: %1; }")
                     .arg(kSemiboldList));
        const QString tight = QStringLiteral(
            "QLabel { font-family: \"Segoe UI\",\"Microsoft YaHei UI\",\"Microsoft YaHei\",sans-serif; }");
        QCOMPARE(withUiFontFamily(tight), tight);
        const QString reordered = QStringLiteral(
            "QLabel { font-family: \"Microsoft YaHei UI\", \"Segoe UI\", \"Microsoft YaHei\", sans-serif; }");
        QCOMPARE(withUiFontFamily(reordered), reordered);

        // Applied again after a language switch, a sheet carries the new list.
        QWidget w;
        // The language is read when the sheet is applied, so a page keeps its old fonts until this
        // is called again. The second call cannot build on the sheet already set on the widget, as
        // the written list is gone from it.
        applyPageSheet(&w, PageKind::Slice);
        QVERIFY(w.styleSheet().contains(kSemiboldList));
        QSettings().setValue(QStringLiteral("ui/language"), QStringLiteral("zh"));
        applyPageSheet(&w, PageKind::Slice);
        QVERIFY(w.styleSheet().contains(kYaHeiList));
        QVERIFY(!w.styleSheet().contains(written));
    }

    // Rules that must be absent from a page are checked as well as those that must be there. Order
    // counts too: of two matching Qt style rules with equal weight the later one wins, so moving a
    // rule can change the look.
    void pageSheetsCarryTheirMarkedRules()
    {
        const QString device = pageStyleSheet(PageKind::Device);
        const QString material = pageStyleSheet(PageKind::Material);
        const QString slice = pageStyleSheet(PageKind::Slice);
        QVERIFY(device.contains(QLatin1String("#deviceOriginCard")));
        QVERIFY(!material.contains(QLatin1String("deviceOrigin")));
        QVERIFY(!slice.contains(QLatin1String("deviceIpCard")));
        QVERIFY(!device.contains(QLatin1String(":disabled")));
        QVERIFY(!slice.contains(QLatin1String("deviceOptionCardThumb")));
        QVERIFY(!slice.contains(QLatin1String("deviceOptionCardSubtitle")));
        QVERIFY(!slice.contains(QLatin1String("checked:hover")));

        // Slice: five group rules right after the title rule; disabled right after the pressed rule.
        const int title = ruleIndex(slice, QStringLiteral("QLabel#deviceParamsTitleLabel"));
        const QStringList groups = {QStringLiteral("sliceLayerGroup"), QStringLiteral("sliceSpeedGroup"),
                                    QStringLiteral("sliceCompGroup"), QStringLiteral("sliceLaserGroup"),
                                    QStringLiteral("sliceInfillGroup")};
        // Adjacent line numbers require each of these rules to stay on a single line. Wrapping one
        // over several lines fails here even though the style is the same.
        for (int i = 0; i < groups.size(); ++i)
            QCOMPARE(ruleIndex(slice, QStringLiteral("QFrame#") + groups[i]), title + 1 + i);
        for (const QString &sheet : {material, slice}) {
            QCOMPARE(ruleIndex(sheet, QStringLiteral("QPushButton#deviceDeleteAddedBtn:disabled")),
                     ruleIndex(sheet, QStringLiteral("QPushButton#deviceDeleteAddedBtn:pressed")) + 1);
        }
        QCOMPARE(ruleIndex(material, QStringLiteral("QLabel#deviceOptionCardThumbImage")),
                 ruleIndex(material, QStringLiteral("QLabel#deviceOptionCardSubtitle")) + 1);

        // The needles that end in " {" match the rule for the pane or page itself; a selector that
        // goes on to a child widget would not count.
        const QString overlaySlice = addOverlayStyleSheet(PageKind::Slice);
        QVERIFY(overlaySlice.contains(QLatin1String("QFrame#addDeviceDialogTopPane {")));
        QVERIFY(!overlaySlice.contains(QLatin1String("BottomPane")));
        QVERIFY(!overlaySlice.contains(QLatin1String("addDeviceVanto")));
        QVERIFY(!overlaySlice.contains(QLatin1String("QFrame#addDeviceNamePage {")));
        QCOMPARE(addOverlayStyleSheet(PageKind::Device), addOverlayStyleSheet(PageKind::Material));
    }

    // Two sizes on either side of the switch: 220 x 220 = 48400 pixels is scaled smoothly, 219 x
    // 220 = 48180 fast. The filter cannot be told from the pixmap's size, so the test reads it
    // from the last letter of the cache key.
    void labelImageFilterFollowsArea_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("220x220 smooth") << QSize(220, 220) << QStringLiteral("#220x220@1.000s");
        QTest::newRow("219x220 fast") << QSize(219, 220) << QStringLiteral("#219x220@1.000f");
    }
    void labelImageFilterFollowsArea()
    {
        QFETCH(QSize, size);
        QFETCH(QString, suffix);
        QTemporaryDir dir;
        const QString path = writePng(dir, QStringLiteral("a.png"), 64, 64);
        QLabel label;
        label.resize(size);
        setLabelImage(&label, path);
        QVERIFY(!label.pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(hasKeyEndingWith(suffix));
    }

    // The device size is the logical size times the ratio, with a half rounded up: 60 x 1.5 = 90,
    // and 62 x 1.25 = 77.5 gives 78. The key holds the device pixels and the ratio with three
    // decimals, so the same pixel size at another ratio is a separate entry.
    void scaledPixmapSizesAndKeys_data()
    {
        QTest::addColumn<int>("logical");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("device");
        QTest::addColumn<QString>("ratioText");
        QTest::newRow("60 at 1.5") << 60 << 1.5 << 90 << QStringLiteral("1.500");
        QTest::newRow("62 at 1.25 rounds half up") << 62 << 1.25 << 78 << QStringLiteral("1.250");
    }
    void scaledPixmapSizesAndKeys()
    {
        QFETCH(int, logical);
        QFETCH(double, ratio);
        QFETCH(int, device);
        QFETCH(QString, ratioText);
        QTemporaryDir dir;
        const QString path = writePng(dir, QStringLiteral("b.png"), 200, 200);
        const QPixmap pixmap = cachedScaledPixmap(path, QSize(logical, logical), ratio, false);
        // QPixmap::size() counts device pixels; the ratio stored in the pixmap is what makes it
        // draw at the logical size.
        QCOMPARE(pixmap.size(), QSize(device, device));
        QCOMPARE(pixmap.devicePixelRatio(), ratio);
        QVERIFY(scaledPixmapCacheKeys().contains(path + QStringLiteral("#%1x%1@").arg(device) + ratioText +
                                                 QLatin1Char('f')));
    }

    void cacheDecodesOnceAndRetriesFailures()
    {
        QTemporaryDir dir;
        const QString path = writePng(dir, QStringLiteral("c.png"), 50, 50);
        // The count is compared with this snapshot, so decodes made by earlier tests do not
        // matter.
        const int before = scaledPixmapDecodeCount();
        QVERIFY(!cachedScaledPixmap(path, QSize(40, 40), 1.0, true).isNull());
        QVERIFY(!cachedScaledPixmap(path, QSize(40, 40), 1.0, true).isNull());
        QCOMPARE(scaledPixmapDecodeCount(), before + 1);

        // A failed load must not be remembered: the same path gives a null pixmap while the file
        // is missing and a picture once it exists.
        const QString missing = dir.filePath(QStringLiteral("later.png"));
        QVERIFY(cachedScaledPixmap(missing, QSize(40, 40), 1.0, true).isNull());
        writePng(dir, QStringLiteral("later.png"), 50, 50);
        QVERIFY(!cachedScaledPixmap(missing, QSize(40, 40), 1.0, true).isNull());

        // A size with a zero side gives a null pixmap, and a label that has no size yet is left
        // without a picture.
        QVERIFY(cachedScaledPixmap(path, QSize(0, 40), 1.0, true).isNull());
        QLabel unsized;
        unsized.resize(0, 0);
        setLabelImage(&unsized, path);
        QVERIFY(unsized.pixmap(Qt::ReturnByValue).isNull());
    }

    void cacheStaysWithinItsByteBound()
    {
        QTemporaryDir dir;
        const QString path = writePng(dir, QStringLiteral("d.png"), 400, 400);
        // A resize drag: one picture asked for at every width from 48 to 360.
        setScaledPixmapCacheLimit(4 * 1024 * 1024);
        // At four bytes a pixel these 313 sizes add up to about 59 MiB, so older ones have to be
        // dropped to stay within 4 MiB. The largest takes 360 x 360 x 4 = 518400 bytes, and eight
        // of those fit.
        for (int s = 48; s <= 360; ++s)
            QVERIFY(!cachedScaledPixmap(path, QSize(s, s), 1.0, true).isNull());
        QVERIFY(scaledPixmapCacheBytes() <= 4 * 1024 * 1024);
        // A cache that kept nothing would pass the upper bound too.
        QVERIFY(scaledPixmapCacheBytes() > 0);
        // The most recent sizes stay cached.
        const int decodes = scaledPixmapDecodeCount();
        cachedScaledPixmap(path, QSize(360, 360), 1.0, true);
        QCOMPARE(scaledPixmapDecodeCount(), decodes);
    }

    // The first usable width wins, in the order viewport, scroll area, panel. The first two are
    // taken as they are, the panel loses 24: 320 gives 296 and 25 gives 1. A panel of 20 would
    // give -4, so the minimum steps in, also less 24 but not below 260: 300 gives 276, and 100
    // gives 260 instead of 76.
    void widthChain_data()
    {
        QTest::addColumn<int>("viewport");
        QTest::addColumn<int>("scroll");
        QTest::addColumn<int>("panel");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("expected");
        QTest::newRow("viewport") << 280 << 290 << 300 << 300 << 280;
        QTest::newRow("scroll area") << 0 << 290 << 300 << 300 << 290;
        QTest::newRow("panel") << 0 << 0 << 320 << 300 << 296;
        QTest::newRow("panel 25") << 0 << 0 << 25 << 300 << 1;
        QTest::newRow("panel 20, minimum 300") << 0 << 0 << 20 << 300 << 276;
        QTest::newRow("panel 20, minimum 100") << 0 << 0 << 20 << 100 << 260;
    }
    void widthChain()
    {
        QFETCH(int, viewport);
        QFETCH(int, scroll);
        QFETCH(int, panel);
        QFETCH(int, minimum);
        QFETCH(int, expected);
        QCOMPARE(listContentWidth(viewport, scroll, panel, minimum), expected);
    }

    // A page too low for its editor: the cards keep their height and the editor scrolls; the wheel
    // over a field the user has not entered scrolls instead of changing the value.
    void lowPageScrollsTheEditor()
    {
        QWidget page;
        auto *frame = new PageFrame(&page, {PageKind::Material, false, ListHeightRule::LayoutHints});
        EditorCard card = makeEditorCard(QStringLiteral("deviceFormingSizeCard"),
                                         QStringLiteral("deviceFormingSizeTitleLabel"), QSizePolicy::Fixed,
                                         QSizePolicy::Minimum, 10, 10);
        QFormLayout *form = makeNumberForm(card.layout, QMargins());
        QVector<QDoubleSpinBox *> spins;
        QVector<QWidget *> fields;
        // Eight rows need more height than the 220 pixels the page gets below, which forces the
        // scroll bar. Each field starts at 10 and steps by 1.
        for (int i = 0; i < 8; ++i) {
            NumberRow row = addNumberRow(form, 0, 999, 0, 1, 10);
            row.label->setText(QStringLiteral("Preheat overhang layers %1").arg(i));
            spins << row.spin;
            fields << row.field;
        }
        frame->addEditorCard(card.card);
        page.resize(1100, 220);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        frame->showEditor(true);
        // Layout changes arrive as posted events, so they have to be handled before heights and
        // the scroll bar are measured.
        QCoreApplication::processEvents();

        QScrollBar *bar = frame->editorScroll->verticalScrollBar();
        QVERIFY(bar->isVisible());
        QVERIFY(card.card->height() >= card.card->minimumSizeHint().height());
        for (QWidget *field : fields)
            QVERIFY(field->height() >= field->minimumSizeHint().height());

        QDoubleSpinBox *spin = spins.first();
        const QPoint at = spin->rect().center();
        // One wheel notch is 120, and the negative sign scrolls down. If the spin box took it, its
        // value would drop to 9.
        QWheelEvent down(at, spin->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
        // Sent to the spin box and not to the scroll area, since that is the widget under the
        // pointer. The field has to leave its value and the focus alone while the bar moves.
        QApplication::sendEvent(spin, &down);
        QCOMPARE(spin->value(), 10.0);
        QVERIFY(!spin->hasFocus());
        QVERIFY(bar->value() > 0);

        // Entered by the user, the field takes the wheel again.
        spin->setFocus();
        QWheelEvent up(at, spin->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(spin, &up);
        QCOMPARE(spin->value(), 11.0);
    }

    // The pages of the stack are relied on by index: 0 is the hint and 1 the scrolled editor,
    // which showEditor(true) selects. The list is then measured with three cards and again with
    // none.
    void skeletonCardsAndRelayout()
    {
        QWidget page;
        auto *frame = new PageFrame(&page, {PageKind::Slice, false, ListHeightRule::AtLeastMinimumBand});
        QCOMPARE(page.objectName(), QStringLiteral("devicePlaceholderPanel"));
        QCOMPARE(frame->stack->count(), 2);
        QCOMPARE(frame->stack->widget(0), static_cast<QWidget *>(frame->emptyHint));
        QCOMPARE(frame->stack->widget(1), static_cast<QWidget *>(frame->editorScroll));
        QCOMPARE(frame->editorScroll->widget(), frame->editor);
        QVERIFY(frame->selectGroup->exclusive());
        QCOMPARE(frame->rightPanel->minimumWidth(), 300);

        EditorCard group =
            makeEditorCard(QStringLiteral("sliceLayerGroup"), QStringLiteral("deviceParamsTitleLabel"),
                           QSizePolicy::Expanding, QSizePolicy::Minimum, 0, 8);
        QFormLayout *form = makeNumberForm(group.layout, QMargins(0, 4, 0, 0));
        NumberRow row = addNumberRow(form, 0.02, 1, 3, 0.02, 0.1);
        QCOMPARE(row.spin->objectName(), QStringLiteral("deviceFormingSizeSpin"));
        QCOMPARE(row.spin->buttonSymbols(), QAbstractSpinBox::NoButtons);
        QCOMPARE(row.spin->value(), 0.1);
        frame->addEditorCard(group.card);

        ListCardOptions options;
        options.withThumbnail = false;
        options.textSpacing = 6;
        QVector<QFrame *> cards;
        for (int i = 0; i < 3; ++i) {
            ListCard card = frame->addListCard(options);
            // With the thumbnail switched off, the frame and subtitle pointers are null, so code
            // using a ListCard has to check them first.
            QVERIFY(!card.thumbFrame && !card.subtitle);
            QCOMPARE(card.card->height(), kListCardHeight);
            cards << card.card;
        }
        QCOMPARE(frame->selectGroup->buttons().size(), 3);

        page.resize(900, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        frame->showEditor(true);
        QCOMPARE(frame->stack->currentIndex(), 1);
        QCOMPARE(group.card->width(), std::max(frame->stack->width() / 2, 1));
        frame->relayoutList();
        // The last card does not take up its full stride, so three cards need three strides less
        // 10.
        QCOMPARE(frame->listContent->height(), 3 * kListCardStride - 10);
        QCOMPARE(frame->listContent->width(), frame->listScroll->viewport()->width());
        // takeLast() removes the pointer from the vector as the card is deleted, so the test keeps
        // no dangling one. No method of the frame is called to take the cards out; relayoutList()
        // has to cope with their being gone, and an empty list still gets a height of 48.
        delete cards.takeLast();
        delete cards.takeLast();
        delete cards.takeLast();
        frame->relayoutList();
        QCOMPARE(frame->listContent->height(), 48);
    }

    // The kinds part ways when the stack has no width. On the device page the card shrinks to 1
    // for both panel widths, while the material and slice pages leave it at its last width of 123.
    void editorCardsWithoutAUsableWidth_data()
    {
        // The kind travels as an int, so the enum needs no metatype declaration for the data
        // table.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("panelWidth");
        QTest::addColumn<int>("expected");
        QTest::newRow("device, no panel width") << int(PageKind::Device) << 0 << 1;
        QTest::newRow("device, panel narrower than its margins") << int(PageKind::Device) << 20 << 1;
        QTest::newRow("material keeps the cards") << int(PageKind::Material) << 0 << 123;
        QTest::newRow("slice keeps the cards") << int(PageKind::Slice) << 20 << 123;
    }
    void editorCardsWithoutAUsableWidth()
    {
        QFETCH(int, kind);
        QFETCH(int, panelWidth);
        QFETCH(int, expected);
        QWidget page;
        PageFrameOptions options;
        options.kind = PageKind(kind);
        auto *frame = new PageFrame(&page, options);
        EditorCard card = makeEditorCard(QStringLiteral("deviceFormingSizeCard"),
                                         QStringLiteral("deviceFormingSizeTitleLabel"), QSizePolicy::Fixed,
                                         QSizePolicy::Minimum, 10, 10);
        frame->addEditorCard(card.card);
        frame->stack->setCurrentIndex(1);
        // A normal fit comes first: 246 / 2 = 123. Without it, a card that was left alone could
        // not be told from one that was given a new width.
        frame->stack->resize(246, 100);
        frame->fitEditorCards();
        QCOMPARE(card.card->width(), 123);
        frame->stack->resize(0, 100);
        frame->paramsPanel->resize(panelWidth, 100);
        frame->fitEditorCards();
        QCOMPARE(card.card->width(), expected);
    }

    // Qt does not re-evaluate a style rule on a dynamic property when the property changes; the
    // widget has to be polished again. Checking the property alone would miss a forgotten
    // repolish, so the test looks at painted pixels too.
    void highlightRestylesAtOnce()
    {
        QWidget page;
        auto *frame = new PageFrame(&page, {});
        applyPageSheet(&page, PageKind::Device);
        QVector<QFrame *> cards;
        cards << frame->addListCard({}).card << frame->addListCard({}).card;
        page.resize(800, 500);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        frame->relayoutList();
        highlightListCard(cards, 1);
        QCOMPARE(cards[1]->property("cardSelected").toBool(), true);
        QCOMPARE(cards[0]->property("cardSelected").toBool(), false);
        // Grabbing paints at once; the selected card shows the highlight colour.
        const QImage selected = cards[1]->grab().toImage();
        const QImage other = cards[0]->grab().toImage();
        // Counted from the right edge so that it follows the card width, and at half the height to
        // stay clear of the corners.
        const QPoint probe(cards[1]->width() - 6, kListCardHeight / 2);
        QCOMPARE(QColor(selected.pixel(probe)), QColor(210, 232, 255));
        QVERIFY(QColor(other.pixel(probe)) != QColor(210, 232, 255));
    }

    // The icons are told apart at the centre, (16, 16): opaque when checked, fully transparent
    // when not. The corner of the unchecked one must be clear as well, so it cannot have a filled
    // square behind it.
    void selectIconsDiffer()
    {
        const QImage on = checkedSelectIcon().pixmap(32, 32).toImage();
        const QImage off = uncheckedSelectIcon().pixmap(32, 32).toImage();
        QCOMPARE(on.size(), QSize(32, 32));
        QCOMPARE(QColor::fromRgba(on.pixel(16, 16)).alpha(), 255);
        QCOMPARE(QColor::fromRgba(off.pixel(16, 16)).alpha(), 0);
        QCOMPARE(QColor::fromRgba(off.pixel(0, 0)).alpha(), 0);
    }

    void overlayCentresAndClosesOnOutsidePress()
    {
        QWidget page;
        page.resize(900, 600);
        AddOverlay overlay = buildAddOverlay(
            &page, nullptr, {PageKind::Material, QStringLiteral("addMaterialOverlay"), true, false});
        QVERIFY(overlay.catalogLayout);
        QVERIFY(!overlay.bottomPane);
        overlay.panel->setMinimumSize(400, 300);
        // 868 x 568 is the page less 32 in each direction. At least 16 pixels of cover therefore
        // remain on the left and right of the centred panel, which is what the outside press at
        // (2, 2) hits.
        overlay.panel->setMaximumSize(868, 568);
        centerPanelInCover(overlay);
        QCOMPARE(overlay.cover->geometry(), page.rect());
        QVERIFY(overlay.panel->width() >= 400 && overlay.panel->width() <= 868);
        QCOMPARE(overlay.panel->x(), (900 - overlay.panel->width()) / 2);

        CatalogSection section = addCatalogSection(overlay.catalogLayout, QStringLiteral("V"), 0);
        CatalogCellOptions cellOptions;
        cellOptions.thumbSize = 150;
        cellOptions.templateProperty = "materialCatalogTemplateId";
        // Index 4 counts from 0 in rows of three: 4 / 3 = 1 and 4 % 3 = 1, hence row 1, column 1.
        // The picture is 12 pixels smaller than its frame each way, 150 - 12 = 138.
        CatalogCell cell =
            addCatalogCell(section, 4, QStringLiteral("t1"), QStringLiteral("PA"), QString(), cellOptions);
        QCOMPARE(cell.thumbFrame->size(), QSize(150, 150));
        QCOMPARE(cell.thumbImage->size(), QSize(138, 138));
        int row = -1, column = -1, rs = 0, cs = 0;
        section.grid->getItemPosition(section.grid->indexOf(cell.cell), &row, &column, &rs, &cs);
        QCOMPARE(row, 1);
        QCOMPARE(column, 1);
        // Asked at the picture inside the cell, since a click can land on a child widget instead
        // of the cell itself. The property name has to be the one given in cellOptions.
        QCOMPARE(catalogTemplateIdAt(cell.thumbImage, "materialCatalogTemplateId"), QStringLiteral("t1"));

        // The press positions and the panel geometry are both relative to the cover. The right
        // press uses the same spot as the outside one, so only its button can be the reason it
        // does not count.
        QMouseEvent outside(QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
        QMouseEvent inside(QEvent::MouseButtonPress, QPointF(overlay.panel->geometry().center()),
                           Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent right(QEvent::MouseButtonPress, QPointF(2, 2), Qt::RightButton, Qt::RightButton,
                          Qt::NoModifier);
        QVERIFY(isLeftPressOutsidePanel(overlay.cover, &outside, overlay));
        QVERIFY(!isLeftPressOutsidePanel(overlay.cover, &inside, overlay));
        QVERIFY(!isLeftPressOutsidePanel(overlay.cover, &right, overlay));

        // relayoutDue() updates "last": starting from 0 the first call is due and records the
        // moment, so the second, made at once, falls within the interval of 28 and is held back.
        qint64 last = 0;
        QVERIFY(relayoutDue(last, 28));
        QVERIFY(!relayoutDue(last, 28));
    }
};

// These tests create widgets, and Qt aborts when a QWidget is built without a QApplication.
SD_TEST_MAIN_WIDGETS(TestPageFrame)
#include "tst_page_frame.moc"
