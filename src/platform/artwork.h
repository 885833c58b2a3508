#pragma once

#include <QPixmap>
#include <QSize>

// The program's own pictures, drawn in code.
namespace Artwork {

// A stylised tooth with an implant and a measuring line.
QPixmap logo(const QSize& size);
// The main menu's picture: a panoramic arch with two implants.
QPixmap menuPicture(const QSize& size);
// A soft background for the main menu.
QPixmap background(const QSize& size);
// The pictures of the patient card's toolbar buttons, by the button's key
// ("Schermo", "Camera", "Cancella", "Cerca", "Elenco", "CartellaCl", "Nuovo",
// "Menu", "Analisi"). An unknown key gives an empty square.
QPixmap toolPicture(const QString& key, int size);
// The patient list's picture that changes the grid's background: a painter's
// palette.
QPixmap palettePicture(const QSize& size);
// The pictures of the image slots' buttons: a paint brush of 24 x 23 pixels
// ("Load picture") and a black cross of 16 x 16 ("Cancella").
QPixmap brushPicture();
QPixmap crossPicture();

}  // namespace Artwork
