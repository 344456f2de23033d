/*
 * Connects the language start to a TdmInit: the members of DmInitLanguageStartup pass each step on
 * to free functions or the connection held there.
 */
#include "languagestartup.h"

#include "dminit.h"
#include "tablepasswords.h"

#include "db/connection.h"

namespace ossira5 {

// The ossira5:: prefix is needed: unqualified, the name would find this member, which takes no
// argument.
QString DmInitLanguageStartup::ReadLanguageSetting() { return ossira5::ReadLanguageSetting(m_dm); }
QString DmInitLanguageStartup::ReadPreviousLanguage() { return ossira5::ReadPreviousLanguage(m_dm); }

void DmInitLanguageStartup::WriteLanguageSetting(const QString& abbreviation) {
    ossira5::WriteLanguageSetting(m_dm, abbreviation);
}

void DmInitLanguageStartup::SetBackupDirectory() { ossira5::SetBackupDirectory(m_dm); }

platform::db::Connection& DmInitLanguageStartup::DataConnection() { return m_dm.OssiraConnection; }

void DmInitLanguageStartup::GiveTablePassword(platform::db::Connection& connection, const QString& table) {
    auto& engine = connection.engine();
    // Leaves unencrypted tables and those already readable untouched.
    if (engine.isEncrypted(table) && !engine.isReadable(table))
        engine.enableEncryption(table, MainTablePassword());
}

LanguageChoice InitLanguage(TdmInit& dm) {
    DmInitLanguageStartup startup(dm);
    return InitLanguage(startup);
}

} // namespace ossira5
