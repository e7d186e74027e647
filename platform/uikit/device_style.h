#pragma once
// The toolkit's style with the device's own text field clear button: a grey disc with a white
// cross, drawn rather than read from the toolkit's image file. Reading an image file whose
// format is not named makes the toolkit open every image plugin of the system, and the dozen
// libraries they bring, to ask each whether it reads the file: at the first text field, that
// is in every start.

#include <QProxyStyle>

class DeviceStyle : public QProxyStyle {
  public:
    // On the style the application would have had.
    DeviceStyle();

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option,
                       const QWidget* widget) const override;

  private:
    mutable QIcon clearButton_;
};
