// SPDX-License-Identifier: GPL-3.0-or-later
// window-probe: looks at and closes a window on the X display named by
// DISPLAY, for the live run of the control panel.
//
//   window-probe meter WINDOW X Y WIDTH HEIGHT
//       Reads the pixels of a vertical level meter at X, Y inside the window
//       and prints the length of its bar in whole percent of the meter's
//       height (0: no bar). Fails when the rectangle shows no meter, or a bar
//       that does not rise unbroken from the meter's bottom.
//   window-probe close WINDOW
//       Asks the window's client to close it, as a window manager's close
//       button does (WM_DELETE_WINDOW); fails if the window does not take
//       that request.

#include <xcb/xcb.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype([](void* reply) { std::free(reply); })>;
using Connection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

struct Rgb {
    int red;
    int green;
    int blue;
};

// The bar's green with the darker shades of its gradient; antialiased edge
// pixels that carry much of the trough's colour do not count.
bool isBar(Rgb pixel)
{
    return pixel.green >= 150 && pixel.red <= 90 && pixel.blue <= 90;
}

// The trough's blue-grey (134, 153, 171) and its lighter shades: blue above
// green above red and clearly tinted, unlike the window's neutral grey.
bool isTrough(Rgb pixel)
{
    return pixel.blue > pixel.green && pixel.green > pixel.red && pixel.red >= 100 &&
           pixel.blue - pixel.red >= 25;
}

// One colour component under its visual mask, scaled to 0..255.
int component(std::uint32_t pixel, std::uint32_t mask)
{
    const int shift = std::countr_zero(mask);
    return static_cast<int>(((pixel & mask) >> shift) * 255 / (mask >> shift));
}

const xcb_format_t& pixmapFormat(const xcb_setup_t* setup, std::uint8_t depth)
{
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth)
            return *it.data;
    throw std::runtime_error("the display has no pixmap format of depth " + std::to_string(depth));
}

const xcb_visualtype_t& visualType(const xcb_setup_t* setup, xcb_visualid_t visual)
{
    for (auto screen = xcb_setup_roots_iterator(setup); screen.rem; xcb_screen_next(&screen))
        for (auto depth = xcb_screen_allowed_depths_iterator(screen.data); depth.rem;
             xcb_depth_next(&depth))
            for (auto type = xcb_depth_visuals_iterator(depth.data); type.rem;
                 xcb_visualtype_next(&type))
                if (type.data->visual_id == visual)
                    return *type.data;
    throw std::runtime_error("the display does not list the window's visual");
}

// The rectangle's pixels, row by row, as the window shows them.
std::vector<Rgb> readPixels(xcb_connection_t* connection, xcb_window_t window, int x, int y,
                            int width, int height)
{
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), UINT32_MAX),
        &error));
    if (!image) {
        const int code = error ? error->error_code : 0;
        std::free(error);
        throw std::runtime_error("cannot read the window's pixels (X error " +
                                 std::to_string(code) + ")");
    }

    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_format_t& format = pixmapFormat(setup, image->depth);
    const xcb_visualtype_t& visual = visualType(setup, image->visual);
    if (format.bits_per_pixel % 8 != 0 || format.bits_per_pixel > 32 || visual.red_mask == 0 ||
        visual.green_mask == 0 || visual.blue_mask == 0)
        throw std::runtime_error("the window's pixels are not true colour in whole bytes");

    const int bytesPerPixel = format.bits_per_pixel / 8;
    const int rowBits = width * format.bits_per_pixel;
    const int stride = (rowBits + format.scanline_pad - 1) / format.scanline_pad *
                       format.scanline_pad / 8;
    if (xcb_get_image_data_length(image.get()) < stride * height)
        throw std::runtime_error("the X server sent fewer pixels than asked for");

    const bool leastSignificantFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    const std::uint8_t* data = xcb_get_image_data(image.get());
    std::vector<Rgb> pixels;
    pixels.reserve(static_cast<std::size_t>(width) * height);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const std::uint8_t* bytes = data + row * stride + column * bytesPerPixel;
            std::uint32_t pixel = 0;
            for (int i = 0; i < bytesPerPixel; ++i) {
                const int shift = leastSignificantFirst ? 8 * i : 8 * (bytesPerPixel - 1 - i);
                pixel |= std::uint32_t{bytes[i]} << shift;
            }
            pixels.push_back({component(pixel, visual.red_mask),
                              component(pixel, visual.green_mask),
                              component(pixel, visual.blue_mask)});
        }
    }
    return pixels;
}

// The bar's length in whole percent of the meter's height, 0 without a bar.
int barPercent(const std::vector<Rgb>& pixels, int width, int height)
{
    std::vector<bool> barRow(static_cast<std::size_t>(height), false);
    long meterPixels = 0;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const Rgb pixel = pixels[static_cast<std::size_t>(row) * width + column];
            if (isBar(pixel))
                barRow[static_cast<std::size_t>(row)] = true;
            if (isBar(pixel) || isTrough(pixel))
                ++meterPixels;
        }
    }
    const long area = static_cast<long>(width) * height;
    if (meterPixels * 2 < area)
        throw std::runtime_error("no level meter there: only " +
                                 std::to_string(meterPixels * 100 / area) +
                                 " % of the pixels have its colours");

    int top = 0;
    while (top < height && !barRow[static_cast<std::size_t>(top)])
        ++top;
    if (top == height)
        return 0;
    int bottom = height - 1;
    while (!barRow[static_cast<std::size_t>(bottom)])
        --bottom;

    // The bar rises from the trough's floor, a few pixels above the meter's edge.
    if (bottom < height * 95 / 100)
        throw std::runtime_error("the bar ends " + std::to_string(height - 1 - bottom) +
                                 " pixels above the meter's bottom");
    for (int row = top; row <= bottom; ++row)
        if (!barRow[static_cast<std::size_t>(row)])
            throw std::runtime_error("the bar is broken at row " + std::to_string(row));
    return static_cast<int>(std::lround(100.0 * (bottom - top + 1) / height));
}

xcb_atom_t internAtom(xcb_connection_t* connection, const std::string& name)
{
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr));
    if (!reply)
        throw std::runtime_error("cannot look up the atom " + name);
    return reply->atom;
}

void requestClose(xcb_connection_t* connection, xcb_window_t window)
{
    const xcb_atom_t protocols = internAtom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = internAtom(connection, "WM_DELETE_WINDOW");

    Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, protocols, XCB_ATOM_ATOM, 0, 32),
        nullptr));
    if (!property)
        throw std::runtime_error("cannot read the window's WM_PROTOCOLS");
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(property.get()));
    const int count = xcb_get_property_value_length(property.get()) /
                      static_cast<int>(sizeof(xcb_atom_t));
    bool accepted = false;
    for (int i = 0; i < count; ++i)
        accepted = accepted || atoms[i] == deleteWindow;
    if (!accepted)
        throw std::runtime_error("the window does not take WM_DELETE_WINDOW");

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = deleteWindow;
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With no event mask the message goes to the client that made the window.
    Reply<xcb_generic_error_t> error(xcb_request_check(
        connection, xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                           reinterpret_cast<const char*>(&message))));
    if (error)
        throw std::runtime_error("cannot send the close request (X error " +
                                 std::to_string(error->error_code) + ")");
}

int usage()
{
    std::fputs("usage: window-probe meter WINDOW X Y WIDTH HEIGHT\n"
               "       window-probe close WINDOW\n",
               stderr);
    return 2;
}

int run(const std::vector<std::string>& arguments)
{
    Connection connection(xcb_connect(nullptr, nullptr), &xcb_disconnect);
    if (xcb_connection_has_error(connection.get()))
        throw std::runtime_error("cannot connect to the X display");
    const auto window = static_cast<xcb_window_t>(std::stoul(arguments[1], nullptr, 0));

    if (arguments[0] == "close") {
        requestClose(connection.get(), window);
        return 0;
    }
    const int width = std::stoi(arguments[4]);
    const int height = std::stoi(arguments[5]);
    if (width <= 0 || height <= 0)
        throw std::invalid_argument("empty rectangle");
    const std::vector<Rgb> pixels = readPixels(connection.get(), window, std::stoi(arguments[2]),
                                               std::stoi(arguments[3]), width, height);
    std::printf("%d\n", barPercent(pixels, width, height));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const bool meter = arguments.size() == 6 && arguments[0] == "meter";
    const bool close = arguments.size() == 2 && arguments[0] == "close";
    if (!meter && !close)
        return usage();
    try {
        return run(arguments);
    } catch (const std::invalid_argument&) {
        return usage();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "window-probe: %s\n", error.what());
        return 1;
    }
}
