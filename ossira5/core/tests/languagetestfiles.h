/*
 * Points the program folder at a temporary directory while a ProgramFolder lives, and resets the
 * language state and that path when it ends, so one test's texts do not reach the next.
 */
#pragma once
// A program folder on a temporary directory with language files in it.
#include "core/translation.h"

#include "shell/paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace languagetest {

inline void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failed assertion leaves just this function; the caller goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(content), content.size());
}

class ProgramFolder {
public:
    ProgramFolder() { platform::shell::setProgramFolderForTesting(m_dir.path()); }
    ~ProgramFolder() {
        ossira5::FreeLanguageIds();
        ossira5::LoadLanguageLibrary({});
        platform::shell::setProgramFolderForTesting({});
    }
    QString path() const { return m_dir.path(); }
    void writeLangFile(const QString& name, const QByteArray& content) {
        writeFile(m_dir.path() + "/lang/" + name, content);
    }

private:
    QTemporaryDir m_dir;
};

} // namespace languagetest
