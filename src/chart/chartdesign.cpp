/*
 * Describes the clinical chart window as one flat table of controls. Each section function appends
 * the rows of one or more tabs, and rows() joins them once, in a fixed order, and hands out the
 * same list from then on. A row names its container, and the row of a frame or tab control comes
 * before the rows placed in it, so a reader building controls in list order finds each parent
 * already there. The ten picture slots are kept in a table of their own, from which archive()
 * derives its rows.
 */
#include "chartdesign.h"

namespace ChartDesign {

using namespace Design;
using K = Kind;

namespace {

const char* const kHeaderTip =
    "La data di compilazione della cartella clinica corrisponde a quella riportata "
    "nell'ultima casella della scheda paziente.";
const char* const kNoteTip = "Fare click nel riquadro  per poter inserire il testo";
// Choices for a combo box, separated by bars and passed in the row's caption place. Bound::combo
// stores the chosen text and not its position, so with it a reworded choice would no longer match
// values already saved.
const char* const kRatings = "Pessima|Scadente|Sufficiente|Buona|Ottima";
const char* const kClasses = "I|II|III";

// Page names of the outer tab control. The index is the position of the caption in SSTab1's list:
// kTab[8] is "Archivio immagini" and kTab[9] "Profilo psicologico". Moving a caption there means
// moving the page used by its section too.
constexpr const char* kTab[] = {"SSTab1Page(0)", "SSTab1Page(1)", "SSTab1Page(2)", "SSTab1Page(3)",
                                "SSTab1Page(4)", "SSTab1Page(5)", "SSTab1Page(6)", "SSTab1Page(7)",
                                "SSTab1Page(8)", "SSTab1Page(9)"};

// Controls that share a name are told apart by the number after it, as with txtFields 9 and 8; -1
// marks a name that stands alone. Label49 and Label48 have neither caption nor column: they are
// the blanks in "Età: … anni e … mesi", to be filled by code. RichTextBox5 names the same column,
// "conten", as RichTextBox10 on the last tab, so a change to one concerns the other.
void header(std::vector<Control>& r) {
    r.insert(
        r.end(),
        {
            {K::Label, "Label199", -1, 960, 120, 1695, 495, nullptr, "Nome"},
            {K::Label, "Label8", 2, 3210, 120, 1695, 495, nullptr, "Cognome"},
            {K::Text, "txtFields", 9, 5250, 120, 735, 285, nullptr, "ID", nullptr,
             Disabled | Centre},
            {K::Label, "Label1", 0, 6570, 120, 360, 255, "Età:"},
            {K::Label, "Label49", -1, 6930, 120, 375, 255},
            {K::Label, "Label50", -1, 7290, 120, 480, 255, "anni e   "},
            {K::Label, "Label48", -1, 7770, 120, 255, 255},
            {K::Label, "Label47", -1, 8130, 120, 480, 255, "mesi"},
            {K::Label, "lblLabels", 8, 9600, 120, 480, 255, "Data:"},
            {K::Text, "txtFields", 8, 10080, 120, 1455, 285, nullptr, "Data tracciato", nullptr,
             Locked, 0, kHeaderTip},
            // A second area on the profile's column that lies on no tab.
            {K::Rich, "RichTextBox5", -1, 240, 720, 1095, 735, nullptr, "conten", nullptr, Hidden},
            {K::Tabs, "SSTab1", -1, 240, 720, 11355, 7575,
             "Esame anamnestico|Analisi dei modelli|Esame orale|Ortopantomografia|"
             "Trattamento in corso|Diario |Piano di trattamento|Biomeccanica|Archivio immagini|"
             "Profilo psicologico",
             nullptr, nullptr, 0, 5},
        });
}

// Esame anamnestico: two frames of prompts, each with its answer area over its
// right part.
void anamnesis(std::vector<Control>& r) {
    const char* const general[] = {
        "Malattie dichiarate:", "Farmaci assunti:", "Anestesia:", "Sanguinamento:",
        "Malattie infettive:",  "Allergia:",        "Altro:"};
    const char* const mouth[] = {"Parodonto:",
                                 "Malposizioni:",
                                 "Sovrann.\\Agenesie:",
                                 "Diastemi\\Frenuli:",
                                 "Cure\\Protesi:",
                                 "Avulsioni:",
                                 "Altro:"};
    r.push_back({K::Frame, "Frame1", -1, 480, 1080, 4935, 6135, "Esame anamnestico generale",
                 nullptr, kTab[0]});
    r.push_back(
        {K::Frame, "Frame2", -1, 5760, 1080, 4935, 6135, "Esame stomatognatico", nullptr, kTab[0]});
    // Both frames are filled in one pass, so the two arrays must keep the same length. The first
    // frame takes indexes 0 to 6 and the second 7 to 13; an eighth prompt would need the offset
    // raised as well, or two labels would share an index. Rows stand 600 apart, from 720 to 4320.
    for (int i = 0; i < 7; ++i) {
        r.push_back({K::Label, "lblDomanda", i, 120, 720 + 600 * i, 1695, 255, general[i], nullptr,
                     "Frame1"});
        r.push_back({K::Label, "lblDomanda", 7 + i, 120, 720 + 600 * i, 1695, 255, mouth[i],
                     nullptr, "Frame2"});
    }
    // The answer areas belong to the tab page and not to the frames, so their places are measured
    // on the page, and they must follow the frames to lie above them. The prompts of Frame1 end at
    // 480 + 120 + 1695 = 2295, just left of the area at 2400. The check boxes do belong to the
    // frames: 1080 + 5640 = 6720 puts them below the areas, which end at 6615.
    r.insert(
        r.end(),
        {
            {K::Rich, "RichTextBox7", -1, 2400, 1560, 2775, 5055, nullptr, "esanamngener", kTab[0]},
            {K::Rich, "RichTextBox11", -1, 7680, 1560, 2775, 5055, nullptr, "esanamnstom", kTab[0]},
            {K::Check, "Check23", -1, 120, 5640, 4200, 255, "Soggetto ansioso", "ansia", "Frame1",
             BoxRight},
            {K::Check, "Check24", -1, 120, 5640, 4200, 255, "Trattamento implantare pregresso",
             "pregr", "Frame2", BoxRight},
        });
}

// Analisi dei modelli.
void models(std::vector<Control>& r) {
    // Rows that name a frame are measured from its corner: Check8 at 240, 360 in Frame5 stands at
    // 8760, 3360 on the page. Go by the column and not by the number in the control's name: the
    // right canine class is Combo6 with "clcandx", the left one Combo5 with "clcansx".
    r.insert(
        r.end(),
        {
            {K::Frame, "Frame3", -1, 240, 1200, 4695, 5835,
             "Esame dei modelli in gesso montati in articolatore", nullptr, kTab[1]},
            {K::Rich, "RichTextBox9", -1, 240, 600, 4215, 5055, nullptr, "esitorxmano", "Frame3"},
            {K::Frame, "Frame4", -1, 5880, 1200, 5355, 1455, "Classe dentale", nullptr, kTab[1]},
            {K::Label, "lblClasse", 0, 120, 360, 1335, 255, "Classe molare Dx", nullptr, "Frame4"},
            {K::Combo, "Combo3", -1, 1680, 300, 855, 315, kClasses, "clmoldx", "Frame4"},
            {K::Label, "lblClasse", 1, 120, 840, 1335, 255, "Classe molare Sx", nullptr, "Frame4"},
            {K::Combo, "Combo4", -1, 1680, 780, 855, 315, kClasses, "clmolsx", "Frame4"},
            {K::Label, "lblClasse", 2, 2760, 360, 1335, 255, "Classe canina Dx", nullptr, "Frame4"},
            {K::Combo, "Combo6", -1, 4380, 300, 855, 315, kClasses, "clcandx", "Frame4"},
            {K::Label, "lblClasse", 3, 2760, 840, 1335, 255, "Classe caninaSx", nullptr, "Frame4"},
            {K::Combo, "Combo5", -1, 4380, 780, 855, 315, kClasses, "clcansx", "Frame4"},
            {K::Check, "Check1", -1, 5880, 3000, 2295, 255, "Deviazione linea mediana",
             "devlineamed", kTab[1]},
            {K::Check, "Check7", -1, 5880, 3420, 2295, 255, "Presenza asimmetrie", "asimm",
             kTab[1]},
            {K::Check, "Check39", -1, 5880, 3840, 2295, 255, "Macrodonzia", "macrod", kTab[1]},
            {K::Check, "Check40", -1, 5880, 4260, 2295, 255, "Microdonzia", "microd", kTab[1]},
            {K::Frame, "Frame5", -1, 8520, 3000, 2595, 1455, "Cross bite", nullptr, kTab[1]},
            {K::Check, "Check8", -1, 240, 360, 1695, 255, "Anteriore", "cbant", "Frame5"},
            {K::Check, "Check9", -1, 240, 720, 1695, 255, "Dx", "cbdx", "Frame5"},
            {K::Check, "Check10", -1, 240, 1080, 1695, 255, "Sx", "cbsx", "Frame5"},
            {K::Label, "lblSpee", -1, 5880, 4920, 3000, 255, "Curva di Spee / Wilson", nullptr,
             kTab[1]},
            {K::Memo, "Text10", -1, 5880, 5220, 5235, 855, nullptr, "spee", kTab[1], 0, 50},
        });
}

// Esame orale.
void mouthExam(std::vector<Control>& r) {
    r.insert(
        r.end(),
        {
            {K::Frame, "Frame6", -1, 240, 1320, 2415, 1935, "Tessuti molli:  labbra", nullptr,
             kTab[2]},
            {K::Check, "Check11", -1, 120, 360, 2055, 255, "Ipertoniche", "ipert", "Frame6"},
            {K::Check, "Check12", -1, 120, 720, 2055, 255, "Ipotoniche", "ipot", "Frame6"},
            {K::Check, "Check13", -1, 120, 1080, 2055, 255, "Competenti", "compet", "Frame6"},
            {K::Check, "Check14", -1, 120, 1440, 2055, 255, "Incompetenti", "incompet", "Frame6"},
        });
    struct Box {
        const char* name;
        const char* caption;
        const char* column;
    };
    // Caption and column are paired only by this table. Several columns are named quite unlike
    // their captions, such as "respor" for "Fumatore" and "postlingbass" for "Lichen". The column
    // is the key to the data, so changing it to suit the caption would point the box at other
    // data.
    const Box column[] = {{"Check15", "Fumatore", "respor"},
                          {"Check16", "Bruxista", "deglutat"},
                          {"Check17", "Alterazione della fonesi", "fonesi"},
                          {"Check38", "Lichen", "postlingbass"},
                          {"Check21", "Eritema multiforme", "aden"},
                          {"Check51", "Precontatti", "precont"},
                          {"Check18", "Incoordinazione condilo-discale", "incoord"},
                          {"Check19", "Click", "click"},
                          {"Check20", "Dolore", "dolore"},
                          {"Check22", "Dislocazione della mandibola", "disloc"},
                          {"Check52", "Limitazione funzionale", "limitaz"},
                          {"Check53", "Ipermobilità", "ipermob"}};
    // The array's order is the order on screen. Boxes 255 high at steps of 403 leave gaps of 148,
    // and the last starts at 1320 + 403 * 11 = 5753. The count is written out, so a new entry
    // needs it raised too.
    for (int i = 0; i < 12; ++i)
        r.push_back({K::Check, column[i].name, -1, 2880, 1320 + 403 * i, 3255, 255,
                     column[i].caption, column[i].column, kTab[2]});
    // Frame7 and Frame8 hold the same three captions, so only the control name and the column tell
    // the boxes apart. In Frame8 the names run backwards, from Check5 down to Check3.
    r.insert(
        r.end(),
        {
            {K::Frame, "Frame7", -1, 6480, 840, 2295, 1455, "Apertura orale", nullptr, kTab[2]},
            {K::Check, "Check43", -1, 240, 360, 1815, 255, "Ridotta", "aperturarid", "Frame7"},
            {K::Check, "Check44", -1, 240, 720, 1815, 255, "Normale", "aperturanorm", "Frame7"},
            {K::Check, "Check45", -1, 240, 1080, 1815, 255, "Aumentata", "aperturaaum", "Frame7"},
            {K::Frame, "Frame8", -1, 9000, 840, 2295, 1455, "Dimensione verticale", nullptr,
             kTab[2]},
            {K::Check, "Check5", -1, 240, 360, 1815, 255, "Ridotta", "inusoteo", "Frame8"},
            {K::Check, "Check4", -1, 240, 720, 1815, 255, "Normale", "sospteo", "Frame8"},
            {K::Check, "Check3", -1, 240, 1080, 1815, 255, "Aumentata", "daapplteo", "Frame8"},
            {K::Label, "lblRiposo", -1, 6480, 2640, 1815, 255, "Posizione di riposo", nullptr,
             kTab[2]},
            {K::Memo, "Text8", -1, 8400, 2520, 2895, 615, nullptr, "posizrip", kTab[2], 0, 50},
            {K::Label, "lblOcclusione", -1, 6480, 3480, 1815, 255, "Occlusione abituale", nullptr,
             kTab[2]},
            {K::Memo, "Text9", -1, 8400, 3360, 2895, 615, nullptr, "occlabituale", kTab[2], 0, 50},
        });
}

// Ortopantomografia: the panoramic radiograph's slot.
void radiograph(std::vector<Control>& r) {
    // Laid out apart from the archive's slots, as this picture has no note and no processing
    // button. The two buttons end at 1080 + 735 = 1815, above the picture's top at 2040.
    r.insert(
        r.end(),
        {
            {K::Picture, "Picture8", -1, 240, 2040, 10575, 4935, nullptr, "DTfoto2", kTab[3],
             Border},
            {K::Graphic, "Command2", 0, 8400, 1080, 1095, 735, "Load picture", nullptr, kTab[3]},
            {K::Graphic, "Command3", -1, 9600, 1080, 1095, 735, "Cancella", nullptr, kTab[3]},
        });
}

// Trattamento in corso.
void treatment(std::vector<Control>& r) {
    // The three ratings share one list of choices but go to separate columns. The two check boxes
    // in each small frame are independent columns as well: nothing in these rows stops both from
    // being set, or neither.
    r.insert(
        r.end(),
        {
            {K::Label, "lblConclusioni", -1, 240, 720, 4000, 255,
             "Conclusioni diagnostiche e prognosi", nullptr, kTab[4]},
            {K::Rich, "RichTextBox8", -1, 240, 960, 10695, 2055, nullptr, "conclus", kTab[4]},
            {K::Label, "lblCollab", -1, 240, 3120, 1935, 255, "Collaborazione", nullptr, kTab[4]},
            {K::Combo, "Combo1", -1, 240, 3360, 1935, 315, kRatings, "collab", kTab[4]},
            {K::Label, "lblMotiv", -1, 2520, 3120, 1935, 255, "Motivazione", nullptr, kTab[4]},
            {K::Combo, "Combo7", -1, 2520, 3360, 1935, 315, kRatings, "motiv", kTab[4]},
            {K::Label, "lblIgiene", -1, 4680, 3120, 1935, 255, "Igiene orale", nullptr, kTab[4]},
            {K::Combo, "Combo2", -1, 4680, 3360, 1935, 315, kRatings, "igiene", kTab[4]},
            {K::Label, "lblBite", -1, 8040, 3120, 2895, 255, "Bite", nullptr, kTab[4]},
            {K::Memo, "Text11", -1, 8040, 3360, 2895, 915, nullptr, "leeway", kTab[4], 0, 50},
            {K::Frame, "Frame9", -1, 240, 4440, 1935, 1215, "Estrazioni", nullptr, kTab[4]},
            {K::Check, "Check47", -1, 120, 360, 1695, 255, "Da eseguire", "estrdaeseg", "Frame9"},
            {K::Check, "Check46", -1, 120, 720, 1695, 255, "Eseguite", "estreseg", "Frame9"},
            {K::Frame, "Frame10", -1, 240, 5880, 1935, 1215, "Esami ematochimici", nullptr,
             kTab[4]},
            {K::Check, "Check50", -1, 120, 360, 1695, 255, "Nesessari", "tfsost", "Frame10"},
            {K::Check, "Check49", -1, 120, 720, 1695, 255, "Non necessari", "tfdaatt", "Frame10"},
            {K::Frame, "Frame11", -1, 2400, 4440, 8535, 2895,
             "Ricorda che...\\ Farmaci prescritti ... etc", nullptr, kTab[4]},
            {K::Rich, "RichTextBox1", -1, 240, 360, 8055, 2295, nullptr, "remember", "Frame11"},
        });
}

// Diario: the clinical diary and the payment notes behind the access code;
// the cover picture lies under the notes.
void diary(std::vector<Control>& r) {
    // Label54 and RichTextBox4 start hidden, while the cover picture, the code box and its button
    // start visible. Image3 must stay before RichTextBox4: siblings created later lie on top, and
    // the notes, from 7080 to 10935, then cover the whole picture, from 7200 to 10725. Image3 has
    // no column, so its content does not come from the record.
    r.insert(
        r.end(),
        {
            {K::Rich, "RichTextBox2", -1, 600, 1320, 6255, 5415, nullptr, "Diario clinico",
             kTab[5]},
            {K::Label, "lblLabels", 10, 4920, 840, 480, 255, "Oggi:", nullptr, kTab[5]},
            {K::Label, "Label6", -1, 5400, 840, 1215, 255, nullptr, nullptr, kTab[5]},
            {K::Label, "Label54", -1, 7320, 840, 3615, 375,
             "Preventivo - Modalità di pagamento - Acconti", nullptr, kTab[5], Hidden},
            {K::Image, "Image3", -1, 7200, 1320, 3525, 3555, nullptr, nullptr, kTab[5]},
            {K::Rich, "RichTextBox4", -1, 7080, 1320, 3855, 5415, nullptr, "Inf", kTab[5], Hidden},
            {K::Text, "Text6", 2, 7440, 6960, 1215, 285, nullptr, nullptr, kTab[5],
             Centre | Password, 50},
            {K::Button, "Command4", -1, 9360, 6960, 735, 375, "OK", nullptr, kTab[5]},
        });
}

// Piano di trattamento, Biomeccanica, Profilo psicologico.
void plans(std::vector<Control>& r) {
    // Covers pages 6, 7 and 9; page 8 belongs to archive(). The bone quality is held as four
    // separate check boxes, each with its own column, and not as one number from 1 to 4, so these
    // rows alone do not make the choices exclude each other.
    r.insert(
        r.end(),
        {
            {K::Label, "lblPiano", -1, 480, 960, 6000, 255,
             "Pianificazione del trattamento chirurgico e protesico", nullptr, kTab[6]},
            {K::Rich, "RichTextBox3", -1, 480, 1320, 10215, 5535, nullptr, "Piano di tratt",
             kTab[6]},
            {K::Frame, "Frame12", -1, 600, 1200, 7935, 5535,
             "Considerazioni e conclusioni di ordine biomeccanico", nullptr, kTab[7]},
            {K::Rich, "RichTextBox6", -1, 480, 480, 6975, 4575, nullptr, "tipologia", "Frame12"},
            {K::Label, "lblLekolm", -1, 9360, 1200, 1900, 420, "Qualità ossea secondo Lekolm",
             nullptr, kTab[7], Wrap},
            {K::Check, "Check2", -1, 9360, 1620, 735, 255, "1", "Disg", kTab[7]},
            {K::Check, "Check6", -1, 9360, 2040, 735, 255, "2", "ganciocan", kTab[7]},
            {K::Check, "Check25", -1, 9360, 2460, 735, 255, "3", "ganprem", kTab[7]},
            {K::Check, "Check26", -1, 9360, 2880, 735, 255, "4", "cleat", kTab[7]},
            {K::Frame, "Frame13", -1, 1800, 1200, 7575, 5535,
             "Profilo psicologico, aspettative dal trattamento, considerazioni e valutazioni del "
             "paziente",
             nullptr, kTab[9]},
            {K::Rich, "RichTextBox10", -1, 480, 360, 6615, 4935, nullptr, "conten", "Frame13"},
        });
}

// Archivio immagini: the inner tab control and its ten slots, each laid out
// alike.
void archive(std::vector<Control>& r) {
    // The inner captions list the odd pictures and "Foto 1" first, then the even ones and "Foto
    // 2". The page number is therefore not the picture number: "Immagine 2" is SSTab2Page(5). The
    // order must match the pages named in imageSlots().
    r.push_back({K::Tabs, "SSTab2", -1, 960, 960, 9495, 6375,
                 "Immagine 1|Immagine 3|Immagine 5|Immagine 7|Foto 1|Immagine 2|Immagine 4|"
                 "Immagine 6|Immagine 8|Foto 2",
                 nullptr, kTab[8], 0, 5});
    // Each slot yields six rows, sixty in all, at the same places on its own page. A stretched
    // slot becomes an Image and the others a Picture. The note's label and text box share the
    // slot's note index, while the buttons need no index because each has a name of its own.
    for (const Slot& s : imageSlots()) {
        r.insert(
            r.end(),
            {
                {s.stretched ? K::Image : K::Picture, s.picture, s.pictureIndex, 240, 840, 5895,
                 5295, nullptr, s.column, s.page, Border},
                {K::Label, "lblNote", s.noteIndex, 6480, 4320, 735, 255, "Note:", nullptr, s.page,
                 0, 0, kNoteTip},
                {K::Memo, "Text1", s.noteIndex, 6480, 4560, 2535, 855, nullptr, s.noteColumn,
                 s.page, 0, 50, kNoteTip},
                {K::Graphic, s.load, -1, 7800, 1080, 1095, 735, "Load picture", nullptr, s.page},
                {K::Graphic, s.clear, -1, 7800, 1980, 1095, 735, "Cancella", nullptr, s.page},
                {K::Button, s.process, -1, 7800, 2880, 1095, 735, "Elabora Immagine", nullptr,
                 s.page},
            });
    }
}

}  // namespace

// One entry for each inner page, in page order. The numbers inside an entry are independent of
// each other and must not be derived: "Immagine 4" on page 6 is Image4 with index 0, column
// "Foto3" and note index 4. Button names follow no single pattern either: 6, 5, 1 on page 0 but
// 25, 26, 27 on page 4. Within the table, each pair of picture name and index, and each note
// index, must stay unique. Column names are kept exactly as spelled, "n0te8" included.
const std::vector<Slot>& imageSlots() {
    static const std::vector<Slot> all = {
        {"SSTab2Page(0)", "Image4", 1, true, "Disegno1", 1, "Note1", "Command6", "Command5",
         "Command1"},
        {"SSTab2Page(1)", "Image4", 3, true, "TeleRX", 3, "note3", "Command12", "Command11",
         "Command10"},
        {"SSTab2Page(2)", "Image4", 4, true, "Sovrapp", 5, "Note5", "Command15", "Command14",
         "Command13"},
        {"SSTab2Page(3)", "Image4", 5, true, "Modgesso", 7, "Note7", "Command24", "Command23",
         "Command22"},
        {"SSTab2Page(4)", "Picture5", 1, false, "DTfoto1", 0, "note9", "Command25", "Command26",
         "Command27"},
        {"SSTab2Page(5)", "Image4", 2, true, "Foto2", 2, "Note2", "Command28", "Command29",
         "CmdElab"},
        {"SSTab2Page(6)", "Image4", 0, true, "Foto3", 4, "note4", "Command9", "Command8",
         "Command7"},
        {"SSTab2Page(7)", "Image4", 7, true, "imm1", 6, "note6", "Command18", "Command17",
         "Command16"},
        {"SSTab2Page(8)", "Image4", 6, true, "Imm3", 8, "n0te8", "Command21", "Command20",
         "Command19"},
        {"SSTab2Page(9)", "Picture5", 2, false, "DTfoto", 9, "note10", "Command30", "Command31",
         "Command32"},
    };
    // The table is built on the first call and lives until the program ends, so callers may keep
    // the reference. That also lets archive() use it at any time.
    return all;
}

const std::vector<Control>& rows() {
    // The lambda runs once, on the first call, and later calls return the same list. header() must
    // come first because it adds SSTab1, whose pages the other sections name; the order of the
    // sections after it only sets their order in the list.
    static const std::vector<Control> all = [] {
        std::vector<Control> r;
        header(r);
        anamnesis(r);
        models(r);
        mouthExam(r);
        radiograph(r);
        treatment(r);
        diary(r);
        plans(r);
        archive(r);
        return r;
    }();
    return all;
}

}  // namespace ChartDesign
