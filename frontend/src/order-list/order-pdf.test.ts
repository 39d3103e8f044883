import { describe, expect, test } from 'vitest';
import { encodeGrayImage } from './gray-png';
import { barRectangles, formatCreatedAt, loadPdfWriter, startA4Pdf } from './order-pdf';

describe('the PDF of page images', () => {
  // The first test to load the PDF writer pays for loading it (several
  // seconds on a busy machine); the limit is for a hang, not for speed.
  test('A4 pages, each a gray image taken as its PNG image data', { timeout: 60_000 }, async () => {
    const writer = await loadPdfWriter();
    const pdf = startA4Pdf(writer);
    const white = new Uint8Array(4 * 6).fill(255);
    const layout = { width: 3, height: 2, stride: 12, redFirst: true };
    pdf.addPage(await encodeGrayImage(white, layout));
    pdf.addPage(await encodeGrayImage(white, layout));
    const text = new TextDecoder('latin1').decode(pdf.bytes());
    expect(text.startsWith('%PDF-')).toBe(true);
    expect(text.match(/\/MediaBox \[0 0 595\.2799+\d* 841\.8899+\d*\]/g)).toHaveLength(2);
    const images = text.match(/\/Subtype \/Image[^]*?stream/g) ?? [];
    expect(images).toHaveLength(2);
    for (const image of images) {
      expect(image).toContain('/ColorSpace /DeviceGray');
      expect(image).toContain('/BitsPerComponent 2');
      expect(image).toContain('/DecodeParms <</Predictor 15 /Colors 1 /BitsPerComponent 2 /Columns 3>>');
      expect(image).toMatch(/\/Filter \/FlateDecode(?! \/FlateDecode)/);
    }
  });

  test('the creation time: year/month/day hour:minute, two digits each, local time', () => {
    expect(formatCreatedAt(new Date(2026, 0, 5, 7, 3))).toBe('2026/01/05 07:03');
  });
});

describe('a line\'s bar code', () => {
  test('fitted with 16 modules of quiet space each side into the 190-wide box, 10 modules high, centred', () => {
    // Bars of 1, 2 and 1 modules at 0, 3 and 72: 73 modules of symbol (as
    // DataBar Limited has), 105 with the quiet space.
    const rectangles = barRectangles({ bars: [0, 1, 3, 2, 72, 1], width: 73 }, 598, 100);
    const module = 190 / 105;
    const top = 100 + (30 - 10 * module) / 2;
    expect(rectangles).toHaveLength(3);
    rectangles.forEach(([x, y, w, h], i) => {
      const [start, width] = [[0, 1], [3, 2], [72, 1]][i];
      expect(x).toBeCloseTo(598 + (16 + start) * module, 9);
      expect(w).toBeCloseTo(width * module, 9);
      expect(y).toBeCloseTo(top, 9);
      expect(h).toBeCloseTo(10 * module, 9);
    });
    // A symbol too short for its height keeps to the box.
    const [[, y, , h]] = barRectangles({ bars: [0, 1], width: 1 }, 598, 100);
    expect([y, h]).toEqual([100, 30]);
  });
});
