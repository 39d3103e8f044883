import { describe, expect, test } from 'vitest';
import { makeDataBarLimitedSvg, sizeSvg } from './dataBarLimited';
import { drawSvgBarcode, readSvgBarcode, type BarcodeCanvas } from './svgBarcode';

const svg = (body: string, viewBox = '0 0 100 20') => `<svg viewBox="${viewBox}" xmlns="http://www.w3.org/2000/svg">${body}</svg>`;

describe('readSvgBarcode', () => {
  test.each([
    ['segments without a space before L', '<path stroke="#000000" stroke-width="2" d="M33 27L33 6M63 27L63 6" />', [[33, 27, 33, 6], [63, 27, 63, 6]]],
    ['segments with spaces and commas', '<path stroke="000000" stroke-width="2" d="M 1.5,2 L 1.5 18 M4 2 L4 18"/>', [[1.5, 2, 1.5, 18], [4, 2, 4, 18]]],
    ["single-quoted attributes", "<path d='M1 2L1 18' stroke-width='1' stroke='#000000'/>", [[1, 2, 1, 18]]],
  ])('%s', (_name, body, segments) => {
    const read = readSvgBarcode(svg(body));
    expect(read?.width).toBe(100);
    expect(read?.height).toBe(20);
    expect(read?.strokes.flatMap((s) => s.segments)).toEqual(segments);
  });

  test.each([
    ['a white stroke', '<path stroke="#FFFFFF" stroke-width="2" d="M1 2L1 18" />'],
    ['a filled glyph', '<path fill="#000000" d="M1 2L1 18" />'],
    ['a zero stroke width', '<path stroke="#000000" stroke-width="0" d="M1 2L1 18" />'],
    ['no path text', '<path stroke="#000000" stroke-width="2" />'],
  ])('ignores %s', (_name, body) => {
    expect(readSvgBarcode(svg(`<rect width="100%" height="100%" fill="#FFFFFF" />${body}`))?.strokes).toEqual([]);
  });

  test.each(['1 0 100 20', '0 0 0 20', '0 0 100 -1', '0 0 abc 20'])('no bar code with the viewBox %s', (viewBox) => {
    expect(readSvgBarcode(svg('<path stroke="#000000" stroke-width="2" d="M1 2L1 18" />', viewBox))).toBeNull();
  });
});

function recordingCanvas() {
  const lines: { width: number; from: [number, number]; to: [number, number] }[] = [];
  let from: [number, number] = [0, 0];
  let pending: { from: [number, number]; to: [number, number] }[] = [];
  const ctx = {
    lineWidth: 1,
    strokeStyle: '',
    lineCap: 'round',
    imageSmoothingEnabled: true,
    save() {},
    restore() {},
    beginPath() {
      pending = [];
    },
    moveTo(x: number, y: number) {
      from = [x, y];
    },
    lineTo(x: number, y: number) {
      pending.push({ from, to: [x, y] });
    },
    stroke() {
      for (const p of pending) lines.push({ width: ctx.lineWidth, ...p });
      expect(ctx.lineCap).toBe('butt');
      expect(ctx.imageSmoothingEnabled).toBe(false);
    },
  };
  return { ctx: ctx as unknown as BarcodeCanvas, lines };
}

describe('drawSvgBarcode', () => {
  test('scales to the box, centred, with the stroke width scaled', () => {
    const { ctx, lines } = recordingCanvas();
    // 100 × 20 into 300 × 30: scale 1.5 (height bound), 150 wide, centred at x 75.
    const drawn = drawSvgBarcode(ctx, svg('<path stroke="#000000" stroke-width="2" d="M0 0L0 20M100 0L100 20" />'), {
      x: 0,
      y: 0,
      width: 300,
      height: 30,
    });
    expect(drawn).toBe(true);
    expect(lines).toEqual([
      { width: 3, from: [75, 0], to: [75, 30] },
      { width: 3, from: [225, 0], to: [225, 30] },
    ]);
  });

  test('draws nothing without a bar', () => {
    const { ctx, lines } = recordingCanvas();
    expect(drawSvgBarcode(ctx, svg('<rect fill="#000000" />'), { x: 0, y: 0, width: 10, height: 10 })).toBe(false);
    expect(drawSvgBarcode(ctx, '', { x: 0, y: 0, width: 10, height: 10 })).toBe(false);
    expect(lines).toEqual([]);
  });
});

describe('makeDataBarLimitedSvg', () => {
  test('a valid GTIN gives sized SVG bars the reader understands', async () => {
    const result = await makeDataBarLimitedSvg('0498 7123 4567 84', { includeText: false, padding: 3 });
    expect(result.ok).toBe(true);
    if (!result.ok) return;
    expect(result.elementString).toBe('(01)04987123456784');
    expect(result.svg).toMatch(/^<svg viewBox="0 0 (\d+) (\d+)"[^>]* width="\1" height="\2" style="display:block;height:auto;">/);
    const read = readSvgBarcode(result.svg);
    expect(read?.strokes.flatMap((s) => s.segments).length).toBeGreaterThan(20);
  });

  test('human-readable text adds glyphs the reader skips', async () => {
    const plain = await makeDataBarLimitedSvg('04987123456784', { includeText: false });
    const withText = await makeDataBarLimitedSvg('04987123456784');
    if (!plain.ok || !withText.ok) throw new Error('no symbol');
    expect(withText.svg.length).toBeGreaterThan(plain.svg.length);
    expect(readSvgBarcode(withText.svg)?.strokes.flatMap((s) => s.segments).length).toBe(
      readSvgBarcode(plain.svg)?.strokes.flatMap((s) => s.segments).length,
    );
  });

  test.each([
    ['13 digits', '0498712345678', 'GTINは数字14桁で入力してください。'],
    ['a wrong check digit', '04987123456785', 'チェックデジットが一致しません。末尾は 4 が期待値です。'],
  ])('refuses %s with the validation message', async (_name, gtin, message) => {
    expect(await makeDataBarLimitedSvg(gtin)).toEqual({ ok: false, message });
  });

  test('a GTIN beginning with 2 to 9 has no DataBar Limited symbol', async () => {
    const result = await makeDataBarLimitedSvg('24987123456788');
    expect(result.ok).toBe(false);
    if (!result.ok) expect(result.message).toMatch(/0 or 1/);
  });
});

describe('sizeSvg', () => {
  test.each([
    ['adds the missing size', '<svg viewBox="0 0 10.2 5.5"></svg>', '<svg viewBox="0 0 10.2 5.5" width="11" height="6" style="display:block;height:auto;"></svg>'],
    ['keeps a given size', '<svg width="3" viewBox="0 0 10 5" style="x"></svg>', '<svg width="3" viewBox="0 0 10 5" style="x" height="5"></svg>'],
    ['leaves a bad viewBox alone', '<svg viewBox="0 0 0 5"></svg>', '<svg viewBox="0 0 0 5"></svg>'],
  ])('%s', (_name, input, expected) => {
    expect(sizeSvg(input)).toBe(expected);
  });
});
