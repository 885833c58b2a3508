#pragma once

#include <memory>

#include "form.h"
#include "geometry.h"
#include "measurement.h"
#include "navigator.h"
#include "optpanel.h"
#include "pictures.h"
#include "scale.h"

class QAbstractButton;
class QAction;
class QButtonGroup;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;
class QScrollArea;
class MeasureView;

// The measurement window: a picture measured by clicking points in five
// modes, the scale from the scan resolution or from the picture itself, and
// the OPT panel that corrects the scale with a landmark of known size. The
// picture can be zoomed and panned; results do not depend on it.
class frmGoniom : public Form {
    Q_OBJECT
public:
    frmGoniom();

    void Load() override;
    void Activate() override;
    void Deactivate() override;
    void Unload() override;
    bool opensMaximised() const override { return true; }

    // Loads a picture file into Picture1 (false when it is no picture); an
    // incomplete file is shown with a warning.
    bool loadPicture(const QString& fileName);
    // The picture handed over by the image archive: the bytes of a slot, or
    // nothing for an empty slot, and the name it is shown with; false when
    // the bytes are no picture (none is shown then).
    bool receivePicture(const QByteArray& bytes, const QString& name = {});
    // A picture of the patient's chart: the window names the patient and
    // leads back to the chart.
    void receiveChartPicture(const ChartPicture& picture);
    // Opened from the main menu, the window has no chart to go back to.
    void openedFromMainMenu();
    // The window's caption; the name of the picture shown follows it.
    static QString caption();

    // The zoom: to the window, to the picture's own size, one step in or out
    // (around a point of the picture area's viewport, by default its middle).
    void zoomToFit();
    void zoomTo(double zoom, QPointF anchor = QPointF(-1, -1));
    void zoomBy(int steps, QPointF anchor = QPointF(-1, -1));
    static constexpr double kZoomStep = 1.25;

    // The scale in force, and the measurement on the picture.
    const Scale& scale() const { return m_scale; }
    const Measurement& measurement() const { return m_measurement; }
    // Real millimetres per picture millimetre.
    double coefficient();

    // Picture area and panels.
    QScrollArea* Picture1Area;
    MeasureView* Picture1;
    QFrame* PicturePlant;
    QFrame* PictureOPT;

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
    QAbstractButton* Command1;
    QAbstractButton* Command16;
    QAbstractButton* Command17;
    QLabel* lblScala;
    QLabel* Label26;
    QLabel* Label25;
    QComboBox* cboX;
    QComboBox* cboY;
    QAbstractButton* cmdCalcolaAngolo;

    // OPT panel.
    QLabel* Label21;
    QLineEdit* Text1;
    QLabel* Label20;
    QLabel* Label15;
    QAbstractButton* Command2;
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
    QMenu* mnuZoom;
    QAction* mnuAdatta;
    QAction* mnuCento;
    QAction* mnuIngrandisci;
    QAction* mnuRiduci;
    QAction* mnuinf;

    static QString helpText();
    static QString fileFilter() { return Pictures::dialogFilter(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildPanels();
    void connectEvents();
    void layoutPanels();

    // The measurement.
    void addPoint(const QPointF& pixels);
    void clearMeasurement();
    void evaluate(bool onPicture);
    // Computes the measurement of the mode; its construction is drawn when
    // `draw` (or always, for the modes that draw it always).
    void compute(bool draw);
    void zeroDivisor();
    // The result boxes show the measurement's results; a first length that
    // changed goes to the OPT panel.
    void showResults();
    Measurement::Mode modeOf(const QAbstractButton* button) const;
    void deselectMode();

    // The scale.
    void coefficientUpkeep(bool mouseMove);
    void setCoefficient(double c);
    void setCalibration(const std::optional<Measurement::Calibration>& calibration);
    void showFactor(bool shown);
    void showScale();
    void pictureArrived();
    void transcribe(bool onDemand);
    // Empties the OPT panel's values, on screen and in the measurement.
    void clearCorrection();
    void resetOptPanel();
    void showOptPanel();
    void hideOptPanel();

    // Commands.
    bool tellIfIncomplete(int result);
    void loadPictureCommand();
    void removePictureCommand();
    void printCommand();

    std::unique_ptr<OptPanel> m_opt;
    QButtonGroup* m_modes;
    Scale m_scale;
    Measurement m_measurement;
    QString m_firstShown;   // the first length last given to the OPT panel
    QString m_pictureName;  // the file (or slot) of the picture shown
    bool m_fitted = true;   // the picture follows the window's size
    bool m_storedChecked = false;
    bool m_coefficientWarned = false;
    bool m_upkeeping = false;  // a change of resolution is being handled
    double m_unlistedWarned = -1;
};
