// One QApplication for the whole test program, made before the first test
// (windows are tested headless). A program built with SUITE_HEADLESS_PLATFORM
// runs on that headless platform (the offscreen one with options, such as a
// screen of its own) whether the test command named "offscreen" or nothing;
// another platform named is left as it is.
#include <QApplication>
#include <gtest/gtest.h>

#ifndef SUITE_HEADLESS_PLATFORM
#define SUITE_HEADLESS_PLATFORM "offscreen"
#endif

namespace {

class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        if (platform.isEmpty() || platform == "offscreen")
            qputenv("QT_QPA_PLATFORM", SUITE_HEADLESS_PLATFORM);
        if (!QCoreApplication::instance())
            m_app = new QApplication(m_argc, m_argv);
    }
    void TearDown() override {
        delete m_app;
        m_app = nullptr;
    }

private:
    int m_argc = 1;
    char m_name[16] = "tests";
    char* m_argv[2] = {m_name, nullptr};
    QApplication* m_app = nullptr;
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace
