#pragma once

#include "navigator.h"

// The program's navigator: the shell knows every window, so it is the one
// place that shows a window placed on the current patient for another.
class ShellNavigator : public Navigator {
public:
    // Names the main menu and this navigator to the window registry.
    static void install();

    void showCard(Form* from) override;
    Opening openPatient(Form* from, qint64 id) override;
    bool showChart(Form* from) override;
    void showList(Form* from) override;
    void showSearch(Form* from) override;
    void showSettings(Form* from) override;
    void showHistory(Form* from) override;
    void showMeasurement(Form* from, const ChartPicture& picture) override;
    void placeLandmarkSheet() override;
    void loadSettings() override;
};
