import { describe, expect, test } from 'vitest';
import { encodeGrayImage } from './grayPng';
import { formatCreatedAt, loadPdfWriter, startA4Pdf } from './orderPdf';

describe('the PDF of page images', () => {
  test('A4 pages, each a gray image taken as its PNG image data', async () => {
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
