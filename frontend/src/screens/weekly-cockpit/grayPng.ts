// A page image as 4-bit grayscale PNG image data. The order-list pages are
// black on white: one channel carries them, and sixteen levels keep the
// smoothed edges of text and bars. The compressed rows are a PNG's IDAT
// stream, which a PDF takes as it is (Flate with PNG predictors): no second
// decoding and compression of every page in script, and a file small
// enough to hand to the back end quickly.

export const GRAY_BITS = 4;

export interface GrayImage {
  width: number;
  height: number;
  // zlib stream of the rows, each behind the PNG filter byte 0 ("none").
  idat: Uint8Array;
}

function grayRowBytes(width: number): number {
  return Math.ceil(width / 2);
}

// Rows of 4-bit luma samples, two a byte, high nibble first, each row behind
// filter byte 0. Luma is exact for gray pixels; 0 stays black, 255 white.
export function grayRows(rgba: Uint8ClampedArray | Uint8Array, width: number, height: number): Uint8Array<ArrayBuffer> {
  const rowBytes = grayRowBytes(width);
  const rows = new Uint8Array(height * (rowBytes + 1));
  const level = (i: number) => (((77 * rgba[i] + 150 * rgba[i + 1] + 29 * rgba[i + 2]) >> 8) * 15 + 127) / 255 | 0;
  for (let y = 0, i = 0, o = 0; y < height; y++) {
    rows[o++] = 0;
    for (let x = 0; x < width; x += 2, i += 8) rows[o++] = (level(i) << 4) | (x + 1 < width ? level(i + 4) : 0);
    if (width % 2 === 1) i -= 4;
  }
  return rows;
}

// The platform's zlib ("deflate" in a compression stream is the zlib format).
async function zlib(bytes: Uint8Array<ArrayBuffer>): Promise<Uint8Array> {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

export async function encodeGrayImage(rgba: Uint8ClampedArray | Uint8Array, width: number, height: number): Promise<GrayImage> {
  return { width, height, idat: await zlib(grayRows(rgba, width, height)) };
}
