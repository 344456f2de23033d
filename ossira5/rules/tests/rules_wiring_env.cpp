// The main data module of every test is wired as the program wires it: the
// record rules and the calculation bound to it.
#include "rules/rules_wiring.h"

#include <gtest/gtest.h>

namespace {

class RecordRulesEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ossira5::InstallRecordRules(); }
};

[[maybe_unused]] ::testing::Environment* const recordRules =
    ::testing::AddGlobalTestEnvironment(new RecordRulesEnvironment);

} // namespace
