#pragma once
// The language initialisation of the start-up on the start-up data module.
#include "translation.h"

namespace ossira5 {

class TdmInit;

// Answers the language questions with the start-up data module's queries and
// gives the language tables the main table password.
class DmInitLanguageStartup final : public LanguageStartup {
public:
    explicit DmInitLanguageStartup(TdmInit& dm) : m_dm(dm) {}
    QString ReadLanguageSetting() override;
    QString ReadPreviousLanguage() override;
    void WriteLanguageSetting(const QString& abbreviation) override;
    void SetBackupDirectory() override;
    platform::db::Connection& DataConnection() override;
    void GiveTablePassword(platform::db::Connection& connection, const QString& table) override;

private:
    TdmInit& m_dm;
};

} // namespace ossira5
