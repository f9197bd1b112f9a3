/*
 * Builds and positions the widgets of an in-page dialog: a dim cover, a floating panel on it, an
 * optional template catalog, and a name page laid over the panel. The build functions return plain
 * structs of pointers, while Qt's parent tree owns the widgets, so the structs can be copied
 * freely but must not outlive the page. Signals are left for the caller to connect. Parts that an
 * option switches off stay null, and the later functions test for null, so they can be called
 * before the overlay exists. Positions rest on one chain of coordinates: page, cover, panel, name
 * page.
 */
#include "pages/page_overlay.h"

#include "pages/label_image.h"

#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Sets the colour as the palette's Window brush and lets the widget fill itself with it. The three
// colour groups are written one by one so that the fill looks the same when the window loses focus
// or the widget is disabled.
void fillWindow(QWidget *w, const QColor &colour)
{
    w->setAttribute(Qt::WA_StyledBackground, true);
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setBrush(group, QPalette::Window, colour);
    w->setPalette(pal);
}
} // namespace

AddOverlay buildAddOverlay(QWidget *page, QObject *filter, const AddOverlayOptions &options)
{
    AddOverlay o;
    o.cover = new QWidget(page);
    o.cover->setObjectName(options.coverObjectName);
    // An explicit hide keeps the cover hidden when the page itself is shown; a child without it
    // would appear together with its parent.
    o.cover->hide();
    // Alpha 100 of 255 is about 39 % black, so the page stays visible, dimmed, behind the panel.
    fillWindow(o.cover, QColor(0, 0, 0, 100));
    if (filter)
        o.cover->installEventFilter(filter);

    // As a child of the cover the panel disappears with it, and its geometry is in cover
    // coordinates, which the hit test and the centring below rely on.
    o.panel = new QWidget(o.cover);
    o.panel->setObjectName(QStringLiteral("addDeviceFloatingPanel"));
    o.panel->setAttribute(Qt::WA_StyledBackground, true);
    o.panelLayout = new QVBoxLayout(o.panel);
    o.panelLayout->setContentsMargins(16, 16, 16, 16);
    o.panelLayout->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    o.title = new QLabel(o.panel);
    o.title->setObjectName(QStringLiteral("addDeviceDialogTitle"));
    o.title->setWordWrap(true);
    o.title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // The title takes the spare width, and the button is held at the top, so a title that wraps to
    // a second line does not pull it down.
    header->addWidget(o.title, 1);
    o.closeButton = new QPushButton(QStringLiteral("×"), o.panel);
    o.closeButton->setObjectName(QStringLiteral("addDeviceDialogCloseBtn"));
    o.closeButton->setFixedSize(28, 28);
    o.closeButton->setCursor(Qt::PointingHandCursor);
    header->addWidget(o.closeButton, 0, Qt::AlignTop);
    o.panelLayout->addLayout(header);

    o.topPane = new QFrame(o.panel);
    o.topPane->setObjectName(QStringLiteral("addDeviceDialogTopPane"));
    o.topPane->setAttribute(Qt::WA_StyledBackground, true);
    o.topPane->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    o.topLayout = new QVBoxLayout(o.topPane);
    o.topLayout->setContentsMargins(16, 16, 16, 16);
    o.topLayout->setSpacing(12);
    // The stretch gives spare panel height to the upper pane; the lower pane, if there is one,
    // stays at its size hint or below.
    o.panelLayout->addWidget(o.topPane, 1);

    // Without the catalog, topLayout is left empty for the caller to fill, as the slice page does
    // with its name form.
    if (options.catalog) {
        o.topScroll = new QScrollArea(o.topPane);
        o.topScroll->setObjectName(QStringLiteral("addDeviceTopScroll"));
        o.topScroll->setWidgetResizable(true);
        o.topScroll->setFrameShape(QFrame::NoFrame);
        o.topScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The catalog is taller than the pane at most window sizes; without a bar nothing tells the
        // user that more templates (the custom machine last of all) lie below.
        o.topScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The viewport is a widget of its own and shows wherever the content does not cover it, so
        // it needs the same white as the content.
        fillWindow(o.topScroll->viewport(), Qt::white);
        // Created without a parent because setWidget() below takes ownership.
        o.scrollContent = new QWidget;
        o.scrollContent->setObjectName(QStringLiteral("addDeviceScrollContent"));
        fillWindow(o.scrollContent, Qt::white);
        auto *contentLayout = new QVBoxLayout(o.scrollContent);
        contentLayout->setContentsMargins(0, 0, 0, 0);
        contentLayout->setSpacing(12);
        o.catalogHost = new QWidget(o.scrollContent);
        o.catalogHost->setObjectName(QStringLiteral("addDeviceCatalogHost"));
        o.catalogHost->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        o.catalogLayout = new QVBoxLayout(o.catalogHost);
        o.catalogLayout->setContentsMargins(0, 0, 0, 0);
        o.catalogLayout->setSpacing(12);
        contentLayout->addWidget(o.catalogHost);
        o.topScroll->setWidget(o.scrollContent);
        o.topLayout->addWidget(o.topScroll, 1);
    }

    if (options.bottomPane) {
        o.bottomPane = new QFrame(o.panel);
        o.bottomPane->setObjectName(QStringLiteral("addDeviceDialogBottomPane"));
        o.bottomPane->setMinimumHeight(0);
        o.bottomPane->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
        auto *bottomLayout = new QVBoxLayout(o.bottomPane);
        bottomLayout->setContentsMargins(16, 16, 16, 16);
        bottomLayout->setSpacing(0);
        auto *row = new QHBoxLayout;
        // Stretches of 1, 2 and 1 give the button about half of the row: of 400 pixels, roughly
        // 100 stay free on each side and 200 go to the button.
        row->addStretch(1);
        o.actionButton = new QPushButton(o.bottomPane);
        o.actionButton->setObjectName(QStringLiteral("addDeviceDialogActionBtn"));
        o.actionButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        o.actionButton->setMinimumHeight(38);
        o.actionButton->setCursor(Qt::PointingHandCursor);
        row->addWidget(o.actionButton, 2);
        row->addStretch(1);
        bottomLayout->addLayout(row);
        o.panelLayout->addWidget(o.bottomPane);
    }

    if (filter)
        o.panel->installEventFilter(filter);
    return o;
}

bool isLeftPressOutsidePanel(QObject *watched, QEvent *event, const AddOverlay &overlay)
{
    // The null tests matter during building as well: the cover already has its filter when the
    // panel is added to it, so the filter can run while the caller's AddOverlay is still empty.
    if (!overlay.cover || !overlay.panel || watched != overlay.cover ||
        event->type() != QEvent::MouseButtonPress)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    // The press position is relative to the cover and the panel's geometry is in its parent's, the
    // cover's, coordinates, so the two compare directly. The test is needed although watched is
    // the cover, because a press that the panel ignores is passed on to the cover with a position
    // inside the panel.
    return mouse->button() == Qt::LeftButton && !overlay.panel->geometry().contains(mouse->pos());
}

void moveToCoverCentre(const AddOverlay &overlay)
{
    if (!overlay.cover || !overlay.panel)
        return;
    // A cover 1000 wide and a panel 440 wide give x = 280. With a cover only 400 wide the result
    // would be -20, so it becomes 0 and the panel's left edge stays in view.
    const int x = std::max(0, (overlay.cover->width() - overlay.panel->width()) / 2);
    const int y = std::max(0, (overlay.cover->height() - overlay.panel->height()) / 2);
    overlay.panel->move(x, y);
}

void centerPanelInCover(const AddOverlay &overlay)
{
    if (!overlay.cover || !overlay.panel)
        return;
    // The cover is resized first because moveToCoverCentre() reads its size at the end.
    if (QWidget *page = overlay.cover->parentWidget())
        overlay.cover->setGeometry(page->rect());
    overlay.panel->adjustSize();
    // The minimum is applied before the maximum, so the maximum wins if the two ever conflict.
    const QSize size = overlay.panel->size()
                           .expandedTo(overlay.panel->minimumSize())
                           .boundedTo(overlay.panel->maximumSize());
    overlay.panel->resize(size);
    moveToCoverCentre(overlay);
}

bool relayoutDue(qint64 &lastMs, int intervalMs)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A refused call leaves lastMs alone, so a stream of calls cannot keep pushing the next
    // relayout back. With an interval of 28 and lastMs = 1000, a call at 1020 is refused and one
    // at 1028 goes through.
    if (lastMs != 0 && now - lastMs < intervalMs)
        return false;
    lastMs = now;
    return true;
}

// Only the label and the edit get a layout here, inside the card. Title, hint, card and buttons
// are bare children of parent and stay unplaced until the caller adds them and buttonRow to its
// own layout, which then also owns the row.
NameForm makeNameForm(QWidget *parent)
{
    NameForm f;
    f.title = new QLabel(parent);
    f.title->setObjectName(QStringLiteral("addDeviceNamePageTitle"));
    f.title->setAlignment(Qt::AlignCenter);
    f.hint = new QLabel(parent);
    f.hint->setObjectName(QStringLiteral("addDeviceNamePageHint"));
    f.hint->setWordWrap(true);
    f.hint->setAlignment(Qt::AlignHCenter);
    f.hint->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    f.formCard = new QFrame(parent);
    f.formCard->setObjectName(QStringLiteral("addDeviceNameFormCard"));
    f.formCard->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto *formLayout = new QVBoxLayout(f.formCard);
    formLayout->setContentsMargins(16, 16, 16, 16);
    formLayout->setSpacing(0);
    f.inputLabel = new QLabel(f.formCard);
    f.inputLabel->setObjectName(QStringLiteral("addDeviceNamePageInputLabel"));
    formLayout->addWidget(f.inputLabel);
    formLayout->addSpacing(8);
    f.edit = new QLineEdit(f.formCard);
    f.edit->setObjectName(QStringLiteral("addDeviceNamePageEdit"));
    // The limit applies to the typed text alone; the slice page puts a layer height in front of
    // it, so a finished name can be longer.
    f.edit->setMaxLength(48);
    f.edit->setClearButtonEnabled(true);
    formLayout->addWidget(f.edit);
    f.cancelButton = new QPushButton(parent);
    f.cancelButton->setObjectName(QStringLiteral("addDeviceNamePageCancelBtn"));
    f.cancelButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    f.cancelButton->setCursor(Qt::PointingHandCursor);
    f.okButton = new QPushButton(parent);
    f.okButton->setObjectName(QStringLiteral("addDeviceNamePageOkBtn"));
    f.okButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    f.okButton->setCursor(Qt::PointingHandCursor);
    f.okButton->setDefault(true);
    f.okButton->setAutoDefault(true);
    f.buttonRow = new QHBoxLayout;
    f.buttonRow->setSpacing(12);
    f.buttonRow->addStretch(1);
    f.buttonRow->addWidget(f.cancelButton, 0, Qt::AlignVCenter);
    f.buttonRow->addWidget(f.okButton, 0, Qt::AlignVCenter);
    f.buttonRow->addStretch(1);
    return f;
}

NamePage buildNamePage(QWidget *panel)
{
    NamePage p;
    // The page is deliberately not added to the panel's layout: it covers the other content
    // instead of sharing the space, and does not count in the panel's size hint. Its geometry
    // therefore has to be set through layoutNamePageOver().
    p.page = new QFrame(panel);
    p.page->setObjectName(QStringLiteral("addDeviceNamePage"));
    p.page->setAttribute(Qt::WA_StyledBackground, true);
    p.page->hide();
    auto *layout = new QVBoxLayout(p.page);
    layout->setContentsMargins(22, 18, 22, 20);
    layout->setSpacing(0);
    p.form = makeNameForm(p.page);
    p.form.title->setWordWrap(true);
    p.form.title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    layout->addWidget(p.form.title);
    layout->addSpacing(6);

    auto *middle = new QWidget(p.page);
    middle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *middleLayout = new QVBoxLayout(middle);
    middleLayout->setContentsMargins(0, 8, 0, 8);
    middleLayout->setSpacing(0);
    // With 2 parts of the spare height above and 3 below, the picture sits a little above the
    // middle: 100 spare pixels split into 40 and 60.
    middleLayout->addStretch(2);
    auto *thumbRow = new QHBoxLayout;
    thumbRow->addStretch(1);
    p.thumbFrame = new QFrame(middle);
    p.thumbFrame->setObjectName(QStringLiteral("addDeviceNameDeviceThumb"));
    p.thumbFrame->setFixedSize(352, 352);
    p.image = addThumbImage(p.thumbFrame, 16, QStringLiteral("addDeviceNamePageDeviceImage"));
    // 320 in a frame of 352 leaves 16 pixels on each side.
    p.image->setFixedSize(320, 320);
    thumbRow->addWidget(p.thumbFrame, 0, Qt::AlignVCenter);
    thumbRow->addStretch(1);
    middleLayout->addLayout(thumbRow);
    middleLayout->addStretch(3);
    layout->addWidget(middle, 1);

    layout->addSpacing(4);
    layout->addWidget(p.form.hint);
    layout->addSpacing(12);
    layout->addWidget(p.form.formCard);
    layout->addStretch(1);
    layout->addLayout(p.form.buttonRow);

    p.escape = new QShortcut(QKeySequence(Qt::Key_Escape), p.page);
    // The default context would react to Escape anywhere in the window while the page is visible.
    p.escape->setContext(Qt::WidgetWithChildrenShortcut);
    return p;
}

void layoutNamePageOver(const NamePage &namePage, QWidget *panel)
{
    // The page does not follow the panel by itself, so this has to be repeated whenever the
    // panel's size changes.
    if (namePage.page && panel)
        namePage.page->setGeometry(panel->rect());
}

void showNamePage(const NamePage &namePage)
{
    if (!namePage.page)
        return;
    namePage.page->show();
    namePage.page->raise();
}

CatalogSection addCatalogSection(QVBoxLayout *catalogLayout, const QString &title, int columnMinimumWidth)
{
    CatalogSection s;
    // The empty section that comes back has a null grid, which addCatalogCell() in turn answers
    // with an empty cell, so an overlay without a catalog needs no checks in the caller.
    if (!catalogLayout)
        return s;
    s.section = new QFrame;
    s.section->setObjectName(QStringLiteral("addDeviceVantoInner"));
    s.section->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto *layout = new QVBoxLayout(s.section);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    s.title = new QLabel(title, s.section);
    s.title->setObjectName(QStringLiteral("addDeviceVantoTitle"));
    s.title->setWordWrap(true);
    s.title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    s.title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(s.title);
    s.body = new QFrame(s.section);
    s.body->setObjectName(QStringLiteral("addDeviceVantoBody"));
    s.body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    s.grid = new QGridLayout(s.body);
    s.grid->setContentsMargins(0, 0, 0, 0);
    s.grid->setHorizontalSpacing(10);
    s.grid->setVerticalSpacing(10);
    // Equal stretch keeps the columns alike even when a row is not full. The count of three must
    // match the division by 3 in addCatalogCell().
    for (int column = 0; column < 3; ++column) {
        s.grid->setColumnStretch(column, 1);
        if (columnMinimumWidth > 0)
            s.grid->setColumnMinimumWidth(column, columnMinimumWidth);
    }
    layout->addWidget(s.body);
    catalogLayout->addWidget(s.section);
    return s;
}

void resizeCatalogCell(const CatalogCell &cell, int thumbSize, int cellMinimumWidth)
{
    if (cell.thumbFrame)
        cell.thumbFrame->setFixedSize(thumbSize, thumbSize);
    if (cell.thumbImage) {
        // The picture leaves 6 pixels on each side of the frame: a thumb of 48 gives 36. For very
        // small thumbs, such as 10, the lower bound gives 1 instead of a negative size.
        const int picture = std::max(thumbSize - 12, 1);
        cell.thumbImage->setFixedSize(picture, picture);
    }
    // Zero means no change here: a minimum width set earlier stays in force.
    if (cell.cell && cellMinimumWidth > 0)
        cell.cell->setMinimumWidth(cellMinimumWidth);
}

CatalogCell addCatalogCell(const CatalogSection &section, int index, const QString &templateId,
                           const QString &caption, const QString &imagePath,
                           const CatalogCellOptions &options)
{
    CatalogCell c;
    if (!section.grid)
        return c;
    c.templateId = templateId;
    c.cell = new QWidget(section.body);
    auto *layout = new QVBoxLayout(c.cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    c.thumbFrame = new QFrame(c.cell);
    c.thumbFrame->setObjectName(QStringLiteral("addDeviceVantoThumb"));
    c.thumbFrame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    c.thumbImage = addThumbImage(c.thumbFrame, 6, QStringLiteral("addDeviceVantoThumbImage"));
    layout->addWidget(c.thumbFrame, 0, Qt::AlignHCenter);
    c.caption = new QLabel(caption, c.cell);
    c.caption->setObjectName(QStringLiteral("addDeviceVantoCaption"));
    c.caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    c.caption->setWordWrap(true);
    c.caption->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    if (options.captionMaximumWidth > 0)
        c.caption->setMaximumWidth(options.captionMaximumWidth);
    // Without a layout alignment the caption spans the cell and its text is centred by the label
    // itself: an aligned item would get the wrapped label's narrow size hint while the cell's
    // height is reckoned for the full width, cutting the caption's second line.
    layout->addWidget(c.caption);
    resizeCatalogCell(c, options.thumbSize, options.cellMinimumWidth);

    // A press arrives at the part under the pointer, so each of the three parts carries the id and
    // the filter itself. The cell widget gets neither, so the gaps around the parts do not count
    // as the template.
    for (QWidget *part : {static_cast<QWidget *>(c.thumbFrame), static_cast<QWidget *>(c.thumbImage),
                          static_cast<QWidget *>(c.caption)}) {
        // catalogTemplateIdAt() must be asked with this same property name, or it finds nothing.
        part->setProperty(options.templateProperty, templateId);
        part->setCursor(Qt::PointingHandCursor);
        if (options.eventFilter)
            part->installEventFilter(options.eventFilter);
    }
    // Counting starts at 0: index 7 lands in row 2, column 1.
    section.grid->addWidget(c.cell, index / 3, index % 3, Qt::AlignLeft | Qt::AlignTop);
    if (!imagePath.isEmpty())
        setLabelImage(c.thumbImage, imagePath);
    return c;
}

QString catalogTemplateIdAt(QObject *watched, const char *property)
{
    // An object without the property yields an invalid QVariant, whose string is empty, so the
    // walk simply goes on to the parent and ends at the top of the tree.
    for (QObject *o = watched; o; o = o->parent()) {
        const QString id = o->property(property).toString();
        if (!id.isEmpty())
            return id;
    }
    return QString();
}
