/*
 * Asks the user how a finished export container leaves the program, by mail or into a folder, and
 * carries that choice out. RunFileActions shows the dialog modally and hands back its result. The
 * radio buttons set the caption of the action button, and its click passes the container and file
 * name held by the form to DoFileAction. The dialog is accepted only when that call reports an
 * action; until then the result keeps its default value, which is also what the caller gets when
 * the user closes the window.
 */
#include "fileactionsform.h"

#include "exporterror.h"

#include "ui/dialogs.h"
#include "ui/guard.h"

#include <QFileDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace harvel {

using platform::ui::guarded;

TFileActionsForm::TFileActionsForm(TFileActionContext& context, const LangText& lang, QByteArray container,
                                   QString fileName, QWidget* parent)
    : QDialog(parent), m_context(context), m_lang(lang), m_container(std::move(container)), m_fileName(std::move(fileName))
{
    setObjectName(QStringLiteral("TFileActionsForm"));
    setWindowTitle(Text(QStringLiteral("WindowTitle"), QStringLiteral("TMailSave"), QStringLiteral("Action with exported data")));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    REmail = new QRadioButton(this);
    REmail->setObjectName(QStringLiteral("REmail"));
    const QString address = m_context.Installation.SupportMailAddress.isEmpty()
                                ? QStringLiteral("(no support address is set in the settings)")
                                : m_context.Installation.SupportMailAddress;
    REmail->setText(Text(QStringLiteral("Save"), QStringLiteral("Option1"), QStringLiteral("#email it to")) +
                    QLatin1Char(' ') + address);
    RSave = new QRadioButton(Text(QStringLiteral("Save"), QStringLiteral("Option2"), QStringLiteral("#save to file")), this);
    RSave->setObjectName(QStringLiteral("RSave"));
    BDoAction = new QPushButton(this);
    BDoAction->setObjectName(QStringLiteral("BDoAction"));
    BDoAction->setDefault(true);
    layout->addWidget(REmail);
    layout->addWidget(RSave);
    layout->addWidget(BDoAction, 0, Qt::AlignRight);
    // Mail is the starting choice, so one button is checked whatever the configuration holds. A
    // remembered faSave then moves the check, because radio buttons with the same parent exclude
    // each other.
    REmail->setChecked(true);
    if (m_context.Config->LastFileAction == TFileAction::faSave)
        RSave->setChecked(true);
    // Needed here because the toggled signals are connected only below, so the checks just made
    // have not set a caption.
    UpdateActionButton();
    connect(REmail, &QRadioButton::toggled, this, guarded([this] { UpdateActionButton(); }));
    connect(RSave, &QRadioButton::toggled, this, guarded([this] { UpdateActionButton(); }));
    connect(BDoAction, &QPushButton::clicked, this, guarded([this] { DoAction(); }));
}

QString TFileActionsForm::Text(const QString& section, const QString& key, const QString& defaultText) const
{
    // An empty m_lang is allowed and gives the built-in text.
    return m_lang ? m_lang(section, key, defaultText) : defaultText;
}

void TFileActionsForm::showEvent(QShowEvent* event)
{
    setWindowTitle(Text(QStringLiteral("WindowTitle"), QStringLiteral("TMailSave"), QStringLiteral("Action with exported data")));
    QDialog::showEvent(event);
}

void TFileActionsForm::UpdateActionButton()
{
    // Stays empty when neither radio button is checked, and the action button is then hidden
    // instead of shown without a caption.
    QString caption;
    if (REmail->isChecked())
        caption = Text(QStringLiteral("Save"), QStringLiteral("Button_SendMail"), QStringLiteral("#EMail it"));
    else if (RSave->isChecked())
        caption = Text(QStringLiteral("Save"), QStringLiteral("Button_SaveFile"), QStringLiteral("#Save it"));
    BDoAction->setText(caption);
    BDoAction->setVisible(!caption.isEmpty());
}

void TFileActionsForm::DoAction()
{
    const TFileAction action = REmail->isChecked() ? TFileAction::faEMail : TFileAction::faSave;
    // The folder dialog unless the caller chose another way to ask.
    TFileActionContext context = m_context;
    // The fallback goes into the local copy, since it captures this form and must not stay in the
    // caller's context after the form is gone. Config is a pointer, so the copy still works on the
    // caller's configuration.
    if (!context.SelectFolder)
        context.SelectFolder = [this](const QString& start) -> std::optional<QString> {
            // A cancelled folder dialog returns an empty string, which is passed on as no choice.
            const QString folder = QFileDialog::getExistingDirectory(this, QString(), start, QFileDialog::ShowDirsOnly);
            return folder.isEmpty() ? std::nullopt : std::optional<QString>(folder);
        };
    try {
        const THandOffResult result = DoFileAction(context, action, m_container, m_fileName);
        if (result.Action == TFileAction::faNone)
            return; // the folder choice was cancelled: the dialog stays
        m_result = result;
        accept();
    } catch (const std::exception& error) {
        // The form stays open after an error, so the user can try again or choose the other
        // action.
        platform::ui::Dialogs::error(ExceptionText(error), QString(), this);
    }
}

THandOffResult RunFileActions(TFileActionContext& context, const LangText& lang, const QByteArray& container,
                              const QString& fileName, QWidget* parent)
{
    // The form lives only in this function; its result is copied out by the return before the form
    // is destroyed.
    TFileActionsForm form(context, lang, container, fileName, parent);
    form.exec();
    return form.Result();
}

} // namespace harvel
