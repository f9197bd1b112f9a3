/*
 * Checks the values a device editor shows and stores. Three readers fill a DeviceEditorValues from
 * different settings: the group of one device, the keys directly under devices/, or the overrides
 * of the custom machine. Two writers put such values back into the first two places. Small helpers
 * turn an output format into a combo index, an origin number into a keyword, and an address text
 * into four edits and back. Each test starts from cleared settings and stores what its reader
 * needs.
 */
#include "pages/device_editor_values.h"

#include "scene/device_settings.h"
#include "test_support.h"

#include <QLineEdit>
#include <QSettings>

#include <memory>

using Store = QMap<QString, QString>;
// The alias keeps the comma between the two template arguments out of the macro, which would take
// it for an argument separator. Data columns and QFETCH need the type declared.
Q_DECLARE_METATYPE(Store)

namespace {

QString dev(const char *leaf)
{
    return QStringLiteral("devices/instance/dev/") + QLatin1String(leaf);
}

const QString kList = QStringLiteral("devices/added_list_json");

} // namespace

class TestDeviceEditorValues : public QObject
{
    Q_OBJECT

private slots:
    void init() { sdtest::clearSettings(); }

    // The editor must show the size the scene uses, or a later save stores a size nobody saw.
    void sizesFollowTheSceneRule_data()
    {
        QTest::addColumn<QString>("branch");
        QTest::addColumn<Store>("stored");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");

        // 0.005 lies below the smallest size and nan is no size, so both are read as 100; 0.01 is
        // just large enough and stays. The same three values go under both key prefixes.
        const Store sizes{{"forming_size_x", "0.005"}, {"forming_size_y", "nan"}, {"forming_size_z", "0.01"}};
        Store inDevice;
        Store legacy;
        for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
            inDevice.insert(QStringLiteral("devices/instance/dev/") + it.key(), it.value());
            legacy.insert(QStringLiteral("devices/") + it.key(), it.value());
        }
        inDevice.insert(dev("output_format"), "SLC");
        QTest::newRow("device") << "device" << inDevice << 100.0 << 100.0;
        QTest::newRow("legacy") << "legacy" << legacy << 100.0 << 100.0;
        // Overrides that are stored but unusable give 100, not the 200 that customMachineDefaults
        // expects when nothing is stored.
        QTest::newRow("custom machine with overrides")
            << "custom"
            << Store{{"devices/profile_override/20/forming_x", "0.005"},
                     {"devices/profile_override/20/forming_y", "inf"},
                     {"devices/profile_override/20/forming_z", "0.01"}}
            << 100.0 << 100.0;
    }

    void sizesFollowTheSceneRule()
    {
        QFETCH(QString, branch);
        QFETCH(Store, stored);
        QFETCH(double, x);
        QFETCH(double, y);
        sdtest::storeSettings(stored);
        const DeviceEditorValues values = branch == "device"   ? instanceEditorValues("dev")
                                          : branch == "legacy" ? legacyEditorValues()
                                                               : customMachineEditorValues();
        // A missing size becomes -1, which no row expects, so it fails instead of passing for a
        // number.
        QCOMPARE(values.formingX.value_or(-1), x);
        QCOMPARE(values.formingY.value_or(-1), y);
        QCOMPARE(values.formingZ.value_or(-1), 0.01);
    }

    void legacyValuesLeaveMissingSizesEmpty()
    {
        sdtest::storeSettings({{kList, "[{}]"},
                               {"devices/forming_size_y", "150"},
                               {"devices/platform_origin", "3"},
                               {"devices/output_format", "  "}});
        // A size that isn't stored stays empty here instead of getting a default, while a stored
        // but blank format becomes SLC.
        const DeviceEditorValues values = legacyEditorValues();
        QVERIFY(!values.formingX.has_value());
        QCOMPARE(values.formingY.value_or(-1), 150.0);
        QVERIFY(!values.formingZ.has_value());
        QCOMPARE(values.platformOrigin, 3);
        QCOMPARE(values.outputFormat, QStringLiteral("SLC"));
    }

    void deviceValues_data()
    {
        QTest::addColumn<Store>("stored");
        QTest::addColumn<int>("origin");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<int>("formatIndex");

        const Store base{{dev("forming_size_x"), "90"}};
        Store clp = base;
        // The format is trimmed and compared without regard to case, so " clp " gives index 3;
        // origin 7 is out of range and becomes 0.
        clp.insert(dev("output_format"), " clp ");
        clp.insert(dev("platform_origin"), "7");
        QTest::newRow("lower-case clp, unknown origin") << clp << 0 << "" << 3;
        Store gcode = base;
        gcode.insert(dev("output_format"), "GCode");
        gcode.insert(dev("platform_origin"), "4");
        gcode.insert(dev("device_ip"), "10.0.0.1");
        QTest::newRow("other format text") << gcode << 4 << "10.0.0.1" << 0;
        // Only a size stored: the format comes from the template (built-in row 0 here).
        QTest::newRow("completed from the template") << base << 0 << "" << 3;
    }

    void deviceValues()
    {
        QFETCH(Store, stored);
        QFETCH(int, origin);
        QFETCH(QString, ip);
        QFETCH(int, formatIndex);
        sdtest::storeSettings(stored);
        const DeviceEditorValues values = instanceEditorValues("dev");
        QCOMPARE(values.formingX.value_or(-1), 90.0);
        // Y is stored in no row, so 100 is filled in, unlike the legacy reader, which leaves it
        // empty.
        QCOMPARE(values.formingY.value_or(-1), 100.0);
        QCOMPARE(values.platformOrigin, origin);
        QCOMPARE(values.deviceIp, ip);
        QCOMPARE(outputFormatComboIndex(values.outputFormat), formatIndex);
        QCOMPARE(outputFormatComboItems().at(formatIndex).isEmpty(), false);
    }

    void customMachineDefaults()
    {
        const DeviceEditorValues values = customMachineEditorValues();
        QCOMPARE(values.formingX.value_or(-1), 200.0);
        QCOMPARE(values.formingZ.value_or(-1), 200.0);
        QCOMPARE(platformOriginKeyword(values.platformOrigin), QStringLiteral("center"));
        QCOMPARE(values.deviceIp, QStringLiteral("0.0.0.0"));
        QCOMPARE(values.outputFormat, QStringLiteral("SLC"));
    }

    void savesWriteEveryKey()
    {
        DeviceEditorValues values;
        values.formingX = 10.5;
        values.formingY = 20;
        values.formingZ = 30;
        values.platformOrigin = 2;
        // A half-filled address must be stored as it is, neither completed nor refused.
        values.deviceIp = QStringLiteral("10.0..");
        values.outputFormat = QStringLiteral("CLP");
        writeLegacyEditorValues(values);
        writeInstanceEditorValues("dev", values);
        // Opened after both writers ran. They use the same leaf names, so one loop checks them
        // under the two prefixes.
        const QSettings settings;
        for (const QString &prefix : {QStringLiteral("devices/"), QStringLiteral("devices/instance/dev/")}) {
            QCOMPARE(settings.value(prefix + "forming_size_x").toDouble(), 10.5);
            QCOMPARE(settings.value(prefix + "forming_size_z").toDouble(), 30.0);
            QCOMPARE(settings.value(prefix + "platform_origin").toInt(), 2);
            QCOMPARE(settings.value(prefix + "device_ip").toString(), QStringLiteral("10.0.."));
            QCOMPARE(settings.value(prefix + "output_format").toString(), QStringLiteral("CLP"));
        }
    }

    void ipAddress_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("saved");

        // The text is split at its dots: a fifth part is dropped, and missing parts leave their
        // edits empty. On the way back four fields are joined by three dots, so 10.0 becomes
        // 10.0.. in the next row.
        QTest::newRow("five parts") << "10.0.0.1.9" << QStringList{"10", "0", "0", "1"} << "10.0.0.1";
        QTest::newRow("two parts") << "10.0" << QStringList{"10", "0", "", ""} << "10.0..";
        // Four empty fields give an empty text rather than three dots.
        QTest::newRow("empty") << "  " << QStringList{"", "", "", ""} << "";
        // Parts are trimmed, and 2345 ends up as 234 because the edits take at most 3 characters.
        QTest::newRow("blanks and long parts")
            << " 1 . 2345.3. 4 " << QStringList{"1", "234", "3", "4"} << "1.234.3.4";
        QTest::newRow("inner gap") << "10..5." << QStringList{"10", "", "5", ""} << "10..5.";
    }

    void ipAddress()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, fields);
        QFETCH(QString, saved);
        // Deletes the line edits at the end of the test; the array of raw pointers below only
        // lends them to the calls.
        std::array<std::unique_ptr<QLineEdit>, 4> owned;
        IpOctetEdits edits{};
        for (int i = 0; i < 4; ++i) {
            owned[i] = std::make_unique<QLineEdit>();
            owned[i]->setMaxLength(3);
            // The old text shows that an empty part clears its edit instead of leaving digits of
            // the address before.
            owned[i]->setText(QStringLiteral("old"));
            edits[i] = owned[i].get();
        }
        setIpOctetEdits(stored, edits);
        QStringList got;
        for (QLineEdit *edit : edits)
            got << edit->text();
        QCOMPARE(got, fields);
        QCOMPARE(ipFromOctetEdits(edits), saved);
    }

    void originKeywords()
    {
        QCOMPARE(platformOriginKeyword(0), QStringLiteral("bottom_left"));
        QCOMPARE(platformOriginKeyword(1), QStringLiteral("top_left"));
        QCOMPARE(platformOriginKeyword(2), QStringLiteral("bottom_right"));
        QCOMPARE(platformOriginKeyword(3), QStringLiteral("top_right"));
        QCOMPARE(platformOriginKeyword(4), QStringLiteral("center"));
        // A number past 4 has no keyword and gives an empty string.
        QCOMPARE(platformOriginKeyword(5), QString());
    }
};

SD_TEST_MAIN_WIDGETS(TestDeviceEditorValues)
#include "tst_device_editor_values.moc"
