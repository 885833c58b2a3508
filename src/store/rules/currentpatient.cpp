/*
 * Moves between a stored, a new and no patient; m_id is 0 while m_new is set, and changed goes out
 * only after the fields agree.
 */
#include "currentpatient.h"

void CurrentPatient::show(qint64 id) {
    if (m_id == id && !m_new)
        return;
    m_id = id;
    m_new = false;
    m_beforeNew = 0;
    emit changed();
}

void CurrentPatient::startNew() {
    // A second start would overwrite m_beforeNew with 0 and lose the patient to return to.
    if (m_new)
        return;
    m_beforeNew = m_id;
    m_id = 0;
    m_new = true;
    emit changed();
}

qint64 CurrentPatient::cancelNew() {
    const qint64 back = m_new ? m_beforeNew : m_id;
    m_new = false;
    m_beforeNew = 0;
    m_id = back;
    emit changed();
    return back;
}

void CurrentPatient::saved(qint64 id) {
    m_id = id;
    m_new = false;
    m_beforeNew = 0;
    emit changed();
}

void CurrentPatient::clear() {
    if (isNone())
        return;
    m_id = 0;
    m_new = false;
    m_beforeNew = 0;
    emit changed();
}
