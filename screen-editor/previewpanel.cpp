#include "previewpanel.h"

#include "screenpreview.h"
#include "scribblearea.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>

namespace {

// A check box shows on and off at a glance, where a tool button's pressed look is faint.
QCheckBox *checkBoxFollowing(QAction *option)
{
    // The action's text without its mnemonic: the menu bar's Alt keys stay the menus'.
    auto *box = new QCheckBox(option->iconText());
    box->setObjectName(option->objectName() + QStringLiteral("CheckBox"));
    box->setToolTip(option->toolTip());
    box->setChecked(option->isChecked());
    QObject::connect(box, &QCheckBox::toggled, option, &QAction::setChecked);
    QObject::connect(option, &QAction::toggled, box, &QCheckBox::setChecked);
    return box;
}

} // namespace

PreviewPanel::PreviewPanel(ScribbleArea *canvas, const QList<QAction *> &options, QWidget *parent)
    : QWidget(parent)
{
    const auto makePreview = [canvas](int scale, const char *objectName) {
        auto *preview = new ScreenPreview(scale);
        preview->setObjectName(QLatin1String(objectName));
        preview->setSource([canvas] { return canvas->screenBytes(); });
        connect(canvas, &ScribbleArea::pictureChanged, preview, &ScreenPreview::refresh);
        return preview;
    };
    actualSize = makePreview(1, "actualSizePreview");
    enlarged = makePreview(4, "enlargedPreview");

    auto *previews = new QVBoxLayout;
    previews->addWidget(new QLabel(tr("Actual size (1:1):")));
    previews->addWidget(actualSize);
    previews->addWidget(new QLabel(tr("Enlarged (4:1):")));
    previews->addWidget(enlarged);

    auto *optionBoxes = new QVBoxLayout;
    for (QAction *option : options)
        optionBoxes->addWidget(checkBoxFollowing(option));

    // Each column keeps its own height at the top; the room left over gathers at the end.
    outer = new QBoxLayout(QBoxLayout::TopToBottom, this);
    for (QLayout *column : {static_cast<QLayout *>(previews), static_cast<QLayout *>(optionBoxes)}) {
        outer->addLayout(column);
        outer->setAlignment(column, Qt::AlignTop | Qt::AlignLeft);
    }
    outer->addStretch(1);
}

ScreenPreview *PreviewPanel::preview(int scale) const
{
    return scale == 1 ? actualSize : enlarged;
}

void PreviewPanel::setMounting(BootScreen::Mounting mounting)
{
    actualSize->setMounting(mounting);
    enlarged->setMounting(mounting);
}

void PreviewPanel::setFlow(Qt::Orientation flow)
{
    outer->setDirection(flow == Qt::Vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}
