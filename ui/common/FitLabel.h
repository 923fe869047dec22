#pragma once
// A form's label whose font, on this system's face, needs more height than the form gives it.
#include <QLabel>

namespace tq {

// QLabel centres the text's line box (ascent plus descent), not its ink, so a face with a taller
// line than the form was drawn with (Debian's CJK faces for 宋体) loses its descenders at the
// bottom. Grows the label about its centre into the free band between its neighbours above and
// below until the line fits; where that band is too narrow, steps the font down until it does.
// Starts from the form's geometry and font each time, so it can run again after a text changes.
void fitLabelToText(QLabel& label);

}  // namespace tq
