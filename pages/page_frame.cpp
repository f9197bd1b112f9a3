/*
 * Builds the widget skeleton that a page hangs its contents on: a parameter panel whose stack
 * holds an empty hint and a scrolling editor, and a right panel with the card list and its
 * buttons. The free functions make parentless editor cards and number rows, and the frame adopts a
 * card once it is placed in the editor layout. List cards are built straight into the list
 * content, and their select buttons share one exclusive group. Sizing runs apart from building:
 * the fit and relayout methods read current widths and set fixed sizes, so they must run again
 * after resizes, shows and changes to the list. The event filter completes this by sending wheel
 * turns over unfocused fields to the editor's scroll bar.
 */
#include "pages/page_frame.h"

#include "pages/label_image.h"
#include "pages/select_icons.h"

#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The text column of a list card has 72 px between the card's margins. A title that wraps to two
// lines in a wide Latin face (DejaVu Sans, where none of the style sheet's faces is installed) plus
// the subtitle need more than the designed spacing leaves, and the layout would cut the title. The
// spacing gives way first: it keeps its designed value whenever the texts fit.
class CardTextLayout : public QVBoxLayout
{
public:
    // The designed value is stored apart from the layout's own spacing, because setGeometry
    // overwrites the latter and needs the original as its upper bound to grow back to.
    CardTextLayout(QWidget *parent, int designedSpacing) : QVBoxLayout(parent), designed(designedSpacing)
    {
        setSpacing(designed);
    }

    // Shares the height left over by the texts among the gaps between them. In a column 72 high,
    // texts of 44 and 22 leave 6, so a designed gap of 10 shrinks to 6; texts of 50 and 30 leave
    // -8, which is clamped to 0. The spacing must be settled before the base class places the
    // items.
    void setGeometry(const QRect &rect) override
    {
        int texts = 0;
        int shown = 0;
        for (int i = 0; i < count(); ++i) {
            QLayoutItem *item = itemAt(i);
            // The stretches above and below the texts have no widget and are skipped, as are
            // hidden labels; counting them would divide the free height by too many gaps.
            if (!item->widget() || item->isEmpty())
                continue;
            // A word-wrapped label reports its real height only for a given width. Its plain size
            // hint assumes a width of its own choosing and could miss a second line.
            texts +=
                item->hasHeightForWidth() ? item->heightForWidth(rect.width()) : item->sizeHint().height();
            ++shown;
        }
        // With a single text, as on a card without subtitle, there is no gap to shrink, and
        // skipping the calculation also avoids a division by zero.
        int gap = designed;
        if (shown > 1)
            gap = std::clamp((rect.height() - texts) / (shown - 1), 0, designed);
        // Only a real change may touch the spacing: setSpacing invalidates, and the next pass lands here.
        if (gap != spacing())
            setSpacing(gap);
        QVBoxLayout::setGeometry(rect);
    }

private:
    int designed;
};

} // namespace

// The card has no parent yet, so the caller owns it until a layout or parent takes it, normally
// through addEditorCard. The title is left without text for the page to fill in; further content
// goes into the returned layout below it.
EditorCard makeEditorCard(const QString &cardName, const QString &titleName, QSizePolicy::Policy horizontal,
                          QSizePolicy::Policy vertical, int margins, int spacing)
{
    EditorCard c;
    c.card = new QFrame;
    c.card->setObjectName(cardName);
    c.card->setSizePolicy(horizontal, vertical);
    c.layout = new QVBoxLayout(c.card);
    c.layout->setContentsMargins(margins, margins, margins, margins);
    c.layout->setSpacing(spacing);
    c.title = new QLabel(c.card);
    c.title->setObjectName(titleName);
    c.title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    c.layout->addWidget(c.title);
    return c;
}

// With a null layout the form is returned unattached and the caller has to place it, since nothing
// else owns it.
QFormLayout *makeNumberForm(QVBoxLayout *layout, const QMargins &margins)
{
    auto *form = new QFormLayout;
    form->setContentsMargins(margins);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(8);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Longer labels (English) in a narrow card: the field goes under its label instead of the label
    // being cut.
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    if (layout)
        layout->addLayout(form);
    return form;
}

// Label and field belong to the form's parent widget once the row is added; with a null form both
// stay parentless and the caller owns them. Label and unit are returned without text. A value
// outside the range is clamped by the spin box, so with a range of 1 to 50 a value of 80 shows as
// 50.
NumberRow addNumberRow(QFormLayout *form, double minimum, double maximum, int decimals, double step,
                       double value)
{
    NumberRow row;
    row.label = new QLabel;
    row.label->setObjectName(QStringLiteral("deviceFormingSizeAxisLabel"));
    row.field = new QWidget;
    auto *fieldLayout = new QHBoxLayout(row.field);
    fieldLayout->setContentsMargins(0, 0, 0, 0);
    fieldLayout->setSpacing(6);
    row.spin = new QDoubleSpinBox(row.field);
    row.spin->setObjectName(QStringLiteral("deviceFormingSizeSpin"));
    row.spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    row.spin->setMinimumWidth(72);
    row.spin->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Decimals before the range and the value: the spin rounds both to its decimals.
    row.spin->setDecimals(decimals);
    row.spin->setRange(minimum, maximum);
    row.spin->setSingleStep(step);
    row.spin->setValue(value);
    row.unit = new QLabel(row.field);
    row.unit->setObjectName(QStringLiteral("deviceFormingSizeUnitLabel"));
    row.unit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    fieldLayout->addWidget(row.spin, 1);
    fieldLayout->addWidget(row.unit, 0, Qt::AlignVCenter);
    if (form)
        form->addRow(row.label, row.field);
    return row;
}

// A null card is ignored, so callers may pass lists with gaps.
void setCardHighlight(QWidget *card, bool selected)
{
    if (!card)
        return;
    card->setProperty("cardSelected", selected);
    // The property selector is only re-evaluated on a repolish.
    card->style()->unpolish(card);
    card->style()->polish(card);
    card->update();
}

// Each card is written, not just the two that change, so no earlier highlight survives. An index
// outside the list matches no card and therefore clears them all.
void highlightListCard(const QVector<QFrame *> &cards, int index)
{
    for (int i = 0; i < cards.size(); ++i)
        setCardHighlight(cards[i], i == index);
}

// Falls back step by step because widths can still be zero before the first layout pass. The 24
// taken off the panel width would leave nothing at 24 or less, hence the limit of 25. For example
// 0, 0, 320, 300 gives 296; 0, 0, 0, 300 gives 276 from the minimum width; and a minimum width of
// 200 gives the floor of 260.
int listContentWidth(int viewportWidth, int scrollAreaWidth, int rightPanelWidth, int rightPanelMinimumWidth)
{
    if (viewportWidth > 0)
        return viewportWidth;
    if (scrollAreaWidth > 0)
        return scrollAreaWidth;
    if (rightPanelWidth >= 25)
        return rightPanelWidth - 24;
    return std::max(rightPanelMinimumWidth - 24, 260);
}

// The order in which widgets are added matters here: showEditor selects stack pages by index, and
// addEditorCard counts back from the end of the editor layout.
PageFrame::PageFrame(QWidget *pageWidget, const PageFrameOptions &options)
    : QObject(pageWidget), page(pageWidget), opts(options)
{
    page->setObjectName(QStringLiteral("devicePlaceholderPanel"));
    // A plain QWidget subclass paints its sheet background only with this attribute.
    page->setAttribute(Qt::WA_StyledBackground, true);
    selectGroup = new QButtonGroup(page);
    // In an exclusive group, checking one card's button unchecks the previous one, and a click on
    // the checked button does not uncheck it.
    selectGroup->setExclusive(true);

    auto *pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(12, 12, 12, 12);
    pageLayout->setSpacing(16);

    paramsPanel = new QFrame(page);
    paramsPanel->setObjectName(QStringLiteral("deviceParamsPanel"));
    paramsPanel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *paramsLayout = new QVBoxLayout(paramsPanel);
    paramsLayout->setContentsMargins(12, 12, 12, 12);
    paramsLayout->setSpacing(8);
    titleLabel = new QLabel(paramsPanel);
    titleLabel->setObjectName(QStringLiteral("deviceParamsTitleLabel"));
    titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    paramsLayout->addWidget(titleLabel);
    stack = new QStackedWidget(paramsPanel);
    stack->setObjectName(QStringLiteral("deviceParamsStack"));
    stack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    paramsLayout->addWidget(stack, 1);

    // Added first, so the hint is stack page 0 and the editor scroll area below becomes page 1.
    emptyHint = new QLabel(stack);
    emptyHint->setObjectName(QStringLiteral("deviceParamsEmptyHint"));
    emptyHint->setAlignment(Qt::AlignCenter);
    emptyHint->setWordWrap(true);
    stack->addWidget(emptyHint);

    // The cards need more height than the smallest window leaves the stack: rather than squeezing
    // the number rows to nothing, the editor scrolls vertically when it does not fit.
    editorScroll = new QScrollArea(stack);
    editorScroll->setObjectName(QStringLiteral("deviceParamsEditorScroll"));
    editorScroll->setFrameShape(QFrame::NoFrame);
    editorScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editorScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    editorScroll->setWidgetResizable(true);
    editorScroll->setFocusPolicy(Qt::NoFocus);
    editorScroll->viewport()->setAutoFillBackground(false);
    // Created without a parent because setWidget hands it to the scroll area, which then owns it.
    editor = new QWidget;
    editor->setObjectName(QStringLiteral("deviceParamsEditorWidget"));
    editor->setAutoFillBackground(false);
    editor->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    editorLayout = new QVBoxLayout(editor);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    editorLayout->setSpacing(8);
    // This stretch and the save row are the last two items of the layout and must remain so,
    // because addEditorCard inserts at count minus 2. The stretch also takes up spare height,
    // which keeps the save row at the bottom.
    editorLayout->addStretch(1);
    auto *saveRow = new QHBoxLayout;
    saveRow->setContentsMargins(0, 4, 0, 0);
    saveRow->addStretch(1);
    saveButton = new QPushButton(editor);
    saveButton->setObjectName(QStringLiteral("deviceParamsSaveBtn"));
    saveButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    saveButton->setCursor(Qt::PointingHandCursor);
    saveRow->addWidget(saveButton, 0, Qt::AlignRight | Qt::AlignVCenter);
    editorLayout->addLayout(saveRow);
    editorScroll->setWidget(editor);
    // setWidget turns the filling on; the panel's background shows through instead.
    editor->setAutoFillBackground(false);
    stack->addWidget(editorScroll);
    pageLayout->addWidget(paramsPanel, 1);

    rightPanel = new QWidget(page);
    rightPanel->setObjectName(QStringLiteral("deviceRightPanel"));
    rightPanel->setAttribute(Qt::WA_StyledBackground, true);
    rightPanel->setMinimumWidth(300);
    rightPanel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto *rightLayout = new QVBoxLayout(rightPanel);
    rightLayout->setContentsMargins(10, 10, 10, 10);
    rightLayout->setSpacing(10);

    listScroll = new QScrollArea(rightPanel);
    listScroll->setObjectName(QStringLiteral("deviceListScrollArea"));
    listScroll->setFrameShape(QFrame::NoFrame);
    listScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content does not follow the viewport by itself; relayoutList gives it a fixed size
    // instead. With both bars switched off, no bar can appear and narrow the viewport that the
    // width is taken from.
    listScroll->setWidgetResizable(false);
    listScroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    listScroll->setFocusPolicy(Qt::NoFocus);
    listScroll->setMinimumHeight(48);
    listContent = new QWidget;
    listContent->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    listLayout = new QVBoxLayout(listContent);
    listLayout->setContentsMargins(0, 0, 0, 0);
    // This gap is part of kListCardStride: 92 for the card plus 10. Changing it alone would put
    // the computed list heights out of step with the real layout.
    listLayout->setSpacing(10);
    listLayout->setAlignment(Qt::AlignTop);
    listScroll->setWidget(listContent);
    rightLayout->addWidget(listScroll, 1);

    deleteButton = new QPushButton(rightPanel);
    deleteButton->setObjectName(QStringLiteral("deviceDeleteAddedBtn"));
    deleteButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    deleteButton->setCursor(Qt::PointingHandCursor);
    // Starts hidden; the page decides when there is an entry that may be deleted.
    deleteButton->hide();
    rightLayout->addWidget(deleteButton);
    addButton = new QPushButton(rightPanel);
    addButton->setObjectName(QStringLiteral("panelPrimaryBtn"));
    addButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    addButton->setCursor(Qt::PointingHandCursor);
    rightLayout->addWidget(addButton);
    pageLayout->addWidget(rightPanel, 0);

    if (opts.watchListViewport)
        listScroll->viewport()->installEventFilter(this);
}

// The first card goes in at index 0, when only the stretch and the save row exist, the second at
// index 1, and so on. Inserting the row moves the card under the editor widget, which is how
// fitEditorCards later finds its fields. The pointer is kept in a list that has no removal, so a
// card must live as long as the frame goes on fitting.
void PageFrame::addEditorCard(QWidget *card)
{
    if (!card)
        return;
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(card, 0, Qt::AlignHCenter);
    row->addStretch(1);
    // Before the closing stretch and the save row.
    editorLayout->insertLayout(editorLayout->count() - 2, row);
    cards.append(card);
}

// Does nothing while the hint is showing, so the cards have to be fitted again after a switch to
// the editor. Besides the widths, it prepares the input fields for eventFilter; a field added
// later is covered only from the next fit on.
void PageFrame::fitEditorCards()
{
    if (!stack || stack->currentWidget() != editorScroll)
        return;
    // The stack can still be without a width when its panel already has one; the panel's width
    // less its layout margins then stands in for it.
    int w = stack->width();
    if (w <= 0 && paramsPanel && paramsPanel->width() > 0) {
        const QMargins m = paramsPanel->layout() ? paramsPanel->layout()->contentsMargins() : QMargins();
        w = paramsPanel->width() - m.left() - m.right();
    }
    // Without a usable width the device page still applies the one-pixel floor; the material and slice
    // pages leave their cards as they are until the stack has a width.
    if (w <= 0 && opts.kind != PageKind::Device)
        return;
    // With a width of 700 a card gets 350. If its texts need 400 and the viewport is 690 wide, it
    // gets 400; if they need 800, it stops at 690.
    const int cardWidth = std::max(w / 2, 1);
    // Half the width is the design; a card whose texts need more (the origin grid's English labels
    // in a narrow window) takes what they need, up to the room the editor has.
    const int viewport = editorScroll->viewport()->width();
    // The viewport is narrower than the stack while the vertical bar takes up space, so the
    // smaller of the two is the limit. Before the viewport has a width the stack's counts alone,
    // and without either the room is 0, which leaves a device card at one pixel.
    const int room = w > 0 && viewport > 0 ? std::min(w, viewport) : std::max(w, 0);
    for (QWidget *card : qAsConst(cards))
        card->setFixedWidth(std::max(cardWidth, std::min(card->minimumSizeHint().width(), room)));
    // Installing again only moves the filter to the front, so every field added so far is watched once.
    // The fields take the focus by click or tab only, not by the wheel passing over them.
    for (QWidget *field : editor->findChildren<QWidget *>()) {
        if (!qobject_cast<QAbstractSpinBox *>(field) && !qobject_cast<QComboBox *>(field))
            continue;
        // With WheelFocus the wheel itself would focus the field, and eventFilter would then treat
        // it as one the user had chosen. Any other policy is left as it was set.
        if (field->focusPolicy() == Qt::WheelFocus)
            field->setFocusPolicy(Qt::StrongFocus);
        field->installEventFilter(this);
    }
}

// The immediate fit avoids showing cards at a stale width; the deferred one corrects it once
// pending layout work has run.
void PageFrame::fitEditorCardsNowAndDeferred()
{
    fitEditorCards();
    QPointer<PageFrame> self(this);
    // Passing the frame as context also cancels the pending call when the frame is destroyed
    // first.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->fitEditorCards();
    });
}

// The page is switched before fitting, because fitEditorCards returns early unless the editor is
// the current stack page.
void PageFrame::showEditor(bool hasEntries)
{
    stack->setCurrentIndex(hasEntries ? 1 : 0);
    if (hasEntries)
        fitEditorCardsNowAndDeferred();
}

// Returns the card's widgets without texts or picture, for the page to fill in. It leaves the list
// content at its old size, so relayoutList or setListContentHeightForCount has to follow once the
// cards are in.
ListCard PageFrame::addListCard(const ListCardOptions &options)
{
    ListCard c;
    // Installs the page's filter on a part only if its flag is set: filteredParts of 17 covers the
    // frame (1) and the title (16). Without an eventFilter the flags have no effect, and the
    // thumbnail and subtitle flags do nothing on a card built without them.
    auto watch = [&options](QObject *o, ListCardPart part) {
        if (options.eventFilter && (options.filteredParts & part))
            o->installEventFilter(options.eventFilter);
    };
    c.card = new QFrame(listContent);
    c.card->setObjectName(QStringLiteral("deviceOptionCard"));
    c.card->setFrameShape(QFrame::NoFrame);
    c.card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The fixed height of 92 less the row's margins of 10 above and below leaves the 72 that
    // CardTextLayout has to share out.
    c.card->setFixedHeight(kListCardHeight);
    c.card->setCursor(Qt::PointingHandCursor);
    c.card->setProperty("cardSelected", false);
    watch(c.card, CardFrame);
    auto *row = new QHBoxLayout(c.card);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);

    if (options.withThumbnail) {
        c.thumbFrame = new QFrame(c.card);
        c.thumbFrame->setObjectName(QStringLiteral("deviceOptionCardThumb"));
        c.thumbFrame->setFrameShape(QFrame::NoFrame);
        c.thumbFrame->setFixedSize(72, 72);
        c.thumbFrame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        c.thumbFrame->setCursor(Qt::PointingHandCursor);
        watch(c.thumbFrame, CardThumb);
        c.thumbImage = addThumbImage(c.thumbFrame, 6, QStringLiteral("deviceOptionCardThumbImage"));
        c.thumbImage->setFixedSize(60, 60);
        c.thumbImage->setCursor(Qt::PointingHandCursor);
        watch(c.thumbImage, CardThumbImage);
        row->addWidget(c.thumbFrame, 0, Qt::AlignVCenter);
    }

    c.textBox = new QWidget(c.card);
    c.textBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    c.textBox->setCursor(Qt::PointingHandCursor);
    watch(c.textBox, CardTextBox);
    auto *text = new CardTextLayout(c.textBox, options.textSpacing);
    text->setContentsMargins(0, 0, 0, 0);
    // Together with the equal stretch after the texts, this centres them vertically in the column.
    text->addStretch(1);
    c.title = new QLabel(c.textBox);
    c.title->setObjectName(QStringLiteral("deviceOptionCardTitle"));
    c.title->setWordWrap(true);
    c.title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    c.title->setCursor(Qt::PointingHandCursor);
    watch(c.title, CardTitle);
    text->addWidget(c.title);
    if (options.withThumbnail) {
        c.subtitle = new QLabel(c.textBox);
        c.subtitle->setObjectName(QStringLiteral("deviceOptionCardSubtitle"));
        c.subtitle->setWordWrap(true);
        c.subtitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        c.subtitle->setCursor(Qt::PointingHandCursor);
        watch(c.subtitle, CardSubtitle);
        text->addWidget(c.subtitle);
    }
    text->addStretch(1);
    row->addWidget(c.textBox, 1);

    c.selectButton = new QPushButton(c.card);
    c.selectButton->setObjectName(QStringLiteral("deviceCardSelectBtn"));
    c.selectButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    c.selectButton->setFixedSize(40, 36);
    c.selectButton->setText(QString());
    c.selectButton->setIconSize(QSize(20, 20));
    c.selectButton->setCheckable(true);
    c.selectButton->setFocusPolicy(Qt::NoFocus);
    c.selectButton->setCursor(Qt::PointingHandCursor);
    c.selectButton->setIcon(uncheckedSelectIcon());
    row->addWidget(c.selectButton, 0, Qt::AlignRight | Qt::AlignVCenter);
    selectGroup->addButton(c.selectButton);

    listLayout->addWidget(c.card);
    return c;
}

// Counts the layout items that hold a widget, hidden ones included. A card removed with delete
// leaves the layout at once, whereas one removed with deleteLater would still be counted until the
// event loop destroys it.
int PageFrame::listCardCount() const
{
    int n = 0;
    for (int i = 0; i < listLayout->count(); ++i) {
        if (listLayout->itemAt(i)->widget())
            ++n;
    }
    return n;
}

// The last card has no gap below it, hence the 10 taken off: three cards give 3 * 102 - 10 = 296.
// Only the height is set here; the width stays as relayoutList last left it.
void PageFrame::setListContentHeightForCount(int count)
{
    listContent->setFixedHeight(count > 0 ? count * kListCardStride - 10 : 0);
}

// Must run after cards are added or removed, since the content size is fixed and does not follow
// the layout.
void PageFrame::relayoutList()
{
    const int w = listContentWidth(listScroll->viewport()->width(), listScroll->width(), rightPanel->width(),
                                   rightPanel->minimumWidth());
    const int n = listCardCount();
    int h = n > 0 ? n * kListCardStride - 10 : 0;
    if (opts.listHeight == ListHeightRule::AtLeastMinimumBand) {
        // The floor matters only for an empty list, which gets 48; a single card already needs 92.
        h = std::max(48, h);
    } else {
        // Discards cached hints and lays out again, so that the sizes read next include cards that
        // have just been added or deleted.
        listLayout->invalidate();
        listLayout->activate();
        h = std::max({h, listLayout->sizeHint().height(), listLayout->minimumSize().height()});
        // The -1 marks a layout whose height does not depend on its width, and the check below
        // then leaves the height alone.
        const int forWidth = listLayout->hasHeightForWidth() ? listLayout->heightForWidth(w) : -1;
        if (forWidth >= 0)
            h = std::max(h, forWidth);
    }
    listContent->setFixedSize(w, h);
    listScroll->updateGeometry();
}

void PageFrame::handleResize()
{
    relayoutList();
    fitEditorCards();
}

// Deferred because widths read during the show event may still be those from before the layout
// pass.
void PageFrame::handleShow()
{
    QPointer<PageFrame> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->fitEditorCards();
        self->relayoutList();
    });
}

// Receives events from the input fields registered by fitEditorCards and, if the page asked for
// it, from the list viewport. When the editor's bar is not visible there is nothing to scroll, so
// a wheel turn reaches the field as usual.
bool PageFrame::eventFilter(QObject *watched, QEvent *event)
{
    // While the editor scrolls, the wheel over a field the user has not clicked into scrolls the
    // editor; it must not change a value the pointer merely passes over.
    if (event->type() == QEvent::Wheel && editorScroll && editorScroll->verticalScrollBar()->isVisible()) {
        auto *field = qobject_cast<QWidget *>(watched);
        if (field && !field->hasFocus() && editor->isAncestorOf(field) &&
            (qobject_cast<QAbstractSpinBox *>(field) || qobject_cast<QComboBox *>(field))) {
            // The bar gets the same event, and returning true keeps it from the field, whose value
            // therefore stays unchanged.
            QCoreApplication::sendEvent(editorScroll->verticalScrollBar(), event);
            return true;
        }
    }
    if (opts.watchListViewport && event->type() == QEvent::Resize && listScroll &&
        watched == listScroll->viewport())
        relayoutList();
    // The resize is only observed, not consumed, so the viewport still handles it after the list
    // has been laid out again.
    return QObject::eventFilter(watched, event);
}
