#pragma once

#include "form.h"
#include "geometry.h"

class QAction;
class QButtonGroup;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class MeasureView;

// The measurement window: a picture measured by clicking points in five
// modes, the scale from the scan resolution, and the OPT panel that corrects
// the scale with a landmark of known size.
class frmGoniom : public Form {
    Q_OBJECT
public:
    frmGoniom();

    void Load() override;
    void Activate() override;
    void Deactivate() override;
    void Unload() override;
    void showWindow() override;

    // Picture area and panels.
    QScrollArea* Picture1Area;
    MeasureView* Picture1;
    QFrame* PictureOPT;
    QFrame* PicturePlant;

    // Control panel.
    QLabel* Label14;
    QLabel* Label11;
    QLabel* Label12;
    QLabel* Label13;
    QLabel* Label23;
    QComboBox* Combo1;
    QLabel* Label5;
    QLabel* Label22;
    QLabel* Label7;
    QLabel* Label10;
    QLabel* Label8;
    QLabel* Label6;
    QLabel* Label9;
    QLabel* Label1;
    QLabel* Label4;
    QLabel* Label2;
    QLabel* Label3;
    QFrame* Shape1;
    QGroupBox* Frame1;
    QRadioButton* OptionDist;
    QRadioButton* OptionQuadr;
    QRadioButton* OptionPro;
    QRadioButton* OptionAngolo;
    QRadioButton* OptionIntesez;
    QPushButton* Command1;
    QPushButton* Command16;
    QPushButton* Command17;
    QLabel* Label26;
    QLabel* Label25;
    QComboBox* cboX;
    QComboBox* cboY;
    QPushButton* cmdCalcolaAngolo;

    // OPT panel.
    QLabel* Label21;
    QLineEdit* Text1;
    QLabel* Label20;
    QLabel* Label15;
    QPushButton* Command2;
    QLabel* Label19;
    QLabel* Label17;
    QLabel* Label18;
    QLabel* Label16;

    // Menus.
    QAction* mnuEsci;
    QAction* mnuStampa;
    QAction* mnutar;
    QAction* mnucross;
    QAction* mnuCC;
    QAction* mnushow;
    QAction* mnunasc;
    QAction* mnuinf;

    static QString helpText();
    static QString fileFilter() {
        return QStringLiteral("Bitmap|*.BMP|JPG|*.JPG|Tutti i file|*.*");
    }

    // The coefficient of a listed scan resolution, or 0.
    static double coefficientOfResolution(double dpi);

    // Loads a picture file into Picture1 (false when it is no picture); an
    // incomplete file is shown with a warning.
    bool loadPicture(const QString& fileName);
    // The picture handed over by the image archive: the bytes of a slot, or
    // nothing for an empty slot.
    void receivePicture(const QByteArray& bytes);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The measurement.
    void clearMeasurement();
    void evaluate(bool onPicture);
    void evaluateAngle(bool draw);
    void evaluateDistance(bool draw);
    void evaluateIntersection(bool draw);
    void evaluateProjection(bool draw);
    void evaluateOutline(bool draw);
    void zeroDivisor();
    Geometry::Point point(int i) const;
    int pointCount() const;
    QRadioButton* selectedMode() const;
    void deselectMode();
    void setCaption(QLabel* label, const QString& text);

    // The scale.
    double coefficient() const;
    void setCoefficient(double c);
    void coefficientUpkeep(bool mouseMove);
    void transcribe(bool onDemand);
    void resetOptPanel();
    void showOptPanel();
    void hideOptPanel();

    // Commands.
    void loadPictureCommand();
    void removePictureCommand();
    void printCommand();
    void layoutPanels();

    QButtonGroup* m_modes;
    double m_baseCoefficient = 0;
    bool m_baseKnown = false;
};
