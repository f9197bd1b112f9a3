/*
 * Checks the size calculations of the add-device overlay and the order in which a vendor's machine
 * templates are listed. A page size goes through addOverlayPageRect to addOverlayMetrics, and the
 * card width follows from the resulting thumb size and content width. The ordering tests use a
 * catalog loaded from settings or filled by hand.
 */
#include "pages/add_device_catalog.h"

#include "test_support.h"

#include <QSettings>

class TestAddDeviceCatalog : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before each test function and data row, so a catalog stored by one test
    // cannot reach another.
    void init() { sdtest::clearSettings(); }

    void metrics_data()
    {
        QTest::addColumn<QSize>("page");
        QTest::addColumn<QList<int>>("expected"); // S, C, P, T, K

        QTest::newRow("1600 x 900") << QSize(1600, 900) << QList<int>{360, 1489, 1553, 503, 488};
        QTest::newRow("900 x 600") << QSize(900, 600) << QList<int>{250, 1159, 1223, 329, 378};
        // The width of 79 is too small to be taken as real, but the height of 2000 still counts:
        // the top pane is 720, not the 190 of a 360 high page.
        QTest::newRow("unsized page") << QSize(79, 2000) << QList<int>{110, 739, 803, 720, 238};
        QTest::newRow("tiny thumb") << QSize(200, 120) << QList<int>{48, 601, 665, 120, 192};
        QTest::newRow("huge page") << QSize(4000, 3000) << QList<int>{360, 1489, 1553, 720, 488};
    }

    void metrics()
    {
        QFETCH(QSize, page);
        QFETCH(QList<int>, expected);
        const QRect rect = addOverlayPageRect(page);
        const AddOverlayMetrics m = addOverlayMetrics(rect);
        // The extra parentheses keep the commas of the braced list from splitting the macro's
        // arguments.
        QCOMPARE((QList<int>{m.thumbSize, m.contentWidth, m.panelWidth, m.topPaneHeight,
                             catalogCardWidth(m.thumbSize, m.contentWidth)}),
                 expected);
    }

    void unsizedPageCountsAs480By360()
    {
        QCOMPARE(addOverlayPageRect(QSize(0, 0)), QRect(0, 0, 480, 360));
        QCOMPARE(addOverlayMetrics(addOverlayPageRect(QSize(10, 10))).topPaneHeight, 190);
    }

    // Content is three cards plus 25 wide. Thumbs below 64 count as 64: 48 gives 601 and cards of
    // 192, while 65 gives 604 and 193.
    void contentWidthForEveryThumb()
    {
        for (int s = 48; s <= 360; ++s) {
            const int c = catalogContentWidth(s);
            QCOMPARE(c, 3 * std::max(s, 64) + 409);
            QCOMPARE(catalogCardWidth(s, c), std::max(s, 64) + 128);
        }
    }

    void catalogOrder()
    {
        QSettings().setValue(
            "devices/machine_catalog/v1",
            R"({"vendors":[{"id":"v2","name":"User"}],"templates":[)"
            R"({"id":"u.b","vendorId":"v2","name":"b"},{"id":"u.alpha","vendorId":"builtin.vendor.default","name":"Alpha"},)"
            R"({"id":"u.a","vendorId":"v2","name":"a"}]})");
        MachineCatalog catalog;
        loadMachineCatalog(&catalog);
        auto names = [&](const char *vendor) {
            QStringList out;
            for (const MachineTemplate &t : vendorTemplatesSorted(catalog, QLatin1String(vendor)))
                out << t.name;
            return out;
        };
        // The user's "Alpha" comes after the built-in machines, which are not sorted by name; the
        // user templates of "v2" below are.
        QCOMPARE(names("builtin.vendor.default"),
                 (QStringList{"M-240", "T-300-LX", "ARCLINE-MINI", "ARCLINE-KIT", "Alpha"}));
        QCOMPARE(names("builtin.vendor.custom"), QStringList{"自定义设备"});
        QCOMPARE(names("v2"), (QStringList{"a", "b"}));
    }

    // A user template filed under the custom vendor still goes before the custom machine, and
    // equal names keep their catalog order.
    void customMachineComesLast()
    {
        MachineCatalog catalog;
        MachineTemplate t;
        t.vendorId = "v";
        // The custom machine is added first and x.2 before x.1, so neither insertion order nor
        // sorting by id alone would give the expected list.
        for (const char *id : {"builtin.tpl.custom", "x.2", "builtin.tpl.3", "x.1"}) {
            t.id = QLatin1String(id);
            t.name = QStringLiteral("same");
            catalog.templates.append(t);
        }
        QStringList ids;
        for (const MachineTemplate &m : vendorTemplatesSorted(catalog, "v"))
            ids << m.id;
        QCOMPARE(ids, (QStringList{"builtin.tpl.3", "x.2", "x.1", "builtin.tpl.custom"}));
    }
};

SD_TEST_MAIN(TestAddDeviceCatalog)
#include "tst_add_device_catalog.moc"
