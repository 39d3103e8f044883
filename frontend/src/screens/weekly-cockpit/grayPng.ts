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

export function grayRowBytes(width: number): number {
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

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes: Uint8Array): number {
  let crc = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) crc = CRC_TABLE[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Uint8Array): Uint8Array {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
  return out;
}

// The same image as a PNG file (for looking at a page, and for the tests).
export function grayPngFile(image: GrayImage): Uint8Array {
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, image.width);
  view.setUint32(4, image.height);
  header[8] = GRAY_BITS; // bits per sample
  header[9] = 0; // grayscale
  const parts = [
    Uint8Array.of(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a),
    chunk('IHDR', header),
    chunk('IDAT', image.idat),
    chunk('IEND', new Uint8Array(0)),
  ];
  const png = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let offset = 0;
  for (const p of parts) {
    png.set(p, offset);
    offset += p.length;
  }
  return png;
}
