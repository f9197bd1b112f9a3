#pragma once

#include "pages/page_sheets.h"

#include <QMargins>
#include <QObject>
#include <QSizePolicy>
#include <QString>
#include <QVector>

class QButtonGroup;
class QDoubleSpinBox;
class QFormLayout;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

// The frame that the device, material and slice-profile pages share: the page skeleton (parameter panel
// with title and stack, right panel with the card list and the delete and add buttons), editor cards
// with number rows, list cards, and the list and card sizing. A page differs only by parameters.
//
// How a page uses it:
//   1. In its constructor, after setObjectName is done for it by the frame:
//        frame = new PageFrame(this, {PageKind::Slice, false, ListHeightRule::AtLeastMinimumBand});
//      The frame (a child QObject of the page) makes every skeleton widget with the shared object names;
//      the page sets texts, connects frame->saveButton / deleteButton / addButton and owns the logic.
//   2. Editor: build cards with makeEditorCard() (+ makeNumberForm()/addNumberRow() for number fields),
//      then frame->addEditorCard(card) for each, in order; the frame centres each in a row of its own.
//   3. List: frame->addListCard(options) per entry (appended to the list, select button joins
//      frame->selectGroup); options choose thumbnail + subtitle or none, the text spacing and which parts
//      forward mouse events to the page's eventFilter (options.eventFilter). Delete a card with `delete`.
//      highlightListCard() sets "cardSelected" and restyles at once; refreshSelectIcon() (select_icons.h).
//   4. Sizing: call frame->handleResize() from resizeEvent and frame->handleShow() from showEvent;
//      frame->relayoutList() after cards are added or removed; frame->showEditor(hasEntries) whenever the
//      list changes between empty and not empty (fits the cards now and after 0 ms).
//      With PageFrameOptions::watchListViewport the frame relayouts the list on viewport resizes itself.
//   5. Sheets: applyPageSheet(page, kind) (page_sheets.h) once after construction and on language change.

enum class ListHeightRule
{
    // Height = max(102 n - 10, the content layout's size hint, minimum and height for width).
    LayoutHints,
    // Height = max(48, 102 n - 10), layout hints ignored (slice page).
    AtLeastMinimumBand
};

struct PageFrameOptions
{
    PageKind kind = PageKind::Device;
    bool watchListViewport = false;
    ListHeightRule listHeight = ListHeightRule::LayoutHints;
};

constexpr int kListCardHeight = 92;
constexpr int kListCardStride = 102;

// Parts of a list card that can pass mouse events to the page's event filter.
enum ListCardPart : unsigned
{
    CardFrame = 1,
    CardThumb = 2,
    CardThumbImage = 4,
    CardTextBox = 8,
    CardTitle = 16,
    CardSubtitle = 32
};

struct ListCardOptions
{
    bool withThumbnail = true; // picture frame and subtitle (device, material); the slice page has none
    int textSpacing = 10;      // spacing of the text column (10; 6 on the slice page)
    QObject *eventFilter = nullptr;
    unsigned filteredParts = 0; // ListCardPart flags watched by eventFilter
};

struct ListCard
{
    QFrame *card = nullptr;
    QFrame *thumbFrame = nullptr; // null without thumbnail
    QLabel *thumbImage = nullptr; // null without thumbnail
    QWidget *textBox = nullptr;
    QLabel *title = nullptr;
    QLabel *subtitle = nullptr; // null without thumbnail
    QPushButton *selectButton = nullptr;
};

struct EditorCard
{
    QFrame *card = nullptr;
    QVBoxLayout *layout = nullptr;
    QLabel *title = nullptr;
};

struct NumberRow
{
    QLabel *label = nullptr;
    QWidget *field = nullptr;
    QDoubleSpinBox *spin = nullptr;
    QLabel *unit = nullptr;
};

// A card of the editor: a QFrame named cardName with a title label named titleName first.
// Device and material: ("deviceFormingSizeCard", "deviceFormingSizeTitleLabel", Fixed, Minimum, 10, 10);
// slice groups: (group name, "deviceParamsTitleLabel", Expanding, Minimum, 0, 8).
EditorCard makeEditorCard(const QString &cardName, const QString &titleName, QSizePolicy::Policy horizontal,
                          QSizePolicy::Policy vertical, int margins, int spacing);

// A form of number rows appended to layout: labels right-aligned and vertically centred, horizontal
// spacing 12, vertical spacing 8 (margins 0 on device and material, (0, 4, 0, 0) on the slice page).
QFormLayout *makeNumberForm(QVBoxLayout *layout, const QMargins &margins);

// One row "deviceFormingSizeAxisLabel" | spin "deviceFormingSizeSpin" (no buttons, minimum width 72,
// right-aligned) + unit "deviceFormingSizeUnitLabel". The value is set before anything is connected.
NumberRow addNumberRow(QFormLayout *form, double minimum, double maximum, int decimals, double step,
                       double value);

// Sets "cardSelected" on card and restyles it at once (unpolish, polish, update).
void setCardHighlight(QWidget *card, bool selected);

// Width for the list content: the viewport's width, else the scroll area's, else the right panel's
// width - 24 when that width is at least 25, else max(minimum width - 24, 260).
int listContentWidth(int viewportWidth, int scrollAreaWidth, int rightPanelWidth, int rightPanelMinimumWidth);

class PageFrame : public QObject
{
    Q_OBJECT
public:
    // Names the page "devicePlaceholderPanel" and builds the skeleton into it (the page must not have a
    // layout yet). The select group is exclusive and a child of the page.
    PageFrame(QWidget *page, const PageFrameOptions &options);

    QWidget *page = nullptr;
    QFrame *paramsPanel = nullptr;
    QLabel *titleLabel = nullptr;
    QStackedWidget *stack = nullptr;
    QLabel *emptyHint = nullptr;
    // Stack page 1: the editor inside a scroll area that scrolls only when the cards do not fit.
    QScrollArea *editorScroll = nullptr;
    QWidget *editor = nullptr;
    QVBoxLayout *editorLayout = nullptr;
    QPushButton *saveButton = nullptr;
    QWidget *rightPanel = nullptr;
    QScrollArea *listScroll = nullptr;
    QWidget *listContent = nullptr;
    QVBoxLayout *listLayout = nullptr;
    QPushButton *deleteButton = nullptr;
    QPushButton *addButton = nullptr;
    QButtonGroup *selectGroup = nullptr;

    const PageFrameOptions &options() const { return opts; }

    // Puts card in a centred row of its own after the cards added before it.
    void addEditorCard(QWidget *card);
    const QVector<QWidget *> &editorCards() const { return cards; }

    // While the editor is shown: each editor card gets the fixed width max(w / 2, 1). Without a positive
    // w the device page's cards get width 1 and the other pages' cards keep theirs.
    void fitEditorCards();
    // Fits now and again after a zero-delay timer (sizes settle once the event loop has laid out).
    void fitEditorCardsNowAndDeferred();
    // Stack page 1 (editor) when hasEntries, else page 0 (hint); fits the cards now and deferred.
    void showEditor(bool hasEntries);

    ListCard addListCard(const ListCardOptions &options);
    int listCardCount() const;
    // Content height 102 n - 10 (0 for none), as after a rebuild.
    void setListContentHeightForCount(int count);
    // Fixed size of the list content from the width chain and the height rule; updates the scroll area.
    void relayoutList();

    // From the page's resizeEvent: relayout the list, fit the editor cards.
    void handleResize();
    // From the page's showEvent: both after a zero-delay timer.
    void handleShow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PageFrameOptions opts;
    QVector<QWidget *> cards;
};

// Highlights the card at index (all others off); -1 clears every card.
void highlightListCard(const QVector<QFrame *> &cards, int index);
