#include "frmScheda.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QToolBar>

#include "boundcontrols.h"
#include "database.h"
#include "datahandlers.h"
#include "recordset.h"
#include "vb.h"

frmScheda::frmScheda() {
    setWindowTitle(QStringLiteral("Scheda"));
    resize(Vb::size(8955, 6195));

    Toolbar1 = addToolBar(QStringLiteral("Toolbar1"));
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setMovable(false);
    const QList<QPair<QString, QString>> buttons = {{"Schermo", "Elabora immagine da schermo"},
                                                    {"Camera", "Seleziona immagine"},
                                                    {"Cancella", "Cancella"},
                                                    {"Cerca", "Cerca"},
                                                    {"Elenco", "Elenco"},
                                                    {"CartellaCl", "Cartella clinica"},
                                                    {"Nuovo", "Aggiungi nuovo paziente"},
                                                    {"Menu", "Menu"},
                                                    {"Analisi", "Analisi"}};
    for (const auto& [key, tip] : buttons) {
        QAction* a = Toolbar1->addAction(key);
        a->setObjectName(key);
        a->setToolTip(tip);
    }

    Data1 = new RecordSet(Database::current()->connection(), RecordSet::Cursor::Table,
                          QStringLiteral("Pazienti"), this);
    Data1->setObjectName(QStringLiteral("Data1"));
    DataHandlers::connectCommon(Data1);

    const QStringList columns = {
        "ID",       "cognome",         "Nome",    QString(),        "IndirIZZO",
        "Telefono", "Data di nascita", "Data RX", "Data tracciato", "Operatore"};
    const QList<int> limits = {0, 30, 30, 1, 50, 20, 0, 0, 0, 20};
    for (int i = 0; i < columns.size(); ++i) {
        auto* box = new QLineEdit(surface());
        box->setObjectName(Vb::indexed("txtFields", i));
        box->setGeometry(Vb::rect(2160, 1200 + 336 * i, 3135, 285));
        if (limits[i] > 0)
            box->setMaxLength(limits[i]);
        txtFields.append(box);
        if (!columns[i].isEmpty())
            Bound::text(Data1, box, columns[i]);
    }
    txtFields[0]->setEnabled(false);
    txtFields[3]->hide();
    Check1 = new QCheckBox(QStringLiteral("Maschile"), surface());
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setGeometry(Vb::rect(5400, 1536, 1095, 255));
    Check2 = new QCheckBox(QStringLiteral("Femminile"), surface());
    Check2->setObjectName(QStringLiteral("Check2"));
    Check2->setGeometry(Vb::rect(6600, 1536, 1095, 255));
    Bound::check(Data1, Check1, QStringLiteral("Maschile"));
    Bound::check(Data1, Check2, QStringLiteral("Femminile"));
}

void frmScheda::Load() {
    Data1->Refresh();
}

bool frmScheda::QueryUnload() {
    // Closing the card ends the program.
    return forms().endProgram();
}

QAction* frmScheda::toolbarButton(int index) const {
    const QList<QAction*> actions = Toolbar1->actions();
    return index >= 1 && index <= actions.size() ? actions[index - 1] : nullptr;
}
