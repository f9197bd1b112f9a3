#pragma once

#include "pages/page_overlay.h"
#include "pages/slice_profile.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

class PageFrame;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QPushButton;

// One card of the profile list, in profile order.
struct SliceCardRow
{
    QFrame *card = nullptr;
    QLabel *title = nullptr;
    QPushButton *selectButton = nullptr;
    QString profileId;
};

// The slice-profile tab: editor of the edited profile on the left, the profile cards with their select
// buttons (the checked one is the active profile) on the right. The main window reads the active
// profile through the getters and re-slices on sliceRecalculationSuggested().
class SlicePageWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SlicePageWidget(QWidget *parent = nullptr);
    ~SlicePageWidget() override;

    // Values of the active profile: the editor's live values while the active profile is the edited one
    // or no profile is active, else the active profile's stored values.
    double layerHeightMm() const;
    double contourSpeedMmS() const;
    double infillSpeedMmS() const;
    int contourLayers() const;
    double contourOffsetMm() const;
    double spotCompensationMm() const;
    double infillSpacingMm() const;
    double infillAngleDeg() const;
    double infillAlternateDeg() const;
    double infillGapMm() const;
    double contourScanPowerPercent() const;
    double infillScanPowerPercent() const;

    int activeProfileIndex() const;
    int editedProfileIndex() const;
    QStringList profileDisplayNames() const;
    int profileIndexById(const QString &id) const;

    // Opens the profile in the editor and activates it when its card is not checked yet.
    bool selectProfile(int index);
    void retranslateUi();

signals:
    void toastRequested(const QString &text);
    void contourLayersChanged(int contourLayers);
    void contourOffsetChanged(double contourOffsetMm);
    void spotCompensationChanged(double spotCompensationMm);
    void infillSpacingChanged(double infillSpacingMm);
    void infillAngleChanged(double infillAngleDeg);
    void infillAlternateChanged(double infillAlternateDeg);
    void infillGapChanged(double infillGapMm);
    void sliceRecalculationSuggested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    void onSaveClicked();
    void onAddSliceProfileClicked();
    void onDeleteSliceProfileClicked();
    void onActiveSliceProfileToggled(bool checked);
    void onAddSliceDialogConfirm();
    void onAddSliceDialogCancel();
    void hideAddSliceOverlay();

private:
    // The twelve editor fields in profile order.
    enum Field
    {
        LayerHeight,
        ContourSpeed,
        InfillSpeed,
        ContourLayers,
        ContourOffset,
        SpotCompensation,
        InfillSpacing,
        InfillAngle,
        InfillAlternate,
        InfillGap,
        ContourPower,
        InfillPower,
        FieldCount
    };
    struct EditorGroup
    {
        QFrame *frame = nullptr;
        QLabel *title = nullptr;
    };
    struct EditorRow
    {
        QLabel *label = nullptr;
        QDoubleSpinBox *spin = nullptr;
        QLabel *unit = nullptr;
    };

    void buildPageUi();
    void buildAddSliceOverlay();
    void loadState();
    bool saveState();
    bool migrateLegacyState();
    void commitEditorToProfile();
    void loadProfileIntoEditor();
    void setEditedIndex(int index);
    void rebuildProfileCards();
    void syncActiveSelection();
    void updateCardSelection();
    void updateEmptyState();
    void refreshSelectIcons();
    void refreshCardTitles();
    void layoutEditorGroups();
    void relayoutProfileList();
    void centerAddPanel();
    void applyPageStyleSheet();
    void applyAddOverlayStyleSheet();
    void onEditorSpinChanged(Field field, double value);
    // Getter rule: the editor's value when no profile is active or the active one is edited, else the
    // stored value (the default when neither is available).
    double fieldValue(Field field) const;
    static double storedField(const SliceProfile &profile, Field field);
    int cardRowOf(QObject *watched) const;

    PageFrame *frame = nullptr;
    QVector<SliceProfile> profiles;
    QString activeProfileId;
    int editedIndex = -1;
    QVector<SliceCardRow> rows;
    QString pendingLayerText;

    EditorGroup groups[5];
    EditorRow editorRows[FieldCount];

    AddOverlay overlay;
    NameForm nameForm;
};
