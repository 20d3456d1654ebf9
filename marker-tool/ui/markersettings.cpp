/*
 * Builds one labelled control per row of the settings table on scrolling form pages and keeps each
 * control and the model in step. The constructor wraps every page in a scroll area and has
 * makeControl create the controls in table order. It lays them out, then connects the model's
 * valueChanged to showModelValue and shows every row's current value. A person's edit runs from
 * the control's signal into the model's setValue and finishEditing, and a model change comes back
 * through showModelValue with the control's signals blocked. Both directions rely on m_controls
 * being indexed by row number.
 */
#include "markersettings.h"

#include "markersettingsmodel.h"
#include "settingstable.h"
#include "wheelfocusguard.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>

using MarkerSettingsTable::Row;

namespace {

// Wide enough for the longest item ("Toggle Eyes On/Off") and value ("10.0 seconds").
constexpr int ControlWidth = 150;
constexpr int TimerControlWidth = 110;

// A page's rows in a scroll area: sixteen rows do not fit the default window height on every
// style, and a clipped row would be worse than a scroll bar. The form's widget is returned.
QWidget *addScrollingForm(QWidget *page)
{
    auto *scroll = new QScrollArea(page);
    scroll->setObjectName(page->objectName() + QStringLiteral("Scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *form = new QFormLayout(content);
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFormAlignment(Qt::AlignHCenter | Qt::AlignTop);
    form->setVerticalSpacing(4);
    scroll->setWidget(content);
    // The page must come with a layout, as the header requires; zero margins let the scroll area
    // fill it.
    page->layout()->setContentsMargins(0, 0, 0, 0);
    page->layout()->addWidget(scroll);
    return content;
}

void setupSpinBox(QAbstractSpinBox *box, const Row &row)
{
    box->setWrapping(row.wraps);
    box->setCorrectionMode(row.correction == MarkerSettingsTable::Correction::Nearest
                               ? QAbstractSpinBox::CorrectToNearestValue
                               : QAbstractSpinBox::CorrectToPreviousValue);
}

} // namespace

MarkerSettings::MarkerSettings(MarkerSettingsModel &model, const QList<QWidget *> &pages,
                               QObject *parent)
    : QObject(parent), m_model(model), m_wheelGuard(new WheelFocusGuard(this))
{
    const QList<Row> &rows = MarkerSettingsTable::rows();
    QList<QFormLayout *> forms;
    for (QWidget *page : pages) {
        m_forms.append(addScrollingForm(page));
        // The form is the layout addScrollingForm gave the content widget, so the cast finds it;
        // forms stays in the order of pages, which is what row.page indexes below.
        forms.append(qobject_cast<QFormLayout *>(m_forms.last()->layout()));
    }

    QHBoxLayout *sharedLine = nullptr;
    for (int i = 0; i < rows.size(); ++i) {
        const Row &row = rows.at(i);
        QWidget *control = makeControl(i);
        m_controls.append(control);
        QFormLayout *form = forms.at(int(row.page));

        // A row marked sameLineAsPrevious with no line yet open falls through and gets its own
        // label and full width.
        if (row.sameLineAsPrevious && sharedLine) {
            control->setFixedWidth(TimerControlWidth);
            // Inserting before the last item keeps the stretch at the end: a line holding [first,
            // stretch] has count 2, so the new control goes to index 1 and gives [first, new,
            // stretch].
            sharedLine->insertWidget(sharedLine->count() - 1, control);
            continue;
        }
        auto *label = new QLabel(row.label);
        label->setObjectName(row.control + QStringLiteral("Label"));
        label->setToolTip(row.labelToolTip);
        label->setBuddy(control);

        // Looking one row ahead decides the layout: the first row of a group keeps the label and
        // opens the shared line that the following rows join.
        const bool nextShares = i + 1 < rows.size() && rows.at(i + 1).sameLineAsPrevious;
        if (nextShares) {
            control->setFixedWidth(TimerControlWidth);
            sharedLine = new QHBoxLayout;
            sharedLine->addWidget(control);
            sharedLine->addStretch();
            form->addRow(label, sharedLine);
        } else {
            control->setFixedWidth(ControlWidth);
            form->addRow(label, control);
        }
    }

    // Connected before the first fill; the loop shows the model's values with signals blocked, so
    // building the pages sends nothing back to the model.
    connect(&m_model, &MarkerSettingsModel::valueChanged, this, &MarkerSettings::showModelValue);
    for (int i = 0; i < rows.size(); ++i)
        showModelValue(i);
}

QWidget *MarkerSettings::makeControl(int i)
{
    const Row &row = MarkerSettingsTable::rows().at(i);
    QWidget *control = nullptr;
    if (row.isList()) {
        auto *box = new QComboBox;
        box->addItems(row.items);
        box->setMaxCount(int(row.items.size()));
        connect(box, &QComboBox::currentIndexChanged, this,
                [this, i](int index) { m_model.setValue(i, index); });
        control = box;
    } else if (row.encoding == MarkerSettingsTable::Encoding::Tenths) {
        auto *box = new QDoubleSpinBox;
        box->setDecimals(1);
        box->setRange(row.minimum / 10.0, row.maximum / 10.0);
        box->setSingleStep(row.step / 10.0);
        box->setSuffix(row.suffix);
        setupSpinBox(box, row);
        connect(box, &QDoubleSpinBox::valueChanged, this,
                [this, i](double shown) { m_model.setValue(i, qRound(shown * 10.0)); });
        connect(box, &QAbstractSpinBox::editingFinished, this, [this, i] { m_model.finishEditing(i); });
        control = box;
    } else {
        auto *box = new QSpinBox;
        box->setRange(row.minimum, row.maximum);
        box->setSingleStep(row.step);
        box->setSuffix(row.suffix);
        setupSpinBox(box, row);
        connect(box, &QSpinBox::valueChanged, this, [this, i](int shown) { m_model.setValue(i, shown); });
        connect(box, &QAbstractSpinBox::editingFinished, this, [this, i] { m_model.finishEditing(i); });
        control = box;
    }
    control->setObjectName(row.control);
    control->setToolTip(row.toolTip);
    m_wheelGuard->guard(control);
    return control;
}

// The model has the value already: telling it again would run its rules a second time. A
// control that shows the value already is left alone, so that the text a person is typing
// keeps its cursor.
void MarkerSettings::showModelValue(int i)
{
    QWidget *control = m_controls.at(i);
    const QSignalBlocker quiet(control);
    const int value = m_model.value(i);
    if (auto *list = qobject_cast<QComboBox *>(control)) {
        // A value outside the list shows no selection: the value 7 with five items gives index -1
        // rather than an out-of-range index.
        const int index = value >= 0 && value < list->count() ? value : -1;
        if (list->currentIndex() != index)
            list->setCurrentIndex(index);
    } else if (auto *tenths = qobject_cast<QDoubleSpinBox *>(control)) {
        // Compared in tenths, so a box showing 2.5 for the value 25 is left as it is.
        if (qRound(tenths->value() * 10.0) != value)
            tenths->setValue(value / 10.0);
    } else if (auto *number = qobject_cast<QSpinBox *>(control)) {
        if (number->value() != value)
            number->setValue(value);
    }
}

void MarkerSettings::setEditable(bool editable)
{
    // The forms, not the pages: the tabs stay selectable and the pages keep scrolling.
    for (QWidget *form : m_forms)
        form->setEnabled(editable);
}

void MarkerSettings::applyRecord(std::span<const quint32> entries)
{
    m_model.applyRecord(entries);
}

void MarkerSettings::captureRecord(std::span<quint32> entries) const
{
    m_model.captureRecord(entries);
}
