#!/usr/bin/python3
"""Clicks a point with XTest and reports how long it takes until the pixels of a screen region change.

    frame_probe.py X Y REGION_X REGION_Y REGION_W REGION_H [TIMEOUT_MS]

Prints the milliseconds from the click to the first changed grab of the region ("timeout" when nothing changed).
The same method serves every program measured: nothing inside the program is asked.
"""
import ctypes
import ctypes.util
import sys
import time

x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
x11.XDestroyImage = None  # a macro in C; the image's own destroy function is called below
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                ("obdata", ctypes.c_void_p),
                ("create_image", ctypes.c_void_p), ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p))]


ALL_PLANES = 0xFFFFFFFF
Z_PIXMAP = 2


def grab(display, root, x, y, w, h):
    ptr = x11.XGetImage(display, root, x, y, w, h, ALL_PLANES, Z_PIXMAP)
    if not ptr:
        raise SystemExit("XGetImage failed")
    image = ctypes.cast(ptr, ctypes.POINTER(XImage)).contents
    data = ctypes.string_at(image.data, image.bytes_per_line * image.height)
    image.destroy_image(ptr)
    return data


def main():
    px, py, rx, ry, rw, rh = (int(a) for a in sys.argv[1:7])
    timeout = (int(sys.argv[7]) if len(sys.argv) > 7 else 3000) / 1000.0
    display = x11.XOpenDisplay(None)
    if not display:
        raise SystemExit("cannot open the display")
    root = x11.XDefaultRootWindow(display)
    xtst.XTestFakeMotionEvent(display, -1, px, py, 0)
    x11.XSync(display, 0)
    time.sleep(0.05)
    before = grab(display, root, rx, ry, rw, rh)
    start = time.monotonic()
    xtst.XTestFakeButtonEvent(display, 1, 1, 0)
    xtst.XTestFakeButtonEvent(display, 1, 0, 0)
    x11.XFlush(display)
    while time.monotonic() - start < timeout:
        if grab(display, root, rx, ry, rw, rh) != before:
            print("%.1f" % ((time.monotonic() - start) * 1000))
            return
        # A pause between grabs leaves the X server and the program measured their CPU; it costs at most this
        # much of the probe's resolution.
        time.sleep(0.0005)
    print("timeout")


main()
