#pragma once
// The progress window of the statistics-catalogue upgrade at start-up.
#include "settings/statparamsupgrade.h"

#include <QWidget>

class QProgressBar;

namespace ossira5 {

class TdmInit;

class TUpgradeWindow : public QWidget, public UpgradeProgress {
public:
    TUpgradeWindow();
    QProgressBar* ProgressBar1;
    void setMaximum(int max) override;
    void step() override;
};

// InstallServicePack2 with its progress window (shown only when the upgrade
// runs); the folders that could not be upgraded are named in one message.
void RunStatParamsUpgrade(TdmInit& dmInit);

} // namespace ossira5
