#pragma once

#include <QLocale>
#include <QString>
#include <optional>

// The scale of the measurement window: how many real millimetres a picture
// millimetre is. It comes from the resolution at which a film was scanned
// (the resolution table) or from the picture itself (a DICOM file that gives
// its pixel spacing). A landmark of known size calibrates it: its real
// length over its length on the picture is then the scale, whatever the
// resolution says, until the calibration is dropped. No widgets: the window
// shows what this computes.
class Scale {
public:
    // The coefficient of a listed resolution, if it is listed.
    static std::optional<double> tableCoefficient(double dpi);
    // Picture millimetres are fixed at 96 pixels to the inch; a picture with
    // its own spacing turns them into real millimetres with this.
    static double coefficientOfSpacing(double mmPerPixel);

    // The coefficient in force when no resolution of the table applies: the
    // stored one, when it is a positive number.
    void setStored(std::optional<double> coefficient);
    // The coefficient of the resolution in the box (of 200 dpi when it is
    // not listed), when no other can be trusted.
    void useTable();
    // The resolution box. A listed resolution gives its coefficient; any
    // other keeps the coefficient in force (false).
    bool setResolution(double dpi);
    // The landmark's calibration: its real length and its length in
    // picture millimetres. The correction factor is what the calibration
    // changes of the scale it replaces.
    void calibrate(double realMm, double pictureMm);
    void dropCalibration();
    bool calibrated() const { return m_calibration.has_value(); }
    // The picture's own scale, in millimetres per pixel (none: the picture
    // has no scale of its own).
    void setPictureSpacing(std::optional<double> mmPerPixel);

    double resolution() const { return m_dpi; }
    bool resolutionListed() const { return m_listed; }
    std::optional<double> factor() const { return m_factor; }
    // The resolution box's value the calibration was made under.
    double calibratedResolution() const { return m_calibratedDpi; }
    std::optional<double> pictureSpacing() const { return m_spacing; }
    // The coefficient of the resolution (or the stored one), without factor.
    double base() const { return m_base; }

    // Real millimetres per picture millimetre: the calibration's, or else
    // the picture's own, or else the resolution's.
    double coefficient() const;
    // The same without the calibration.
    double uncalibrated() const;

    // "Scala: 200 dpi (0,478)", "Scala: 200 dpi × repere 0,81",
    // "Scala: DICOM 0,100 mm/pixel".
    QString text(const QLocale& locale = QLocale()) const;

private:
    QString source(const QLocale& locale) const;

    double m_base = 0.478;
    double m_dpi = 200;
    bool m_listed = true;
    std::optional<double> m_factor;
    std::optional<double> m_calibration;
    QString m_calibratedSource;  // what the calibration corrected
    double m_calibratedDpi = 0;
    std::optional<double> m_spacing;
};
