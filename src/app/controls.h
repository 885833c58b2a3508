#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <type_traits>

#include "vb.h"

// Creates a control of a window's design with its object name, its place and
// size in twips and, for labels, buttons and text boxes, its caption.
template <class W>
W* newControl(QWidget* parent, const char* name, int left, int top, int width, int height,
              const QString& caption = QString()) {
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(name));
    w->setGeometry(Vb::rect(left, top, width, height));
    if constexpr (std::is_base_of_v<QLabel, W> || std::is_base_of_v<QAbstractButton, W> ||
                  std::is_base_of_v<QLineEdit, W>) {
        if (!caption.isEmpty())
            w->setText(caption);
    }
    return w;
}
