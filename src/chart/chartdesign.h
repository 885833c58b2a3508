#pragma once

#include <vector>

#include "design.h"

// The design of the clinical chart: its header, the ten tabs of SSTab1 and
// the ten image slots of SSTab2, one row per control.
namespace ChartDesign {

// An image slot of the archive: its inner tab page, its picture control and
// column, its note box and column, and its three buttons.
struct Slot {
    const char* page;
    const char* picture;
    int pictureIndex;
    bool stretched;
    const char* column;
    int noteIndex;
    const char* noteColumn;
    const char* load;
    const char* clear;
    const char* process;
};

const std::vector<Slot>& imageSlots();
const std::vector<Design::Control>& rows();

}  // namespace ChartDesign
