// The X11 side: direct requests for the window (geometry, the title-bar
// variant property that window managers read).
#include "native_window.h"

#include <QGuiApplication>
#include <QByteArray>
#include <QRect>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace native_window {
namespace {

// Null before the application object exists or when Qt runs on something other than X11; the
// functions below then return without a request. The connection belongs to Qt, so it must not be
// disconnected here.
xcb_connection_t *connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *c, const QByteArray &name)
{
    // The 0 asks the server to create the atom when nobody has used the name yet. This waits for a
    // round trip to the server.
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

} // namespace

void setGeometry(QWidget *window, const QRect &physical)
{
    xcb_connection_t *c = connection();
    if (!c)
        return;
    // The server reads these values in the order of the mask bits, lowest first: x, y, width,
    // height. A negative x or y survives the unsigned cast, since its bits stay the same.
    const std::uint32_t values[] = {std::uint32_t(physical.x()), std::uint32_t(physical.y()),
                                    std::uint32_t(physical.width()), std::uint32_t(physical.height())};
    xcb_configure_window(c, xcb_window_t(window->winId()),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                             | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    // xcb only buffers the request; without the flush it could wait there until something else is
    // sent.
    xcb_flush(c);
}

void setDarkTitleBar(QWidget *window, bool dark)
{
    const QByteArray name = "_GTK_THEME_VARIANT";
    const QByteArray value = dark ? "dark" : "light";
    xcb_connection_t *c = connection();
    if (!c)
        return;
    const xcb_atom_t property = atom(c, name);
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    if (property == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE)
        return;
    // The 8 is the unit size in bits, so the length counts bytes, without a closing zero.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), property, utf8, 8,
                        std::uint32_t(value.size()), value.constData());
    xcb_flush(c);
}

} // namespace native_window
