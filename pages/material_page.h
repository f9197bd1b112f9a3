#pragma once

#include "pages/material_state.h"
#include "pages/page_frame.h"
#include "pages/page_overlay.h"
#include "slicing/material_process_values.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

class QDoubleSpinBox;
class QEvent;
class QFrame;
class QLabel;
class QPushButton;
class QResizeEvent;
class QShowEvent;
struct MaterialCatalog;

// One card of the material list, in list order; the widgets belong to their Qt parents.
struct MaterialCardRow
{
    QFrame *card = nullptr;
    QFrame *thumb = nullptr;
    QLabel *thumbImage = nullptr;
    QWidget *textBox = nullptr;
    QLabel *title = nullptr;
    QLabel *subtitle = nullptr;
    QPushButton *selectButton = nullptr;
    QString materialId;
};

// One template tile of the add overlay's catalog.
struct MaterialCatalogTile
{
    QWidget *thumb = nullptr;
    QLabel *image = nullptr;
    QString templateId;
};

// Sizes of the add overlay for a page size: tile S, catalog width C, panel minimum width P and top
// pane minimum height T.
struct MaterialOverlayMetrics
{
    int tileSize = 48;
    int catalogWidth = 0;
    int panelMinimumWidth = 0;
    int topPaneMinimumHeight = 120;
};
MaterialOverlayMetrics materialOverlayMetrics(int pageWidth, int pageHeight);

// The materials tab: the value editor of one custom material on the left, the list of custom
// materials on the right, each card with the button that makes it the process material of the job.
class MaterialPageWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MaterialPageWidget(QWidget *parent = nullptr);
    ~MaterialPageWidget() override;

    void retranslateUi();

    // Row of the process material, -1 when there is none.
    int processMaterialIndex() const;
    // Title texts of the rows, in row order.
    QStringList materialDisplayNames() const;
    // What the editor shows, unsaved edits included, over the stored values of the row it shows.
    // The row may be another than the process material. False (out untouched) without an open row.
    bool editorProcessValues(MaterialProcessValues *out) const;
    // Opens the row in the editor and makes it the process material.
    bool selectMaterial(int index);

signals:
    void toastRequested(const QString &text);
    void materialParametersEdited();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    void onMaterialParamsSaveClicked();
    void onProcessSelectToggled(bool checked);
    void onAddMaterialClicked();
    void onDeleteMaterialClicked();
    void onAddMaterialNamePageConfirm();
    void onAddMaterialNamePageCancel();

private:
    // State and persistence.
    void seedBuiltinValues();
    void loadState();
    bool saveState();
    void commitEditorToValues();
    void loadEditorValues();
    int indexOfMaterialId(const QString &id) const;
    QStringList customMaterialIds() const;
    QString materialDisplayName(const QString &id) const;
    MaterialProcessValues editorValues() const;

    // Page.
    void buildEditor();
    void onTemperatureValueEdited();
    void onOverhangValueEdited();
    void rebuildMaterialList();
    QString materialImagePath(const QString &id) const;
    QString materialSubtitle(const MaterialCatalog &catalog, const QString &id) const;
    int deleteTargetRow() const;
    void updateCardSelection();
    void refreshSelectIcons();
    void updateDeleteButton();
    void updateEmptyState();
    void fitEditorCards();
    void relayoutMaterialList();
    void openRow(int row);
    int rowOfCardPart(QObject *watched) const;
    void applyPageStyleSheet();

    // Add overlay.
    void hideAddOverlay();
    bool onCatalogTemplateClicked(const QString &templateId);
    void refreshAddOverlay();
    void ensureAddOverlay();
    void buildAddOverlayPanel();
    void buildNamePage();
    void rebuildCatalog();
    void applyOverlayMetrics();
    void centerAddPanel();
    void layoutNamePage();
    void refreshNamePageTemplateImage();
    void applyAddOverlayStyleSheet();
    void retranslateAddOverlay();

    PageFrame *frame = nullptr;

    EditorCard temperatureCard;
    EditorCard overhangCard;
    NumberRow preheatRow;
    NumberRow printRow;
    NumberRow chamberRow;
    NumberRow overhangPreheatRow;
    NumberRow overhangFrontRow;
    NumberRow overhangBackRow;
    NumberRow overhangWaitRow;

    QVector<MaterialCardRow> materialRows;
    int selectedRow = 0;
    QString processMaterialId;
    QVector<CustomMaterial> customMaterials;
    MaterialValueStore processValuesById;

    AddOverlay addOverlay;
    NamePage namePage;
    QString pendingTemplateId;
    QVector<MaterialCatalogTile> catalogTiles;
};
