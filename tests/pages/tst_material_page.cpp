/*
 * Drives a real MaterialPageWidget through its child widgets and checks it against the JSON
 * document kept in QSettings. A typical test puts a document in the store, builds the page, which
 * reads it, then clicks or edits and compares the spins, the signals and the stored text. The
 * store has to be filled before the page is built, and signal spies are attached afterwards so
 * that they count only what the test itself causes. The page keeps two positions that the tests
 * hold apart: the process material, shown by the checked select button, and the row open in the
 * editor, shown by the highlighted card. Edits can likewise sit in memory without being in the
 * store, so both sides are checked.
 */
#include "material_test_support.h"
#include "pages/material_page.h"
#include "pages/material_state.h"
#include "pages/select_icons.h"
#include "test_support.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QImage>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTranslator>

namespace {

using namespace materialtest;

// What the built-in PA12 template yields for a material with no stored values, in record order:
// print 155, preheat 160, chamber 0, then overhang 30, 50, 10 and wait 10. Documents from
// documentOf() use this template by default, so a value left out of an entry shows up as the
// number given here.
const Seven kPa12 = {155, 160, 0, 30, 50, 10, 10};

// The editor's spins in form order: preheat, print, chamber, then the four overhang values.
struct Editor
{
    // The indexes below rest on findChildren() walking the object tree in child order, so adding
    // or moving a spin on the page shifts them. The pointers belong to the page and an Editor must
    // not outlive it. It can be kept across card clicks, because the page reloads the same spins
    // with the new row.
    explicit Editor(const QWidget &page)
        : spins(page.findChildren<QDoubleSpinBox *>(QStringLiteral("deviceFormingSizeSpin")))
    {
        // Q_ASSERT is compiled out when QT_NO_DEBUG is set; emptyStart() checks the form order
        // through the labels in any build.
        Q_ASSERT(spins.size() == 7);
    }
    QDoubleSpinBox *preheat() const { return spins[0]; }
    QDoubleSpinBox *print() const { return spins[1]; }
    QDoubleSpinBox *chamber() const { return spins[2]; }
    QDoubleSpinBox *overhangPreheat() const { return spins[3]; }
    QDoubleSpinBox *overhangWait() const { return spins[6]; }
    // In record order: print, preheat, chamber, overhang preheat, front, back, wait.
    Seven values() const
    {
        // The first two are swapped on purpose: the form starts with preheat, the record with
        // print. For material b the spins read 202, 201 and the result starts 201, 202, which
        // matches kB.
        return {spins[1]->value(), spins[0]->value(), spins[2]->value(), spins[3]->value(),
                spins[4]->value(), spins[5]->value(), spins[6]->value()};
    }
    QList<QDoubleSpinBox *> spins;
};

// Looked up anew on each call, since deleting a material changes the set of cards and a kept list
// could hold dead pointers.
QList<QFrame *> cards(const QWidget &page)
{
    return page.findChildren<QFrame *>(QStringLiteral("deviceOptionCard"));
}

QList<QPushButton *> selectButtons(const QWidget &page)
{
    return page.findChildren<QPushButton *>(QStringLiteral("deviceCardSelectBtn"));
}

// Row of the highlighted card, -1 for none. The scan runs on after the first hit so that two
// highlighted cards give -2, which no expected row can equal.
int highlightedCard(const QWidget &page)
{
    const QList<QFrame *> list = cards(page);
    int found = -1;
    for (int i = 0; i < list.size(); ++i) {
        if (list[i]->property("cardSelected").toBool()) {
            if (found >= 0)
                return -2; // more than one
            found = i;
        }
    }
    return found;
}

// Row of the first checked select button, or -1. Unlike highlightedCard() it stops at the first
// hit and does not notice a second checked button.
int checkedButton(const QWidget &page)
{
    const QList<QPushButton *> list = selectButtons(page);
    for (int i = 0; i < list.size(); ++i) {
        if (list[i]->isChecked())
            return i;
    }
    return -1;
}

// Gives null if the page has no such button; the tests use the result without a check, so renaming
// the object makes them crash instead of fail.
QPushButton *deleteButton(const QWidget &page)
{
    return page.findChild<QPushButton *>(QStringLiteral("deviceDeleteAddedBtn"));
}

void clickCard(const QWidget &page, int row)
{
    // Only a release is sent, with no press before it, so these tests depend on the card reacting
    // to the release. at() requires a row within the current list.
    QTest::mouseRelease(cards(page).at(row), Qt::LeftButton);
}

// Custom materials "user.<key>" named after the key, made from template tpl, with the given
// "values" members (JSON text of an object, may be empty).
QString documentOf(const QString &processId, const QStringList &keys, const QString &values,
                   const QString &tpl = QStringLiteral("builtin.mtpl.pa12"))
{
    // An array keeps the order of the keys, and that order becomes the row order on the page: keys
    // a, b, c give rows 0, 1, 2.
    QJsonArray customs;
    for (const QString &key : keys) {
        QJsonObject material;
        material.insert(QStringLiteral("id"), QStringLiteral("user.") + key);
        material.insert(QStringLiteral("name"), key);
        material.insert(QStringLiteral("template_id"), tpl);
        customs.append(material);
    }
    QJsonObject root;
    root.insert(QStringLiteral("process_material_id"), processId);
    root.insert(QStringLiteral("custom_materials"), customs);
    // Text that does not parse gives a null document whose object() is empty. A typo in the values
    // of a test therefore raises no error here; the materials just show their template's numbers.
    root.insert(QStringLiteral("values"),
                QJsonDocument::fromJson(values.isEmpty() ? QByteArray("{}") : values.toUtf8()).object());
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

// Three custom materials a, b, c with distinct values; b is the process material.
QString threeMaterials()
{
    // The numbers tell where a value came from: the hundreds of a temperature and the tens of an
    // overhang value name the row, 1 for a, 2 for b, 3 for c. A 22 appearing in row c would be b's
    // front overhang value. The process material is in the middle, so it is neither the default
    // first row nor the last.
    return documentOf(
        QStringLiteral("user.b"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
        QStringLiteral("{\"user.a\":{\"t\":101,\"ph\":102,\"ch\":1,\"oh_pre\":11,\"oh_front\":12,"
                       "\"oh_back\":13,\"oh_wait\":14},"
                       "\"user.b\":{\"t\":201,\"ph\":202,\"ch\":2,\"oh_pre\":21,\"oh_front\":22,"
                       "\"oh_back\":23,\"oh_wait\":24},"
                       "\"user.c\":{\"t\":301,\"ph\":302,\"ch\":3,\"oh_pre\":31,\"oh_front\":32,"
                       "\"oh_back\":33,\"oh_wait\":34}}"));
}

// The entries above in record order, where "t" is the print and "ph" the preheat temperature: "t"
// 101 and "ph" 102 become 101, 102 here.
const Seven kA = {101, 102, 1, 11, 12, 13, 14};
const Seven kB = {201, 202, 2, 21, 22, 23, 24};
const Seven kC = {301, 302, 3, 31, 32, 33, 34};

// A translator that marks a few texts, to see which ones a language change sets again.
class MarkingTranslator : public QTranslator
{
public:
    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override
    {
        // A null string tells Qt that this translator has no entry, so the source text is used.
        // Other contexts and unlisted texts, "秒" among them, thus stay as they are.
        Q_UNUSED(disambiguation)
        Q_UNUSED(n)
        if (qstrcmp(context, "MaterialPageWidget") != 0)
            return QString();
        const QString source = QString::fromUtf8(sourceText);
        if (source == QStringLiteral("层") || source == QStringLiteral("°C") ||
            source == QStringLiteral("温度"))
            return QStringLiteral("[") + source + QStringLiteral("]");
        return QString();
    }
    // A QTranslator with nothing loaded counts as empty, and installTranslator() then returns
    // false and sends no LanguageChange event. Without this override the page would never be told.
    bool isEmpty() const override { return false; }
};

} // namespace

// Qt Test runs the private slots in order of declaration and pairs a slot with the one of the same
// name plus "_data", wherever that stands in the class. Tests share nothing but the settings,
// which init() resets, so a new test can go anywhere.
class TestMaterialPage : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and before each row of a data-driven one. Without it a
    // document saved by one test would be loaded by the next page, and emptyStart() would find
    // stored text.
    void init() { sdtest::clearSettings(); }

    void metaObjectOrder()
    {
        // methodOffset() skips the methods inherited from QWidget. moc lists signals before slots,
        // each group in declaration order, so adding, renaming or moving one in the page's header
        // has to be matched here. deleteLast() also calls a slot by its name.
        const QMetaObject &mo = MaterialPageWidget::staticMetaObject;
        QStringList names;
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
            names.append(QString::fromLatin1(mo.method(i).methodSignature()));
        QCOMPARE(names, QStringList({"toastRequested(QString)", "materialParametersEdited()",
                                     "onMaterialParamsSaveClicked()", "onProcessSelectToggled(bool)",
                                     "onAddMaterialClicked()", "onDeleteMaterialClicked()",
                                     "onAddMaterialNamePageConfirm()", "onAddMaterialNamePageCancel()"}));
    }

    void emptyStart()
    {
        MaterialPageWidget page;
        QCOMPARE(page.objectName(), QStringLiteral("devicePlaceholderPanel"));
        QCOMPARE(page.processMaterialIndex(), -1);
        QVERIFY(page.materialDisplayNames().isEmpty());
        // The 7 is a marker: with no material the call must return false and leave the caller's
        // struct untouched.
        MaterialProcessValues values;
        values.printTempC = 7;
        QVERIFY(!page.editorProcessValues(&values));
        QCOMPARE(values.printTempC, 7.0);
        QVERIFY(!page.selectMaterial(0));
        QVERIFY(!page.selectMaterial(-1));

        auto *stack = page.findChild<QStackedWidget *>(QStringLiteral("deviceParamsStack"));
        QCOMPARE(stack->currentIndex(), 0);
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("deviceParamsEmptyHint"))->text(),
                 QStringLiteral("请添加工艺"));
        // isHidden() tells whether the button itself was hidden. isVisible() would be false for
        // all the children here, because the page is never shown.
        QVERIFY(deleteButton(page)->isHidden());
        QVERIFY(deleteButton(page)->toolTip().isEmpty());
        QVERIFY(!page.findChild<QPushButton *>(QStringLiteral("panelPrimaryBtn"))->isHidden());
        QVERIFY(cards(page).isEmpty());

        // Form order and the values before any load.
        QStringList labels;
        for (QLabel *label : page.findChildren<QLabel *>(QStringLiteral("deviceFormingSizeAxisLabel")))
            labels.append(label->text());
        QCOMPARE(labels, QStringList({"预热温度", "打印温度", "成型仓温度", "预热悬空层数", "前悬空层数",
                                      "后悬空层数", "悬空等待时间"}));
        const Editor editor(page);
        // The spins' own starting values, with no row loaded. They sit behind page 0 of the stack,
        // the empty hint, until a material exists.
        QCOMPARE(editor.values(), Seven({0, 0, 0, 10, 10, 10, 5}));
        QCOMPARE(editor.print()->maximum(), 450.0);
        QCOMPARE(editor.chamber()->maximum(), 200.0);
        QCOMPARE(editor.print()->decimals(), 1);
        QCOMPARE(editor.overhangWait()->maximum(), 999.0);
        QCOMPARE(editor.overhangWait()->decimals(), 0);

        // Nothing is written by merely opening the page.
        QVERIFY(storedText().isEmpty());
    }

    // The editor opens on the process material; rows, names and getters follow the document.
    void startsOnProcessMaterial()
    {
        // Row 1 is expected throughout: a page that ignored the stored process id and opened row 0
        // would show kA.
        storeText(threeMaterials());
        MaterialPageWidget page;
        QCOMPARE(page.materialDisplayNames(), QStringList({"a", "b", "c"}));
        QCOMPARE(page.processMaterialIndex(), 1);
        QCOMPARE(checkedButton(page), 1);
        QCOMPARE(highlightedCard(page), 1);
        QCOMPARE(Editor(page).values(), kB);
        QCOMPARE(page.findChild<QStackedWidget *>(QStringLiteral("deviceParamsStack"))->currentIndex(), 1);
        QVERIFY(!deleteButton(page)->isHidden());
        QVERIFY(deleteButton(page)->isEnabled());
        QCOMPARE(cards(page).first()->findChild<QLabel *>(QStringLiteral("deviceOptionCardSubtitle"))->text(),
                 QStringLiteral("VANTO"));
        MaterialProcessValues values;
        QVERIFY(page.editorProcessValues(&values));
        QCOMPARE(seven(values), kB);
    }

    // Rows for editorShowsStoredValues() further down. The material uses the PA12 template, so
    // values absent from an entry are expected from kPa12.
    void editorShowsStoredValues_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<Seven>("shown");
        // Temperatures are cut to the spin's range and rounded to one decimal: 500 to 450, 250 to
        // 200, 155.26 to 155.3. The overhang values are cut to 0..999, so 1200 gives 999 and -4
        // gives 0. Front 50 and back 10 are not in the entry and come from the template.
        QTest::newRow("clamped and rounded")
            << "{\"t\":500,\"ph\":155.26,\"ch\":250,\"oh_pre\":1200,\"oh_wait\":-4}"
            << Seven({450, 155.3, 200, 999, 50, 10, 0});
        // An overhang value with a fraction is not rounded and does not fall back to the
        // template's 30 either: 10.5 shows as 0. The absent preheat is the template's 160.
        QTest::newRow("fractional overhang")
            << "{\"t\":155,\"oh_pre\":10.5}" << Seven({155, 160, 0, 0, 50, 10, 10});
        QTest::newRow("no entry") << "" << kPa12;
    }

    // A document that cannot be read is shown as the built-ins alone; its text must outlive the
    // rewrites of the document.
    void unreadableDocumentIsKept_data()
    {
        QTest::addColumn<QString>("text");
        // The first text is not valid JSON; the second parses but is an array, so it takes a
        // different path to the same outcome.
        QTest::newRow("cut off") << "{\"process_material_id\":\"user.a\",\"custom_materials\":[{\"id\"";
        QTest::newRow("not an object") << "[1,2,3]";
    }

    void unreadableDocumentIsKept()
    {
        QFETCH(QString, text);
        storeText(text);
        const QString copyKey = QLatin1String(kMaterialStateKey) + QStringLiteral("_unreadable");
        {
            MaterialPageWidget page;
            QSignalSpy toasts(&page, &MaterialPageWidget::toastRequested);
            // The notice arrives through the event loop after the constructor has returned, which
            // is why a spy attached to the finished page still catches it and why the check has to
            // wait.
            QTRY_COMPARE(toasts.count(), 1);
            const QString notice = toasts.at(0).at(0).toString();
            QVERIFY2(notice.contains(copyKey) && notice.contains(QSettings().fileName()), qPrintable(notice));
            QCOMPARE(QSettings().value(copyKey).toString(), text);
            auto *save = page.findChild<QPushButton *>(QStringLiteral("deviceParamsSaveBtn"));
            // Saving twice matters: the first save replaces the unreadable document with a
            // readable one, and the second must not put that one over the copy. With the notice
            // from the start the two saves make three toasts.
            save->click();
            save->click();
            QCOMPARE(toasts.count(), 3);
            QVERIFY(!storedDocument().isEmpty());
            QCOMPARE(QSettings().value(copyKey).toString(), text);
        }
        // The store now holds the document written by the saves, so a new page has nothing to
        // report. The wait gives a notice time to arrive before its absence is checked.
        MaterialPageWidget again;
        QSignalSpy toasts(&again, &MaterialPageWidget::toastRequested);
        QTest::qWait(20);
        QCOMPARE(toasts.count(), 0);
        QCOMPARE(QSettings().value(copyKey).toString(), text);
    }

    void saveIntoAnUnwritableFileIsReported()
    {
        storeText(threeMaterials());
        MaterialPageWidget page;
        QSignalSpy toasts(&page, &MaterialPageWidget::toastRequested);
        auto *save = page.findChild<QPushButton *>(QStringLiteral("deviceParamsSaveBtn"));
        sdtest::checkSaveFailureIsReported(save, &toasts, QStringLiteral("工艺参数已保存。"));
    }

    // What the spins cannot show is kept in the store until the row is next committed.
    void editorShowsStoredValues()
    {
        QFETCH(QString, entry);
        QFETCH(Seven, shown);
        // An empty entry leaves "user.a" out of the values altogether, which differs from giving
        // it an empty object.
        const QString values = entry.isEmpty() ? QString() : QStringLiteral("{\"user.a\":%1}").arg(entry);
        const QString document = documentOf(QStringLiteral("user.a"), {QStringLiteral("a")}, values);
        storeText(document);
        MaterialPageWidget page;
        QCOMPARE(Editor(page).values(), shown);
        // Loading must not write back what the spins made of the values: a stored 500 is still 500
        // here although 450 is shown. Only the save below replaces it, after which store and
        // editor agree.
        QCOMPARE(storedText(), document);
        page.findChild<QPushButton *>(QStringLiteral("deviceParamsSaveBtn"))->click();
        QCOMPARE(storedValues(QStringLiteral("user.a")), shown);
    }

    // An unknown process id: the first row takes over; the document keeps the old id until a save.
    // Duplicate ids are both listed; the first one is found. Foreign ids survive a save.
    void unknownProcessIdAndDuplicates()
    {
        // Of the three custom materials, "nouser.e" does not begin with "user." and is not listed.
        // The other two share an id, and names are looked up by id, so both rows read "first".
        const QString document = QStringLiteral(
            "{\"process_material_id\":\"user.gone\",\"values\":{\"other.x\":{\"t\":99},"
            "\"user.d\":{\"t\":200}},\"custom_materials\":[{\"id\":\"user.d\",\"name\":\"first\"},"
            "{\"id\":\"nouser.e\",\"name\":\"skipped\"},{\"id\":\"user.d\",\"name\":\"second\"}]}");
        storeText(document);
        MaterialPageWidget page;
        QCOMPARE(page.materialDisplayNames(), QStringList({"first", "first"}));
        QCOMPARE(page.processMaterialIndex(), 0);
        QCOMPARE(checkedButton(page), 0);
        QCOMPARE(storedText(), document);

        QSignalSpy edited(&page, &MaterialPageWidget::materialParametersEdited);
        selectButtons(page)[1]->click();
        QCOMPARE(edited.count(), 1);
        const QJsonObject root = storedDocument();
        QCOMPARE(root.value(QLatin1String("process_material_id")).toString(), QStringLiteral("user.d"));
        QVERIFY(root.value(QLatin1String("values")).toObject().contains(QLatin1String("other.x")));
        // Saving writes the foreign entry back with all seven values: 99 was stored, the rest is
        // filled in, with 84 for the preheat. The material without a valid id is dropped, which
        // leaves two in the array.
        QCOMPARE(storedValues(QStringLiteral("other.x")), Seven({99, 84, 0, 10, 10, 10, 5}));
        QCOMPARE(root.value(QLatin1String("custom_materials")).toArray().size(), 2);
        // The second duplicate is "user.d" too, so the process material is the first row.
        QCOMPARE(page.processMaterialIndex(), 0);
    }

    // A card click opens the row, keeps the process material and writes nothing; the values left
    // behind are committed in memory.
    void cardClickCommitsInMemory()
    {
        storeText(threeMaterials());
        MaterialPageWidget page;
        const Editor editor(page);
        QSignalSpy edited(&page, &MaterialPageWidget::materialParametersEdited);
        // One overhang and one temperature value are changed, since both kinds must survive
        // leaving the row. Each setValue() announces once, hence two signals; the card click adds
        // none.
        editor.overhangPreheat()->setValue(77);
        editor.print()->setValue(210);
        QCOMPARE(edited.count(), 2);
        const QString before = storedText();

        clickCard(page, 2);
        QCOMPARE(highlightedCard(page), 2);
        QCOMPARE(checkedButton(page), 1);
        QCOMPARE(page.processMaterialIndex(), 1);
        QCOMPARE(editor.values(), kC);
        QCOMPARE(edited.count(), 2);
        QCOMPARE(storedText(), before);

        // The export names the process material but carries the editor's row.
        MaterialProcessValues values;
        QVERIFY(page.editorProcessValues(&values));
        QCOMPARE(seven(values), kC);
        // The export follows the spins as they stand: 9 is returned at once, with no save or
        // change of row in between.
        editor.chamber()->setValue(9);
        QVERIFY(page.editorProcessValues(&values));
        QCOMPARE(values.chamberTempC, 9.0);

        // Going back and forth shows that both rows kept their edits in memory, b with 210 and 77,
        // c with chamber 9, while the stored text has not changed.
        clickCard(page, 1);
        QCOMPARE(editor.values(), Seven({210, 202, 2, 77, 22, 23, 24}));
        clickCard(page, 2);
        QCOMPARE(editor.values(), Seven({301, 302, 9, 31, 32, 33, 34}));
        QCOMPARE(storedText(), before);

        // Another button than the left one does nothing.
        QTest::mouseRelease(cards(page)[0], Qt::RightButton);
        QCOMPARE(highlightedCard(page), 2);
    }

    // The select button of another card makes it the process material, opens it, saves and
    // announces it once; the button it unchecks only repaints.
    void processSelection()
    {
        storeText(threeMaterials());
        MaterialPageWidget page;
        const Editor editor(page);
        // Edited before the spy exists, so the one signal counted below comes from the selection
        // alone. The selection also has to save this 99 for b, the row being left.
        editor.overhangWait()->setValue(99);
        QSignalSpy edited(&page, &MaterialPageWidget::materialParametersEdited);
        QSignalSpy toasts(&page, &MaterialPageWidget::toastRequested);

        selectButtons(page)[0]->click();
        // The click toggles two buttons, one on and one off, and both toggles reach the page.
        // Acting on the second as well would announce twice. The selection saves without a toast,
        // unlike the save button.
        QCOMPARE(edited.count(), 1);
        QCOMPARE(toasts.count(), 0);
        QCOMPARE(page.processMaterialIndex(), 0);
        QCOMPARE(checkedButton(page), 0);
        QCOMPARE(highlightedCard(page), 0);
        QCOMPARE(editor.values(), kA);
        QCOMPARE(storedDocument().value(QLatin1String("process_material_id")).toString(),
                 QStringLiteral("user.a"));
        QCOMPARE(storedValues(QStringLiteral("user.b")), Seven({201, 202, 2, 21, 22, 23, 99}));
        // QIcon has no comparison operator, so both icons are rendered at the same size and
        // compared by pixels.
        const auto iconImage = [](const QIcon &icon) { return icon.pixmap(32, 32).toImage(); };
        QCOMPARE(iconImage(selectButtons(page)[0]->icon()), iconImage(checkedSelectIcon()));
        QCOMPARE(iconImage(selectButtons(page)[1]->icon()), iconImage(uncheckedSelectIcon()));

        // selectMaterial of an unchecked row runs the same selection; of the checked one it only opens.
        QVERIFY(page.selectMaterial(2));
        QCOMPARE(edited.count(), 2);
        QCOMPARE(page.processMaterialIndex(), 2);
        QCOMPARE(editor.values(), kC);
        // The card click moves only the editor, so row 2 is still checked when selectMaterial() is
        // called again. It opens the row, and the count of announcements stays at 2.
        clickCard(page, 0);
        QVERIFY(page.selectMaterial(2));
        QCOMPARE(edited.count(), 2);
        QCOMPARE(highlightedCard(page), 2);
        // Rows run from 0 to 2, so 3 is one past the end and must be refused.
        QVERIFY(!page.selectMaterial(3));
    }

    // An overhang edit survives reopening the row that the editor shows.
    void overhangEditSurvivesReopening_data()
    {
        // The number selects the branch in the test below: 0 clicks the card, 1 its select button,
        // 2 calls selectMaterial().
        QTest::addColumn<int>("way");
        QTest::newRow("own card") << 0;
        QTest::newRow("own select button") << 1;
        QTest::newRow("selectMaterial") << 2;
    }

    void overhangEditSurvivesReopening()
    {
        QFETCH(int, way);
        storeText(threeMaterials());
        MaterialPageWidget page;
        const Editor editor(page);
        clickCard(page, 2); // not the process material, so its select button is unchecked
        QSignalSpy edited(&page, &MaterialPageWidget::materialParametersEdited);
        // The row is already open when it is opened again. If the page reloaded the spins before
        // committing them, the 66 would fall back to the stored 31.
        editor.overhangPreheat()->setValue(66);
        QCOMPARE(edited.count(), 1);

        if (way == 0)
            clickCard(page, 2);
        else if (way == 1)
            selectButtons(page)[2]->click();
        else
            QVERIFY(page.selectMaterial(2));
        QCOMPARE(editor.values(), Seven({301, 302, 3, 66, 32, 33, 34}));
        // A click on the card keeps the edit in memory only, so the store is checked just for the
        // two ways that make c the process material and save.
        if (way != 0)
            QCOMPARE(storedValues(QStringLiteral("user.c")), Seven({301, 302, 3, 66, 32, 33, 34}));
    }

    // Deleting the process material: the first remaining one takes over, without an announcement.
    void deleteProcessMaterial()
    {
        storeText(threeMaterials());
        MaterialPageWidget page;
        QSignalSpy edited(&page, &MaterialPageWidget::materialParametersEdited);
        QSignalSpy toasts(&page, &MaterialPageWidget::toastRequested);
        // The editor is on b, row 1, which is also the process material, so a single press touches
        // both positions. They part afterwards: the process material moves to a in row 0, the
        // editor stays on row 1, now c.
        deleteButton(page)->click();
        QCOMPARE(edited.count(), 0);
        QCOMPARE(toasts.count(), 1);
        QCOMPARE(toasts[0][0].toString(), QStringLiteral("已删除工艺。"));
        QCOMPARE(page.materialDisplayNames(), QStringList({"a", "c"}));
        QCOMPARE(page.processMaterialIndex(), 0);
        QCOMPARE(checkedButton(page), 0);
        // The editor stays at the deleted row's place and shows its new occupant.
        QCOMPARE(highlightedCard(page), 1);
        QCOMPARE(Editor(page).values(), kC);
        const QJsonObject root = storedDocument();
        // Written before the rebuild picks the successor, which a restart picks the same way.
        QVERIFY(root.value(QLatin1String("process_material_id")).toString().isEmpty());
        QVERIFY(!root.value(QLatin1String("values")).toObject().contains(QLatin1String("user.b")));
        // Six are a, c and four entries that belong to no custom material; deleteLast() finds the
        // same four when no custom material remains.
        QCOMPARE(root.value(QLatin1String("values")).toObject().size(), 6);
        QCOMPARE(storedValues(QStringLiteral("user.c")), kC);
    }

    // Unsaved edits of the deleted row never reach its neighbour; those of a row left earlier are saved.
    void deleteKeepsNeighbourValues()
    {
        storeText(threeMaterials());
        MaterialPageWidget page;
        const Editor editor(page);
        // Leaving row a commits its 111 in memory, and the deletion later writes it out. The 5 is
        // typed into c, the row about to go, and must vanish with it.
        clickCard(page, 0);
        editor.print()->setValue(111);
        clickCard(page, 2);
        editor.overhangPreheat()->setValue(5);
        deleteButton(page)->click();
        QCOMPARE(page.materialDisplayNames(), QStringList({"a", "b"}));
        // The deleted row was the last, so index 2 no longer exists and the editor moves up to row
        // 1. Committing the spins after the removal would write c's numbers over b, which the
        // comparisons with kB rule out.
        QCOMPARE(highlightedCard(page), 1);
        QCOMPARE(editor.values(), kB);
        QCOMPARE(page.processMaterialIndex(), 1);
        QCOMPARE(storedValues(QStringLiteral("user.a")), Seven({111, 102, 1, 11, 12, 13, 14}));
        QCOMPARE(storedValues(QStringLiteral("user.b")), kB);
    }

    void deleteLast()
    {
        storeText(documentOf(QStringLiteral("user.a"), {QStringLiteral("a")}, QString()));
        MaterialPageWidget page;
        QSignalSpy edited(&page, &MaterialPageWidget::materialParametersEdited);
        deleteButton(page)->click();
        QCOMPARE(edited.count(), 0);
        QVERIFY(cards(page).isEmpty());
        QCOMPARE(page.processMaterialIndex(), -1);
        QVERIFY(deleteButton(page)->isHidden());
        QCOMPARE(page.findChild<QStackedWidget *>(QStringLiteral("deviceParamsStack"))->currentIndex(), 0);
        MaterialProcessValues values;
        QVERIFY(!page.editorProcessValues(&values));
        const QJsonObject root = storedDocument();
        QVERIFY(root.value(QLatin1String("process_material_id")).toString().isEmpty());
        QVERIFY(root.value(QLatin1String("custom_materials")).toArray().isEmpty());
        QCOMPARE(root.value(QLatin1String("values")).toObject().size(), 4);
        // With nothing left a further press does nothing.
        QSignalSpy toasts(&page, &MaterialPageWidget::toastRequested);
        // Called by name because the button is hidden by now; the slot itself has to cope with an
        // empty list.
        QMetaObject::invokeMethod(&page, "onDeleteMaterialClicked");
        QCOMPARE(toasts.count(), 0);
    }

    // A temperature edit commits and announces but saves nothing; the save button saves.
    void temperatureEditAndSave()
    {
        storeText(threeMaterials());
        MaterialPageWidget page;
        const Editor editor(page);
        QSignalSpy edited(&page, &MaterialPageWidget::materialParametersEdited);
        QSignalSpy toasts(&page, &MaterialPageWidget::toastRequested);
        const QString before = storedText();
        // Changes only the preheat of b, from 202 to 190. The save then announces the parameters
        // once more, which brings the count to 2, and shows its toast.
        editor.preheat()->setValue(190);
        QCOMPARE(edited.count(), 1);
        QCOMPARE(storedText(), before);

        page.findChild<QPushButton *>(QStringLiteral("deviceParamsSaveBtn"))->click();
        QCOMPARE(edited.count(), 2);
        QCOMPARE(toasts.count(), 1);
        QCOMPARE(toasts[0][0].toString(), QStringLiteral("工艺参数已保存。"));
        QCOMPARE(storedValues(QStringLiteral("user.b")), Seven({201, 190, 2, 21, 22, 23, 24}));
    }

    // Subtitles name the template's vendor, or "其它"; a card without a picture path gets the
    // placeholder look, one with a path shows the picture.
    void cardSubtitlesAndPictures()
    {
        // Declared before the page, so the picture files are removed only after the page is gone.
        QTemporaryDir dir;
        QImage image(30, 30, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        const QString png = dir.filePath(QStringLiteral("m.png"));
        QVERIFY(image.save(png, "PNG"));
        {
            QSettings settings;
            // The catalog has to be stored before the page is built. It covers the vendor cases:
            // one with a name, one with an empty name, and a template whose vendor id matches no
            // vendor.
            settings.setValue(
                QStringLiteral("materials/machine_catalog/v1"),
                QStringLiteral("{\"vendors\":[{\"id\":\"v.mine\",\"name\":\"Mine\"},"
                               "{\"id\":\"v.blank\",\"name\":\"\"}],\"templates\":["
                               "{\"id\":\"u.pic\",\"vendorId\":\"v.mine\",\"name\":\"P\",\"image\":\"%1\"},"
                               "{\"id\":\"u.novendor\",\"vendorId\":\"v.none\",\"name\":\"N\"},"
                               "{\"id\":\"u.blankvendor\",\"vendorId\":\"v.blank\",\"name\":\"B\"}]}")
                    .arg(png));
        }
        QJsonArray customs;
        // Empty arguments leave the member out, so the page sees an absent template or picture and
        // not an empty string.
        const auto custom = [&customs](const QString &key, const QString &tpl, const QString &picture) {
            QJsonObject material;
            material.insert(QStringLiteral("id"), QStringLiteral("user.") + key);
            material.insert(QStringLiteral("name"), key);
            if (!tpl.isEmpty())
                material.insert(QStringLiteral("template_id"), tpl);
            if (!picture.isEmpty())
                material.insert(QStringLiteral("image"), picture);
            customs.append(material);
        };
        // In card order: built-in template, unknown template, no template, unknown vendor, vendor
        // without a name, picture from the template, and own picture without a template. The three
        // expected lists below follow this order, so a new case needs an entry in each.
        custom(QStringLiteral("builtin"), QStringLiteral("builtin.mtpl.pa12"), QString());
        custom(QStringLiteral("gone"), QStringLiteral("u.gone"), QString());
        custom(QStringLiteral("none"), QString(), QString());
        custom(QStringLiteral("novendor"), QStringLiteral("u.novendor"), QString());
        custom(QStringLiteral("blankvendor"), QStringLiteral("u.blankvendor"), QString());
        custom(QStringLiteral("templatepicture"), QStringLiteral("u.pic"), QString());
        custom(QStringLiteral("ownpicture"), QString(), png);
        QJsonObject root;
        root.insert(QStringLiteral("custom_materials"), customs);
        storeText(QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact)));

        MaterialPageWidget page;
        QStringList subtitles;
        QList<bool> placeholders;
        QList<bool> pictures;
        for (QFrame *card : cards(page)) {
            subtitles.append(card->findChild<QLabel *>(QStringLiteral("deviceOptionCardSubtitle"))->text());
            auto *picture = card->findChild<QLabel *>(QStringLiteral("deviceOptionCardThumbImage"));
            // The placeholder look is recognised by a style sheet on the picture label. It is
            // checked apart from the pixmap because a path that cannot be loaded gives neither.
            placeholders.append(!picture->styleSheet().isEmpty());
            pictures.append(!picture->pixmap(Qt::ReturnByValue).isNull());
        }
        QCOMPARE(subtitles, QStringList({"VANTO", "其它", "其它", "其它", "其它", "Mine", "其它"}));
        // The built-in template's picture is a resource this test does not have: no picture, and
        // no placeholder either, since a path was given.
        QCOMPARE(placeholders, QList<bool>({false, true, true, true, true, false, false}));
        QCOMPARE(pictures, QList<bool>({false, false, false, false, false, true, true}));
    }

    // The list follows page resizes and the deferred show; a rebuild sets only the height.
    void listSizing()
    {
        storeText(threeMaterials());
        MaterialPageWidget page;
        page.resize(1000, 700);
        // The width of the viewport is settled only once the window is laid out, and part of the
        // sizing is deferred. So the test waits for exposure and then lets pending events run.
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCoreApplication::processEvents();
        auto *scroll = page.findChild<QScrollArea *>(QStringLiteral("deviceListScrollArea"));
        QWidget *content = scroll->widget();
        // 102 per row, less 10 once because no gap follows the last card: 296 for three rows, and
        // 194 after the deletion.
        QCOMPARE(content->height(), 3 * 102 - 10);
        QCOMPARE(content->width(), scroll->viewport()->width());
        auto *stack = page.findChild<QStackedWidget *>(QStringLiteral("deviceParamsStack"));
        for (QFrame *card : page.findChildren<QFrame *>(QStringLiteral("deviceFormingSizeCard")))
            QCOMPARE(card->width(), std::max(stack->width() / 2, 1));

        // Only the height is compared after the rebuild; the width is checked again once the
        // resize has set it.
        deleteButton(page)->click();
        QCOMPARE(content->height(), 2 * 102 - 10);
        page.resize(1100, 700);
        QCOMPARE(content->width(), scroll->viewport()->width());
        for (QFrame *card : page.findChildren<QFrame *>(QStringLiteral("deviceFormingSizeCard")))
            QCOMPARE(card->width(), std::max(stack->width() / 2, 1));
    }

    // The units "层" and "秒" keep the language of the build; the other texts follow a change.
    void languageChange()
    {
        storeText(threeMaterials());
        MaterialPageWidget page;
        MarkingTranslator translator;
        QVERIFY(qApp->installTranslator(&translator));
        // The application posts LanguageChange to its top-level widgets, so without delivering it
        // here the labels would still hold the old texts. The same goes for each later install or
        // removal.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
        QStringList units;
        for (QLabel *label : page.findChildren<QLabel *>(QStringLiteral("deviceFormingSizeUnitLabel")))
            units.append(label->text());
        const QString title = page.findChild<QLabel *>(QStringLiteral("deviceFormingSizeTitleLabel"))->text();
        // The texts were read before this, and are compared only after the translator is out, so a
        // failed comparison cannot leave it installed.
        qApp->removeTranslator(&translator);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
        QCOMPARE(units, QStringList({"[°C]", "[°C]", "[°C]", "层", "层", "层", "秒"}));
        QCOMPARE(title, QStringLiteral("[温度]"));
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("deviceFormingSizeTitleLabel"))->text(),
                 QStringLiteral("温度"));

        // A page built under the translator keeps its marked units after it is gone.
        QVERIFY(qApp->installTranslator(&translator));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
        // Here the roles are reversed: "层" was translated once during construction and keeps its
        // marks, while "°C" is set again on the change and loses them. "秒" is never marked by the
        // translator.
        MaterialPageWidget built;
        qApp->removeTranslator(&translator);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
        QStringList builtUnits;
        for (QLabel *label : built.findChildren<QLabel *>(QStringLiteral("deviceFormingSizeUnitLabel")))
            builtUnits.append(label->text());
        QCOMPARE(builtUnits, QStringList({"°C", "°C", "°C", "[层]", "[层]", "[层]", "秒"}));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included below,
// after the class is complete; otherwise its meta-object would be undefined at link time.
SD_TEST_MAIN_WIDGETS(TestMaterialPage)
#include "tst_material_page.moc"
