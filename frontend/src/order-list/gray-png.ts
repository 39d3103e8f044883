// A page image as 2-bit grayscale PNG image data. The order-list pages are
// black on white at twice their size: one channel carries them, and four
// levels keep the smoothed edges of text and bars (sixteen would make the
// file half as large again, and every step that hands it on slower, for
// edges that print alike). The compressed rows are a PNG's IDAT stream, which
// a PDF takes as it is (Flate with PNG predictors): no second decoding and
// compression of every page in script, and a file small enough to hand to
// the back end quickly.

export const GRAY_BITS = 2;

export interface GrayImage {
  width: number;
  height: number;
  // zlib stream of the rows, each behind the PNG filter byte 0 ("none").
  idat: Uint8Array;
}

// Where a page's 4-byte pixels lie in a buffer: `stride` bytes a row, red or
// blue first (the fourth byte, alpha or padding, is not read).
export interface PixelLayout {
  width: number;
  height: number;
  stride: number;
  redFirst: boolean;
}

export function grayRowsLength(width: number, height: number): number {
  return height * (Math.ceil(width / 4) + 1);
}

// Luma (0-255) to its nearest of the four levels; 0 stays black, 255 white.
const LEVELS = Uint8Array.from({ length: 256 }, (_, luma) => Math.trunc((luma * 3 + 127) / 255));
const OPAQUE = 0xff000000 | 0;

// Rows of 2-bit luma samples, four a byte, the first in the highest bits,
// each row behind filter byte 0, written into `rows` when it is long enough
// (so one buffer serves every page). Pixels are read a word at a time, and
// four white pixels, most of a page, cost one comparison. Luma is exact for
// gray pixels.
export function grayRows(
  pixels: Uint8Array | Uint8ClampedArray,
  layout: PixelLayout,
  rows?: Uint8Array<ArrayBuffer>,
): Uint8Array<ArrayBuffer> {
  const { width, height, stride, redFirst } = layout;
  const length = grayRowsLength(width, height);
  const out = rows && rows.length >= length ? rows.subarray(0, length) : new Uint8Array(length);
  // Whole words when the rows allow it, else a copy that does.
  const aligned = pixels.byteOffset % 4 === 0 && stride % 4 === 0;
  const bytes = aligned ? pixels : Uint8Array.from(pixels);
  const words = new Int32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength >>> 2);
  // Little-endian words: the first byte is the low one.
  const red = redFirst ? 0 : 16;
  const blue = redFirst ? 16 : 0;
  const level = (v: number) => LEVELS[(77 * ((v >>> red) & 255) + 150 * ((v >>> 8) & 255) + 29 * ((v >>> blue) & 255)) >> 8];
  const rowWords = stride >>> 2;
  const whole = width & ~3;
  const rest = width & 3;
  let o = 0;
  for (let y = 0; y < height; y++) {
    out[o++] = 0;
    let i = y * rowWords;
    const end = i + whole;
    for (; i < end; i += 4) {
      const a = words[i] | OPAQUE;
      const b = words[i + 1] | OPAQUE;
      const c = words[i + 2] | OPAQUE;
      const d = words[i + 3] | OPAQUE;
      out[o++] = (a & b & c & d) === -1 ? 0xff : (level(a) << 6) | (level(b) << 4) | (level(c) << 2) | level(d);
    }
    if (rest > 0) {
      let byte = 0;
      for (let k = 0; k < rest; k++) byte |= level(words[i + k]) << (6 - 2 * k);
      out[o++] = byte;
    }
  }
  return out;
}

// The platform's zlib ("deflate" in a compression stream is the zlib format).
export async function zlib(bytes: Uint8Array<ArrayBuffer>): Promise<Uint8Array> {
  const stream = new CompressionStream('deflate');
  const writer = stream.writable.getWriter();
  const written = writer.write(bytes).then(() => writer.close());
  const [compressed] = await Promise.all([new Response(stream.readable).arrayBuffer(), written]);
  return new Uint8Array(compressed);
}

export async function encodeGrayImage(
  pixels: Uint8Array | Uint8ClampedArray,
  layout: PixelLayout,
  rows?: Uint8Array<ArrayBuffer>,
): Promise<GrayImage> {
  return { width: layout.width, height: layout.height, idat: await zlib(grayRows(pixels, layout, rows)) };
}
