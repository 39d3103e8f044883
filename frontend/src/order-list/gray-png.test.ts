import { inflateSync } from 'node:zlib';
import { describe, expect, test } from 'vitest';
import { encodeGrayImage, grayRows } from './gray-png';

// Two rows of three pixels: white, black, mid gray; then red, green, blue.
const rgba = Uint8Array.of(255, 255, 255, 255, 0, 0, 0, 255, 128, 128, 128, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255);
const layout = { width: 3, height: 2, stride: 12, redFirst: true };

// The same pixels blue first, each row padded to 16 bytes, the alpha byte
// left at 0 (a frame without alpha), behind 4 bytes of something else.
function bgrxPadded(): Uint8Array {
  const out = new Uint8Array(4 + 2 * 16).fill(7);
  for (let y = 0; y < 2; y++) {
    for (let x = 0; x < 3; x++) {
      const i = (y * 3 + x) * 4;
      out.set([rgba[i + 2], rgba[i + 1], rgba[i], 0], 4 + y * 16 + x * 4);
    }
  }
  return out.subarray(4);
}

describe('gray page images', () => {
  test('four levels of luma, four pixels a byte; black and white stay exact', () => {
    // white 3, black 0, mid gray 2 | red 1, green 2, blue 0 (luma 76, 149, 28)
    const expected = [0, 0xc8, 0, 0x60];
    expect([...grayRows(rgba, layout)]).toEqual(expected);
    expect([...grayRows(bgrxPadded(), { ...layout, stride: 16, redFirst: false })]).toEqual(expected);
    // An even width, then the next row starts at the right pixel.
    expect([...grayRows(Uint8Array.of(0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255), { width: 2, height: 2, stride: 8, redFirst: true })]).toEqual([0, 0x30, 0, 0xc0]);
    // Four white pixels at once, then the fifth in a byte of its own; a black one among four.
    const white = [255, 255, 255, 255];
    const black = [0, 0, 0, 255];
    const five = (last: number[]) => Uint8Array.from([...white, ...white, ...white, ...white, ...last]);
    expect([...grayRows(five(black), { width: 5, height: 1, stride: 20, redFirst: true })]).toEqual([0, 0xff, 0x00]);
    const blackThird = Uint8Array.from([...white, ...white, ...black, ...white]);
    expect([...grayRows(blackThird, { width: 4, height: 1, stride: 16, redFirst: true })]).toEqual([0, 0xf3]);
  });

  test('pixels that do not start on a word are read all the same', () => {
    const shifted = new Uint8Array(rgba.length + 1);
    shifted.set(rgba, 1);
    expect([...grayRows(shifted.subarray(1), layout)]).toEqual([...grayRows(rgba, layout)]);
  });

  test('rows go into the given buffer when it is long enough', () => {
    const rows = new Uint8Array(10).fill(9);
    const written = grayRows(rgba, layout, rows);
    expect(written.buffer).toBe(rows.buffer);
    expect([...rows]).toEqual([0, 0xc8, 0, 0x60, 9, 9, 9, 9, 9, 9]);
    expect(grayRows(rgba, layout, new Uint8Array(3)).length).toBe(4);
  });

  test('the image data is the zlib stream of the filtered rows', async () => {
    const image = await encodeGrayImage(rgba, layout);
    expect(image.idat[0]).toBe(0x78);
    expect([...inflateSync(image.idat)]).toEqual([...grayRows(rgba, layout)]);
  });
});
