"""Screenshots as plain RGB pixel grids, with PNG output for failures and the README."""
import struct
import zlib


class Image:
    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rgb = rgb  # bytes, 3 per pixel, rows top to bottom

    @classmethod
    def from_bgrx(cls, width, height, data):
        data = bytes(data)
        out = bytearray(width * height * 3)
        out[0::3] = data[2::4]
        out[1::3] = data[1::4]
        out[2::3] = data[0::4]
        return cls(width, height, bytes(out))

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def crop(self, left, top, right, bottom):
        """The rectangle with both edges included, clipped to the image."""
        left, top = max(0, left), max(0, top)
        right, bottom = min(self.width - 1, right), min(self.height - 1, bottom)
        rows = []
        for y in range(top, bottom + 1):
            i = (y * self.width + left) * 3
            rows.append(self.rgb[i:i + (right - left + 1) * 3])
        return Image(right - left + 1, bottom - top + 1, b"".join(rows))

    def count(self, predicate, left=0, top=0, right=None, bottom=None):
        right = self.width - 1 if right is None else right
        bottom = self.height - 1 if bottom is None else bottom
        n = 0
        for y in range(top, bottom + 1):
            for x in range(left, right + 1):
                if predicate(self.pixel(x, y)):
                    n += 1
        return n

    def find(self, predicate, left=0, top=0, right=None, bottom=None):
        """Every (x, y) in the rectangle whose pixel satisfies predicate."""
        right = self.width - 1 if right is None else right
        bottom = self.height - 1 if bottom is None else bottom
        return [(x, y) for y in range(top, bottom + 1) for x in range(left, right + 1)
                if predicate(self.pixel(x, y))]

    def coverage_mask(self, threshold=60):
        """Which pixels are lit (any component above threshold): the shape of text or lines on
        the program's black ground, independent of their colour."""
        return [[max(self.pixel(x, y)) > threshold for x in range(self.width)]
                for y in range(self.height)]

    def save_png(self, path):
        raw = b"".join(b"\0" + self.rgb[y * self.width * 3:(y + 1) * self.width * 3]
                       for y in range(self.height))

        def chunk(kind, data):
            return (struct.pack(">I", len(data)) + kind + data
                    + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

        png = (b"\x89PNG\r\n\x1a\n"
               + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
               + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
        with open(path, "wb") as f:
            f.write(png)


def near(colour, tolerance=40):
    """Predicate: a pixel within tolerance of colour in every component."""
    return lambda p: all(abs(a - b) <= tolerance for a, b in zip(p, colour))


RED = (255, 0, 0)
GREEN = (100, 255, 100)
GREY = (200, 200, 200)
BLUE = (0, 0, 255)
DARK_BLUE = (0, 0, 200)
