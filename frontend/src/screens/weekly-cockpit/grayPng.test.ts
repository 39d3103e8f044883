import { inflateSync } from 'node:zlib';
import { describe, expect, test } from 'vitest';
import { encodeGrayImage, grayRows } from './grayPng';

// Two rows of three pixels: white, black, mid gray; then red, green, blue.
const rgba = Uint8Array.of(255, 255, 255, 255, 0, 0, 0, 255, 128, 128, 128, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255);

describe('gray page images', () => {
  test('sixteen levels of luma, two pixels a byte; black and white stay exact', () => {
    // white 15, black 0, mid gray 8 | red 4, green 9, blue 2 (luma 76, 149, 28)
    expect([...grayRows(rgba, 3, 2)]).toEqual([0, 0xf0, 0x80, 0, 0x49, 0x20]);
    // An even width, then the next row starts at the right pixel.
    expect([...grayRows(Uint8Array.of(0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255), 2, 2)]).toEqual([0, 0x0f, 0, 0xf0]);
  });

  test('the image data is the zlib stream of the filtered rows', async () => {
    const image = await encodeGrayImage(rgba, 3, 2);
    expect(image.idat[0]).toBe(0x78);
    expect([...inflateSync(image.idat)]).toEqual([...grayRows(rgba, 3, 2)]);
  });
});
