/*
 * Asks the X server about its windows over one xcb connection that lasts as long as the object.
 * Each query sends its requests and waits for the replies, so nothing is cached and two calls may
 * see different moments. The property queries go through property(), which resolves names with
 * atom(); titles() and activeTitle() build on managed(), while screenshot() reads the root
 * window's pixels. A request the server refuses yields an empty list, a zero id or a null image.
 */
#pragma once

// The X server's view of the managed windows, for process tests whose faults are where the
// window manager keeps a window: their order from bottom to top, the active one, and a
// picture of the whole screen (the program's own screenshots show one window at a time).
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

class ScreenStacking {
public:
    struct Window {
        xcb_window_t id = 0;
        quint32 pid = 0;
        QString title;
        bool demandsAttention = false;
        bool minimized = false;
    };

    // The null display name makes xcb read DISPLAY, so that variable must name the server under
    // test before the object is built.
    ScreenStacking() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~ScreenStacking() { xcb_disconnect(m_connection); }
    ScreenStacking(const ScreenStacking&) = delete;
    ScreenStacking& operator=(const ScreenStacking&) = delete;

    // The managed windows, bottom to top.
    QList<Window> managed()
    {
        QList<Window> windows;
        const QByteArray list = property(root(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
        const auto* ids = reinterpret_cast<const xcb_window_t*>(list.constData());
        const xcb_atom_t attention = atom("_NET_WM_STATE_DEMANDS_ATTENTION");
        const xcb_atom_t hidden = atom("_NET_WM_STATE_HIDDEN");
        // The list is raw 32-bit ids without a count: 12 bytes are three windows, an empty
        // property none.
        for (qsizetype i = 0; i < list.size() / qsizetype(sizeof(xcb_window_t)); ++i) {
            Window window;
            window.id = ids[i];
            const QByteArray pid = property(window.id, "_NET_WM_PID", XCB_ATOM_CARDINAL);
            // A window need not set its process id; without one the value is empty and pid stays
            // 0.
            if (pid.size() == sizeof(quint32))
                window.pid = *reinterpret_cast<const quint32*>(pid.constData());
            window.title = QString::fromUtf8(property(window.id, "_NET_WM_NAME", atom("UTF8_STRING")));
            const QByteArray states = property(window.id, "_NET_WM_STATE", XCB_ATOM_ATOM);
            const auto* state = reinterpret_cast<const xcb_atom_t*>(states.constData());
            for (qsizetype s = 0; s < states.size() / qsizetype(sizeof(xcb_atom_t)); ++s) {
                window.demandsAttention = window.demandsAttention || state[s] == attention;
                window.minimized = window.minimized || state[s] == hidden;
            }
            windows.append(window);
        }
        return windows;
    }
    // The titles of the managed windows, bottom to top.
    QStringList titles()
    {
        QStringList found;
        for (const Window& window : managed())
            found.append(window.title);
        return found;
    }

    // The active window; 0 when none is.
    xcb_window_t active()
    {
        const QByteArray id = property(root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
        return id.size() == sizeof(xcb_window_t) ? *reinterpret_cast<const xcb_window_t*>(id.constData()) : 0;
    }

    // The title of the active window; empty when none is.
    QString activeTitle()
    {
        const xcb_window_t id = active();
        if (id == 0)
            return QString();
        // The id and the list come from separate requests: a window that closes in between is not
        // found, and the title is empty.
        for (const Window& window : managed())
            if (window.id == id)
                return window.title;
        return QString();
    }

    QImage screenshot()
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            m_connection,
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, screen->width_in_pixels,
                          screen->height_in_pixels, ~0u),
            nullptr);
        if (!reply)
            return {};
        // QImage only wraps the reply's memory; copy() takes the pixels out before free() releases
        // it. Without it the returned image would point at freed memory.
        const QImage image = QImage(xcb_get_image_data(reply), screen->width_in_pixels, screen->height_in_pixels,
                                    QImage::Format_RGB32)
                                 .copy();
        free(reply);
        return image;
    }

protected:
    xcb_window_t root() { return xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root; }

    xcb_atom_t atom(const char* name)
    {
        // The 0 lets the server create a name it does not know yet, so a lookup works before any
        // program has used it.
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, strlen(name), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return atom;
    }

    // The value's bytes, or none when the property is missing, has another type or the window is
    // gone. The length is asked for in 32-bit units: 4096 of them cap a value at 16384 bytes.
    QByteArray property(xcb_window_t window, const char* name, xcb_atom_t type)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, atom(name), type, 0, 4096), nullptr);
        QByteArray value;
        if (reply)
            value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        free(reply);
        return value;
    }

    xcb_connection_t* m_connection;
};
