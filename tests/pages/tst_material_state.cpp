/*
 * Checks how the saved materials document is read, completed and written back, with the settings
 * store in between. A test puts JSON text there with storeText(), readStored() seeds a fresh value
 * store and reads the document over it, and the outcome is compared as a row of seven numbers.
 * Their order is print, preheat and chamber temperature, then the overhang preheat, front and back
 * layers, then the overhang wait. The stored text is shared state, so init() clears it between
 * runs.
 */
#include "material_test_support.h"
#include "pages/material_state.h"
#include "scene/catalogs.h"
#include "test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

namespace {

using namespace materialtest;

struct ReadState
{
    QString processId;
    QVector<CustomMaterial> customs;
    MaterialValueStore store;
};

// The seed goes in first so that what the document holds for a built-in id wins over the default:
// with "t" 130 stored, builtin.tpu reads 130 instead of 125.
ReadState readStored()
{
    ReadState state;
    seedBuiltinMaterialValues(&state.store);
    readMaterialState(&state.processId, &state.customs, &state.store);
    return state;
}

// One custom material "user.a" made from the given template, with the given "values" entry
// (none when the entry text is empty).
QString customDocument(const QString &templateId, const QString &entry)
{
    // The entry is pasted in as raw JSON, without quotes, which lets a row pass an object, an
    // array such as [1] or members of the wrong type.
    QString values = entry.isEmpty() ? QStringLiteral("{}") : QStringLiteral("{\"user.a\":%1}").arg(entry);
    return QStringLiteral("{\"process_material_id\":\"user.a\",\"values\":%1,"
                          "\"custom_materials\":[{\"id\":\"user.a\",\"name\":\"A\",\"template_id\":\"%2\"}]}")
        .arg(values, templateId);
}

} // namespace

class TestMaterialState : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each data row too, not just before each test function, so a
    // document stored by one row cannot be read by the next.
    void init() { sdtest::clearSettings(); }

    // With nothing stored, a read leaves the id and the custom list empty and the store at its
    // four seeded rows. It must not write those defaults into the settings either, hence the last
    // check.
    void builtinSeedAndDefaults()
    {
        const MaterialProcessValues plain;
        QCOMPARE(seven(plain), Seven({0, 0, 0, 10, 10, 10, 5}));

        const ReadState state = readStored();
        QVERIFY(state.processId.isEmpty());
        QVERIFY(state.customs.isEmpty());
        QCOMPARE(state.store.size(), 4);
        QCOMPARE(seven(state.store.value(QStringLiteral("builtin.pa12"))),
                 Seven({155, 160, 0, 30, 50, 10, 10}));
        QCOMPARE(seven(state.store.value(QStringLiteral("builtin.pa12_l"))),
                 Seven({110, 115, 0, 30, 50, 10, 30}));
        QCOMPARE(seven(state.store.value(QStringLiteral("builtin.pa11"))),
                 Seven({160, 170, 0, 30, 50, 10, 10}));
        QCOMPARE(seven(state.store.value(QStringLiteral("builtin.tpu"))),
                 Seven({125, 120, 0, 10, 20, 10, 10}));
        QVERIFY(storedText().isEmpty());
    }

    // The rows fix how gaps are filled. An entry counts only if it has "t". A member it leaves out
    // then comes from the row of its built-in template or, without one, from the plain defaults,
    // with preheat at "t" minus 15 but not below 0: 200 gives 185, and 10 gives 0.
    void readValues_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("id");
        QTest::addColumn<Seven>("expected");

        const QString tpu = QStringLiteral("builtin.mtpl.tpu");
        const QString user = QStringLiteral("user.tpl.mine");
        // Without an entry the template is not consulted: this TPU-based material gets the numbers
        // of builtin.pa12, not those of builtin.tpu.
        QTest::newRow("custom without entry")
            << customDocument(tpu, QString()) << "user.a" << Seven({155, 160, 0, 30, 50, 10, 10});
        QTest::newRow("t only, TPU template")
            << customDocument(tpu, "{\"t\":200}") << "user.a" << Seven({200, 120, 0, 10, 20, 10, 10});
        QTest::newRow("t only, user template")
            << customDocument(user, "{\"t\":10}") << "user.a" << Seven({10, 0, 0, 10, 10, 10, 5});
        QTest::newRow("t only, no template")
            << customDocument(QString(), "{\"t\":200}") << "user.a" << Seven({200, 185, 0, 10, 10, 10, 5});
        QTest::newRow("ph without t is ignored")
            << customDocument(tpu, "{\"ph\":100}") << "user.a" << Seven({155, 160, 0, 30, 50, 10, 10});
        QTest::newRow("empty entry is ignored")
            << customDocument(user, "{}") << "user.a" << Seven({155, 160, 0, 30, 50, 10, 10});
        QTest::newRow("entry not an object")
            << customDocument(user, "[1]") << "user.a" << Seven({155, 160, 0, 30, 50, 10, 10});
        // 10.5 is neither rounded nor cut to 10 but read as 0. Members that are absent still get
        // their defaults, so preheat is 150 - 15 = 135.
        QTest::newRow("fractional overhang reads 0")
            << customDocument(user, "{\"t\":150,\"oh_pre\":10.5,\"oh_wait\":7}") << "user.a"
            << Seven({150, 135, 0, 0, 10, 10, 7});
        // 1e12 does not fit an int and gives 0, while -3 is kept: reading does not limit the
        // range.
        QTest::newRow("overhang beyond int reads 0")
            << customDocument(user, "{\"t\":150,\"oh_front\":1e12,\"oh_back\":-3}") << "user.a"
            << Seven({150, 135, 0, 10, 0, -3, 5});
        // An unreadable "t" is still present, so the entry is used. The four bad members give 0
        // and the other three come from the TPU row; a null is not treated as absent, or preheat
        // would be 120.
        QTest::newRow("wrong types read 0")
            << customDocument(tpu, "{\"t\":\"hot\",\"ph\":null,\"ch\":true,\"oh_pre\":\"9\"}") << "user.a"
            << Seven({0, 0, 0, 0, 20, 10, 10});
        QTest::newRow("all members kept as stored")
            << customDocument(tpu, "{\"t\":500,\"ph\":155.26,\"ch\":12.5,\"oh_pre\":1,\"oh_front\":2,"
                                   "\"oh_back\":3,\"oh_wait\":4}")
            << "user.a" << Seven({500, 155.26, 12.5, 1, 2, 3, 4});
        QTest::newRow("built-in id takes its own row")
            << "{\"values\":{\"builtin.tpu\":{\"t\":130}}}"
            << "builtin.tpu" << Seven({130, 120, 0, 10, 20, 10, 10});
        // An id that is neither built-in nor in the custom list keeps its entry, filled from the
        // plain defaults: 99 - 15 = 84.
        QTest::newRow("foreign id kept") << "{\"values\":{\"other.x\":{\"t\":99}}}"
                                         << "other.x" << Seven({99, 84, 0, 10, 10, 10, 5});
        // The first of two materials with one id supplies the template, and the spaces around the
        // template id do not stop the match. Taking the second would give the PA12 fill, 160 for
        // preheat and 30, 50 for the layers.
        QTest::newRow("template of the first duplicate")
            << "{\"values\":{\"user.d\":{\"t\":200}},\"custom_materials\":["
               "{\"id\":\"user.d\",\"name\":\"one\",\"template_id\":\" builtin.mtpl.tpu \"},"
               "{\"id\":\"user.d\",\"name\":\"two\",\"template_id\":\"builtin.mtpl.pa12\"}]}"
            << "user.d" << Seven({200, 120, 0, 10, 20, 10, 10});
    }

    void readValues()
    {
        QFETCH(QString, document);
        QFETCH(QString, id);
        QFETCH(Seven, expected);
        storeText(document);
        const ReadState state = readStored();
        // Checked first so that a missing id fails as such and not as a mismatch of numbers.
        QVERIFY(state.store.contains(id));
        QCOMPARE(seven(state.store.value(id)), expected);
    }

    void unreadableDocuments_data()
    {
        QTest::addColumn<QString>("document");
        QTest::newRow("blank") << "   ";
        QTest::newRow("not JSON") << "{\"process_material_id\":";
        QTest::newRow("array") << "[{\"id\":\"user.a\"}]";
        QTest::newRow("string") << "\"user.a\"";
    }

    // Text that is not a JSON object leaves the process id as it was but still clears the custom
    // list. The outputs are filled with marker data before the call, because empty ones could not
    // show that difference. The bad text itself stays in the settings.
    void unreadableDocuments()
    {
        QFETCH(QString, document);
        storeText(document);
        ReadState state;
        seedBuiltinMaterialValues(&state.store);
        state.processId = QStringLiteral("kept");
        state.customs.append({QStringLiteral("user.old"), QStringLiteral("old"), QString(), QString()});
        readMaterialState(&state.processId, &state.customs, &state.store);
        QCOMPARE(state.processId, QStringLiteral("kept"));
        QVERIFY(state.customs.isEmpty());
        QCOMPARE(state.store.size(), 4);
        QCOMPARE(storedText(), document);
    }

    // Three of the eight list entries survive. The others fail on a prefix in the wrong case, a
    // built-in id, a name that is blank once trimmed, a missing id, and a value that is not an
    // object. Accepted strings are trimmed, and a numeric "template_id" reads as empty.
    void readCustomList()
    {
        storeText(QStringLiteral(
            "{\"process_material_id\":\"  user.b \",\"custom_materials\":["
            "{\"id\":\" user.a \",\"name\":\" A \",\"template_id\":\" t1 \",\"image\":\" :/x.png \"},"
            "{\"id\":\"User.c\",\"name\":\"wrong prefix\"},"
            "{\"id\":\"builtin.pa12\",\"name\":\"not custom\"},"
            "{\"id\":\"user.e\",\"name\":\"   \"},"
            "{\"name\":\"no id\"},"
            "7,"
            "{\"id\":\"user.b\",\"name\":\"B\"},"
            "{\"id\":\"user.a\",\"name\":\"A again\",\"template_id\":5}]}"));
        const ReadState state = readStored();
        QCOMPARE(state.processId, QStringLiteral("user.b"));
        QCOMPARE(state.customs.size(), 3);
        QCOMPARE(state.customs[0].id, QStringLiteral("user.a"));
        QCOMPARE(state.customs[0].name, QStringLiteral("A"));
        QCOMPARE(state.customs[0].templateId, QStringLiteral("t1"));
        QCOMPARE(state.customs[0].image, QStringLiteral(":/x.png"));
        QCOMPARE(state.customs[1].id, QStringLiteral("user.b"));
        QVERIFY(state.customs[1].templateId.isEmpty());
        QVERIFY(state.customs[1].image.isEmpty());
        QCOMPARE(state.customs[2].name, QStringLiteral("A again"));
        QVERIFY(state.customs[2].templateId.isEmpty());
        QVERIFY(!state.store.contains(QStringLiteral("User.c")));
        // Four seeded rows plus user.a and user.b: the duplicate stays in the list but shares its
        // key in the store, so three materials add two rows.
        QCOMPARE(state.store.size(), 6);

        storeText(QStringLiteral("{\"process_material_id\":3}"));
        QVERIFY(readStored().processId.isEmpty());
    }

    // What is written is read back unchanged, foreign ids included, in the compact form.
    void writeAndReadBack()
    {
        // The foreign entry is read in first so that the round trip covers an id the custom list
        // does not know. The store then has five rows, and user.n makes six.
        storeText(QStringLiteral("{\"values\":{\"other.x\":{\"t\":99,\"oh_wait\":8}}}"));
        ReadState state = readStored();
        state.processId = QStringLiteral("user.n");
        state.customs.append({QStringLiteral("user.n"), QStringLiteral("PA12-新 料"),
                              QStringLiteral("builtin.mtpl.pa12"), QString()});
        state.customs.append(
            {QStringLiteral("user.m"), QStringLiteral("M"), QString(), QStringLiteral(":/m.png")});
        MaterialProcessValues edited;
        edited.printTempC = 155.3;
        edited.preheatTempC = 160.5;
        edited.chamberTempC = 40;
        edited.overhangPreheatLayers = 999;
        edited.overhangFrontLayers = 0;
        edited.overhangBackLayers = 3;
        edited.overhangWaitS = 12;
        state.store.insert(QStringLiteral("user.n"), edited);
        writeMaterialState(state.processId, state.customs, state.store);

        const QString text = storedText();
        // Qt's indented JSON has line breaks and a space after each colon, so these two checks
        // tell the compact form apart.
        QVERIFY(!text.contains(QLatin1Char('\n')));
        QVERIFY(!text.contains(QLatin1String("\": ")));
        QVERIFY(text.contains(QStringLiteral("PA12-新 料")));
        const QJsonObject root = QJsonDocument::fromJson(text.toUtf8()).object();
        QCOMPARE(root.value(QLatin1String("process_material_id")).toString(), QStringLiteral("user.n"));
        const QJsonObject values = root.value(QLatin1String("values")).toObject();
        QCOMPARE(values.size(), 6);
        QVERIFY(values.contains(QLatin1String("other.x")));
        const QJsonObject entry = values.value(QLatin1String("user.n")).toObject();
        QCOMPARE(entry.size(), 7);
        QVERIFY(text.contains(QLatin1String("\"oh_pre\":999")));
        const QJsonArray customs = root.value(QLatin1String("custom_materials")).toArray();
        QCOMPARE(customs.size(), 2);
        // An empty image or template id is left out instead of being written as an empty string,
        // so the two materials end up with different keys.
        QCOMPARE(customs[0].toObject().keys(), QStringList({"id", "name", "template_id"}));
        QCOMPARE(customs[1].toObject().keys(), QStringList({"id", "image", "name"}));

        const ReadState again = readStored();
        QCOMPARE(again.processId, state.processId);
        QCOMPARE(again.customs.size(), 2);
        QCOMPARE(again.customs[0].name, state.customs[0].name);
        QCOMPARE(again.customs[1].image, state.customs[1].image);
        // "user.m" never had values: it reads as a material without an entry.
        QCOMPARE(again.store.size(), state.store.size() + 1);
        QCOMPARE(seven(again.store.value(QStringLiteral("user.m"))), Seven({155, 160, 0, 30, 50, 10, 10}));
        for (auto it = state.store.constBegin(); it != state.store.constEnd(); ++it)
            QCOMPARE(seven(again.store.value(it.key())), seven(it.value()));
    }

    // Only the exact prefix "builtin." counts, with no lookup in the seeded rows: builtin.other
    // passes although no such row exists. Unlike ids read from a document, the argument is not
    // trimmed.
    void builtinIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("builtin");
        QTest::newRow("built-in process") << "builtin.tpu" << true;
        QTest::newRow("any built-in prefix") << "builtin.other" << true;
        QTest::newRow("custom") << "user.builtin.tpu" << false;
        QTest::newRow("letter case counts") << "Builtin.tpu" << false;
        QTest::newRow("no trimming") << " builtin.tpu" << false;
        QTest::newRow("prefix without dot") << "builtin" << false;
    }

    void builtinIds()
    {
        QFETCH(QString, id);
        QFETCH(bool, builtin);
        QCOMPARE(isBuiltinMaterialId(id), builtin);
    }

    // A built-in template ignores the print temperature it carries: 195 goes in and 110 comes out
    // for PA12-L. The custom entry starts at 155, with preheat 155 - 15 = 140. User templates do
    // use their own temperature, and preheat again stops at 0.
    void newMaterialValues_data()
    {
        QTest::addColumn<QString>("templateId");
        QTest::addColumn<double>("templatePrint");
        QTest::addColumn<Seven>("expected");
        QTest::newRow("PA12-L") << "builtin.mtpl.pa12_l" << 195.0 << Seven({110, 115, 0, 30, 50, 10, 30});
        QTest::newRow("TPU") << "builtin.mtpl.tpu" << 195.0 << Seven({125, 120, 0, 10, 20, 10, 10});
        QTest::newRow("custom entry")
            << "builtin.mtpl.custom_entry" << 195.0 << Seven({155, 140, 0, 10, 10, 10, 5});
        QTest::newRow("user 200") << "user.tpl.a" << 200.0 << Seven({200, 185, 0, 10, 10, 10, 5});
        QTest::newRow("user 10") << "user.tpl.b" << 10.0 << Seven({10, 0, 0, 10, 10, 10, 5});
    }

    void newMaterialValues()
    {
        QFETCH(QString, templateId);
        QFETCH(double, templatePrint);
        QFETCH(Seven, expected);
        MaterialTemplate tpl;
        tpl.id = templateId;
        tpl.printTempC = templatePrint;
        QCOMPARE(seven(newMaterialValuesForTemplate(tpl)), expected);
    }
};

// Q_OBJECT in a source file needs the generated .moc included after the class; without it the
// meta-object code would be missing when linking.
SD_TEST_MAIN(TestMaterialState)
#include "tst_material_state.moc"
