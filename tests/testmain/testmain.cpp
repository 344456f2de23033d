// The main of every test program: GoogleTest's own, with a Qt message handler
// that fails the running test when Qt reports that an exception left an event
// handler. For a user such an exception ends the program (whatever the window
// held is lost), so a handler that lets one through is a fault of the test's
// subject even when the test's own code catches the exception further up.
// Every message, that one included, still reaches the handler installed
// before, as it did.
#include <QString>
#include <QtGlobal>
#include <gtest/gtest.h>

namespace {

QtMessageHandler previousHandler = nullptr;

void failOnExceptionFromEventHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("Qt has caught an exception thrown from an event handler")))
        ADD_FAILURE() << "An exception left an event handler and reached the event loop:\n" << message.toStdString();
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    previousHandler = qInstallMessageHandler(failOnExceptionFromEventHandler);
    return RUN_ALL_TESTS();
}
