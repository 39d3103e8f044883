import { describe, expect, test } from 'vitest';
import { makeDataBarLimitedBars, makeDataBarLimitedSvg, sizeSvg } from './data-bar-limited';
import { SYMBOL_OPTIONS, SYMBOL_SIZE } from './data-bar-limited-view';

// The bars of the writer's SVG: one path per stroke width, each bar a
// vertical segment "M x y1 L x y2" at its centre; in the SVG's units.
function svgBars(svg: string): [number, number][] {
  const bars: [number, number][] = [];
  for (const path of svg.matchAll(/<path stroke="#000000" stroke-width="(\d+(?:\.\d+)?)" d="([^"]*)"/g)) {
    const width = Number(path[1]);
    for (const m of path[2].matchAll(/M(\d+(?:\.\d+)?) /g)) bars.push([Number(m[1]) - width / 2, width]);
  }
  return bars.sort((a, b) => a[0] - b[0]);
}

describe('makeDataBarLimitedSvg', () => {
  test('a valid GTIN gives a sized SVG of stroked bars', async () => {
    const result = await makeDataBarLimitedSvg('0498 7123 4567 84', { includeText: false, padding: 3 });
    expect(result.ok).toBe(true);
    if (!result.ok) return;
    expect(result.elementString).toBe('(01)04987123456784');
    expect(result.svg).toMatch(/^<svg viewBox="0 0 (\d+) (\d+)"[^>]* width="\1" height="\2" style="display:block;height:auto;">/);
    expect(svgBars(result.svg).length).toBeGreaterThan(20);
  });

  test('a row symbol fits the box the row keeps for it while it is made, whatever the GTIN', async () => {
    for (const gtin of ['04987123456784', '14900100004409', '19999999999991', '00000000000000']) {
      const result = await makeDataBarLimitedSvg(gtin, SYMBOL_OPTIONS);
      if (!result.ok) throw new Error(`no symbol for ${gtin}`);
      const [, width, height] = / width="(\d+)" height="(\d+)"/.exec(result.svg) ?? [];
      expect(Number(width)).toBeLessThanOrEqual(SYMBOL_SIZE.width);
      expect(Number(height)).toBe(SYMBOL_SIZE.height);
    }
  });

  test('human-readable text adds glyphs, not bars', async () => {
    const plain = await makeDataBarLimitedSvg('04987123456784', { includeText: false });
    const withText = await makeDataBarLimitedSvg('04987123456784');
    if (!plain.ok || !withText.ok) throw new Error('no symbol');
    expect(withText.svg.length).toBeGreaterThan(plain.svg.length);
    expect(svgBars(withText.svg).length).toBe(svgBars(plain.svg).length);
  });

  test.each([
    ['13 digits', '0498712345678', 'GTINは数字14桁で入力してください。'],
    ['a wrong check digit', '04987123456785', 'チェックデジットが一致しません。末尾は 4 が期待値です。'],
  ])('refuses %s with the validation message', async (_name, gtin, message) => {
    expect(await makeDataBarLimitedSvg(gtin)).toEqual({ ok: false, message });
    expect(await makeDataBarLimitedBars(gtin)).toEqual({ ok: false, message });
  });

  test('a GTIN beginning with 2 to 9 has no DataBar Limited symbol', async () => {
    for (const result of [await makeDataBarLimitedSvg('24987123456788'), await makeDataBarLimitedBars('24987123456788')]) {
      expect(result.ok).toBe(false);
      if (!result.ok) expect(result.message).toMatch(/0 or 1/);
    }
  });
});

describe('makeDataBarLimitedBars', () => {
  test.each(['04987123456784', '14987123456781', '00012345678905'])('the bars of %s are those of its SVG', async (gtin) => {
    const bars = await makeDataBarLimitedBars(gtin);
    const svg = await makeDataBarLimitedSvg(gtin, { includeText: false });
    if (!bars.ok || !svg.ok) throw new Error('no symbol');
    // The SVG draws two units a module.
    const drawn = svgBars(svg.svg);
    const left = drawn[0][0];
    const pairs: [number, number][] = [];
    for (let i = 0; i < bars.bars.length; i += 2) pairs.push([bars.bars[i], bars.bars[i + 1]]);
    expect(pairs).toEqual(drawn.map(([x, w]) => [(x - left) / 2, w / 2]));
    expect(bars.width).toBe((drawn.at(-1)![0] + drawn.at(-1)![1] - left) / 2);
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
