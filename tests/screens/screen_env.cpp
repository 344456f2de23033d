// One QApplication for the whole test program, made before the first test on
// the headless platform with one screen of 1024 x 768 (screen-1024x768.json),
// the smallest screen a laboratory's workstation has.
#include <QApplication>
#include <gtest/gtest.h>

namespace {

class SmallScreenApplication : public ::testing::Environment {
public:
    void SetUp() override {
        // The headless platform, whether the test command named it or not,
        // with the small screen; another platform named is left as it is.
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        if (platform.isEmpty() || platform == "offscreen")
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" SMALL_SCREEN_CONFIG);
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

const auto* const registered = ::testing::AddGlobalTestEnvironment(new SmallScreenApplication);

} // namespace
