import { inflateSync } from 'node:zlib';
import { describe, expect, test } from 'vitest';
import { encodeGrayImage, grayPngFile, grayRows } from './grayPng';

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

  test('as a PNG file: signature, 4-bit gray header, checked chunks', async () => {
    const png = grayPngFile(await encodeGrayImage(rgba, 3, 2));
    expect([...png.subarray(0, 8)]).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    const view = new DataView(png.buffer);
    expect(new TextDecoder().decode(png.subarray(12, 16))).toBe('IHDR');
    expect([view.getUint32(16), view.getUint32(20), png[24], png[25]]).toEqual([3, 2, 4, 0]);
    // IHDR's CRC, as zlib computes it.
    const { crc32 } = await import('node:zlib');
    expect(view.getUint32(29)).toBe(crc32(png.subarray(12, 29)));
    expect(new TextDecoder().decode(png.subarray(png.length - 8, png.length - 4))).toBe('IEND');
  });
});
