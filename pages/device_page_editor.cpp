// The device parameter editor: its device-only cards, loading and saving one device's values.
#include "device_page.h"

#include "pages/stored_documents.h"
#include "scene/device_settings.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QVBoxLayout>

namespace {

// Builds the origin, address and output format cards and carries one device's values between the
// editor widgets and the settings. Loading picks a source of values, fills the widgets through
// showEditorValues and notes in editorDeviceId whose values are shown; saving gathers them through
// editorValues and writes them back under a device id or as the legacy values. The loading flag is
// up while the widgets are being filled, so that their change signals are not passed on as user
// edits. The widgets have to be built first: loading and saving return early while a size spin or
// the origin group is null.
QWidget *originLine(bool horizontal)
{
    // Made without a parent; adding it to the grid gives it to the grid's host widget.
    auto *line = new QWidget;
    if (horizontal) {
        line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        line->setFixedHeight(1);
    } else {
        line->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        line->setFixedWidth(1);
    }
    return line;
}

// QIntValidator lets a number pass as unfinished input while it has no more digits than its
// top, so 999 could be typed into an address part; a part above 255 never becomes valid.
class OctetValidator : public QIntValidator
{
public:
    explicit OctetValidator(QObject *parent) : QIntValidator(0, 255, parent) {}

    State validate(QString &input, int &pos) const override
    {
        const State state = QIntValidator::validate(input, pos);
        bool ok = false;
        const int value = input.trimmed().toInt(&ok);
        return state == Intermediate && ok && value > top() ? Invalid : state;
    }
};

} // namespace

QFrame *DevicePageWidget::buildOriginCard()
{
    const EditorCard editorCard =
        makeEditorCard(QStringLiteral("deviceOriginCard"), QStringLiteral("deviceOriginTitleLabel"),
                       QSizePolicy::Fixed, QSizePolicy::Minimum, 10, 10);
    originCard = editorCard.card;
    originTitle = editorCard.title;
    QVBoxLayout *layout = editorCard.layout;

    originGridHost = new QWidget;
    originGridHost->setObjectName(QStringLiteral("deviceOriginGridHost"));
    originGridHost->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto *grid = new QGridLayout(originGridHost);
    grid->setContentsMargins(0, 4, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    for (int i = 0; i < 3; ++i) {
        grid->setRowStretch(i, 1);
        grid->setColumnStretch(i, 1);
    }

    originGroup = new QButtonGroup(this);
    originGroup->setExclusive(true);
    for (int code = 0; code < int(originRadios.size()); ++code) {
        auto *radio = new QRadioButton;
        radio->setObjectName(QStringLiteral("deviceOriginRadio"));
        radio->setCursor(Qt::PointingHandCursor);
        radio->setFocusPolicy(Qt::StrongFocus);
        originGroup->addButton(radio, code);
        originRadios[code] = radio;
    }
    // Seen from above, like the plate in the 3D view: Y grows upwards.
    grid->addWidget(originRadios[PlatformOriginTopLeft], 0, 0);
    grid->addWidget(originLine(true), 0, 1);
    grid->addWidget(originRadios[PlatformOriginTopRight], 0, 2);
    grid->addWidget(originLine(false), 1, 0, Qt::AlignHCenter);
    grid->addWidget(originRadios[PlatformOriginCenter], 1, 1);
    grid->addWidget(originLine(false), 1, 2, Qt::AlignHCenter);
    grid->addWidget(originRadios[PlatformOriginBottomLeft], 2, 0);
    grid->addWidget(originLine(true), 2, 1);
    grid->addWidget(originRadios[PlatformOriginBottomRight], 2, 2);
    layout->addWidget(originGridHost, 0, Qt::AlignHCenter);

    connect(originGroup, QOverload<int>::of(&QButtonGroup::idClicked), this, [this](int) {
        if (!loading)
            editedFields |= EditedOrigin;
        emitEditedUnlessLoading();
    });
    return originCard;
}

QFrame *DevicePageWidget::buildIpCard()
{
    const EditorCard editorCard =
        makeEditorCard(QStringLiteral("deviceIpCard"), QStringLiteral("deviceIpTitleLabel"),
                       QSizePolicy::Fixed, QSizePolicy::Minimum, 10, 10);
    ipCard = editorCard.card;
    ipTitle = editorCard.title;
    QVBoxLayout *layout = editorCard.layout;
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch();
    for (int i = 0; i < int(ipEdits.size()); ++i) {
        auto *edit = new QLineEdit;
        edit->setMaxLength(3);
        edit->setAlignment(Qt::AlignCenter);
        edit->setFixedWidth(48);
        edit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        edit->setValidator(new OctetValidator(edit));
        ipEdits[i] = edit;
        row->addWidget(edit);
        if (i < 3) {
            auto *dot = new QLabel(QStringLiteral("."));
            dot->setObjectName(QStringLiteral("deviceIpDotLabel"));
            dot->setAlignment(Qt::AlignCenter);
            dot->setFixedWidth(10);
            row->addWidget(dot);
        }
        connect(edit, &QLineEdit::textChanged, this, [this, i] { onOctetTextChanged(i); });
        // Return and "." are taken from the key events: the validator holds back returnPressed
        // while a field is empty, and an empty field must pass the focus on as well. The last
        // field is watched for the separator that follows an automatic move into it.
        edit->installEventFilter(this);
    }
    row->addStretch();
    layout->addLayout(row);
    return ipCard;
}

QFrame *DevicePageWidget::buildOutputCard()
{
    const EditorCard editorCard =
        makeEditorCard(QStringLiteral("deviceOutputCard"), QStringLiteral("deviceOutputTitleLabel"),
                       QSizePolicy::Fixed, QSizePolicy::Minimum, 10, 10);
    outputCard = editorCard.card;
    outputTitle = editorCard.title;
    QVBoxLayout *layout = editorCard.layout;
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addStretch();
    outputFormatLabel = new QLabel;
    outputFormatLabel->setObjectName(QStringLiteral("deviceOutputFormatLabel"));
    outputFormatLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(outputFormatLabel);
    outputFormatCombo = new QComboBox;
    outputFormatCombo->setObjectName(QStringLiteral("deviceOutputFormatCombo"));
    outputFormatCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    outputFormatCombo->setMinimumWidth(120);
    outputFormatCombo->addItems(outputFormatComboItems());
    row->addWidget(outputFormatCombo, 1);
    row->addStretch();
    layout->addLayout(row);
    connect(outputFormatCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int) {
        if (!loading)
            editedFields |= EditedFormat;
        emitEditedUnlessLoading();
    });
    return outputCard;
}

void DevicePageWidget::emitEditedUnlessLoading()
{
    if (!loading)
        emit deviceParametersEdited();
}

void DevicePageWidget::onOctetTextChanged(int index)
{
    if (!loading)
        editedFields |= EditedIp;
    emitEditedUnlessLoading();
    QLineEdit *edit = ipEdits[index];
    if (!loading && index <= 2 && edit->hasFocus() && edit->text().size() >= 3) {
        advanceOctetFocus(index);
        autoMovedOctet = index + 1;
    }
}

void DevicePageWidget::advanceOctetFocus(int index)
{
    if (index < 0 || index > 2)
        return;
    QLineEdit *next = ipEdits[index + 1];
    next->setFocus(Qt::OtherFocusReason);
    // With the old octet selected, the next digit typed replaces it instead of being added to it.
    next->selectAll();
}

// Reads the spins and the origin group without a null test, so callers check them first. With no
// radio checked, checkedId() is -1 and the origin is given as 0.
DeviceEditorValues DevicePageWidget::editorValues() const
{
    DeviceEditorValues values;
    values.formingX = sizeSpins[0]->value();
    values.formingY = sizeSpins[1]->value();
    values.formingZ = sizeSpins[2]->value();
    values.platformOrigin = originGroup->checkedId() >= 0 ? originGroup->checkedId() : 0;
    values.deviceIp = ipFromOctetEdits(ipEdits);
    values.outputFormat = outputFormatCombo ? outputFormatCombo->currentText().trimmed() : QString();
    return values;
}

// A size that is absent from the values leaves its spin as it was, and a spin clamps a size
// outside its range. Callers raise the loading flag around this, because setting the octets and
// the combo sends change signals.
void DevicePageWidget::showEditorValues(const DeviceEditorValues &values)
{
    const std::array<std::optional<double>, 3> sizes{values.formingX, values.formingY, values.formingZ};
    for (int i = 0; i < 3; ++i) {
        if (sizes[i])
            sizeSpins[i]->setValue(*sizes[i]);
    }
    // An origin code with no radio, such as 7, yields null here and falls back to bottom left.
    QAbstractButton *radio = originGroup->button(values.platformOrigin);
    if (!radio)
        radio = originGroup->button(PlatformOriginBottomLeft);
    if (radio)
        radio->setChecked(true);
    setIpOctetEdits(values.deviceIp, ipEdits);
    if (outputFormatCombo)
        outputFormatCombo->setCurrentIndex(outputFormatComboIndex(values.outputFormat));
}

void DevicePageWidget::loadDeviceIntoEditor(const QString &deviceId)
{
    if (!sizeSpins[0] || !sizeSpins[1] || !sizeSpins[2] || !originGroup)
        return;
    loading = true;
    if (!deviceId.isEmpty()) {
        loadedValues = instanceEditorValues(deviceId);
        editorDeviceId = deviceId;
    } else if (!entries.isEmpty()) {
        loadedValues = legacyEditorValues();
        editorDeviceId.clear();
    } else {
        loadedValues = customMachineEditorValues();
        editorDeviceId.clear();
    }
    showEditorValues(loadedValues);
    editedFields = 0;
    loading = false;
}

bool DevicePageWidget::saveEditorToInstance(const QString &deviceId, bool onlyEdited)
{
    if (deviceId.isEmpty() || !sizeSpins[0] || !sizeSpins[1] || !sizeSpins[2] || !originGroup)
        return false;
    DeviceEditorValues values = editorValues();
    // A field the user left alone keeps the value read from the device: a size beyond the spin
    // range or with more decimals than it shows, or an address the fields cut, would otherwise be
    // replaced by what the widget made of it, by a mere select click. The save button writes
    // what the editor shows.
    if (onlyEdited && deviceId == editorDeviceId) {
        std::array<std::optional<double> *, 3> sizes{&values.formingX, &values.formingY, &values.formingZ};
        const std::array<std::optional<double>, 3> loadedSizes{loadedValues.formingX, loadedValues.formingY,
                                                               loadedValues.formingZ};
        for (int axis = 0; axis < 3; ++axis) {
            if (!(editedFields & (EditedSizeX << axis)) && loadedSizes[axis])
                *sizes[axis] = loadedSizes[axis];
        }
        if (!(editedFields & EditedOrigin))
            values.platformOrigin = loadedValues.platformOrigin;
        if (!(editedFields & EditedIp))
            values.deviceIp = loadedValues.deviceIp;
        if (!(editedFields & EditedFormat))
            values.outputFormat = loadedValues.outputFormat;
    }
    const bool saved = writeInstanceEditorValues(deviceId, values);
    // The device now holds these values: a later select click keeps them, also where the save
    // button wrote the editor's rounding of a value the user had not touched.
    if (saved && deviceId == editorDeviceId) {
        loadedValues = values;
        editedFields = 0;
    }
    return saved;
}

void DevicePageWidget::onDeviceParamsSaveClicked()
{
    if (entries.isEmpty() || !sizeSpins[0] || !sizeSpins[1] || !sizeSpins[2] || !originGroup)
        return;
    const QString id = editorDeviceId.isEmpty() ? activeInstanceId() : editorDeviceId;
    const bool saved = !id.isEmpty() ? saveEditorToInstance(id) : writeLegacyEditorValues(editorValues());
    emit formingSizeSaved();
    if (saved)
        emit toastRequested(tr("设备参数已保存。"));
    else
        emit toastRequested(tr("设备参数未能保存：无法写入设置文件 %1。").arg(settingsFilePath()));
}

bool DevicePageWidget::editorFormingSize(double *x, double *y, double *z) const
{
    if (!x || !y || !z || !sizeSpins[0] || !sizeSpins[1] || !sizeSpins[2])
        return false;
    *x = sizeSpins[0]->value();
    *y = sizeSpins[1]->value();
    *z = sizeSpins[2]->value();
    return true;
}

QString DevicePageWidget::editorOriginName() const
{
    return originGroup ? platformOriginKeyword(originGroup->checkedId()) : QString();
}
