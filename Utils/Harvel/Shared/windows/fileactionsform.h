#pragma once
// The hand-off dialog: mail the container to the support address, or save
// it into a folder. Closing it without an action aborts the export.
#include "handoff.h"

#include <QDialog>

class QPushButton;
class QRadioButton;

namespace harvel {

class TFileActionsForm : public QDialog {
public:
    TFileActionsForm(TFileActionContext& context, const LangText& lang, QByteArray container, QString fileName,
                     QWidget* parent = nullptr);

    const THandOffResult& Result() const { return m_result; }

    QRadioButton* REmail = nullptr;
    QRadioButton* RSave = nullptr;
    QPushButton* BDoAction = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString Text(const QString& section, const QString& key, const QString& defaultText) const;
    void UpdateActionButton();
    void DoAction();

    TFileActionContext& m_context;
    LangText m_lang;
    QByteArray m_container;
    QString m_fileName;
    THandOffResult m_result;
};

// Shows the dialog modally; the action done, or none when it was closed.
THandOffResult RunFileActions(TFileActionContext& context, const LangText& lang, const QByteArray& container,
                              const QString& fileName, QWidget* parent);

} // namespace harvel
