// Font families in order of preference, ending with fonts that every Debian desktop has.
#include "window/fonts.h"

#include <QStringList>

namespace zephyra {

// Qt uses the first family in each list that is installed. The style hint chooses a generic family
// when none of them is. A pixel size, rather than a point size, gives the same height on every
// screen.
QFont ClassicFont(FontFace face, int pixelSize, bool bold, bool underline) {
    QFont font;
    switch (face) {
        case FontFace::Sans:
            font.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "Arimo",
                              "DejaVu Sans Condensed", "DejaVu Sans"});
            font.setStyleHint(QFont::SansSerif);
            break;
        case FontFace::Monospace:
            font.setFamilies({"Consolas", "Liberation Mono", "DejaVu Sans Mono"});
            font.setStyleHint(QFont::Monospace);
            break;
        case FontFace::Arial:
            font.setFamilies(
                {"Arial", "Liberation Sans", "Arimo", "DejaVu Sans Condensed", "DejaVu Sans"});
            font.setStyleHint(QFont::SansSerif);
            break;
    }
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

}  // namespace zephyra
