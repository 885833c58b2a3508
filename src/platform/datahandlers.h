#pragma once

class RecordSet;
class StoreSession;

namespace DataHandlers {

// The handling that the card, the clinical chart and the landmark sheet give
// their record sets: a data error is shown as "Intercettato errore dei dati:"
// followed by the storage's description and then swallowed; Validate and
// Reposition set the mouse pointer back to the default.
void connectCommon(RecordSet* set);

// How the record sets without handlers (search, list, settings) report a
// data error: a critical box with the storage's description.
void installDefaultReporter(StoreSession& session);

// The program-wide mouse pointer back to the default.
void restoreDefaultPointer();

}  // namespace DataHandlers
