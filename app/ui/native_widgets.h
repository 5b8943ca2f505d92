#pragma once

class QWidget;

// What the application's style sheet cannot give Qt's own widgets: menus
// with truly rounded corners (their windows drawn translucent), the 1.5 px
// focus border of native text fields, painted as a ring over the field while
// it has focus, and the icon arrow at a drop-down's right end.
namespace native_widgets {

// Watches the application's widgets from now on (once per process). The
// wheel over a closed drop-down without the focus scrolls the page around it
// instead of changing the choice.
void install();

// An editor whose frame a kit component paints itself: it gets no ring.
void setOwnFrame(QWidget *editor);

} // namespace native_widgets
