/*
 * Holds the layout of the measurement window as one constant table: a row per control with its
 * kind, name and place and, where it has them, a caption, parent and flags. Nothing here creates a
 * widget; rows() just hands the table out. Names tie it to the rest of the program: OptPanel looks
 * its widgets up by the same strings, so a name changed here must change there too. The first two
 * rows are the panels, and the later rows name one of them, or Frame1, as their parent.
 */
#include "goniomdesign.h"

namespace GoniomDesign {

using namespace Design;
using K = Kind;

namespace {

// Parent names for the rows below. They must match the name in the panel's own row letter for
// letter, because that row spells it out as a literal instead of using the constant.
constexpr const char* kPlant = "PicturePlant";
constexpr const char* kOpt = "PictureOPT";

}  // namespace

// The four numbers of a row are left, top, width and height, counted from the parent's corner. The
// options in Frame1 stand 540 apart, from 360 to 2520, and the last ends at 2520 + 375 = 2895,
// inside the frame's height of 3015; a sixth at 3060 would need a taller frame. Label7 and Label10
// lie almost on top of each other (tops 1728 and 1732) as two captions for the one box Label8, so
// they are not readable when shown together. Each parent's row comes before the rows that name it.
const std::vector<Control>& rows() {
    static const std::vector<Control> all = {
        // The two panels; their places follow the window's size.
        {K::Panel, "PicturePlant", -1, 6960, 0, 4950, 8295},
        {K::Panel, "PictureOPT", -1, 0, 6960, 6915, 1815},

        // Control panel.
        {K::Label, "Label14", -1, 240, 60, 2000, 450, "Dentarc", nullptr, kPlant},
        {K::Label, "Label11", -1, 2400, 160, 1500, 300, "Software", nullptr, kPlant},
        {K::Label, "Label12", -1, 120, 522, 2055, 255, nullptr, nullptr, kPlant},
        {K::Label, "Label13", -1, 2400, 522, 2055, 255, nullptr, nullptr, kPlant},
        {K::Label, "Label23", -1, 240, 984, 2055, 255, "Risoluzione:", nullptr, kPlant},
        {K::Combo, "Combo1", -1, 2880, 924, 1695, 315, "100 |200|250|300|350|400|500|600|800",
         nullptr, kPlant},
        {K::Label, "Label5", -1, 240, 1326, 2055, 255, "Angolo:", nullptr, kPlant},
        {K::Label, "Label22", -1, 2880, 1386, 1695, 375, nullptr, nullptr, kPlant, Centre},
        {K::Label, "Label7", -1, 240, 1728, 2055, 255, "Primo lato:", nullptr, kPlant},
        {K::Label, "Label10", -1, 240, 1732, 2055, 255, "Distanza:", nullptr, kPlant},
        {K::Label, "Label8", -1, 2880, 1788, 1695, 375, nullptr, nullptr, kPlant, Centre, 0,
         "Doppio click per trascrivere  automaticamente la distanza misurata"},
        {K::Label, "Label6", -1, 240, 2130, 2055, 255, "Secondo lato:", nullptr, kPlant},
        {K::Label, "Label9", -1, 2880, 2190, 1695, 375, nullptr, nullptr, kPlant, Centre},
        {K::Label, "Label1", -1, 240, 2532, 2055, 255, "Terzo lato:", nullptr, kPlant},
        {K::Label, "Label4", -1, 2880, 2592, 1695, 375, nullptr, nullptr, kPlant, Centre},
        {K::Label, "Label2", -1, 240, 2940, 2055, 255, "Quarto lato:", nullptr, kPlant},
        {K::Label, "Label3", -1, 2880, 3000, 1695, 375, nullptr, nullptr, kPlant, Centre},
        // The modes, over a rounded blue shape drawn by the window.
        {K::Frame, "Frame1", -1, 600, 3720, 2055, 3015, "OPZIONI", nullptr, kPlant},
        {K::Option, "OptionDist", -1, 120, 360, 1815, 375, "Distanza", nullptr, "Frame1"},
        {K::Option, "OptionQuadr", -1, 120, 900, 1815, 375, "Schema Impianto", nullptr, "Frame1"},
        {K::Option, "OptionPro", -1, 120, 1440, 1815, 375, "Proiezione", nullptr, "Frame1"},
        {K::Option, "OptionAngolo", -1, 120, 1980, 1815, 375, "Angolo", nullptr, "Frame1"},
        {K::Option, "OptionIntesez", -1, 120, 2520, 1815, 375, "Intersezione", nullptr, "Frame1"},
        {K::Graphic, "Command1", -1, 3120, 3480, 1095, 855, "Cancella", nullptr, kPlant},
        {K::Graphic, "Command16", -1, 3120, 4800, 1095, 855, "Load picture", nullptr, kPlant},
        {K::Graphic, "Command17", -1, 3120, 6180, 1455, 855, "Cancella immagine", nullptr, kPlant},
        {K::Label, "lblScala", -1, 240, 7080, 4335, 255, nullptr, nullptr, kPlant},
        {K::Label, "Label26", -1, 1320, 7800, 2100, 255, "Coefficiente di conversione:", nullptr,
         kPlant, Right},
        {K::Label, "Label25", -1, 3480, 7680, 1095, 375, nullptr, nullptr, kPlant, Centre},
        {K::Combo, "cboX", -1, 0, 0, 1095, 315, nullptr, nullptr, kPlant, Hidden},
        {K::Combo, "cboY", -1, 0, 0, 1095, 315, nullptr, nullptr, kPlant, Hidden},
        {K::Button, "cmdCalcolaAngolo", -1, 0, 0, 1095, 375, "Calcola &angolo", nullptr, kPlant,
         Hidden},

        // OPT panel: each caption on the left of the value it names, in two
        // rows; the captions wrap so that the panel fits beside the controls.
        {K::Label, "Label21", -1, 240, 60, 1500, 700, "Valore reale del repere  >>", nullptr, kOpt,
         Wrap},
        {K::Text, "Text1", -1, 1800, 120, 855, 285, nullptr, nullptr, kOpt},
        {K::Label, "Label20", -1, 2760, 60, 1500, 700,
         "Valore del repere misurato su OPT                          >>", nullptr, kOpt, Wrap},
        {K::Label, "Label15", -1, 4320, 120, 1080, 375, nullptr, nullptr, kOpt},
        {K::Button, "Command2", -1, 5460, 120, 855, 375, "Cancella", nullptr, kOpt},
        {K::Label, "Label19", -1, 240, 780, 1500, 960,
         "Altezza o larghezza di osso utile misurato su OPT     >>", nullptr, kOpt, Wrap},
        {K::Label, "Label17", -1, 1800, 900, 960, 375, nullptr, nullptr, kOpt},
        {K::Label, "Label18", -1, 2760, 780, 1500, 960,
         "Reale atezza o larghezza d'osso utilizzabile per l'impianto          >>", nullptr, kOpt,
         Wrap},
        {K::Label, "Label16", -1, 4320, 900, 1080, 375, nullptr, nullptr, kOpt, Centre},
    };
    // The table is a function-local static, built on the first call and kept until the program
    // ends, so callers may hold the reference and its rows without copying them.
    return all;
}

}  // namespace GoniomDesign
