/*
 * Builds a window for editing one row of the Pazienti table at a time: a grid of coordinate boxes,
 * classification check boxes, name fields and a navigation bar. Constant tables hold captions and
 * column names; design() turns them into control descriptions with positions, and the constructor
 * hands these to Design::build together with Data1, then picks the finished widgets out by name
 * and index. Data1 is shared by the bound controls, the bar and the add and delete buttons, so a
 * move or deletion through one concerns them all. Load refreshes it once the controls exist.
 */
#include "frmPunti.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "controls.h"
#include "database.h"
#include "datacontrol.h"
#include "datahandlers.h"
#include "design.h"
#include "platform.h"
#include "recordset.h"

namespace {

// The landmarks in screen order: caption and column of X, caption and column
// of Y.
struct Landmark {
    const char* x;
    const char* xColumn;
    const char* y;
    const char* yColumn;
};
// The position of an entry decides its box numbers and its place on screen, so inserting or
// reordering entries renumbers txtFields. The first thirty fill the main grid and the last four
// the rows below it. Columns are spelled out apart from the captions because they follow no single
// pattern: N pairs with NY, but cfx with cfy and OCLAX with OCLAY.
constexpr Landmark kLandmarks[] = {
    {"N:", "N", "NY:", "NY"},
    {"EN:", "EN", "ENY:", "ENY"},
    {"NM:", "NM", "NMY:", "NMY"},
    {"SNA:", "SNA", "SNAY:", "SNAY"},
    {"A:", "A", "AY:", "AY"},
    {"LS:", "LS", "LSY:", "LSY"},
    {"LI:", "LI", "LIY:", "LIY"},
    {"B:", "B", "BY:", "BY"},
    {"PM:", "PM", "PMY:", "PMY"},
    {"PG:", "PG", "PGY:", "PGY"},
    {"GN:", "GN", "GNY:", "GNY"},
    {"ME:", "ME", "MEY:", "MEY"},
    {"D:", "D", "DY:", "DY"},
    {"GO:", "GO", "GOY:", "GOY"},
    {"XI:", "XI", "XIY:", "XIY"},
    {"BA:", "BA", "BAY:", "BAY"},
    {"PC:", "PC", "PCY:", "PCY"},
    {"DC:", "DC", "DCY:", "DCY"},
    {"PO:", "PO", "POY:", "POY"},
    {"S:", "S", "SY:", "SY"},
    {"PT:", "PT", "PTY:", "PTY"},
    {"OR:", "OR", "ORY:", "ORY"},
    {"SNP:", "SNP", "SNPY:", "SNPY"},
    {"PGC:", "PGC", "PGCY:", "PGCY"},
    {"AIS:", "AIS", "AISY:", "AISY"},
    {"IS:", "IS", "ISY:", "ISY"},
    {"II:", "II", "IIY:", "IIY"},
    {"AII:", "AII", "AIIY:", "AIIY"},
    {"6S:", "6S", "6SY:", "6SY"},
    {"OCLP:", "OCLP", "OCLPY:", "OCLPY"},
    {"CF:", "cfx", "CFY:", "cfy"},
    {"CC:", "CCX", "CCY:", "CCY"},
    {"OCLA:", "OCLAX", "OCLAY:", "OCLAY"},
    {"TMJ", "TmjX", "TMJY", "TmjY"},
};

struct Flag {
    const char* caption;
    const char* column;
};
// Runs parallel to kFlagNames: entry i here gives the caption and column of the box that receives
// name i there, so both tables must keep the same order and length.
constexpr Flag kFlags[] = {{"Ipermaxillia", "Ipermax"},  {"normomax", "Normomax"},
                           {"Ipomax", "Ipomax"},         {"Ipermand", "ipermand"},
                           {"Normomand", "normomand"},   {"Ipomand", "ipomand"},
                           {"Prima", "prima"},           {"Seconda", "seconda"},
                           {"terza", "terza"},           {"Borderline 1 - 2", "BL1_2"},
                           {"Borderline 1 - 3", "BL1_3"}};

// The four screen columns: where their labels and boxes stand.
constexpr int kLabelX[] = {240, 1800, 3360, 5160};
// Indexed by screen column together with kLabelX; a caption's width comes from the gap between the
// two, so moving a box also resizes its label.
constexpr int kBoxX[] = {600, 2280, 3840, 5640};

// Returns one description per control, in the order they are added; nothing is created here. The
// index given to each box is the one the constructor later uses to fetch it.
std::vector<Design::Control> design() {
    using namespace Design;
    using K = Kind;
    std::vector<Control> r;
    // A coordinate box with its caption in screen column `screen`, row `row`.
    auto coordinate = [&r](int index, int screen, int row, const char* caption,
                           const char* column) {
        // Rows keep a pitch of 315 across the split: row 14 stands at 195 + 315 * 14 = 4605 and
        // row 15 at 4920.
        const int top = row < 15 ? 195 + 315 * row : 4920 + 315 * (row - 15);
        // The label ends 15 units short of its box: in screen column 0 it is 600 - 240 - 15 = 345
        // wide. It shares the box's index, which pairs lblLabels(i) with txtFields(i).
        r.push_back({K::Label, "lblLabels", index, kLabelX[screen], top + 15,
                     kBoxX[screen] - kLabelX[screen] - 15, 255, caption, nullptr, nullptr, Right});
        r.push_back({K::Text, "txtFields", index, kBoxX[screen], top, 735, 285, nullptr, column,
                     nullptr, 0, 50});
    };
    // For these thirty landmarks, entry k has its X in box k and its Y in box k + 30. PC, entry
    // 16, is reached with i = 1 and gets boxes 16 and 46.
    for (int i = 0; i < 15; ++i) {
        coordinate(i, 0, i, kLandmarks[i].x, kLandmarks[i].xColumn);
        coordinate(15 + i, 1, i, kLandmarks[15 + i].x, kLandmarks[15 + i].xColumn);
        coordinate(30 + i, 2, i, kLandmarks[i].y, kLandmarks[i].yColumn);
        coordinate(45 + i, 3, i, kLandmarks[15 + i].y, kLandmarks[15 + i].yColumn);
    }
    // Here X and Y lie 8 apart instead of 30: CC, entry 31, has j = 1 and gets boxes 61 and 69.
    // Boxes 64 to 67 and 72 to 75 fill the other two screen columns with an empty caption and no
    // column name.
    for (int j = 0; j < 4; ++j) {
        const Landmark& l = kLandmarks[30 + j];
        coordinate(60 + j, 0, 15 + j, l.x, l.xColumn);
        coordinate(64 + j, 1, 15 + j, "", nullptr);
        coordinate(68 + j, 2, 15 + j, l.y, l.yColumn);
        coordinate(72 + j, 3, 15 + j, "", nullptr);
    }
    r.insert(
        r.end(),
        {
            {K::Button, "cmdClose", -1, 6720, 240, 735, 300, "&Chiudi"},
            {K::Button, "cmdAdd", -1, 6720, 720, 735, 300, "Aggi&ungi"},
            {K::Button, "cmdDelete", -1, 6720, 1200, 735, 300, "&Elimina"},
            {K::Text, "txtEta", -1, 7920, 240, 855, 285, nullptr, "Eta", nullptr, 0, 50},
            {K::Text, "txtFields", 76, 9000, 240, 855, 285, nullptr, "ID", nullptr, Disabled},
            {K::Text, "Text1", -1, 8280, 960, 2055, 285, nullptr, "Nome", nullptr, 0, 30},
            {K::Text, "Text2", -1, 8280, 1560, 2055, 285, nullptr, "Cognome", nullptr, 0, 30},
            {K::Label, "lblX", -1, 6720, 1680, 495, 255, "X", nullptr, nullptr, Border | Centre},
            {K::Label, "lblY", -1, 7440, 1800, 495, 255, "Y", nullptr, nullptr, Border | Centre},
            {K::Text, "TextSpostX", -1, 6840, 2280, 1215, 495},
            {K::Text, "TextSpostY", -1, 8160, 2280, 1215, 495},
        });
    for (int i = 0; i < 11; ++i)
        r.push_back({K::Check, "CheckFlag", i, 6600, 3120 + 285 * i, 1695, 255, kFlags[i].caption,
                     kFlags[i].column});
    // Takes the twelfth place, directly under the flags, at 3120 + 285 * 11 = 6255, and names
    // neither caption nor column.
    r.push_back({K::Check, "Check1", -1, 6600, 3120 + 285 * 11, 1695, 255});
    return r;
}

// The object names the window's design gives the classification boxes.
constexpr const char* kFlagNames[] = {"CheckIpermax",  "CheckNormomax",  "CheckIpomax",
                                      "CheckIpermand", "CheckNormomand", "CheckIpomand",
                                      "CheckPrima",    "CheckSeconda",   "CheckTerza",
                                      "CheckBdl12",    "CheckBdl13"};

}  // namespace

frmPunti::frmPunti() {
    // Placed on a patient while hidden; its controls are filled when shown.
    setShowsValuesOnlyWhenShown(true);
    setWindowTitle(QStringLiteral("Pazienti"));
    move(Vb::px(1110), Vb::px(345));
    resize(Vb::clientSize(10560, 8595, false));

    Data1 = new RecordSet(*Database::current(), RecordSet::Cursor::Table,
                          QStringLiteral("Pazienti"), this);
    Data1->setObjectName(QStringLiteral("Data1"));
    DataHandlers::connectCommon(Data1);

    // This lookup lives only as long as the constructor, so a control needed later must be kept in
    // a member.
    Design::Controls c;
    Design::build(surface(), Data1, design(), c);
    txtFields = c.array<QLineEdit>("txtFields", 77);
    lblLabels = c.array<QLabel>("lblLabels", 76);
    txtEta = c.get<QLineEdit>("txtEta");
    Text1 = c.get<QLineEdit>("Text1");
    Text2 = c.get<QLineEdit>("Text2");
    for (int i = 0; i < 11; ++i) {
        QCheckBox* box = c.get<QCheckBox>("CheckFlag", i);
        // Renamed only after being fetched, since the lookup asks for the design's name
        // "CheckFlag" and its index.
        box->setObjectName(QLatin1String(kFlagNames[i]));
        classification << box;
    }
    Check1 = c.get<QCheckBox>("Check1");
    TextSpostX = c.get<QLineEdit>("TextSpostX");
    TextSpostY = c.get<QLineEdit>("TextSpostY");
    // What a screen reader calls the boxes the design leaves without a
    // caption.
    TextSpostX->setAccessibleName(QStringLiteral("Spostamento X"));
    TextSpostY->setAccessibleName(QStringLiteral("Spostamento Y"));
    Check1->setAccessibleName(QStringLiteral("Casella libera"));
    for (int i : {64, 65, 66, 67, 72, 73, 74, 75})
        c.get<QLineEdit>("txtFields", i)->setAccessibleName(QStringLiteral("Casella libera"));
    lblX = c.get<QLabel>("lblX");
    lblY = c.get<QLabel>("lblY");
    cmdClose = c.get<QPushButton>("cmdClose");
    cmdAdd = c.get<QPushButton>("cmdAdd");
    cmdDelete = c.get<QPushButton>("cmdDelete");

    // The navigation bar along the bottom edge.
    Data1Bar = new DataControl(Data1, surface());
    Data1Bar->setObjectName(QStringLiteral("Data1Bar"));
    // Installed after Data1Bar is created, because the filter uses that pointer on every resize of
    // the surface.
    surface()->installEventFilter(this);

    // Closing only asks for the window to be hidden.
    connect(cmdClose, &QPushButton::clicked, this, [this] { forms().hide(this); });
    connect(cmdAdd, &QPushButton::clicked, this, [this] { Data1->AddNew(); });
    connect(cmdDelete, &QPushButton::clicked, this, &frmPunti::deleteCommand);
}

bool frmPunti::eventFilter(QObject* watched, QEvent* event) {
    // The navigation bar stays along the bottom edge of the sizable window.
    if (watched == surface() && event->type() == QEvent::Resize) {
        // The bar has a fixed height and takes the full width; its position is recomputed from the
        // surface's current size. The event is still passed on to Form afterwards.
        const int height = Vb::px(345);
        Data1Bar->setGeometry(0, surface()->height() - height, surface()->width(), height);
    }
    return Form::eventFilter(watched, event);
}

void frmPunti::Load() {
    Data1->Refresh();
}

void frmPunti::deleteCommand() {
    // Checked before the question, so the row holding the practice's settings cannot be deleted
    // from here even with a confirmation.
    if (Data1->isSettingsRow()) {
        platform().MsgBox(QStringLiteral("Questa scheda contiene le impostazioni dello studio "
                                         "(intestazione e coefficiente di conversione) e non può "
                                         "essere eliminata."),
                          Mb::Exclamation);
        return;
    }
    // The second button is the default, so pressing Enter without choosing answers No and keeps
    // the patient.
    if (platform().MsgBox(QStringLiteral("Eliminare il paziente e tutti i suoi dati?"),
                          Mb::YesNo + Mb::DefaultButton2, QStringLiteral("Attenzione!")) != Mb::Yes)
        return;
    // When the deletion fails, the record set is not moved.
    if (!Data1->Delete())
        return;
    // Goes on to the row after the deleted one. If that was the last, the move ends at Eof and
    // MoveLast steps back to the row that is now last.
    Data1->MoveNext();
    if (Data1->Eof())
        Data1->MoveLast();
}
