/*
 * Checks how the machine and material catalogs are put together from fixed built-in entries and
 * from user entries kept as JSON text in the settings. A test writes a document under one or both
 * settings keys, loads a catalog and compares ids in order: the built-ins come first, then the
 * stored entries with a usable id. Further tests cover the lookups between template ids, pick
 * numbers, device profiles and built-in processes. The settings are shared by the tests and
 * cleared before each data row, so a document has to be written inside the test that needs it.
 */
#include "scene/catalogs.h"
#include "scene/device_settings.h"

#include "test_support.h"

#include <QSettings>

namespace {

const QString kMachineKey = QStringLiteral("devices/machine_catalog/v1");
const QString kMaterialKey = QStringLiteral("materials/machine_catalog/v1");

// Replaces the whole settings content with the given documents. A null string leaves its key
// absent, while an empty or blank one is stored as text, which lets a test tell a missing document
// from an empty one.
void storeDocuments(const QString &machine, const QString &material)
{
    sdtest::clearSettings();
    QSettings settings;
    if (!machine.isNull())
        settings.setValue(kMachineKey, machine);
    if (!material.isNull())
        settings.setValue(kMaterialKey, material);
    settings.sync();
}

// Keeps list order and duplicates, so comparing two results also checks the sequence. A list will
// do if its entries have an id member, so vendors and templates of both catalogs share it.
template <typename List> QStringList ids(const List &list)
{
    QStringList out;
    for (const auto &entry : list)
        out << entry.id;
    return out;
}

// Written in table order, which the tests compare exactly. Adding a built-in means extending these
// lists and the counts 5, 6 and 7 used further down.
const QStringList kMachineVendorIds{"builtin.vendor.default", "builtin.vendor.custom"};
const QStringList kMachineTemplateIds{"builtin.tpl.0", "builtin.tpl.1", "builtin.tpl.2", "builtin.tpl.3",
                                      "builtin.tpl.custom"};
const QStringList kMaterialVendorIds{"builtin.vendor.material.default", "builtin.vendor.material.custom"};
const QStringList kMaterialTemplateIds{"builtin.mtpl.pa12", "builtin.mtpl.pa12_l", "builtin.mtpl.pa11",
                                       "builtin.mtpl.tpu", "builtin.mtpl.custom_entry"};

// Takes the inner objects, separated by commas where there are several, and puts them in a
// document without a vendors list.
QString templatesDoc(const QString &templateJson)
{
    return QStringLiteral("{\"templates\":[%1]}").arg(templateJson);
}

} // namespace

class TestCatalogs : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs this before each data row as well, so no document reaches the next row.
    void init() { sdtest::clearSettings(); }

    // Whatever the stored documents hold, a catalog starts with every built-in in table order.
    void builtinsOnly_data()
    {
        QTest::addColumn<QString>("document");
        QTest::newRow("no document") << QString();
        QTest::newRow("blank") << "  \n ";
        // The text breaks off inside the array, so it does not parse; the load still succeeds with
        // the built-ins alone.
        QTest::newRow("invalid json") << "{\"templates\": [";
        QTest::newRow("json array") << "[{\"id\":\"user.a\"}]";
        QTest::newRow("json string") << "\"user.a\"";
        QTest::newRow("empty object") << "{}";
        // The keys exist but hold an object and a string instead of arrays, and count as empty
        // lists.
        QTest::newRow("lists of other types") << "{\"vendors\":{\"id\":\"v\"},\"templates\":\"user.a\"}";
        QTest::newRow("elements that are no objects") << "{\"vendors\":[\"v\",1],\"templates\":[[],null,3]}";
    }
    void builtinsOnly()
    {
        QFETCH(QString, document);
        // One text serves both keys because the two documents have the same outer shape.
        storeDocuments(document, document);
        MachineCatalog machines;
        // An entry left from earlier use must vanish: loading replaces the catalog's content
        // instead of adding to it.
        machines.vendors.append(MachineVendor{QStringLiteral("stale"), QStringLiteral("stale")});
        // A bad document is no failure; true is returned as long as there is a catalog to fill.
        QVERIFY(loadMachineCatalog(&machines));
        QCOMPARE(ids(machines.vendors), kMachineVendorIds);
        QCOMPARE(ids(machines.templates), kMachineTemplateIds);
        MaterialCatalog materials;
        materials.templates.append(MaterialTemplate{});
        QVERIFY(loadMaterialCatalog(&materials));
        QCOMPARE(ids(materials.vendors), kMaterialVendorIds);
        QCOMPARE(ids(materials.templates), kMaterialTemplateIds);
    }

    // The null pointer is the one case in these tests where loading reports false.
    void nullCatalogs()
    {
        QVERIFY(!loadMachineCatalog(nullptr));
        QVERIFY(!loadMaterialCatalog(nullptr));
    }

    void builtinMachineTemplates_data()
    {
        // Position in the catalog, not the pick number: the custom template sits at 4 here but has
        // pick number 20 in pickIds_data.
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("vendorId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("image");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("z");
        QTest::addColumn<QString>("format");
        const QString def = QStringLiteral("builtin.vendor.default");
        QTest::newRow("0") << 0 << def << "M-240"
                           << ":/device/M-240.png" << 120.0 << 120.0 << 120.0 << "CLP";
        QTest::newRow("1") << 1 << def << "T-300-LX"
                           << ":/device/T-300-LX.png" << 120.0 << 120.0 << 120.0 << "CLP";
        QTest::newRow("2") << 2 << def << "ARCLINE-MINI"
                           << ":/device/ARCLINE-MINI.png" << 120.0 << 120.0 << 120.0 << "CLP";
        QTest::newRow("3") << 3 << def << "ARCLINE-KIT"
                           << ":/device/ARCLINE-KIT.png" << 150.0 << 150.0 << 200.0 << "CLP";
        QTest::newRow("custom") << 4 << "builtin.vendor.custom"
                                << "自定义设备"
                                << ":/device/custom-machine.png" << 200.0 << 200.0 << 200.0 << "SLC";
    }
    void builtinMachineTemplates()
    {
        QFETCH(int, index);
        MachineCatalog catalog;
        QVERIFY(loadMachineCatalog(&catalog));
        const MachineTemplate &tpl = catalog.templates.at(index);
        // QTEST compares with the named column of the current row, so these columns need no
        // QFETCH.
        QTEST(tpl.vendorId, "vendorId");
        QTEST(tpl.name, "name");
        QTEST(tpl.image, "image");
        QTEST(tpl.formingX, "x");
        QTEST(tpl.formingY, "y");
        QTEST(tpl.formingZ, "z");
        // Shared by the five built-ins and therefore not a column. A user template without this
        // key reads 0 instead.
        QCOMPARE(tpl.platformOrigin, 4);
        QCOMPARE(tpl.deviceIp, QStringLiteral("0.0.0.0"));
        QTEST(tpl.outputFormat, "format");
        QCOMPARE(catalog.vendors.at(0).name, QStringLiteral("VANTO"));
        QCOMPARE(catalog.vendors.at(1).name, QStringLiteral("自定义"));
    }

    void builtinMaterialTemplates_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("vendorId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("image");
        QTest::addColumn<double>("printTemp");
        const QString def = QStringLiteral("builtin.vendor.material.default");
        QTest::newRow("pa12") << 0 << def << "PA12"
                              << ":/material/PA12.png" << 155.0;
        QTest::newRow("pa12_l") << 1 << def << "PA12-L"
                                << ":/material/PA12-L.png" << 110.0;
        QTest::newRow("pa11") << 2 << def << "PA11"
                              << ":/material/PA11.png" << 160.0;
        QTest::newRow("tpu") << 3 << def << "TPU"
                             << ":/material/TPU.png" << 125.0;
        // The custom entry has the 155 of PA12, not the 195 that a user material gets when it
        // gives no temperature.
        QTest::newRow("custom") << 4 << "builtin.vendor.material.custom"
                                << "自定义工艺"
                                << ":/material/custom-material.png" << 155.0;
    }
    void builtinMaterialTemplates()
    {
        QFETCH(int, index);
        MaterialCatalog catalog;
        QVERIFY(loadMaterialCatalog(&catalog));
        const MaterialTemplate &tpl = catalog.templates.at(index);
        QTEST(tpl.vendorId, "vendorId");
        QTEST(tpl.name, "name");
        QTEST(tpl.image, "image");
        QTEST(tpl.printTempC, "printTemp");
        QCOMPARE(catalog.vendors.at(0).name, QStringLiteral("VANTO"));
        QCOMPARE(catalog.vendors.at(1).name, QStringLiteral("自定义"));
    }

    void userMachineTemplate_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("vendorId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("image");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("z");
        QTest::addColumn<int>("origin");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("format");
        // The address a user template gets when its own is missing, empty or not a string.
        const QString ip = QStringLiteral("192.168.1.100");
        // In the rows with kept false the remaining columns are mere filler; the test returns
        // before reading them.
        QTest::newRow("empty id dropped") << "{\"id\":\"\",\"name\":\"n\"}" << false << ""
                                          << ""
                                          << "" << 0.0 << 0.0 << 0.0 << 0 << ""
                                          << "";
        QTest::newRow("missing id dropped") << "{\"name\":\"n\"}" << false << ""
                                            << ""
                                            << "" << 0.0 << 0.0 << 0.0 << 0 << ""
                                            << "";
        // No built-in has this id: the prefix alone rules it out, which keeps stored entries from
        // passing for built-in ones.
        QTest::newRow("built-in prefix dropped") << "{\"id\":\"builtin.tpl.9\"}" << false << ""
                                                 << ""
                                                 << "" << 0.0 << 0.0 << 0.0 << 0 << ""
                                                 << "";
        // Shows the defaults for missing keys: 192 x 120 x 200, origin 0, format SLC and empty
        // vendor, name and image.
        QTest::newRow("id only: defaults") << "{\"id\":\"user.a\"}" << true << ""
                                           << ""
                                           << "" << 192.0 << 120.0 << 200.0 << 0 << ip << "SLC";
        QTest::newRow("prefix compared case-sensitively")
            << "{\"id\":\"Builtin.tpl.0\"}" << true << ""
            << ""
            << "" << 192.0 << 120.0 << 200.0 << 0 << ip << "SLC";
        QTest::newRow("every key")
            << "{\"id\":\"user.b\",\"vendorId\":\"user.v\",\"name\":\"Big\",\"image\":\"/tmp/b.png\","
               "\"forming_x\":300.5,\"forming_y\":250,\"forming_z\":400,\"platform_origin\":3,"
               "\"device_ip\":\"10.0.0.2\",\"output_format\":\"CLSP\"}"
            << true << "user.v"
            << "Big"
            << "/tmp/b.png" << 300.5 << 250.0 << 400.0 << 3 << "10.0.0.2"
            << "CLSP";
        // Only the blanks go; the lower case stays, so the catalog does not normalise the format's
        // spelling.
        QTest::newRow("format with blanks trimmed")
            << "{\"id\":\"user.c\",\"output_format\":\"  clp \"}" << true << ""
            << ""
            << "" << 192.0 << 120.0 << 200.0 << 0 << ip << "clp";
        // Trimming leaves nothing, and an empty format falls back to SLC.
        QTest::newRow("format of blanks only")
            << "{\"id\":\"user.c\",\"output_format\":\"   \"}" << true << ""
            << ""
            << "" << 192.0 << 120.0 << 200.0 << 0 << ip << "SLC";
        // JSON values are not converted: the string "300" is not read as 300 but gives the default
        // 192, just as null and true give 120 and 200.
        QTest::newRow("wrong types take the defaults")
            << "{\"id\":\"user.d\",\"name\":5,\"forming_x\":\"300\",\"forming_y\":null,\"forming_z\":true,"
               "\"platform_origin\":\"2\",\"device_ip\":7,\"output_format\":1}"
            << true << ""
            << ""
            << "" << 192.0 << 120.0 << 200.0 << 0 << ip << "SLC";
        QTest::newRow("empty address takes the default")
            << "{\"id\":\"user.e\",\"device_ip\":\"\"}" << true << ""
            << ""
            << "" << 192.0 << 120.0 << 200.0 << 0 << ip << "SLC";
        // 2.5 is neither rounded nor cut to 2; a number that is not whole counts as no origin.
        QTest::newRow("fractional origin reads 0")
            << "{\"id\":\"user.f\",\"platform_origin\":2.5}" << true << ""
            << ""
            << "" << 192.0 << 120.0 << 200.0 << 0 << ip << "SLC";
        // 1e300 does not fit an int, and converting it directly would be undefined in C++, so the
        // default is expected.
        QTest::newRow("huge origin reads 0") << "{\"id\":\"user.g\",\"platform_origin\":1e300}" << true << ""
                                             << ""
                                             << "" << 192.0 << 120.0 << 200.0 << 0 << ip << "SLC";
        // The catalog does not range-test: that is for the readers of the device settings.
        QTest::newRow("origin kept out of range") << "{\"id\":\"user.h\",\"platform_origin\":7}" << true << ""
                                                  << ""
                                                  << "" << 192.0 << 120.0 << 200.0 << 7 << ip << "SLC";
    }
    void userMachineTemplate()
    {
        QFETCH(QString, json);
        QFETCH(bool, kept);
        storeDocuments(templatesDoc(json), QString());
        MachineCatalog catalog;
        QVERIFY(loadMachineCatalog(&catalog));
        QCOMPARE(catalog.templates.size(), kept ? 6 : 5);
        // The built-ins must stay in front whatever is stored; a user entry that was kept is then
        // the last one.
        QCOMPARE(ids(catalog.templates).mid(0, 5), kMachineTemplateIds);
        if (!kept)
            return;
        const MachineTemplate &tpl = catalog.templates.last();
        QTEST(tpl.vendorId, "vendorId");
        QTEST(tpl.name, "name");
        QTEST(tpl.image, "image");
        QTEST(tpl.formingX, "x");
        QTEST(tpl.formingY, "y");
        QTEST(tpl.formingZ, "z");
        QTEST(tpl.platformOrigin, "origin");
        QTEST(tpl.deviceIp, "ip");
        QTEST(tpl.outputFormat, "format");
    }

    void userMaterialTemplate_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("printTemp");
        QTest::newRow("empty id dropped") << "{\"id\":\"\"}" << false << "" << 0.0;
        QTest::newRow("built-in prefix dropped") << "{\"id\":\"builtin.mtpl.x\"}" << false << "" << 0.0;
        // Each catalog refuses its own prefix: builtin.tpl. belongs to the machines, so the
        // materials keep this id, while the row above with builtin.mtpl. is dropped.
        QTest::newRow("device prefix is not a material prefix")
            << "{\"id\":\"builtin.tpl.x\"}" << true << "" << 195.0;
        QTest::newRow("id only") << "{\"id\":\"user.m\"}" << true << "" << 195.0;
        QTest::newRow("print temp") << "{\"id\":\"user.m\",\"name\":\"PP\",\"print_temp\":172.5}" << true
                                    << "PP" << 172.5;
        // Text is not turned into a number, so 195 is used instead of 172.
        QTest::newRow("print temp as text")
            << "{\"id\":\"user.m\",\"print_temp\":\"172\"}" << true << "" << 195.0;
    }
    void userMaterialTemplate()
    {
        QFETCH(QString, json);
        QFETCH(bool, kept);
        storeDocuments(QString(), templatesDoc(json));
        MaterialCatalog catalog;
        QVERIFY(loadMaterialCatalog(&catalog));
        QCOMPARE(catalog.templates.size(), kept ? 6 : 5);
        QCOMPARE(ids(catalog.templates).mid(0, 5), kMaterialTemplateIds);
        if (!kept)
            return;
        QTEST(catalog.templates.last().name, "name");
        QTEST(catalog.templates.last().printTempC, "printTemp");
    }

    void userVendors_data()
    {
        QTest::addColumn<QString>("vendors");
        // The same document is loaded into both catalogs; the two columns list the ids each one
        // adds after its built-ins.
        QTest::addColumn<QStringList>("machineExtra");
        QTest::addColumn<QStringList>("materialExtra");
        QTest::newRow("own vendor kept")
            << "{\"id\":\"user.v\",\"name\":\"V\"}" << QStringList{"user.v"} << QStringList{"user.v"};
        QTest::newRow("empty id dropped") << "{\"id\":\"\",\"name\":\"V\"}" << QStringList{} << QStringList{};
        // The machine prefix is the shorter builtin.vendor., the material one
        // builtin.vendor.material., so this id is refused by the machines and accepted by the
        // materials.
        QTest::newRow("device vendor prefix")
            << "{\"id\":\"builtin.vendor.x\"}" << QStringList{} << QStringList{"builtin.vendor.x"};
        // This id begins with both prefixes, so neither catalog takes it.
        QTest::newRow("material vendor prefix")
            << "{\"id\":\"builtin.vendor.material.x\"}" << QStringList{} << QStringList{};
        // Entries are neither sorted nor merged, and the bare string at the end is skipped since
        // it is no object.
        QTest::newRow("order and duplicates kept")
            << "{\"id\":\"b\"},{\"id\":\"a\"},{\"id\":\"b\"},\"c\"" << QStringList{"b", "a", "b"}
            << QStringList{"b", "a", "b"};
    }
    void userVendors()
    {
        QFETCH(QString, vendors);
        QFETCH(QStringList, machineExtra);
        QFETCH(QStringList, materialExtra);
        const QString doc = QStringLiteral("{\"vendors\":[%1]}").arg(vendors);
        storeDocuments(doc, doc);
        MachineCatalog machines;
        loadMachineCatalog(&machines);
        QCOMPARE(ids(machines.vendors), kMachineVendorIds + machineExtra);
        MaterialCatalog materials;
        loadMaterialCatalog(&materials);
        QCOMPARE(ids(materials.vendors), kMaterialVendorIds + materialExtra);
    }

    void findTemplate_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name"); // null: no template found
        QTest::newRow("built-in") << "builtin.tpl.1"
                                  << "T-300-LX";
        // The id is trimmed before the search, here a blank and a tab in front and a blank behind.
        QTest::newRow("blanks around") << " \tbuiltin.tpl.1 "
                                       << "T-300-LX";
        QTest::newRow("first duplicate wins") << "user.dup"
                                              << "first";
        QTest::newRow("case matters") << "USER.DUP" << QString();
        QTest::newRow("empty") << "" << QString();
        QTest::newRow("blank") << "   " << QString();
        QTest::newRow("unknown") << "user.none" << QString();
    }
    void findTemplate()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        // Both catalogs get two templates with one id; loading keeps both, for 5 + 2 = 7 entries,
        // and the search returns the first.
        storeDocuments(templatesDoc("{\"id\":\"user.dup\",\"name\":\"first\"},{\"id\":\"user.dup\",\"name\":"
                                    "\"second\"}"),
                       templatesDoc("{\"id\":\"user.dup\",\"name\":\"first\"},{\"id\":\"user.dup\",\"name\":"
                                    "\"second\"}"));
        MachineCatalog machines;
        loadMachineCatalog(&machines);
        QCOMPARE(machines.templates.size(), 7);
        const MachineTemplate *machine = machines.findTemplate(id);
        // QString treats null and empty as equal, so a miss is told apart from a hit only because
        // the names expected for hits are not empty.
        QCOMPARE(machine ? machine->name : QString(), name);
        MaterialCatalog materials;
        loadMaterialCatalog(&materials);
        const MaterialTemplate *material = materials.findTemplate(id);
        // The machine id builtin.tpl.1 does not exist among the materials, so the two rows that
        // expect its name must find nothing here.
        const QString materialName = name == QLatin1String("T-300-LX") ? QString() : name;
        QCOMPARE(material ? material->name : QString(), materialName);
    }

    void pickIds_data()
    {
        // Each row checks two directions that need not belong together: pickId to templateId, and
        // lookupId to pickOfLookup. The row "capital B", for instance, pairs 4 with a variant of
        // builtin.tpl.2.
        QTest::addColumn<int>("pickId");
        QTest::addColumn<QString>("templateId");
        QTest::addColumn<QString>("lookupId");
        QTest::addColumn<int>("pickOfLookup");
        QTest::newRow("0") << 0 << "builtin.tpl.0"
                           << "builtin.tpl.0" << 0;
        QTest::newRow("3") << 3 << "builtin.tpl.3"
                           << "builtin.tpl.3" << 3;
        // The numbers are not contiguous: 0 to 3 are the plain built-ins and 20 is the custom
        // template; 4, 19, 21 and 100 give an empty id.
        QTest::newRow("20") << 20 << "builtin.tpl.custom"
                            << "builtin.tpl.custom" << 20;
        QTest::newRow("blanks around") << 2 << "builtin.tpl.2"
                                       << "  builtin.tpl.2 " << 2;
        QTest::newRow("capital B") << 4 << ""
                                   << "Builtin.tpl.2" << -1;
        QTest::newRow("negative") << -1 << ""
                                  << "builtin.tpl.-1" << -1;
        // Having the form of a built-in id is not enough: builtin.tpl.19 names no template and
        // gives -1, the value for not found.
        QTest::newRow("between") << 19 << ""
                                 << "builtin.tpl.19" << -1;
        QTest::newRow("user template") << 21 << ""
                                       << "user.a" << -1;
        QTest::newRow("empty") << 100 << ""
                               << "" << -1;
    }
    void pickIds()
    {
        QFETCH(int, pickId);
        QFETCH(QString, lookupId);
        QTEST(machineTemplateIdForPickId(pickId), "templateId");
        QTEST(pickIdForMachineTemplateId(lookupId), "pickOfLookup");
    }

    void lookupMachineTemplate_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("found");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("z");
        QTest::addColumn<int>("origin");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("format");
        // Untouched profile when the lookup fails.
        QTest::newRow("builtin.tpl.3") << "builtin.tpl.3" << true << 150.0 << 150.0 << 200.0 << 4 << "0.0.0.0"
                                       << "CLP";
        QTest::newRow("custom with blanks") << " builtin.tpl.custom\n"
                                            << true << 200.0 << 200.0 << 200.0 << 4 << "0.0.0.0"
                                            << "SLC";
        QTest::newRow("user template") << "user.a" << true << 50.0 << 60.0 << 70.0 << 1 << "10.0.0.5"
                                       << "gcode";
        QTest::newRow("empty") << "" << false << 100.0 << 100.0 << 100.0 << 0 << ""
                               << "SLC";
        QTest::newRow("unknown") << "user.gone" << false << 100.0 << 100.0 << 100.0 << 0 << ""
                                 << "SLC";
    }
    void lookupMachineTemplate()
    {
        QFETCH(QString, id);
        QFETCH(bool, found);
        QSettings settings;
        settings.setValue(kMachineKey,
                          templatesDoc("{\"id\":\"user.a\",\"forming_x\":50,\"forming_y\":60,"
                                       "\"forming_z\":70,\"platform_origin\":1,"
                                       "\"device_ip\":\"10.0.0.5\",\"output_format\":\" gcode \"}"));
        // A lookup never applies the per-template overrides.
        settings.setValue(QStringLiteral("devices/profile_override/3/forming_x"), 999);
        // 3 and 20 are the pick numbers of builtin.tpl.3 and builtin.tpl.custom, both among the
        // rows above. If an override took effect, 999 would replace 150 and CLP would replace SLC.
        settings.setValue(QStringLiteral("devices/profile_override/20/output_format"), "CLP");
        settings.sync();
        // Starts with its defaults, 100 x 100 x 100, origin 0, no address and SLC, which the
        // failing rows expect to find again.
        DeviceProfile profile;
        // The leading :: is required: inside the class the bare name means the test slot, which
        // hides the free function.
        QCOMPARE(::lookupMachineTemplate(id, &profile), found);
        QTEST(profile.formingX, "x");
        QTEST(profile.formingY, "y");
        QTEST(profile.formingZ, "z");
        QTEST(profile.platformOrigin, "origin");
        QTEST(profile.deviceIp, "ip");
        QTEST(profile.outputFormat, "format");
        // A null profile gives false even for an id that exists.
        QVERIFY(!::lookupMachineTemplate(id, nullptr));
    }

    void materialLookups_data()
    {
        QTest::addColumn<QString>("templateId");
        QTest::addColumn<QString>("processId"); // null: no built-in process
        // -1 in the two temperature columns stands for no value found.
        QTest::addColumn<double>("print");
        QTest::addColumn<double>("preheat");
        QTest::newRow("pa12") << "builtin.mtpl.pa12"
                              << "builtin.pa12" << 155.0 << 160.0;
        QTest::newRow("pa12_l") << "builtin.mtpl.pa12_l"
                                << "builtin.pa12_l" << 110.0 << 115.0;
        QTest::newRow("pa11 with blanks") << "  builtin.mtpl.pa11 "
                                          << "builtin.pa11" << 160.0 << 170.0;
        // TPU preheats below its print temperature, 120 against 125; the other three processes
        // preheat above theirs.
        QTest::newRow("tpu") << "builtin.mtpl.tpu"
                             << "builtin.tpu" << 125.0 << 120.0;
        // A template without a process: the print temperature is there, but with no process there
        // is no preheat value.
        QTest::newRow("custom entry") << "builtin.mtpl.custom_entry" << QString() << 155.0 << -1.0;
        QTest::newRow("case matters") << "builtin.mtpl.PA12" << QString() << -1.0 << -1.0;
        QTest::newRow("process id is not a template id") << "builtin.pa12" << QString() << -1.0 << -1.0;
        QTest::newRow("user template") << "user.m" << QString() << -1.0 << -1.0;
        QTest::newRow("empty") << "" << QString() << -1.0 << -1.0;
    }
    void materialLookups()
    {
        QFETCH(QString, templateId);
        QFETCH(QString, processId);
        const BuiltinProcess *process = builtinProcessForTemplate(templateId);
        QCOMPARE(process ? QString::fromUtf8(process->processId) : QString(), processId);
        QTEST(builtinPrintTempForTemplate(templateId), "print");
        QTEST(builtinPreheatTempForTemplate(templateId), "preheat");
        // Where a process exists, its own fields must agree with the two lookups, and its id must
        // lead back to the template. The template id is compared trimmed because one row passes it
        // with blanks.
        if (process) {
            QTEST(process->printTempC, "print");
            QTEST(process->preheatTempC, "preheat");
            // The blanks put around the process id show that the way back trims too.
            QCOMPARE(::materialTemplateIdForProcess(QStringLiteral(" %1 ").arg(processId)),
                     templateId.trimmed());
        }
    }

    void materialTemplateIdForProcess_data()
    {
        QTest::addColumn<QString>("processId");
        QTest::addColumn<QString>("templateId");
        QTest::newRow("pa12") << "builtin.pa12"
                              << "builtin.mtpl.pa12";
        QTest::newRow("tpu with blanks") << "\tbuiltin.tpu "
                                         << "builtin.mtpl.tpu";
        // A template id given in place of a process id is not recognised and yields an empty
        // string.
        QTest::newRow("template id") << "builtin.mtpl.pa12"
                                     << "";
        QTest::newRow("user") << "user.x"
                              << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void materialTemplateIdForProcess()
    {
        QFETCH(QString, processId);
        QTEST(::materialTemplateIdForProcess(processId), "templateId");
    }

    void builtinProcessRows_data()
    {
        QTest::addColumn<QString>("templateId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("chamber");
        QTest::addColumn<int>("overhangPreheat");
        QTest::addColumn<int>("front");
        QTest::addColumn<int>("back");
        QTest::addColumn<int>("wait");
        QTest::newRow("pa12") << "builtin.mtpl.pa12"
                              << "PA12" << 0.0 << 30 << 50 << 10 << 10;
        // The one row whose wait differs from its back layers, 30 against 10, so it catches a
        // mix-up of these two fields.
        QTest::newRow("pa12_l") << "builtin.mtpl.pa12_l"
                                << "PA12-L" << 0.0 << 30 << 50 << 10 << 30;
        QTest::newRow("pa11") << "builtin.mtpl.pa11"
                              << "PA11" << 0.0 << 30 << 50 << 10 << 10;
        QTest::newRow("tpu") << "builtin.mtpl.tpu"
                             << "TPU" << 0.0 << 10 << 20 << 10 << 10;
    }
    void builtinProcessRows()
    {
        QFETCH(QString, templateId);
        const BuiltinProcess *process = builtinProcessForTemplate(templateId);
        QVERIFY(process);
        QTEST(QString::fromUtf8(process->name), "name");
        QTEST(process->chamberTempC, "chamber");
        QTEST(process->overhangPreheatLayers, "overhangPreheat");
        QTEST(process->overhangFrontLayers, "front");
        QTEST(process->overhangBackLayers, "back");
        QTEST(process->overhangWaitS, "wait");
    }

    // The device page may change a document at any time; the next load must see it.
    void catalogsAreRebuiltAtEveryLoad()
    {
        MachineCatalog machines;
        loadMachineCatalog(&machines);
        QCOMPARE(machines.templates.size(), 5);
        storeDocuments(templatesDoc("{\"id\":\"user.new\"}"), templatesDoc("{\"id\":\"user.new\"}"));
        // Loads into the same object again. Adding to the old content would give 5 + 6 entries,
        // not 6.
        loadMachineCatalog(&machines);
        QCOMPARE(ids(machines.templates), kMachineTemplateIds + QStringList{"user.new"});
        DeviceProfile profile;
        // The lookup is given no catalog; it finds the new template from the stored document by
        // itself.
        QVERIFY(::lookupMachineTemplate(QStringLiteral("user.new"), &profile));
        MaterialCatalog materials;
        loadMaterialCatalog(&materials);
        QCOMPARE(ids(materials.templates), kMaterialTemplateIds + QStringList{"user.new"});
        // Removing the document must show as well: the lookup fails and a reload is back to the
        // five built-ins, so nothing is kept between calls.
        sdtest::clearSettings();
        QVERIFY(!::lookupMachineTemplate(QStringLiteral("user.new"), &profile));
        loadMaterialCatalog(&materials);
        QCOMPARE(materials.templates.size(), 5);
    }
};

SD_TEST_MAIN(TestCatalogs)
#include "tst_catalogs.moc"
