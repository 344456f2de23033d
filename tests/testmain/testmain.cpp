// The main of every test program: GoogleTest's own, with a Qt message handler
// that fails the running test when Qt reports that an exception left an event
// handler. For a user such an exception ends the program (whatever the window
// held is lost), so a handler that lets one through is a fault of the test's
// subject even when the test's own code catches the exception further up.
// Every message, that one included, still reaches the handler installed
// before, as it did.
//
// Each test program also gets a runtime folder of its own (XDG_RUNTIME_DIR),
// which the programs it starts share. The windows listen there for the
// requests of their companion programs, so tests run side by side must not
// share one: a hide request of one test would hide another test's window.
// The user's configuration and data folders (XDG_CONFIG_HOME, XDG_DATA_HOME:
// where a window was left, the list's saved statements) lie in it too, so no
// test reads what a test run beside it wrote.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

namespace {

QtMessageHandler previousHandler = nullptr;

void failOnExceptionFromEventHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("Qt has caught an exception thrown from an event handler")))
        ADD_FAILURE() << "An exception left an event handler and reached the event loop:\n" << message.toStdString();
    if (previousHandler)
        previousHandler(type, context, message);
}

// Set to the runtime folder a test program made, for the test programs it
// starts: they keep their parent's.
constexpr const char* kOwnRuntime = "SUITE_TEST_RUNTIME_DIR";

} // namespace

int main(int argc, char** argv) {
    std::unique_ptr<QTemporaryDir> runtime;
    const QByteArray inherited = qgetenv(kOwnRuntime);
    if (inherited.isEmpty() || inherited != qgetenv("XDG_RUNTIME_DIR")) {
        // Made with the owner's rights only, as the runtime folder must be.
        runtime = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/suite-test-runtime-XXXXXX"));
        if (!runtime->isValid()) {
            fprintf(stderr, "make the test's runtime folder in %s: %s\n", qPrintable(QDir::tempPath()),
                    qPrintable(runtime->errorString()));
            return 2;
        }
        const QDir folder(runtime->path());
        for (const char* sub : {"config", "data"})
            if (!folder.mkdir(QLatin1String(sub))) {
                fprintf(stderr, "make the test's folder %s in %s\n", sub, qPrintable(folder.path()));
                return 2;
            }
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder.filePath(QStringLiteral("data"))));
        qputenv(kOwnRuntime, QFile::encodeName(runtime->path()));
    }
    ::testing::InitGoogleTest(&argc, argv);
    previousHandler = qInstallMessageHandler(failOnExceptionFromEventHandler);
    return RUN_ALL_TESTS();
}
