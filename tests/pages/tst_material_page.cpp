#include "pages/material_page.h"
#include "test_support.h"

#include <QMetaMethod>

class TestMaterialPage : public QObject
{
    Q_OBJECT

private slots:
    void init() { sdtest::clearSettings(); }

    void metaObjectOrder()
    {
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
        QCOMPARE(page.processMaterialIndex(), -1);
        QVERIFY(page.materialDisplayNames().isEmpty());
        MaterialProcessValues values;
        values.printTempC = 7;
        QVERIFY(!page.editorProcessValues(&values));
        QCOMPARE(values.printTempC, 7.0);
        QVERIFY(!page.selectMaterial(0));
    }
};

SD_TEST_MAIN_WIDGETS(TestMaterialPage)
#include "tst_material_page.moc"
