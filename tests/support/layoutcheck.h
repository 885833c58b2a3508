#pragma once

#include <QStringList>

class QWidget;

// The labels, buttons, check boxes and frames under `root` whose caption does
// not fit in their box, each as "objectName: caption".
QStringList clippedTexts(QWidget* root);

// The visible children of `parent` that cover one another, each pair as
// "name/name".
QStringList overlappingChildren(QWidget* parent);
